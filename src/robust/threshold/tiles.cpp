// The tiles a later pass binarises, around the finders recorded so far.
#include "robust/threshold/tiles.h"

#include <cstdint>

namespace ivsqr::robust {

// Keeps a grid of square tiles over the search window and flags those near recorded finders, so
// that a later pass can work on them alone. reset sizes and clears the grid and has to come before
// mark, which does nothing while there are no columns or rows. pixels and next_span read the flags
// back, cutting the last column and row to the window's edge.
void PassTiles::reset(int32_t w, int32_t h) {
    w_ = w < 0 ? 0 : (w > kMaxTileCols * kTileSize ? kMaxTileCols * kTileSize : w);
    h_ = h < 0 ? 0 : (h > kMaxTileRows * kTileSize ? kMaxTileRows * kTileSize : h);
    cols_ = (w_ + kTileSize - 1) / kTileSize;
    rows_ = (h_ + kTileSize - 1) / kTileSize;
    marked_ = 0;
    for (auto &row : tiles_) {
        for (uint8_t &t : row) {
            t = 0;
        }
    }
}

void PassTiles::mark(const qr_finder &finder) {
    int32_t lo_x = finder.corners[0].x;
    int32_t hi_x = lo_x;
    int32_t lo_y = finder.corners[0].y;
    int32_t hi_y = lo_y;
    int64_t sum_x = 0;
    int64_t sum_y = 0;
    for (const qr_point &c : finder.corners) {
        lo_x = c.x < lo_x ? c.x : lo_x;
        hi_x = c.x > hi_x ? c.x : hi_x;
        lo_y = c.y < lo_y ? c.y : lo_y;
        hi_y = c.y > hi_y ? c.y : hi_y;
        sum_x += c.x;
        sum_y += c.y;
    }
    const int64_t span = int64_t{hi_x} - lo_x > int64_t{hi_y} - lo_y ? int64_t{hi_x} - lo_x + 1
                                                                     : int64_t{hi_y} - lo_y + 1;
    // An empty grid must return here, as tile() would give index -1 for it. In a 640 x 480 window
    // a span of 213 passes (639) and 214 (642) marks nothing.
    if (cols_ == 0 || rows_ == 0 || kMinSymbolFinders * span > (w_ > h_ ? w_ : h_)) {
        return;
    }
    const int64_t reach = span * kTileReach;
    const int64_t cx = sum_x / 4;
    const int64_t cy = sum_y / 4;
    // Clamps both ends to the grid: with span 21 and centre 100, -68 gives tile 0 and 268 gives
    // tile 8.
    const auto tile = [](int64_t v, int32_t count) {
        const int64_t t = v < 0 ? 0 : v / kTileSize;
        return static_cast<int32_t>(t < count - 1 ? t : count - 1);
    };
    const int32_t tx0 = tile(cx - reach, cols_);
    const int32_t tx1 = tile(cx + reach, cols_);
    const int32_t ty0 = tile(cy - reach, rows_);
    const int32_t ty1 = tile(cy + reach, rows_);
    for (int32_t ty = ty0; ty <= ty1; ++ty) {
        for (int32_t tx = tx0; tx <= tx1; ++tx) {
            // Counts a tile only when first flagged, so overlapping finders do not count it twice.
            marked_ += tiles_[ty][tx] == 0 ? 1 : 0;
            tiles_[ty][tx] = 1;
        }
    }
}

int64_t PassTiles::pixels() const {
    int64_t n = 0;
    for (int32_t ty = 0; ty < rows_; ++ty) {
        // With h_ = 100 the fourth row is 100 - 96 = 4 pixels high.
        const int32_t th = (ty + 1) * kTileSize < h_ ? kTileSize : h_ - ty * kTileSize;
        for (int32_t tx = 0; tx < cols_; ++tx) {
            const int32_t tw = (tx + 1) * kTileSize < w_ ? kTileSize : w_ - tx * kTileSize;
            n += tiles_[ty][tx] != 0 ? int64_t{tw} * th : 0;
        }
    }
    return n;
}

// x is the caller's cursor, started at 0 for each row and moved to x1 by each span found.
bool PassTiles::next_span(int32_t y, int32_t &x, int32_t &x0, int32_t &x1) const {
    if (y < 0 || y >= h_ || x >= w_) {
        return false;
    }
    const uint8_t *row = tiles_[y / kTileSize];
    int32_t tx = x < 0 ? 0 : x / kTileSize;
    while (tx < cols_ && row[tx] == 0) {
        ++tx;
    }
    if (tx >= cols_) {
        x = w_;
        return false;
    }
    const int32_t first = tx;
    while (tx < cols_ && row[tx] != 0) {
        ++tx;
    }
    x0 = first * kTileSize;
    x1 = tx * kTileSize < w_ ? tx * kTileSize : w_;
    x = x1;
    return true;
}

}  // namespace ivsqr::robust
