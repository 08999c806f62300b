// Locally adaptive binarisation of the grey pixel map, for the robust
// passes: each pixel is compared with the mean grey level of the square
// around it instead of one threshold for the whole window.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "robust/row_kernels.h"
#include "robust/threshold/tiles.h"

namespace ivsqr::robust {

// The map is cut into blocks of kThresholdBlock x kThresholdBlock pixels
// (row_kernels.h); all pixels of a block share one threshold.
inline constexpr int32_t kMaxBlockRadius = 32;

struct AdaptiveThreshold {
    int32_t block_radius;  // the mean is taken over (2 R + 1) x (2 R + 1) blocks
    int32_t offset;        // grey levels a pixel must lie below that mean
    // For low-contrast print under noise: each pixel compared as the 3 x 3
    // smoothing (qr_smooth_row_in_place) leaves it, and
    bool smoothed = false;
    // when not negative, each block's offset tied to the local contrast:
    // a quarter of the local range where that is less than `offset`, but
    // not below this floor.
    int32_t contrast_floor = -1;
};

// The local range of a block: the spread (greatest less least) of the
// mean grey levels of the whole blocks among the 3 x 3 blocks centred on
// it, 0 where none of them is whole.  With a contrast floor F, the block's
// offset is max(F, min(offset, range / 4)), range / 4 rounded down.

// Binarises the grey map of one frame, pass after pass.  For each block, S is
// the sum of the grey values over the square of (2 R + 1) x (2 R + 1) blocks
// centred on it, clipped to the map, and A the number of pixels in it; a
// pixel of the block with grey value v becomes 1 (dark) when
// (v + offset) * A < S, and 0 otherwise, in place.  R is clamped to
// 0..kMaxBlockRadius, the offset and the contrast floor to 0..255 (a
// negative floor: none).  A smoothed pass compares the smoothed grey value
// in place of v; S stays the sum of the grey values as they are.
//
// The grey values come from the map itself, binarised in place, or from a
// grey view of the map's size where it lies (the search window in the
// frame), which is read and never written, the map receiving the binary
// values without a copy of the grey ever being made.
//
// The block sums are kept from one call to the next in the part of the
// pixel-map zone that the search window leaves unused (the zone is sized for
// the whole frame), so every call must find the same grey values: the grey
// view, or the window copied again from the same frame into the map.  Where
// they do not fit there, they are made again in the fill-stack zone, which
// must hold nothing at that point.  A map too wide for any search window is
// left as it is.
class AdaptiveBinarizer {
public:
    // The map's own grey values, binarised in place.
    explicit AdaptiveBinarizer(const detect::WorkArea &work);
    // The grey values of `grey` (as large as the map), the map written.
    AdaptiveBinarizer(const detect::WorkArea &work, const GreyView &grey);
    // With `tiles` (made for the map's size) and a grey view, only the
    // pixels of the marked tiles are binarised; the rest of the map is
    // written light.  The block thresholds are those of the whole window
    // either way, so a tile's pixels come out as the whole map's would.
    void binarize(AdaptiveThreshold params, const PassTiles *tiles = nullptr);

    // binarize in two steps: `prepare` works out the threshold of every
    // block for params from the grey map and leaves the map grey (false
    // when the map is left grey by binarize too); `thresholds` gives them
    // (valid until the next call, or the next fill when they had to be made
    // in the fill-stack zone); `apply` then binarises the map with them.
    bool prepare(AdaptiveThreshold params);
    struct Thresholds {
        const uint8_t *block;  // blocks_w per block row, block rows top down
        int32_t blocks_w;
        // Two rows of map width the caller may use until the next prepare
        // (apply uses neither).
        uint8_t *row_a;
        uint8_t *row_b;
    };
    Thresholds thresholds() const;
    void apply(const PassTiles *tiles = nullptr);

    // The mean grey level, rounded, of every whole block of the window
    // (block columns 0 .. w / 4 - 1, block rows 0 .. h / 4 - 1) into rows of
    // `out` `stride` bytes apart, from the block sums while they are kept
    // behind the window: the window scaled down four times, without reading
    // it again.  False, writing nothing, when the sums are not kept.  `out`
    // must not reach behind the window.
    bool block_means(uint8_t *out, int32_t stride) const;

private:
    uint8_t *scratch_base() const;
    // Row y of the map from the grey view within the marked tiles, light
    // elsewhere; `spare` a row of map width.
    void apply_spans(const PassTiles &tiles, int32_t y, const uint8_t *spread, uint8_t *spare) const;
    bool in_place() const { return grey_.data == nullptr; }
    const detect::WorkArea &work_;
    GreyView grey_;  // none: the map's own
    bool sums_kept_ = false;
    bool keep_ = false;
    bool prepared_ = false;
    bool smoothed_ = false;
    // The block thresholds in the kept scratch were made for these.
    bool table_kept_ = false;
    AdaptiveThreshold table_for_{-1, -1, false, -1};
};

// ceil(sum / area) for 0 <= sum < 2^31 and one area, 0 < area < 2^24, in
// 32-bit integer arithmetic: the block-threshold arithmetic, run once per
// block.  One division when made, then one 32 x 32 -> 64-bit multiply (a
// single instruction on a 32-bit target) and one exact correction per sum.
class BlockDivider {
public:
    explicit BlockDivider(int32_t area)
        : area_(static_cast<uint32_t>(area)), inverse_(0xFFFFFFFFu / static_cast<uint32_t>(area)) {}

    int32_t ceil(int32_t sum) const {
        // ceil(sum / area) is floor(n / area) for n = sum + area - 1 < 2^32.
        // With inverse >= (2^32 - area) / area, n * inverse / 2^32 falls
        // short of n / area by at most n / 2^32 < 1, so its floor is the
        // quotient or one less.
        const uint32_t n = static_cast<uint32_t>(sum) + (area_ - 1);
        uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(n) * inverse_) >> 32);
        q += n - q * area_ >= area_ ? 1u : 0u;
        return static_cast<int32_t>(q);
    }

private:
    uint32_t area_;
    uint32_t inverse_;  // floor((2^32 - 1) / area)
};

}  // namespace ivsqr::robust
