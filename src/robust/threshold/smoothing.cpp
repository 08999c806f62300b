// The binomial 3 x 3 smoothing of the grey map, for the robust passes.
#include "robust/threshold/smoothing.h"

#include <cstddef>
#include <cstdint>

#include "ivs_qr.h"
#include "platform/bounded_mem.h"
#include "robust/row_kernels.h"

namespace ivsqr::robust {

using detect::PixelMap;

namespace {

constexpr int32_t kMaxRowWidth = static_cast<int32_t>(IVS_QR_MAX_WIDTH);

// The row between `up` and `down` smoothed into `out`, which may be `row`
// itself: down the columns first (at most 4 x 255: 16 bits), the whole row
// before anything is written, then `keep` (when not null) receives the row
// as it was; fixed-length inner loops, which the compiler turns into vector
// additions.
void smooth_between(const uint8_t *up, const uint8_t *row, const uint8_t *down, int32_t w, uint8_t *out,
                    uint8_t *keep) {
    if (w <= 0 || w > kMaxRowWidth) {
        return;
    }
    uint16_t column[kMaxRowWidth];
    int32_t x = 0;
    for (; x + kLane <= w; x += kLane) {
        for (int32_t k = 0; k < kLane; ++k) {
            column[x + k] = static_cast<uint16_t>(up[x + k] + 2 * row[x + k] + down[x + k]);
        }
    }
    for (; x < w; ++x) {
        column[x] = static_cast<uint16_t>(up[x] + 2 * row[x] + down[x]);
    }
    if (keep != nullptr) {
        (void)platform::memcpy_s(keep, static_cast<size_t>(w), row, static_cast<size_t>(w));
    }
    // Then across, the end columns repeated past the edges.
    if (w == 1) {
        out[0] = static_cast<uint8_t>((4 * column[0] + 8) >> 4);
        return;
    }
    out[0] = static_cast<uint8_t>((3 * column[0] + column[1] + 8) >> 4);
    x = 1;
    for (; x + kLane <= w - 1; x += kLane) {
        for (int32_t k = 0; k < kLane; ++k) {
            const int32_t i = x + k;
            out[i] = static_cast<uint8_t>((column[i - 1] + 2 * column[i] + column[i + 1] + 8) >> 4);
        }
    }
    for (; x < w - 1; ++x) {
        out[x] = static_cast<uint8_t>((column[x - 1] + 2 * column[x] + column[x + 1] + 8) >> 4);
    }
    out[w - 1] = static_cast<uint8_t>((column[w - 2] + 3 * column[w - 1] + 8) >> 4);
}

}  // namespace

void qr_smooth_row_in_place(const PixelMap &map, int32_t y, uint8_t *above) {
    if (y < 0 || y >= map.h) {
        return;
    }
    uint8_t *row = map.row(y);
    smooth_between(y > 0 ? above : row, row, y + 1 < map.h ? map.row(y + 1) : row, map.w, row, above);
}

void qr_smooth_row(const GreyView &grey, int32_t y, uint8_t *out) {
    if (y < 0 || y >= grey.h) {
        return;
    }
    const uint8_t *row = grey.row(y);
    smooth_between(y > 0 ? grey.row(y - 1) : row, row, y + 1 < grey.h ? grey.row(y + 1) : row, grey.w, out, nullptr);
}

}  // namespace ivsqr::robust
