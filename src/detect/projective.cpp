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

double qr_square_to_quad(const double x[4], const double y[4], double c[8]) {
    const double sx = x[0] - x[1] + x[2] - x[3];
    const double sy = y[0] - y[1] + y[2] - y[3];
    const double dx1 = x[1] - x[2];
    const double dx2 = x[3] - x[2];
    const double dy1 = y[1] - y[2];
    const double dy2 = y[3] - y[2];
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double k = (dx1 * sy - sx * dy1) / den;
    c[0] = x[1] - x[0] + g * x[1];
    c[1] = x[3] - x[0] + k * x[3];
    c[2] = x[0];
    c[3] = y[1] - y[0] + g * y[1];
    c[4] = y[3] - y[0] + k * y[3];
    c[5] = y[0];
    c[6] = g;
    c[7] = k;
    return den;
}

void qr_persp_from_corners(perspective &persp, const qr_point corners[4], double w, double h) {
    const double x[4] = {static_cast<double>(corners[0].x), static_cast<double>(corners[1].x),
                         static_cast<double>(corners[2].x), static_cast<double>(corners[3].x)};
    const double y[4] = {static_cast<double>(corners[0].y), static_cast<double>(corners[1].y),
                         static_cast<double>(corners[2].y), static_cast<double>(corners[3].y)};
    double unit[8];
    (void)qr_square_to_quad(x, y, unit);
    persp.c[0] = unit[0] / w;
    persp.c[1] = unit[1] / h;
    persp.c[2] = unit[2];
    persp.c[3] = unit[3] / w;
    persp.c[4] = unit[4] / h;
    persp.c[5] = unit[5];
    persp.c[6] = unit[6] / w;
    persp.c[7] = unit[7] / h;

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
