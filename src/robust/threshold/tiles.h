// The parts of the search window a later pass binarises: square tiles
// around the finders the frame has recorded so far.  The rest of the map
// is left light, which the row scan crosses 32 pixels a step, so a pass's
// binarisation and scan cost what its tiles hold.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// Tiles of kTileSize x kTileSize pixels (a whole number of threshold
// blocks and of the row scan's 32-pixel steps).
inline constexpr int32_t kTileSize = 32;
inline constexpr int32_t kMaxTileCols = static_cast<int32_t>(
    (detect::qr_window_width(IVS_QR_MAX_WIDTH) + kTileSize - 1) / kTileSize);
inline constexpr int32_t kMaxTileRows = static_cast<int32_t>((IVS_QR_MAX_HEIGHT + kTileSize - 1) / kTileSize);

// How far around a recorded finder the tiles reach, in finder widths (the
// span of its ring corners) from its centre: a symbol of up to
// 7 (kTileReach - 1) modules a side (version 10 and below) lies within them
// from any one of its finders, larger ones from two or three.
inline constexpr int32_t kTileReach = 8;
// The least width of a symbol in finder widths (21 modules): a finder too
// large for such a symbol to fit the window marks nothing.
inline constexpr int32_t kMinSymbolFinders = 3;

class PassTiles {
public:
    // No tile marked, for a window of w x h pixels (clipped to the largest
    // window).
    void reset(int32_t w, int32_t h);
    // The tiles within kTileReach finder widths of the middle of the
    // finder's ring corners (the scan records the corners; the centre is
    // set up later), unless the finder is too large for a symbol in the
    // window.
    void mark(const qr_finder &finder);
    bool any() const { return marked_ > 0; }
    // The pixels of the window the marked tiles cover.
    int64_t pixels() const;
    bool marked(int32_t tx, int32_t ty) const { return tiles_[ty][tx] != 0; }
    int32_t cols() const { return cols_; }
    int32_t rows() const { return rows_; }
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }

    // The next span [x0, x1) of marked pixels on row y from x on, and true;
    // false when none is left.
    bool next_span(int32_t y, int32_t &x, int32_t &x0, int32_t &x1) const;

private:
    uint8_t tiles_[kMaxTileRows][kMaxTileCols]{};
    int32_t w_ = 0;
    int32_t h_ = 0;
    int32_t cols_ = 0;
    int32_t rows_ = 0;
    int32_t marked_ = 0;
};

}  // namespace ivsqr::robust
