// A least-squares projective map through the three finders' ring corners.
#include "multi/scan/ring_map.h"

#include <cmath>

namespace ivsqr::multi {

using robust::cross;
using robust::ModuleMap;
using robust::norm;
using robust::sub;
using robust::Vec;

namespace {

constexpr int32_t kUnknowns = 8;  // the map's coefficients, its last one 1

// Normal equations of the fit, on coordinates scaled to about one: module
// coordinates over the size, pixels from the top-left centre over the
// top side's length.
struct Normal {
    float a[kUnknowns][kUnknowns]{};
    float b[kUnknowns]{};

    // Module point (u, v) seen at pixel (x, y), both scaled.
    void add(float u, float v, float x, float y) {
        const float rx[kUnknowns] = {u, 0.0f, -x * u, v, 0.0f, -x * v, 1.0f, 0.0f};
        const float ry[kUnknowns] = {0.0f, u, -y * u, 0.0f, v, -y * v, 0.0f, 1.0f};
        for (int32_t i = 0; i < kUnknowns; ++i) {
            for (int32_t j = 0; j < kUnknowns; ++j) {
                a[i][j] += rx[i] * rx[j] + ry[i] * ry[j];
            }
            b[i] += rx[i] * x + ry[i] * y;
        }
    }

    // Gaussian elimination with partial pivoting; false when singular.
    bool solve(float h[kUnknowns]) {
        for (int32_t c = 0; c < kUnknowns; ++c) {
            int32_t pivot = c;
            for (int32_t r = c + 1; r < kUnknowns; ++r) {
                pivot = std::fabs(a[r][c]) > std::fabs(a[pivot][c]) ? r : pivot;
            }
            if (!(std::fabs(a[pivot][c]) > 1.0e-9f)) {
                return false;
            }
            if (pivot != c) {
                for (int32_t j = 0; j < kUnknowns; ++j) {
                    const float t = a[c][j];
                    a[c][j] = a[pivot][j];
                    a[pivot][j] = t;
                }
                const float t = b[c];
                b[c] = b[pivot];
                b[pivot] = t;
            }
            for (int32_t r = c + 1; r < kUnknowns; ++r) {
                const float f = a[r][c] / a[c][c];
                for (int32_t j = c; j < kUnknowns; ++j) {
                    a[r][j] -= f * a[c][j];
                }
                b[r] -= f * b[c];
            }
        }
        for (int32_t c = kUnknowns - 1; c >= 0; --c) {
            float v = b[c];
            for (int32_t j = c + 1; j < kUnknowns; ++j) {
                v -= a[c][j] * h[j];
            }
            h[c] = v / a[c][c];
        }
        return true;
    }
};

// A ring corner lies 3.5 of its finder's modules from its centre along
// both sides; in the modules of the centres' spacing a small finder's
// corners under strong perspective and skew lie nearer, down to about one.
// One that lies less than this far along either side is not told apart.
constexpr float kMinCornerModules = 0.25f;

}  // namespace

bool qr_ring_map(const RingFinder &tl, const RingFinder &tr, const RingFinder &bl, int32_t size, ModuleMap &out) {
    const float s = static_cast<float>(size);
    const Vec eu = robust::scale(sub(tr.centre, tl.centre), 1.0f / (s - 7.0f));
    const Vec ev = robust::scale(sub(bl.centre, tl.centre), 1.0f / (s - 7.0f));
    const float det = cross(eu, ev);
    const float top = norm(sub(tr.centre, tl.centre));
    if (!(std::fabs(det) > 1.0e-6f) || !(top > 0.0f)) {
        return false;
    }
    const float k = 1.0f / top;  // pixels to scaled pixels
    const Vec o = tl.centre;
    Normal n;
    const auto add = [&](float u, float v, Vec p) { n.add(u / s, v / s, (p.x - o.x) * k, (p.y - o.y) * k); };
    const RingFinder *finders[3] = {&tl, &tr, &bl};
    const Vec centres[3] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {3.5f, s - 3.5f}};
    for (int32_t f = 0; f < 3; ++f) {
        add(centres[f].x, centres[f].y, finders[f]->centre);
        uint32_t quadrants = 0;
        for (const Vec &p : finders[f]->ring) {
            const Vec d = sub(p, finders[f]->centre);
            const float a = cross(d, ev) / det;  // modules along the top side
            const float b = cross(eu, d) / det;  // along the left side
            if (!(std::fabs(a) > kMinCornerModules && std::fabs(b) > kMinCornerModules)) {
                return false;
            }
            const uint32_t q = (a > 0.0f ? 1u : 0u) | (b > 0.0f ? 2u : 0u);
            quadrants |= 1u << q;
            add(centres[f].x + (a > 0.0f ? 3.5f : -3.5f), centres[f].y + (b > 0.0f ? 3.5f : -3.5f), p);
        }
        if (quadrants != 0xFu) {
            return false;
        }
    }
    float h[kUnknowns] = {};
    if (!n.solve(h)) {
        return false;
    }
    // Back to module coordinates and pixels: x = X / k + o.x with X the
    // scaled map of (u / s, v / s).
    const float ks = 1.0f / (k * s);
    out.m[2] = h[2] / s;
    out.m[5] = h[5] / s;
    out.m[8] = 1.0f;
    out.m[0] = h[0] * ks + o.x * out.m[2];
    out.m[3] = h[3] * ks + o.x * out.m[5];
    out.m[6] = h[6] / k + o.x;
    out.m[1] = h[1] * ks + o.y * out.m[2];
    out.m[4] = h[4] * ks + o.y * out.m[5];
    out.m[7] = h[7] / k + o.y;
    return true;
}

}  // namespace ivsqr::multi
