// The row kernels every robust scan is built of: a row of the grey window
// taken dark against per-pixel levels, the levels of a row of threshold
// blocks spread out to one per pixel, and the next change of colour along
// a row, eight pixels a word.  (The five runs last completed along a row,
// detect::RunWindow, come from the exact detection's row scan.)
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detect/row_scan.h"
#include "detect/work_area.h"

namespace ivsqr::robust {

// A grey picture read where it lies, row by row, as the row kernels take
// it: the search window in the caller's frame (rows `stride` bytes apart;
// GreyWindow, finders/subpixel.h, samples the same window between pixels),
// which the passes read instead of a copy, or a grey pixel map (rows w bytes
// apart).
struct GreyView {
    const uint8_t *data = nullptr;
    int32_t w = 0;
    int32_t h = 0;
    size_t stride = 0;

    GreyView() = default;
    GreyView(const uint8_t *pixels, int32_t width, int32_t height, size_t row_stride)
        : data(pixels), w(width), h(height), stride(row_stride) {}
    // A pixel map as grey rows.
    GreyView(const detect::PixelMap &map)  // NOLINT(google-explicit-constructor): a map is a grey view
        : data(map.data), w(map.w), h(map.h), stride(static_cast<size_t>(map.w)) {}

    const uint8_t *row(int32_t y) const { return data + static_cast<size_t>(y) * stride; }
    uint8_t at(int32_t x, int32_t y) const { return row(y)[x]; }
};

// The local thresholds are set per block of kThresholdBlock x
// kThresholdBlock pixels (the last column and row of blocks may be
// narrower).
inline constexpr int32_t kThresholdBlock = 4;

// Pixels per step of the fixed-length inner loops that the compiler turns
// into vector code.
inline constexpr int32_t kLane = 16;

// out[x] = 1 where grey[x] < levels[x], else 0, for x in [0, n).  out may
// be grey itself (the row binarised in place): each lane is read whole
// before it is written.
inline void qr_dark_below(const uint8_t *grey, const uint8_t *__restrict levels, uint8_t *out, int32_t n) {
    int32_t x = 0;
    for (; x + kLane <= n; x += kLane) {
        uint8_t v[kLane];
        std::memcpy(v, grey + x, sizeof v);
        for (int32_t k = 0; k < kLane; ++k) {
            v[k] = static_cast<uint8_t>(v[k] < levels[x + k]);
        }
        std::memcpy(out + x, v, sizeof v);
    }
    for (; x < n; ++x) {
        out[x] = static_cast<uint8_t>(grey[x] < levels[x]);
    }
}

// The levels of one row of blocks (block bx covers pixels 4 bx .. 4 bx + 3)
// spread out to one per pixel for a row of w pixels; the last block, when
// narrower, covers the rest.
inline void qr_spread_levels(const uint8_t *block_levels, int32_t w, uint8_t *out) {
    static_assert(kThresholdBlock == 4, "a block's level is spread as one 32-bit word");
    const int32_t whole = w / kThresholdBlock;
    for (int32_t bx = 0; bx < whole; ++bx) {
        detect::store_at<uint32_t>(out + kThresholdBlock * static_cast<size_t>(bx), block_levels[bx] * 0x01010101u);
    }
    for (int32_t x = whole * kThresholdBlock; x < w; ++x) {
        out[x] = block_levels[whole];
    }
}

// How a row holds its colours: exactly 0 (light) and 1 (dark), as
// qr_dark_below writes them; or 0 light and any other value dark, as the
// binary map holds them once region ids are painted into it.
enum class RowColours { kZeroOne, kNonZero };

// The first pixel from x on (x < n) whose colour is not `dark`, or n:
// eight pixels a word.  A 0/1 row compares its words with the colour's
// pattern; a non-zero row takes each byte's top bit from
// detect::qr_dark_bytes.
template <RowColours Colours>
int32_t qr_next_change(const uint8_t *row, int32_t x, int32_t n, bool dark) {
    for (; x + 8 <= n; x += 8) {
        uint64_t v;
        std::memcpy(&v, row + x, sizeof v);
        uint64_t diff;
        if constexpr (Colours == RowColours::kZeroOne) {
            diff = v ^ (dark ? 0x0101010101010101ull : 0);
        } else {
            constexpr uint64_t kHighs = 0x8080808080808080ull;
            const uint64_t set = detect::qr_dark_bytes(v);
            diff = dark ? ~set & kHighs : set;
        }
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return x + std::countr_zero(diff) / 8;
            } else {
                return x + std::countl_zero(diff) / 8;
            }
        }
    }
    while (x < n && (row[x] != 0) == dark) {
        ++x;
    }
    return x;
}

}  // namespace ivsqr::robust
