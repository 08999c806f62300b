// Perspective transform between module and pixel coordinates, and the
// coordinate rounding rule.
#pragma once

#include <cstdint>

#include "ivs_qr.h"

namespace ivsqr::detect {

// corners[0..3] are given module positions (0,0), (w,0), (w,h), (0,h).
void qr_persp_from_corners(perspective &persp, const qr_point corners[4], double w, double h);

// Module (u, v) to a rounded pixel.
void qr_persp_to_pixel(const perspective &persp, double u, double v, qr_point &out);

// Exact pixel to module coordinates, unrounded.
void qr_persp_from_pixel(const perspective &persp, qr_point point, double &u, double &v);

// Single-precision ceiling with the exact-half rule; saturating, NaN gives 0.
int32_t qr_round_coord(double value);

}  // namespace ivsqr::detect
