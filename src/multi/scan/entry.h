// The multi-symbol reader over one frame: finders over the whole frame
// (locate), finder triples best-formed first, each fitted and sampled
// (sample) and decoded by the multi decoder, the symbols read kept out of
// the triples that follow.  Every table lives in the caller's buffer or on
// the stack; nothing process-wide is read but constant tables, nothing
// written but the caller's memory.
#pragma once

#include <cstdint>

#include "ivs_qr.h"
#include "multi/scan/locate.h"

namespace ivsqr::multi {

// Bounds on one frame's work.
inline constexpr int32_t kMaxCandidates = 1024;  // finder triples kept, best-formed first
inline constexpr int32_t kMaxFits = 256;         // triples fitted and sampled
inline constexpr int32_t kSizesPerTriple = 3;    // sizes tried per triple, beside the version information's
inline constexpr uint32_t kMaxResults = IVS_QR_SCAN_MAX_RESULTS;

// Which three finders may be one symbol's, seen from its corner finder:
// the two sides' angle (|cos|), the longer side over the shorter and the
// largest finder module over the smallest.  Wide enough for a symbol seen
// steeply aslant, whose far finder looks up to four times the size of the
// near one; the triples are tried best-formed first, and a symbol read
// takes its finders out of the triples after it.
inline constexpr float kMaxTripleCos = 0.7f;          // sides within about 45 degrees of square
inline constexpr float kMaxTripleSideRatio = 2.0f;    // the longer side under twice the shorter
inline constexpr float kMaxTripleModuleRatio = 4.0f;  // module sizes within four times
struct TripleShape {
    float cosine;
    float side_ratio;    // >= 1
    float module_ratio;  // >= 1
};
bool qr_triple_formed(const TripleShape &t);

// The symbol's side in modules from its finders, whose centres lie
// size - 7 modules apart along each side: the spacing over the three
// finders' mean module, or, where one finder's modules are
// kSizeEstimatePerspective times another's or more (a steep view), each
// side's distance over the geometric mean of its two ends' modules.  Under
// perspective the module shrinks along a side as the square of the depth
// grows, and that mean gives the modules between the ends exactly where
// the mean of all three misses by versions; nearer head on the two agree
// within the finders' own noise, and the mean keeps the sizes tried first
// as they were.
inline constexpr float kSizeEstimatePerspective = 2.0f;
float qr_size_estimate(float to_tr, float to_bl, float m_tl, float m_tr, float m_bl);

// Bytes of the caller's buffer for a frame of width x height and room for
// `capacity` result records (1..kMaxResults); 0 for arguments out of range.
uint32_t scan_buffer_size(uint32_t width, uint32_t height, uint32_t capacity);

// What the caller lends for the results.
struct ScanOutput {
    qr_symbol_t *symbols;
    uint32_t capacity;
    uint8_t *bytes;
    uint32_t bytes_size;
    qr_scan_result_t result;
};

// Reads every symbol in `rect` (inside the image) into out, with `buffer`
// of scan_buffer_size(image.width, image.height, out.capacity) bytes at any
// address.  flags: IVS_QR_SCAN_* bits.
void qr_scan_frame(const qr_image_t &image, const Rect &rect, uint32_t flags, uint8_t *buffer, ScanOutput &out);

}  // namespace ivsqr::multi
