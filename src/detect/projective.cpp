// Perspective transform between module and pixel coordinates, and the
// rounding rule every mapped coordinate goes through.
#include "projective.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ivsqr::detect {

namespace {

// Double to int32, toward zero, saturating at the limits; NaN gives 0.  The
// range is checked before converting, so no input is undefined.
int32_t saturate_to_int32(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483648.0) {
        return INT32_MAX;
    }
    if (v <= -2147483649.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// Beyond this magnitude every value saturates; inside it the conversion to
// single precision is always in range.
constexpr double kRoundLimit = 4294967296.0;  // 2^32

}  // namespace

void qr_persp_from_corners(perspective &persp, const qr_point corners[4], double w, double h) {
    const double x0 = corners[0].x, y0 = corners[0].y;
    const double x1 = corners[1].x, y1 = corners[1].y;
    const double x2 = corners[2].x, y2 = corners[2].y;
    const double x3 = corners[3].x, y3 = corners[3].y;

    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2;
    const double dx2 = x3 - x2;
    const double dy1 = y1 - y2;
    const double dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double k = (dx1 * sy - sx * dy1) / den;

    persp.c[0] = (x1 - x0 + g * x1) / w;
    persp.c[1] = (x3 - x0 + k * x3) / h;
    persp.c[2] = x0;
    persp.c[3] = (y1 - y0 + g * y1) / w;
    persp.c[4] = (y3 - y0 + k * y3) / h;
    persp.c[5] = y0;
    persp.c[6] = g / w;
    persp.c[7] = k / h;

    // A degenerate corner list gives NaN coefficients.  The sign and payload
    // of a NaN made by arithmetic differ between processors, so store the
    // one canonical quiet NaN: the work area then holds the same bytes on
    // every target.
    for (double &c : persp.c) {
        if (std::isnan(c)) {
            c = std::numeric_limits<double>::quiet_NaN();
        }
    }
}

void qr_persp_to_pixel(const perspective &persp, double u, double v, qr_point &out) {
    const double *c = persp.c;
    const double den = c[6] * u + c[7] * v + 1.0;
    const double x = (c[0] * u + c[1] * v + c[2]) / den;
    const double y = (c[3] * u + c[4] * v + c[5]) / den;
    out.x = qr_round_coord(x);
    out.y = qr_round_coord(y);
}

void qr_persp_from_pixel(const perspective &persp, qr_point point, double &u, double &v) {
    const double *c = persp.c;
    const double x = point.x;
    const double y = point.y;
    const double den = (c[3] * c[7] - c[4] * c[6]) * x + (c[1] * c[6] - c[0] * c[7]) * y + c[0] * c[4] - c[1] * c[3];
    u = ((c[4] - c[5] * c[7]) * x + (c[2] * c[7] - c[1]) * y + c[1] * c[5] - c[2] * c[4]) / den;
    v = ((c[5] * c[6] - c[3]) * x + (c[0] - c[2] * c[6]) * y + c[2] * c[3] - c[0] * c[5]) / den;
}

// A ceiling taken in single precision: the value is first rounded to the
// nearest float, so a value only just above an integer gives that integer.
// An exact half below an odd positive ceiling goes down instead (2.5 -> 2,
// 0.5 -> 0, but 3.5 -> 4 and -1.5 -> -1).
int32_t qr_round_coord(double value) {
    if (!(value > -kRoundLimit && value < kRoundLimit)) {
        return saturate_to_int32(value);  // NaN, infinities, huge values
    }
    const float single = static_cast<float>(value);
    const double c = static_cast<double>(std::ceil(single));
    const double d = value - c;
    double result = c;
    if (std::fabs(d) == 0.5) {
        const int32_t ci = saturate_to_int32(c);
        if (ci > 0 && (ci & 1) != 0) {
            result = c + 2.0 * d;
        }
    }
    return saturate_to_int32(result);
}

}  // namespace ivsqr::detect
