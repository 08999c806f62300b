// The codewords of a symbol: the data modules walked in the zig-zag order
// through the data mask, and the QR block interleaving undone with each
// block corrected.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "multi/function_map.h"
#include "multi/module_matrix.h"
#include "multi/symbol_tables.h"

namespace ivsqr::multi {

inline constexpr int32_t kQrMasks = 8;
inline constexpr int32_t kMicroMasks = 4;

// The QR mask pattern each Micro QR mask 0..3 is (ISO/IEC 18004 Table 10).
inline constexpr std::array<uint8_t, kMicroMasks> kMicroMaskPattern = {1, 4, 6, 7};

// Whether QR mask pattern 0..7 inverts module (row, col).
bool qr_mask_inverts(int32_t mask, int32_t row, int32_t col);

// The eight mask rules repeat every 12 rows and every 12 columns (periods
// 2, 3, 4 and 6), so one 12 x 12 tile per mask stands for the whole symbol
// and the walk needs no division: bit j of row i of a mask's tile is
// whether it inverts module (i, j).
inline constexpr int32_t kMaskPeriod = 12;
using MaskTiles = std::array<std::array<uint16_t, kMaskPeriod>, kQrMasks>;
extern const MaskTiles kMaskTiles;

// Walks the data modules of a symbol of side `size` (at most kMaxQrSize)
// in placement order: from the bottom-right corner, two columns at a time,
// up and down in turn, the right column of a pair first; `skip_col` is the
// column the strips pass over (6 for QR, -1 for Micro QR) and
// function_rows(col) the column's function modules.  Calls
// visit(row, col, inverted) for each data module, `inverted` when mask
// pattern 0..7 inverts it, until visit returns false.
template <typename FunctionRows, typename Visit>
void walk_data_modules(int32_t size, int32_t skip_col, int32_t pattern, FunctionRows function_rows, Visit visit) {
    const auto &tile = kMaskTiles[static_cast<size_t>(pattern)];
    bool upwards = true;
    for (int32_t right = size - 1; right > 0; right -= 2) {
        if (right == skip_col) --right;
        const RowSet rows[2] = {function_rows(right), function_rows(right - 1)};
        const int32_t period_col[2] = {right % kMaskPeriod, (right - 1) % kMaskPeriod};
        for (int32_t step = 0; step < size; ++step) {
            const int32_t row = upwards ? size - 1 - step : step;
            const uint32_t tile_row = tile[static_cast<size_t>(row % kMaskPeriod)];
            const auto word = static_cast<size_t>(row >> 6);
            const int32_t shift = row & 63;
            for (int32_t k = 0; k < 2; ++k) {
                if (((rows[k].bits[word] >> shift) & 1u) != 0) continue;
                if (!visit(row, right - k, ((tile_row >> period_col[k]) & 1u) != 0)) return;
            }
        }
        upwards = !upwards;
    }
}

// The walk over a QR version's data modules (1..40, mask 0..7).
template <typename Visit>
void qr_walk_data_modules(int32_t version, int32_t mask, Visit visit) {
    walk_data_modules(
        qr_size(version), 6, mask, [version](int32_t c) { return qr_function_rows(version, c); }, visit);
}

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
// block does not correct or a buffer is too small.  A block corrects up to
// qr_correctable wrong codewords, or with kHalfTheCheckCodewords up to half
// its check codewords, none kept back against misdecodes (as the exact
// decoder corrects).
inline constexpr int32_t kHalfTheCheckCodewords = -1;
BlockCorrection correct_qr_blocks(std::span<const uint8_t> placed, int32_t version, Level level,
                                  std::span<uint8_t> data);
BlockCorrection correct_qr_blocks(std::span<const uint8_t> placed, int32_t version, Level level,
                                  std::span<uint8_t> data, int32_t capacity);

// The interleaving of correct_qr_blocks the other way: the position in
// message order (block after block) of placed codeword i of a level's
// blocks, or -1 for a check codeword or a position outside the symbol.
constexpr int32_t qr_message_index(const LevelBlocks &b, int32_t i) {
    const int32_t n = b.blocks();
    const int32_t d = b.short_data;
    const int32_t s = b.short_count;
    if (i < 0 || n == 0) return -1;
    if (i < d * n) {
        const int32_t t = i / n;
        const int32_t k = i % n;
        return k < s ? k * d + t : s * d + (k - s) * (d + 1) + t;
    }
    // The long blocks' last data codewords follow all the others.
    if (i < d * n + b.long_count) return s * d + (i - d * n) * (d + 1) + d;
    return -1;
}

// The one Micro QR block, corrected in place; the data codewords are then
// the first layout.data codewords.
BlockCorrection correct_micro_block(std::span<uint8_t> placed, const MicroSymbol &layout);

}  // namespace ivsqr::multi
