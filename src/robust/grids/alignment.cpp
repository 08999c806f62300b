// The alignment pattern confirmed on the grey frame by its rings.
#include "robust/grids/alignment.h"

#include <cstdint>

#include "robust/grids/climb.h"
#include "robust/point.h"

namespace ivsqr::robust {

AlignProbe qr_alignment_probe(const GreyWindow &grey, Vec q, Vec eu, Vec ev, float t) {
    const float centre = grey.sample(q.x, q.y);
    float inner = 0.0f;
    float outer = 0.0f;
    int32_t light = 0;
    int32_t dark = 0;
    for (int32_t j = -2; j <= 2; ++j) {
        for (int32_t i = -2; i <= 2; ++i) {
            const int32_t ring = (i < 0 ? -i : i) > (j < 0 ? -j : j) ? (i < 0 ? -i : i) : (j < 0 ? -j : j);
            if (ring == 0) {
                continue;
            }
            const Vec p = add(q, add(scale(eu, static_cast<float>(i)), scale(ev, static_cast<float>(j))));
            const float g = grey.sample(p.x, p.y);
            if (ring == 1) {
                inner += g;
                light += g > t ? 1 : 0;
            } else {
                outer += g;
                dark += g < t ? 1 : 0;
            }
        }
    }
    inner /= 8.0f;
    outer /= 16.0f;
    return AlignProbe{centre < t && light >= kProbeLightModules && dark >= kProbeDarkModules,
                      inner - 0.5f * (centre + outer)};
}

namespace {

// The probe's test alone, giving up at the first sample that fails it (on
// data modules nearly always within the first few): the centre, then the
// eight around it, then the outer ring with at most 16 - kProbeDarkModules light.
bool confirms(const GreyWindow &grey, Vec q, Vec eu, Vec ev, float t) {
    if (!(grey.sample(q.x, q.y) < t)) {
        return false;
    }
    constexpr int32_t kInner[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    for (const auto &o : kInner) {
        const Vec p = add(q, add(scale(eu, static_cast<float>(o[0])), scale(ev, static_cast<float>(o[1]))));
        if (!(grey.sample(p.x, p.y) > t)) {
            return false;
        }
    }
    int32_t light = 0;
    for (int32_t k = 0; k < 16; ++k) {
        // The outer ring clockwise from its top-left corner.
        const int32_t side = k / 4;
        const int32_t step = k % 4;
        const int32_t i = side == 0 ? -2 + step : (side == 1 ? 2 : (side == 2 ? 2 - step : -2));
        const int32_t j = side == 0 ? -2 : (side == 1 ? -2 + step : (side == 2 ? 2 : 2 - step));
        const Vec p = add(q, add(scale(eu, static_cast<float>(i)), scale(ev, static_cast<float>(j))));
        if (!(grey.sample(p.x, p.y) < t) && ++light > 16 - kProbeDarkModules) {
            return false;
        }
    }
    return true;
}

// The confirmed pattern of most contrast among the half-module points
// around q whose larger offset is from..to steps, row by row: where it lies
// and its contrast, kept over successive runs.
struct HalfModuleSearch {
    bool found = false;
    float best = 0.0f;
    Vec at{};

    void run(const GreyWindow &grey, Vec q, Vec eu, Vec ev, float t, int32_t from, int32_t to) {
        for (int32_t j = -to; j <= to; ++j) {
            for (int32_t i = -to; i <= to; ++i) {
                if ((i < 0 ? -i : i) < from && (j < 0 ? -j : j) < from) {
                    continue;
                }
                const Vec p = add(
                    q, add(scale(eu, 0.5f * static_cast<float>(i)), scale(ev, 0.5f * static_cast<float>(j))));
                if (!confirms(grey, p, eu, ev, t)) {
                    continue;
                }
                const AlignProbe probe = qr_alignment_probe(grey, p, eu, ev, t);
                if (probe.confirmed && (!found || probe.contrast > best)) {
                    found = true;
                    best = probe.contrast;
                    at = p;
                }
            }
        }
    }
};

}  // namespace

bool qr_find_alignment(const GreyWindow &grey, Vec &q, Vec eu, Vec ev, float t, float radius) {
    const auto steps = static_cast<int32_t>(2.0f * radius);
    HalfModuleSearch coarse{.at = q};
    coarse.run(grey, q, eu, ev, t, 0, steps);
    if (!coarse.found) {
        return false;
    }
    const Vec at = coarse.at;
    float best = coarse.best;
    // Within half a module of the lattice point, to an eighth.
    Vec fine = at;
    for (int32_t j = -4; j <= 4; ++j) {
        for (int32_t i = -4; i <= 4; ++i) {
            const Vec p = add(
                at, add(scale(eu, 0.125f * static_cast<float>(i)), scale(ev, 0.125f * static_cast<float>(j))));
            const AlignProbe probe = qr_alignment_probe(grey, p, eu, ev, t);
            if (probe.contrast > best) {
                best = probe.contrast;
                fine = p;
            }
        }
    }
    q = fine;
    return true;
}

bool qr_find_alignment_climbed(const GreyWindow &grey, Vec &q, Vec eu, Vec ev, float t, float radius) {
    const auto steps = static_cast<int32_t>(2.0f * radius);
    const auto near = static_cast<int32_t>(2.0f * kAlignNearRadius);
    HalfModuleSearch coarse{.at = q};
    coarse.run(grey, q, eu, ev, t, 0, near < steps ? near : steps);
    if (!coarse.found && near < steps) {
        coarse.run(grey, q, eu, ev, t, near + 1, steps);
    }
    if (!coarse.found) {
        return false;
    }
    const Vec at = coarse.at;
    float best = coarse.best;
    Vec fine = at;
    qr_climb_offset(kAlignClimbSteps, kAlignClimbRounds, kAlignClimbReach, [&](float u, float v) {
        const Vec p = add(at, add(scale(eu, u), scale(ev, v)));
        const float contrast = qr_alignment_probe(grey, p, eu, ev, t).contrast;
        if (!(contrast > best)) {
            return false;
        }
        best = contrast;
        fine = p;
        return true;
    });
    q = fine;
    return true;
}

}  // namespace ivsqr::robust
