// The frame at a quarter of the scale.
#include "multi/scan/quarter.h"

#include "robust/evidence/otsu_split.h"
#include "robust/finders/light_finders.h"
#include "robust/gates.h"
#include "robust/grids/quarter_scale.h"
#include "robust/row_kernels.h"

namespace ivsqr::multi {

namespace {

constexpr int32_t kOtsuStep = 8;  // every eighth row and column: the gate needs no finer threshold

}  // namespace

bool qr_quarter_wanted(const qr_image_t &image, const Rect &rect) {
    // The origin is the rectangle's top-left pixel while the stride stays the frame's, so x and y
    // below count from the rectangle.
    const uint8_t *origin = image.data + static_cast<size_t>(rect.y0) * image.stride + static_cast<size_t>(rect.x0);
    const robust::GreyView grey(origin, rect.w, rect.h, image.stride);
    const int32_t t = robust::qr_otsu_split(grey, kOtsuStep).threshold;
    int32_t runs = 0;
    for (int32_t y = 0; y < rect.h; y += robust::kFinderCrossingRowStep) {
        const uint8_t *row = origin + static_cast<size_t>(y) * image.stride;
        int32_t run = 0;
        // One step past the last column ends a run that touches the right edge; the width test
        // comes first, so no pixel is read there.
        for (int32_t x = 0; x <= rect.w; ++x) {
            if (x < rect.w && row[x] < t) {
                ++run;
                continue;
            }
            runs += run >= robust::kLongDarkRun && run <= robust::kLongestDarkRun ? 1 : 0;
            run = 0;
        }
        // The count carries over from row to row, and the scan stops at the first row that brings
        // it to the bound.
        if (runs >= robust::kQuarterScaleEvidence) {
            return true;
        }
    }
    return false;
}

bool qr_quarter_image(const qr_image_t &image, const Rect &rect, uint8_t *out, qr_image_t &scaled) {
    // Division drops up to three columns or rows at the far edges: 403 pixels give 100, the last
    // three unused.
    const int32_t w = rect.w / robust::kQuarterScale;
    const int32_t h = rect.h / robust::kQuarterScale;
    if (w < kMinFrameSide || h < kMinFrameSide) {
        return false;
    }
    qr_image_t from = image;
    // Only the row offset goes into the pointer; the column offset is passed on as rect.x0, and
    // adding it here too would shift the picture twice.
    from.data = image.data + static_cast<size_t>(rect.y0) * image.stride;
    robust::qr_scale_quarter(from, rect.x0, w, h, out);
    // The result points into the caller's buffer, which must outlive it.
    scaled = qr_image_t{out, static_cast<uint32_t>(w), static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    return true;
}

}  // namespace ivsqr::multi
