// The multi-symbol reader's second way to read a finder triple: where its
// grids sampled on the grey frame read the format information but no data
// (blur that spreads dark modules into light ones, styled symbols whose
// finders are drawn round and whose modules are not square), the window
// around it binarised the robust passes' ways, one after the other, and
// read as their grid assembly reads a binary map: the exact grid stage's
// candidates, the robust grids of each (sizes from the finder spacing,
// fourth points by score), each refined by its score against the fixed
// patterns, the modules sampled at the pixel under each centre and decoded
// by the multi decoder.  Versions 1 to 17 (the grid stage's sizes).
#pragma once

#include <cstdint>

#include "ivs_qr.h"
#include "multi/decode_matrix.h"
#include "multi/module_matrix.h"
#include "multi/scan/locate.h"
#include "multi/symbol_result.h"
#include "robust/point.h"
#include "robust/threshold/block_means.h"

namespace ivsqr::multi {

// Triples a frame reads this way: the first ones (best-formed first in
// their round) whose grid read the format information and whose data did
// not, each once.
inline constexpr int32_t kMaxMapTriples = 2;

// The window around a triple: the box of its three finder centres and the
// fourth corner they put, widened by kMapWindowMargin modules each way (the
// finders' outer halves, their separators and a quiet zone for the
// binarisation's blocks), clipped to `rect`; none (w 0) when it is wider or
// taller than the largest search window, whose work area it takes.
inline constexpr float kMapWindowMargin = 8.0f;
inline constexpr float kMinMapWindow = 512.0f;
Rect qr_map_window(const Rect &rect, robust::Vec tl, robust::Vec tr, robust::Vec bl, float module);

// The binarisations tried, in the robust passes' order: Otsu's threshold,
// then their local means (block radius and offset, the offset raised to
// twice the window's noise deviation).
struct MapThreshold {
    bool otsu;
    robust::AdaptiveThreshold local;
};
inline constexpr MapThreshold kMapThresholds[] = {
    {.otsu = true, .local = {.block_radius = 0, .offset = 0}},
    {.otsu = false, .local = {.block_radius = 3, .offset = 8}},
    {.otsu = false, .local = {.block_radius = 2, .offset = 3}},
    {.otsu = false, .local = {.block_radius = 6, .offset = 4}},
    {.otsu = false, .local = {.block_radius = 12, .offset = 8}},
    {.otsu = false, .local = {.block_radius = 3, .offset = 0}},
};
inline constexpr int32_t kMapNoiseFactor = 2;

// Grids decoded per window, over all its binarisations (each refined grid
// is decoded up to four times).
inline constexpr int32_t kMaxMapGrids = 48;

// What a window read: the symbol's result (bytes into `bytes`) and its
// corners in frame pixels (pixel centres), in the symbol's own order.
struct MapRead {
    bool read = false;
    SymbolResult r{};
    Quad quad{};
};

// Reads the first symbol the window `win` of the frame shows (light: a
// light-on-dark one, read on the inverted grey) with `work` (of
// window_work_bytes of the frame's rectangle) as the work area and m, d
// as the decoder's scratch.
MapRead qr_read_on_map(const qr_image_t &image, const Rect &win, bool light, uint8_t *work, ModuleMatrix &m,
                       DecodeScratch &d, ByteBuffer &bytes);

}  // namespace ivsqr::multi
