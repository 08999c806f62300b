// The pass over the search window scaled down four times.
#include "robust/grids/quarter_scale.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "detect/binarize.h"
#include "detect/detect_driver.h"
#include "detect/finder_scan.h"
#include "robust/evidence/finder_look.h"
#include "robust/evidence/otsu_split.h"
#include "robust/finders/scan.h"
#include "robust/threshold/block_means.h"

namespace ivsqr::robust {

using detect::PixelMap;
using detect::WorkArea;

namespace {

// A scaled window narrower or lower than a version 1 symbol with a quiet
// zone on each side holds nothing to read.
constexpr int32_t kMinScaledSide = 29;

// The evidence look over the scaled window takes every other row (a version
// 1 symbol of 8-pixel modules has 2-pixel modules there).
constexpr int32_t kScaledEvidenceRowStep = 2;

// The work area describes the search window again; its map starts with the
// scaled one.
void restore_window(const WorkArea &work, int32_t window_w, int32_t window_h) {
    work.set_roi_w(window_w);
    work.set_roi_h(window_h);
}

}  // namespace

void qr_scale_quarter(const qr_image_t &image, int32_t x0, int32_t w, int32_t h, uint8_t *out) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *src = image.data + static_cast<size_t>(kQuarterScale * y) * image.stride +
                             static_cast<size_t>(x0);
        uint8_t *row = out + static_cast<size_t>(y) * static_cast<size_t>(w);
        // Eight bytes (two blocks' widths) at a time, neighbouring pairs
        // summed in four 16-bit lanes (at most 8 x 255 each over the rows);
        // the four rows of a block spelt out.
        static_assert(kQuarterScale == 4, "four rows and four columns a block");
        const uint8_t *src1 = src + image.stride;
        const uint8_t *src2 = src1 + image.stride;
        const uint8_t *src3 = src2 + image.stride;
        int32_t x = 0;
        for (; x + 2 <= w; x += 2) {
            constexpr uint64_t kEven = 0x00FF00FF00FF00FFull;
            const size_t at = static_cast<size_t>(kQuarterScale * x);
            uint64_t v0;
            uint64_t v1;
            uint64_t v2;
            uint64_t v3;
            std::memcpy(&v0, src + at, 8);
            std::memcpy(&v1, src1 + at, 8);
            std::memcpy(&v2, src2 + at, 8);
            std::memcpy(&v3, src3 + at, 8);
            const uint64_t lanes = (v0 & kEven) + (v1 & kEven) + (v2 & kEven) + (v3 & kEven) + ((v0 >> 8) & kEven) +
                                   ((v1 >> 8) & kEven) + ((v2 >> 8) & kEven) + ((v3 >> 8) & kEven);
            // Lanes 0 and 1 summed in lane 0, lanes 2 and 3 in lane 2 (at
            // most 16 x 255).  Byte order: lanes 0 and 1 hold the first
            // block on a little-endian target, lanes 2 and 3 on a big-endian
            // one; the sums of either pair are the same blocks' either way.
            const uint64_t pairs = lanes + (lanes >> 16);
            const auto low = static_cast<uint32_t>(pairs & 0xFFFFu);
            const auto high = static_cast<uint32_t>((pairs >> 32) & 0xFFFFu);
            const uint32_t first = std::endian::native == std::endian::little ? low : high;
            const uint32_t second = std::endian::native == std::endian::little ? high : low;
            row[x] = static_cast<uint8_t>((first + 8) / 16);
            row[x + 1] = static_cast<uint8_t>((second + 8) / 16);
        }
        for (; x < w; ++x) {
            uint32_t sum = 0;
            for (int32_t j = 0; j < kQuarterScale; ++j) {
                const uint8_t *p = src + static_cast<size_t>(j) * image.stride + static_cast<size_t>(kQuarterScale * x);
                sum += static_cast<uint32_t>(p[0]) + p[1] + p[2] + p[3];
            }
            row[x] = static_cast<uint8_t>((sum + 8) / 16);
        }
    }
}

bool qr_read_quarter_scale(const WorkArea &work, const qr_image_t &image, const AdaptiveBinarizer *kept,
                           GreyFitState &state, qr_info_t &info) {
    detect::qr_prepare_work_area(work, image);
    const int32_t x0 = work.roi_x0();
    const int32_t window_w = work.roi_x1() - x0 + 1;
    const int32_t window_h = work.roi_y1() - work.roi_y0() + 1;
    const int32_t w = window_w / kQuarterScale;
    const int32_t h = window_h / kQuarterScale;
    if (w < kMinScaledSide || h < kMinScaledSide) {
        return false;
    }
    // The scaled grey goes into the map, from the block sums an adaptive
    // pass kept behind the window (the same 4 x 4 blocks) or else from the
    // frame.
    work.set_roi_w(window_w);
    work.set_roi_h(window_h);
    uint8_t *scaled = work.map().data;
    if (kept == nullptr || !kept->block_means(scaled, w)) {
        qr_scale_quarter(image, x0, w, h, scaled);
    }
    work.set_roi_w(w);
    work.set_roi_h(h);
    const PixelMap map = work.map();
    // Its copy for the fits goes behind the full window (the zone holds the
    // whole frame; the window two thirds of it, the copy a twenty-fourth),
    // over the block sums.
    uint8_t *copy = map.data + static_cast<size_t>(window_w) * static_cast<size_t>(window_h);
    std::memcpy(copy, map.data, static_cast<size_t>(w) * static_cast<size_t>(h));
    // Finders at this scale before any region is made: long dark runs call
    // for the pass on checkerboards, speckle and dark boxes as well.
    const int32_t threshold = qr_otsu_threshold(map, 2);
    uint8_t *row = work.base() + work.fill_stack_offset();
    Allowance look = state.budget.look();
    const FinderEvidence seen = qr_finder_evidence(map, DarkField{nullptr, 0, threshold}, true, kScaledEvidenceRowStep,
                                                   look, row, row + w);
    state.budget.looked(look);
    if (seen != FinderEvidence::kSeen) {
        restore_window(work, window_w, window_h);
        return false;
    }
    detect::qr_binarize_map(map, threshold);
    qr_robust_scan_finders(work, state.budget.quarter_scan);
    detect::qr_setup_finders(work);
    const GreyWindow grey{copy, static_cast<uint32_t>(w), w, h, 0};
    // Scaled pixel i covers window pixels 4 i .. 4 i + 3, centred on 4 i + 1.5.
    state.window_scale = static_cast<float>(kQuarterScale);
    state.window_offset = 0.5f * static_cast<float>(kQuarterScale - 1);
    const bool read = qr_read_finder_triples_on(work, grey, state, info);
    state.window_scale = 1.0f;
    state.window_offset = 0.0f;
    restore_window(work, window_w, window_h);
    return read;
}

}  // namespace ivsqr::robust
