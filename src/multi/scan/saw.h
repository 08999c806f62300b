// What the multi-symbol reader saw of a finder triple it read no symbol
// from: the public result's QR_SCAN_SAW_* bits, so that a caller (and
// qrscan) can tell finder patterns alone from a symbol whose data is beyond
// correction, from a version read off the version information, from a
// Model 1 symbol.
#pragma once

#include <cstdint>

#include "ivs_qr.h"
#include "multi/module_matrix.h"
#include "multi/symbol_result.h"

namespace ivsqr::multi {

// The bottom-right alignment pattern of a Model 2 symbol is missing when
// more than this many of its 25 modules differ from the pattern in the
// matrix (a data area's modules differ in about half of them).
inline constexpr int32_t kMaxAlignMismatches = 5;

// Sizes a Model 1 symbol has with an alignment pattern in Model 2 at the
// same size: versions 2 to 14.
inline constexpr int32_t kMinModel1Size = 25;
inline constexpr int32_t kMaxModel1Size = 73;

// Whether the matrix (a QR size) shows the bottom-right alignment pattern
// of a Model 2 symbol, centred on module (size - 7, size - 7).
bool qr_has_alignment(const ModuleMatrix &m);

// The QR_SCAN_SAW_* bits of one failed decode of a grid whose timing
// patterns alternate: `st` and `r` as the decoder left them, `m` the matrix
// it read.  The rule for a Model 1 symbol is kept simple: its format
// information reads as a Model 2 symbol's does, its data does not, and
// where a Model 2 symbol of its size has an alignment pattern it has none
// (the extension patterns of Model 1 are not looked for).
uint32_t qr_decode_saw(Status st, const SymbolResult &r, const ModuleMatrix &m);

// A bit of the scan's own beside the QR_SCAN_SAW_* ones, never in the
// public result: a decode that read the format at a size Model 1 shares
// found the alignment pattern there.
inline constexpr uint32_t kSawModel2 = 1u << 14;

// Two decodes' bits as one: every bit of either, Model 1 only when no
// decode that read the format found the alignment pattern, and the version
// bits of the first that has them.
uint32_t qr_merge_saw(uint32_t a, uint32_t b);

}  // namespace ivsqr::multi
