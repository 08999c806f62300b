// The codewords of a symbol: the data modules walked in the zig-zag order
// through the data mask, and the QR block interleaving undone with each
// block corrected.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "multi/module_matrix.h"
#include "multi/symbol_tables.h"

namespace ivsqr::multi {

inline constexpr int32_t kQrMasks = 8;
inline constexpr int32_t kMicroMasks = 4;

// The QR mask pattern each Micro QR mask 0..3 is (ISO/IEC 18004 Table 10).
inline constexpr std::array<uint8_t, kMicroMasks> kMicroMaskPattern = {1, 4, 6, 7};

// Whether QR mask pattern 0..7 inverts module (row, col).
bool qr_mask_inverts(int32_t mask, int32_t row, int32_t col);

// The codewords of a QR symbol in the order they are placed (interleaved):
// two-column strips from the right edge, up and down in turn, column 6
// passed over, each module through the mask, most significant bit first.
// Writes the version's total codewords into out (which must hold them; the
// remainder bits are not read).  Returns the count, or -1 when out is too
// small or the version is outside 1..40.
int32_t read_qr_codewords(const MatrixView &m, int32_t version, int32_t mask, std::span<uint8_t> out);

// The codewords of a Micro QR symbol, walked the same way over its data
// modules (no column passed over).  The 4-bit last data codeword of M1 and
// M3 is the high half of its byte (the low half is zero), as the check
// codewords are computed over it.  Returns data + check, or -1.
int32_t read_micro_codewords(const MatrixView &m, const MicroSymbol &layout, int32_t mask, std::span<uint8_t> out);

// Corrections over a symbol's blocks.
struct BlockCorrection {
    bool ok = false;
    int32_t corrected = 0;    // codewords corrected in all blocks
    int32_t worst_block = 0;  // most in one block
};

// Splits the placed codewords of a QR version and level into its blocks
// (data codewords in turn over all blocks, the long blocks' last data
// codeword after them, then the check codewords in turn), corrects each and
// writes the data codewords in message order (block after block) into
// data, which must hold the level's data codewords.  ok is false when a
// block does not correct or a buffer is too small.
BlockCorrection correct_qr_blocks(std::span<const uint8_t> placed, int32_t version, Level level,
                                  std::span<uint8_t> data);

// The one Micro QR block, corrected in place; the data codewords are then
// the first layout.data codewords.
BlockCorrection correct_micro_block(std::span<uint8_t> placed, const MicroSymbol &layout);

}  // namespace ivsqr::multi
