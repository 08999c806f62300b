// The multi-symbol reader's Micro QR stage: a finder pattern left over by
// the QR symbols read, tried as the one finder of a Micro QR symbol.
//
// Each of the finder's four outer corners is tried as the symbol's corner:
// the timing patterns must run from the separator along the finder's two
// edges that meet there, dark and light module by module, and how far they
// both alternate bounds the symbol's side (11, 13, 15 or 17 modules).  The
// grid is one projective map through the finder's corners, the matrix
// sampled at each side the timing allows, largest first, and decoded; when
// the format information (beside the finder) names another side, that one
// next.  A matrix that does not decode is sampled again through the
// symbol's outline fitted on the grey (from the dark modules the matrix has
// on its sides, then from the outermost edges the grey shows), and a symbol
// read has its corners where its outline puts them.
#pragma once

#include <cstdint>

#include "multi/decode_matrix.h"
#include "multi/scan/locate.h"
#include "robust/finders/subpixel.h"
#include "robust/grids/module_map.h"

namespace ivsqr::multi {

// Finders tried as Micro QR finders on one frame.
inline constexpr int32_t kMaxMicroFinders = 32;
static_assert(kMaxMicroFinders == 32, "the public header states this bound");

// Sides tried up to this many modules past the timing patterns' run: the
// finder's map, carried out to the far end of the timing lines, may miss
// their last modules (Micro QR frames of the comparison, seed 1: 34 of 40
// read without the slack, 39 with 2; seeds 1, 2 and 3: 39, 36 and 34 with
// 2, 40, 37 and 36 with 3, no more with 4).
inline constexpr int32_t kTimingSlack = 3;

// The symbol's outline fitted on the grey is kept when each of its corners
// lies within this many modules of where the finder's map (its far corners
// climbed) put it: the map carried out to an M4 symbol's far corners under
// perspective misses them by more than two modules (comparison, seed 3:
// 38 of 40 Micro QR frames read with 2, 39 with 2.5 to 4).
inline constexpr float kMaxOutlineMove = 3.0f;

// A finder not read shows a Micro QR symbol's timing patterns when they
// alternate along both sides across the smallest symbol's side with the
// module past it light (M1: modules 8 to 11), as the quiet zone has it.
inline constexpr int32_t kMicroTimingSeen = 12;

struct MicroRead {
    bool read = false;
    bool timing = false;  // not read, but timing patterns along two sides as a Micro QR symbol has
    SymbolResult r{};
    int32_t size = 0;
    robust::ModuleMap map{};  // module coordinates to grey pixels
};

// Tries finder f as a Micro QR finder on `grey` (inverted for a light
// finder); the symbol's bytes into `bytes`.  `sample` holds
// kSampleScratchBytes, `matrix` and `decode` are the caller's work records.
MicroRead qr_read_micro(const robust::GreyWindow &grey, const FrameFinder &f, uint8_t *sample, ModuleMatrix &matrix,
                        DecodeScratch &decode, ByteBuffer &bytes);

}  // namespace ivsqr::multi
