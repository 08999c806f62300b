// The one 2-D point type of the robust mode, in window pixels, with one
// pixel convention: pixel (x, y) is the unit square centred on the point
// (x, y), so that a pixel's grey value and its map colour sit at whole
// coordinates and a point belongs to the pixel nearest to it.  Points and
// directions alike, with the few operations the stages need.
#pragma once

#include <cmath>
#include <cstdint>

#include "ivs_qr.h"

namespace ivsqr::robust {

struct Vec {
    float x;
    float y;
};

inline Vec add(Vec a, Vec b) { return Vec{a.x + b.x, a.y + b.y}; }
inline Vec sub(Vec a, Vec b) { return Vec{a.x - b.x, a.y - b.y}; }
inline Vec scale(Vec a, float s) { return Vec{a.x * s, a.y * s}; }
inline float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline float cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
inline float norm(Vec a) { return std::sqrt(dot(a, a)); }

// The centre of pixel p.
inline Vec pixel_centre(qr_point p) { return Vec{static_cast<float>(p.x), static_cast<float>(p.y)}; }

// The whole coordinate nearest v (halves up); for coordinates within a few
// modules of the window, far inside the range of int32_t.
inline int32_t nearest_whole(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

// The pixel that holds p.
inline qr_point nearest_pixel(Vec p) { return qr_point{nearest_whole(p.x), nearest_whole(p.y)}; }

// Where the lines through a0, a1 and through b0, b1 meet; false when they
// are (nearly) parallel or meet far off.
inline bool lines_meet(Vec a0, Vec a1, Vec b0, Vec b1, Vec &out) {
    const Vec da = sub(a1, a0);
    const Vec db = sub(b1, b0);
    const float den = cross(da, db);
    if (!(std::fabs(den) > 1e-3f * norm(da) * norm(db))) {
        return false;
    }
    const float t = cross(sub(b0, a0), db) / den;
    out = add(a0, scale(da, t));
    return std::fabs(out.x) < 1.0e5f && std::fabs(out.y) < 1.0e5f;
}

// The least-squares line through points[0 .. count), its offsets taken
// square to the unit direction t the points roughly follow: through their
// mean `at`, along `dir` (t turned by the fitted slope, not unit length).
// False when they do not spread along t.
inline bool fit_line(const Vec *points, int32_t count, Vec t, Vec &at, Vec &dir) {
    if (count < 1) {
        return false;
    }
    Vec mean{0.0f, 0.0f};
    for (int32_t k = 0; k < count; ++k) {
        mean = add(mean, points[k]);
    }
    mean = scale(mean, 1.0f / static_cast<float>(count));
    const Vec normal{-t.y, t.x};
    float aa = 0.0f;
    float ab = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const Vec d = sub(points[k], mean);
        aa += dot(d, t) * dot(d, t);
        ab += dot(d, t) * dot(d, normal);
    }
    if (!(aa > 0.0f)) {
        return false;
    }
    at = mean;
    dir = add(t, scale(normal, ab / aa));
    return true;
}

}  // namespace ivsqr::robust
