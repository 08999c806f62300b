// Cell extraction: the current grid sampled into the code record, and the
// grid sampler that extraction and scoring share.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "../decode/version_table.h"
#include "projective.h"
#include "work_area.h"

namespace ivsqr::detect {

// Largest grid side in modules (version 17); the cell bitmap holds it.
inline constexpr int32_t kMaxGridSize = decode::kMaxSize;
static_assert(kMaxGridSize * kMaxGridSize <= 8 * static_cast<int32_t>(sizeof(qr_code::cells)));

// The grid perspective and the pixel map, loaded once and sampled many
// times.  A sample gives exactly the pixel qr_persp_to_pixel gives for the
// same coefficients: the products that depend only on the column (u) or
// only on the row (v) are formed once per module column or row and then
// added in the same order as the forward map adds them.
class GridSampler {
public:
    // Products of one module-space coordinate with the coefficients it
    // multiplies: for u (c0, c3, c6), for v (c1, c4, c7).
    struct Terms {
        double x;    // numerator of the pixel x
        double y;    // numerator of the pixel y
        double den;  // denominator
    };

    explicit GridSampler(const WorkArea &work) : persp_(work.grid_persp()), map_(work.map()) {}
    GridSampler(const perspective &persp, const PixelMap &map) : persp_(persp), map_(map) {}

    Terms column(double u) const { return Terms{persp_.c[0] * u, persp_.c[3] * u, persp_.c[6] * u}; }
    Terms row(double v) const { return Terms{persp_.c[1] * v, persp_.c[4] * v, persp_.c[7] * v}; }

    // The pixel of module-space point (u, v), given as its column and row
    // terms; equal to qr_persp_to_pixel(persp, u, v).
    [[gnu::always_inline]] qr_point pixel(const Terms &col, const Terms &row) const {
        const double den = col.den + row.den + 1.0;
        const double x = (col.x + row.x + persp_.c[2]) / den;
        const double y = (col.y + row.y + persp_.c[5]) / den;
        return qr_point{round_coord(x), round_coord(y)};
    }

    // qr_round_coord, inline for the coordinates a sample normally takes:
    // the single-precision ceiling and the exact-half rule, with the ceiling
    // taken on the integer conversion (exact below 2^22).  Larger, infinite
    // and NaN values go to qr_round_coord itself.
    [[gnu::always_inline]] static int32_t round_coord(double value) {
        constexpr double kInlineLimit = 4194304.0;  // 2^22
        if (!(std::fabs(value) < kInlineLimit)) {   // NaN fails too
            return qr_round_coord(value);
        }
        const float single = static_cast<float>(value);
        int32_t c = static_cast<int32_t>(single);  // toward zero
        if (static_cast<float>(c) < single) {
            ++c;
        }
        // Below 2^22 the float is within a quarter of the value, so the
        // value can lie half below its ceiling but never half above it.
        // -0.5 has one bit pattern, so equal bits are an equal value.
        const double d = value - static_cast<double>(c);
        constexpr uint64_t kMinusHalf = std::bit_cast<uint64_t>(-0.5);
        if ((static_cast<uint32_t>(c) & 0x80000001u) == 1u && std::bit_cast<uint64_t>(d) == kMinusHalf) {
            return c - 1;  // c > 0 and odd
        }
        return c;
    }

    // +1 when the point falls on a dark pixel (1 or a region label), -1 on
    // a light one, 0 outside the pixel map.
    [[gnu::always_inline]] int32_t sample(const Terms &col, const Terms &row) const {
        const qr_point p = pixel(col, row);
        if (!map_.inside(p.x, p.y)) {
            return 0;
        }
        return map_.at(p.x, p.y) != 0 ? 1 : -1;
    }

    const perspective &persp() const { return persp_; }

private:
    perspective persp_;
    PixelMap map_;
};

// Fills code from the grid: corners, size, and one bit per module, set
// where the module's centre falls on a dark pixel.  Returns 0.
int32_t qr_extract(const WorkArea &work, qr_code &code);

}  // namespace ivsqr::detect
