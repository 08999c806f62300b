// Finder triples formed from sub-pixel finder centres.
#include "robust/grids/triples.h"

#include <cmath>
#include <cstdint>

#include "robust/point.h"

namespace ivsqr::robust {

namespace {

// Finder triples are formed when the two sides from the corner finder meet
// at 90 degrees give or take about 60 (|cos| below this), their lengths are
// within this ratio, and the finders' module sizes within this ratio.
constexpr float kMaxCosine = 0.7f;
constexpr float kMaxSideRatio = 2.0f;
constexpr float kMaxModuleRatio = 2.5f;
// Finder centres of one symbol lie 14 (version 1) to 78 (version 17)
// modules apart; the bounds leave room for module sizes measured on the
// diagonal of a turned finder.
constexpr float kMinSpan = 10.0f;
constexpr float kMaxSpan = 96.0f;

bool within(float a, float b, float ratio) { return a <= ratio * b && b <= ratio * a; }

// The triple of finders i, j, k with its corner at i, when it is well formed.
bool form(const FinderFit *fit, int32_t i, int32_t j, int32_t k, Triple &out) {
    const Vec a = sub(fit[j].centre, fit[i].centre);
    const Vec b = sub(fit[k].centre, fit[i].centre);
    const float la = norm(a);
    const float lb = norm(b);
    if (!(la > 0.0f && lb > 0.0f) || !within(la, lb, kMaxSideRatio)) {
        return false;
    }
    const float cosine = std::fabs(dot(a, b)) / (la * lb);
    if (!(cosine < kMaxCosine)) {
        return false;
    }
    const float m = fit[i].module;
    if (!within(fit[j].module, m, kMaxModuleRatio) || !within(fit[k].module, m, kMaxModuleRatio) ||
        !within(fit[j].module, fit[k].module, kMaxModuleRatio)) {
        return false;
    }
    const float span = 0.5f * (la + lb) / m;
    if (!(span > kMinSpan && span < kMaxSpan)) {
        return false;
    }
    // Pixel rows run down: a symbol seen from the front has its top-right
    // finder clockwise of the bottom-left one around the top-left.
    const bool j_right = cross(a, b) > 0.0f;
    out = Triple{i, j_right ? j : k, j_right ? k : j, cosine + std::fabs(1.0f - la / lb)};
    return true;
}

}  // namespace

// The best-formed triples, best first; returns how many (at most `room`).
int32_t qr_best_triples(const FinderFit *fit, const bool *ok, int32_t n, Triple *out, int32_t room) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            for (int32_t k = j + 1; k < n; ++k) {
                if (!ok[i] || !ok[j] || !ok[k]) {
                    continue;
                }
                // The corner is the finder where the sides meet squarest.
                Triple best{};
                bool any = false;
                const int32_t corner[3][3] = {{i, j, k}, {j, i, k}, {k, i, j}};
                for (const auto &c : corner) {
                    Triple t{};
                    if (form(fit, c[0], c[1], c[2], t) && (!any || t.badness < best.badness)) {
                        best = t;
                        any = true;
                    }
                }
                if (!any) {
                    continue;
                }
                int32_t at = count < room ? count++ : room;
                while (at > 0 && best.badness < out[at - 1].badness) {
                    if (at < room) {
                        out[at] = out[at - 1];
                    }
                    --at;
                }
                if (at < room) {
                    out[at] = best;
                }
            }
        }
    }
    return count;
}

}  // namespace ivsqr::robust
