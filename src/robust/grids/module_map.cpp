// The projective map from module points to window pixels, on the exact
// detection's square-to-quad transform.
#include "robust/grids/module_map.h"

#include <cmath>
#include <cstdint>

#include "detect/projective.h"

namespace ivsqr::robust {

Vec ModuleMap::at(float u, float v) const {
    const float w = m[2] * u + m[5] * v + m[8];
    const float x = m[0] * u + m[3] * v + m[6];
    const float y = m[1] * u + m[4] * v + m[7];
    if (!(std::fabs(w) > 1.0e-12f)) {
        return Vec{-1.0e6f, -1.0e6f};
    }
    return Vec{x / w, y / w};
}

namespace {

// The map of the unit square's corners (0,0), (1,0), (1,1), (0,1) to q[0..3],
// as a 3 x 3 matrix acting on row vectors (u, v, 1): the exact detection's
// transform, its coefficients rearranged.
bool square_to_quad(const Vec q[4], double m[9]) {
    const double x[4] = {q[0].x, q[1].x, q[2].x, q[3].x};
    const double y[4] = {q[0].y, q[1].y, q[2].y, q[3].y};
    double c[8];
    if (!(std::fabs(detect::qr_square_to_quad(x, y, c)) > 1e-12)) {
        return false;
    }
    m[0] = c[0];
    m[1] = c[3];
    m[2] = c[6];
    m[3] = c[1];
    m[4] = c[4];
    m[5] = c[7];
    m[6] = c[2];
    m[7] = c[5];
    m[8] = 1.0;
    return true;
}

// Adjugate of a 3 x 3 matrix (the inverse up to a factor); false when singular.
bool adjugate(const double a[9], double out[9]) {
    out[0] = a[4] * a[8] - a[5] * a[7];
    out[1] = a[2] * a[7] - a[1] * a[8];
    out[2] = a[1] * a[5] - a[2] * a[4];
    out[3] = a[5] * a[6] - a[3] * a[8];
    out[4] = a[0] * a[8] - a[2] * a[6];
    out[5] = a[2] * a[3] - a[0] * a[5];
    out[6] = a[3] * a[7] - a[4] * a[6];
    out[7] = a[1] * a[6] - a[0] * a[7];
    out[8] = a[0] * a[4] - a[1] * a[3];
    const double det = a[0] * out[0] + a[1] * out[3] + a[2] * out[6];
    return std::fabs(det) > 1e-18;
}

}  // namespace

bool qr_module_map(const Vec mod[4], const Vec pix[4], ModuleMap &out) {
    double to_mod[9];
    double to_pix[9];
    double from_mod[9];
    if (!square_to_quad(mod, to_mod) || !square_to_quad(pix, to_pix) || !adjugate(to_mod, from_mod)) {
        return false;
    }
    // Row vectors: (u, v, 1) from_mod to_pix.
    double h[9];
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            h[3 * r + c] = from_mod[3 * r] * to_pix[c] + from_mod[3 * r + 1] * to_pix[3 + c] +
                           from_mod[3 * r + 2] * to_pix[6 + c];
        }
    }
    const double norm_by = std::fabs(h[8]) > 1e-18 ? h[8] : 1.0;
    for (int32_t k = 0; k < 9; ++k) {
        const double v = h[k] / norm_by;
        if (!(std::fabs(v) < 1e12)) {
            return false;
        }
        out.m[k] = static_cast<float>(v);
    }
    return true;
}

}  // namespace ivsqr::robust
