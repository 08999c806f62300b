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
    // Two doubles worked on together: a pixel's x and y go through the same
    // steps, which the host does in one vector instruction each and the
    // target one lane after the other.
    using Pair = double __attribute__((vector_size(16)));

    // Products of one module-space coordinate with the coefficients it
    // multiplies: for u (c0, c3, c6), for v (c1, c4, c7).
    struct Terms {
        Pair xy;     // numerators of the pixel x and y
        double den;  // denominator
    };

    explicit GridSampler(const WorkArea &work) : GridSampler(work.grid_persp(), work.map()) {}
    GridSampler(const perspective &persp, const PixelMap &map)
        : persp_(persp),
          map_(map), cu_{persp.c[0], persp.c[3]}, cv_{persp.c[1], persp.c[4]}, offset_{persp.c[2], persp.c[5]} {}

    Terms column(double u) const { return Terms{cu_ * u, persp_.c[6] * u}; }
    Terms row(double v) const { return Terms{cv_ * v, persp_.c[7] * v}; }

    // The pixel of module-space point (u, v), given as its column and row
    // terms; equal to qr_persp_to_pixel(persp, u, v).
    [[gnu::always_inline]] qr_point pixel(const Terms &col, const Terms &row) const {
        const double den = col.den + row.den + 1.0;
        return round_pair((col.xy + row.xy + offset_) / den);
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

    // round_coord of both lanes: x from lane 0, y from lane 1.
    // Where doubles come in vector registers (the host) both lanes take
    // the steps of round_coord together; elsewhere each lane takes them on
    // its own.
    [[gnu::always_inline]] static qr_point round_pair(Pair value) {
#if !defined(__SSE2__)
        return qr_point{round_coord(value[0]), round_coord(value[1])};
#else
        using Mask = int64_t __attribute__((vector_size(16)));
        using Singles = float __attribute__((vector_size(8)));
        using Ints = int32_t __attribute__((vector_size(8)));
        constexpr double kInlineLimit = 4194304.0;  // 2^22
        constexpr Mask kMagnitude = {INT64_MAX, INT64_MAX};
        const Pair magnitude = reinterpret_cast<Pair>(reinterpret_cast<Mask>(value) & kMagnitude);
        const Mask in_range = magnitude < kInlineLimit;  // NaN fails too
        if (__builtin_ia32_movmskpd(reinterpret_cast<Pair>(in_range)) != 3) {
            return qr_point{qr_round_coord(value[0]), qr_round_coord(value[1])};
        }
        const Singles single = __builtin_convertvector(value, Singles);
        Ints c = __builtin_convertvector(single, Ints);     // toward zero
        c -= __builtin_convertvector(c, Singles) < single;  // a true lane is -1
        // Below 2^22 the float is within a quarter of the value, so the
        // value can lie half below its ceiling but never half above it.
        const Mask half = value - __builtin_convertvector(c, Pair) == -0.5;
        constexpr int32_t kSignAndOdd = static_cast<int32_t>(0x80000001u);
        c += ((c & kSignAndOdd) == 1) & __builtin_convertvector(half, Ints);  // c > 0 and odd: c - 1
        return qr_point{c[0], c[1]};
#endif
    }

    // +1 when the point falls on a dark pixel (1 or a region label), -1 on
    // a light one, 0 outside the pixel map.
    // Inside the map the pixel's offset y * w + x is below w * h, which
    // the map's bytes in scratch memory bound, so it is formed in 32 bits;
    // the colour, which the data makes unpredictable, takes no branch.
    [[gnu::always_inline]] int32_t sample(const Terms &col, const Terms &row) const {
        const qr_point p = pixel(col, row);
        if (!map_.inside(p.x, p.y)) {
            return 0;
        }
        const uint32_t offset = static_cast<uint32_t>(p.y) * static_cast<uint32_t>(map_.w) + static_cast<uint32_t>(p.x);
        return 2 * static_cast<int32_t>(map_.data[offset] != 0) - 1;
    }

    const perspective &persp() const { return persp_; }

private:
    perspective persp_;
    PixelMap map_;
    Pair cu_;      // c0, c3
    Pair cv_;      // c1, c4
    Pair offset_;  // c2, c5
};

// Fills code from the grid: corners, size, and one bit per module, set
// where the module's centre falls on a dark pixel.  Returns 0.
int32_t qr_extract(const WorkArea &work, qr_code &code);

}  // namespace ivsqr::detect
