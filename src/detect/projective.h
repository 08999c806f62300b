// Perspective transform between module and pixel coordinates, and the
// coordinate rounding rule.
#pragma once

#include <cstdint>

#include "ivs_qr.h"

namespace ivsqr::detect {

// The map of the unit square's corners (0,0), (1,0), (1,1), (0,1) to the
// points (x[k], y[k]), k = 0..3, in the coefficient order of `perspective`
// (x = (c0 u + c1 v + c2) / (c6 u + c7 v + 1), y likewise with c3 c4 c5);
// returns the determinant the algebra divides by, 0 (and coefficients
// that are not finite) when three of the points lie on one line.
double qr_square_to_quad(const double x[4], const double y[4], double c[8]);

// corners[0..3] are given module positions (0,0), (w,0), (w,h), (0,h).
void qr_persp_from_corners(perspective &persp, const qr_point corners[4], double w, double h);

// Module (u, v) to a rounded pixel.
void qr_persp_to_pixel(const perspective &persp, double u, double v, qr_point &out);

// Exact pixel to module coordinates, unrounded.
void qr_persp_from_pixel(const perspective &persp, qr_point point, double &u, double &v);

// Single-precision ceiling with the exact-half rule; saturating, NaN gives 0.
int32_t qr_round_coord(double value);

}  // namespace ivsqr::detect
