// The module greys of a fitted grid: sampled at the module centres, how
// clearly the centres fall on dark or light (what a grid's fit climbs on),
// and each module against the mean of the modules around it (for uneven
// light the finders' thresholds do not see).  Shared by the grey fit and
// the scan's grids.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "robust/finders/subpixel.h"
#include "robust/point.h"

namespace ivsqr::robust {

// Module greys of a grid of `size` modules a side, row by row, into
// `cells` (size * size); `map.at(u, v)` gives module point (u, v) in
// window pixels.
template <class Map>
void qr_sample_cells(const GreyWindow &grey, const Map &map, int32_t size, uint8_t *cells) {
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const Vec p = map.at(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            const float g = grey.sample(p.x, p.y);
            cells[y * size + x] = static_cast<uint8_t>(g < 0.0f ? 0.0f : (g > 255.0f ? 255.0f : g + 0.5f));
        }
    }
}

// How clearly a grid's module centres fall on dark or light: the summed
// distance of their greys from `threshold(u, v)`, over every other module
// of every other row (the rows staggered).  Samples on module edges lie
// near the threshold, so a better fit scores higher.
inline constexpr int32_t kClarityStep = 2;
template <class Map, class Threshold>
float qr_grid_clarity(const GreyWindow &grey, int32_t size, const Map &map, Threshold threshold) {
    float sum = 0.0f;
    for (int32_t y = 0; y < size; y += kClarityStep) {
        const float v = static_cast<float>(y) + 0.5f;
        for (int32_t x = (y / kClarityStep) % kClarityStep; x < size; x += kClarityStep) {
            const float u = static_cast<float>(x) + 0.5f;
            const Vec p = map.at(u, v);
            sum += std::fabs(grey.sample(p.x, p.y) - threshold(u, v));
        }
    }
    return sum;
}

// Half side, in modules, of the window the local module threshold averages.
inline constexpr int32_t kLocalCells = 4;

// Bytes the summed table of a grid of `size` modules a side takes.
constexpr int32_t qr_cell_sums_bytes(int32_t size) { return 4 * (size + 1) * (size + 1); }

// Module against local mean: a summed table of the sampled cells gives
// each module's window sum in four loads.
// The cells of a grid of `size` modules a side (row-major greys) and their
// summed table, built at `sums` (qr_cell_sums_bytes(size) bytes, any
// alignment): sum[y * (size + 1) + x] over the cells above and left.
class CellMeans {
public:
    CellMeans(const uint8_t *cells, int32_t size, uint8_t *sums) : cells_(cells), sums_(sums), size_(size) {
        const int32_t side = size + 1;
        for (int32_t i = 0; i < side; ++i) {
            store(i, 0);
            store(i * side, 0);
        }
        for (int32_t y = 0; y < size; ++y) {
            int32_t row = 0;
            for (int32_t x = 0; x < size; ++x) {
                row += cells[y * size + x];
                store((y + 1) * side + x + 1, load(y * side + x + 1) + row);
            }
        }
    }

    // Whether module (x, y) is darker than the mean of the modules within
    // `half` of it (the window cut at the grid's edges).
    bool dark(int32_t x, int32_t y, int32_t half = kLocalCells) const {
        const int32_t size = size_;
        const int32_t side = size + 1;
        const int32_t x0 = x - half < 0 ? 0 : x - half;
        const int32_t y0 = y - half < 0 ? 0 : y - half;
        const int32_t x1 = x + half + 1 > size ? size : x + half + 1;
        const int32_t y1 = y + half + 1 > size ? size : y + half + 1;
        const int32_t sum = load(y1 * side + x1) - load(y0 * side + x1) - load(y1 * side + x0) + load(y0 * side + x0);
        return cells_[y * size + x] * (x1 - x0) * (y1 - y0) < sum;
    }

private:
    void store(int32_t i, int32_t v) const { std::memcpy(sums_ + 4 * i, &v, 4); }
    int32_t load(int32_t i) const {
        int32_t v;
        std::memcpy(&v, sums_ + 4 * i, 4);
        return v;
    }

    const uint8_t *cells_;
    uint8_t *sums_;
    int32_t size_;
};

}  // namespace ivsqr::robust
