/*
 * Turns a sampled module matrix into codewords and repairs them with Reed-Solomon correction. Mask
 * tiles built and checked at compile time feed the zig-zag walk, whose visitor undoes the mask and
 * packs modules into bytes, most significant bit first. For QR the placed bytes are then
 * de-interleaved block by block into a separate data buffer, while the one Micro QR block is
 * corrected where it lies. Reading must come before correction, and both steps need the same
 * version or layout, since the block positions follow from it.
 */
#include "codeword_reader.h"

#include <cstddef>

#include "decode/codewords.h"
#include "multi/function_map.h"
#include "multi/reed_solomon.h"

namespace ivsqr::multi {

namespace {

// The mask rules are the exact decoder's (decode::qr_mask_applies), laid
// out here in tiles of one period.
using decode::qr_mask_applies;

// The tiles start at zero and bits are only ORed in, so a clear bit means the module is not
// inverted. Twelve columns fit in the uint16_t of each row.
constexpr MaskTiles make_mask_tiles() {
    MaskTiles t{};
    for (int32_t mask = 0; mask < kQrMasks; ++mask) {
        for (int32_t i = 0; i < kMaskPeriod; ++i) {
            for (int32_t j = 0; j < kMaskPeriod; ++j) {
                if (qr_mask_applies(mask, i, j)) {
                    t[static_cast<size_t>(mask)][static_cast<size_t>(i)] |= static_cast<uint16_t>(1u << j);
                }
            }
        }
    }
    return t;
}

}  // namespace

// This sits outside the unnamed namespace because the header declares the table extern; that
// earlier declaration gives the constant external linkage, which the walk template needs when
// other sources instantiate it.
constexpr MaskTiles kMaskTiles = make_mask_tiles();

namespace {

// The tile is the rule over four periods each way (the rules are sums and
// products of i and j modulo 2, 3 and of i / 2, j / 3 modulo 2, so that is
// every case; a unit test compares the whole of the largest symbol).
constexpr bool tiles_repeat() {
    for (int32_t mask = 0; mask < kQrMasks; ++mask) {
        for (int32_t i = 0; i < 4 * kMaskPeriod; ++i) {
            for (int32_t j = 0; j < 4 * kMaskPeriod; ++j) {
                const bool tile = ((kMaskTiles[static_cast<size_t>(mask)][static_cast<size_t>(i % kMaskPeriod)] >>
                                    (j % kMaskPeriod)) &
                                   1u) != 0;
                if (tile != qr_mask_applies(mask, i, j)) return false;
            }
        }
    }
    return true;
}
// A wrong period or a changed mask rule stops the build here, before the walk can unmask modules
// with a tile that does not repeat.
static_assert(tiles_repeat());

}  // namespace

// Negative coordinates are refused because their remainder would be negative and index outside the
// tile. Row 14, column 25 looks up bit 1 of tile row 2.
bool qr_mask_inverts(int32_t mask, int32_t row, int32_t col) {
    if (mask < 0 || mask >= kQrMasks || row < 0 || col < 0) return false;
    return ((kMaskTiles[static_cast<size_t>(mask)][static_cast<size_t>(row % kMaskPeriod)] >> (col % kMaskPeriod)) &
            1u) != 0;
}

// All arguments are checked before out is touched, so a return of -1 leaves the buffer as it was.
// Bytes of out past the version's total are not written.
int32_t read_qr_codewords(const MatrixView &m, int32_t version, int32_t mask, std::span<uint8_t> out) {
    if (version < kMinVersion || version > kMaxVersion || mask < 0 || mask >= kQrMasks ||
        m.size() != qr_size(version)) {
        return -1;
    }
    const int32_t total = qr_version(version).total_codewords;
    if (out.size() < static_cast<size_t>(total)) return -1;
    for (int32_t i = 0; i < total; ++i) out[static_cast<size_t>(i)] = 0;
    // Bits gather in a byte; the remainder bits after the last codeword
    // never complete one and are dropped.
    int32_t next = 0;
    uint32_t acc = 0;
    int32_t filled = 0;
    const int32_t row_step = m.row_step();
    const int32_t col_step = m.col_step();
    qr_walk_data_modules(version, mask, [&](int32_t row, int32_t col, bool inverted) {
        // Comparing with != is an exclusive or: an inverted module that reads light was dark
        // before masking. The index is built from the view's own steps, so the walk needs no
        // separate case for a transposed view.
        const bool dark = m.bit(row * row_step + col * col_step) != inverted;
        acc = (acc << 1) | (dark ? 1u : 0u);
        if (++filled < 8) return true;
        // The bound keeps the write inside the version's codewords even if the walk yields further
        // full bytes. The visitor returns true throughout, so the walk runs to its end.
        if (next < total) out[static_cast<size_t>(next++)] = static_cast<uint8_t>(acc);
        acc = 0;
        filled = 0;
        return true;
    });
    return total;
}

int32_t read_micro_codewords(const MatrixView &m, const MicroSymbol &layout, int32_t mask, std::span<uint8_t> out) {
    const int32_t total = layout.data + layout.check;
    if (mask < 0 || mask >= kMicroMasks || out.size() < static_cast<size_t>(total) ||
        m.size() != micro_size(layout.m)) {
        return -1;
    }
    for (int32_t i = 0; i < total; ++i) out[static_cast<size_t>(i)] = 0;
    // Bit position at which the short codeword's four real bits have been read. With 3 data
    // codewords it is 8 * 2 + 4 = 20; -1 never matches, as bit starts at 0 and grows.
    const int32_t half_at = micro_half_codeword(layout.m) ? 8 * (layout.data - 1) + 4 : -1;
    int32_t bit = 0;  // position in out, which skips the low half of the short codeword
    const int32_t m_number = layout.m;
    const int32_t row_step = m.row_step();
    const int32_t col_step = m.col_step();
    walk_data_modules(
        micro_size(layout.m), -1, kMicroMaskPattern[static_cast<size_t>(mask)],
        [&](int32_t c) {
            // The walk wants a column's function modules as a set of rows, so they are collected
            // here by testing one row at a time.
            RowSet rows;
            for (int32_t r = 0; r < micro_size(m_number); ++r) {
                if (micro_is_function(m_number, r, c)) rows.add(r, r);
            }
            return rows;
        },
        [&](int32_t row, int32_t col, bool inverted) {
            // The jump comes before the bounds test and the write, so the next module lands on the
            // first check codeword: from 20, bit moves to 24, the top of byte 3. The skipped low
            // half stays zero from the clearing above.
            if (bit == half_at) bit += 4;
            if (bit >= 8 * total) return true;
            if (m.bit(row * row_step + col * col_step) != inverted)
                out[static_cast<size_t>(bit >> 3)] |= static_cast<uint8_t>(0x80u >> (bit & 7));
            ++bit;
            return true;
        });
    return total;
}

BlockCorrection correct_qr_blocks(std::span<const uint8_t> placed, int32_t version, Level level,
                                  std::span<uint8_t> data) {
    // The range test is repeated here because qr_correctable is evaluated before the other
    // overload can check its arguments.
    if (version < kMinVersion || version > kMaxVersion || static_cast<int32_t>(level) >= kLevelCount) return {};
    return correct_qr_blocks(placed, version, level, data, qr_correctable(version, level));
}

BlockCorrection correct_qr_blocks(std::span<const uint8_t> placed, int32_t version, Level level,
                                  std::span<uint8_t> data, int32_t capacity) {
    BlockCorrection result;
    if (version < kMinVersion || version > kMaxVersion || static_cast<int32_t>(level) >= kLevelCount) return result;
    const VersionLayout &layout = qr_version(version);
    const LevelBlocks &b = layout.blocks[static_cast<size_t>(level)];
    if (placed.size() < layout.total_codewords || data.size() < static_cast<size_t>(b.data_codewords())) {
        return result;
    }
    const int32_t n = b.blocks();
    const int32_t data_total = b.data_codewords();
    // With 18 check codewords the sentinel gives a limit of 9; other capacities are passed on
    // unchanged.
    const int32_t max_errors = capacity == kHalfTheCheckCodewords ? b.check / 2 : capacity;
    std::array<uint8_t, kMaxBlockCodewords> block{};
    int32_t out = 0;
    for (int32_t k = 0; k < n; ++k) {
        // Short blocks come first. Take two blocks of 15 and two of 16 data codewords, so n = 4
        // and data_total = 62: block 2 reads placed 2, 6, 10 and so on, then its extra codeword at
        // 15 * 4 + 2 - 2 = 60, and its check codewords from 62 + 2 = 64 in steps of 4.
        const bool is_long = k >= b.short_count;
        const int32_t d = b.short_data + (is_long ? 1 : 0);
        for (int32_t t = 0; t < b.short_data; ++t)
            block[static_cast<size_t>(t)] = placed[static_cast<size_t>(t * n + k)];
        if (is_long)
            block[static_cast<size_t>(b.short_data)] =
                placed[static_cast<size_t>(b.short_data * n + k - b.short_count)];
        for (int32_t t = 0; t < b.check; ++t) {
            block[static_cast<size_t>(d + t)] = placed[static_cast<size_t>(data_total + t * n + k)];
        }
        // The block array is reused, so the span is cut to this block's length; bytes left by an
        // earlier block must not enter the correction.
        const int32_t fixed = rs_correct(std::span<uint8_t>(block.data(), static_cast<size_t>(d + b.check)), b.check,
                                         max_errors);
        // One failed block fails the symbol. Data and counts of the blocks before it stay written,
        // so callers must look at ok before using data.
        if (fixed < 0) return result;
        result.corrected += fixed;
        result.worst_block = fixed > result.worst_block ? fixed : result.worst_block;
        for (int32_t t = 0; t < d; ++t) data[static_cast<size_t>(out++)] = block[static_cast<size_t>(t)];
    }
    result.ok = true;
    return result;
}

BlockCorrection correct_micro_block(std::span<uint8_t> placed, const MicroSymbol &layout) {
    BlockCorrection result;
    const int32_t total = layout.data + layout.check;
    if (placed.size() < static_cast<size_t>(total)) return result;
    // The correction works on the caller's bytes, so placed may already have changed when the
    // half-codeword test below rejects the result. The counts stay zero in that case.
    const int32_t fixed = rs_correct(placed.first(static_cast<size_t>(total)), layout.check, layout.correctable);
    // A correction must leave the short codeword's low half zero, as placed.
    if (fixed < 0 || (micro_half_codeword(layout.m) && (placed[static_cast<size_t>(layout.data - 1)] & 0x0Fu) != 0)) {
        return result;
    }
    result.ok = true;
    result.corrected = fixed;
    result.worst_block = fixed;
    return result;
}

}  // namespace ivsqr::multi
