#include "codeword_reader.h"

#include <cstddef>

#include "multi/function_map.h"
#include "multi/reed_solomon.h"

namespace ivsqr::multi {

namespace {

// The eight mask rules (ISO/IEC 18004 Table 10) repeat every 12 rows and
// every 12 columns (periods 2, 3, 4 and 6), so one 12 x 12 tile per mask
// stands for the whole symbol and the walk needs no division.
constexpr bool mask_rule(int32_t mask, int32_t i, int32_t j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

constexpr int32_t kMaskPeriod = 12;
using MaskTiles = std::array<std::array<uint16_t, kMaskPeriod>, kQrMasks>;  // bit j of row i

constexpr MaskTiles make_mask_tiles() {
    MaskTiles t{};
    for (int32_t mask = 0; mask < kQrMasks; ++mask) {
        for (int32_t i = 0; i < kMaskPeriod; ++i) {
            for (int32_t j = 0; j < kMaskPeriod; ++j) {
                if (mask_rule(mask, i, j)) {
                    t[static_cast<size_t>(mask)][static_cast<size_t>(i)] |= static_cast<uint16_t>(1u << j);
                }
            }
        }
    }
    return t;
}
constexpr MaskTiles kMaskTiles = make_mask_tiles();

// The tile is the rule over four periods each way (the rules are sums and
// products of i and j modulo 2, 3 and of i / 2, j / 3 modulo 2, so that is
// every case; a unit test compares the whole of the largest symbol).
constexpr bool tiles_repeat() {
    for (int32_t mask = 0; mask < kQrMasks; ++mask) {
        for (int32_t i = 0; i < 4 * kMaskPeriod; ++i) {
            for (int32_t j = 0; j < 4 * kMaskPeriod; ++j) {
                const bool tile = ((kMaskTiles[static_cast<size_t>(mask)][static_cast<size_t>(i % kMaskPeriod)] >>
                                    (j % kMaskPeriod)) & 1u) != 0;
                if (tile != mask_rule(mask, i, j)) return false;
            }
        }
    }
    return true;
}
static_assert(tiles_repeat());

}  // namespace

bool qr_mask_inverts(int32_t mask, int32_t row, int32_t col) {
    if (mask < 0 || mask >= kQrMasks || row < 0 || col < 0) return false;
    return ((kMaskTiles[static_cast<size_t>(mask)][static_cast<size_t>(row % kMaskPeriod)] >> (col % kMaskPeriod)) &
            1u) != 0;
}

namespace {

// Walks the data modules of a symbol of side `size` from the bottom-right
// corner, two columns at a time, calling put(bit) for each; `skip_col` is
// the column the strips pass over (6 for QR, none for Micro QR) and
// function_rows(col) the column's function modules.  The matrix's size is
// the symbol's (checked by the callers), so every module read is inside.
template <typename FunctionRows, typename Put>
void walk_modules(const MatrixView &m, int32_t size, int32_t skip_col, int32_t pattern,
                  FunctionRows function_rows, Put put) {
    const auto &tile = kMaskTiles[static_cast<size_t>(pattern)];
    const int32_t row_step = m.row_step();
    bool upwards = true;
    for (int32_t right = size - 1; right > 0; right -= 2) {
        if (right == skip_col) --right;
        const RowSet rows[2] = {function_rows(right), function_rows(right - 1)};
        const int32_t period_col[2] = {right % kMaskPeriod, (right - 1) % kMaskPeriod};
        const int32_t base[2] = {right * m.col_step(), (right - 1) * m.col_step()};
        for (int32_t step = 0; step < size; ++step) {
            const int32_t row = upwards ? size - 1 - step : step;
            const uint32_t tile_row = tile[static_cast<size_t>(row % kMaskPeriod)];
            const auto word = static_cast<size_t>(row >> 6);
            const int32_t shift = row & 63;
            for (int32_t k = 0; k < 2; ++k) {
                if (((rows[k].bits[word] >> shift) & 1u) != 0) continue;
                const bool inverted = ((tile_row >> period_col[k]) & 1u) != 0;
                put(m.bit(row * row_step + base[k]) != inverted);
            }
        }
        upwards = !upwards;
    }
}

}  // namespace

int32_t read_qr_codewords(const MatrixView &m, int32_t version, int32_t mask, std::span<uint8_t> out) {
    if (version < kMinVersion || version > kMaxVersion || mask < 0 || mask >= kQrMasks || m.size() != qr_size(version)) {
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
    walk_modules(
        m, qr_size(version), 6, mask, [&](int32_t c) { return qr_function_rows(version, c); },
        [&](bool dark) {
            acc = (acc << 1) | (dark ? 1u : 0u);
            if (++filled < 8) return;
            if (next < total) out[static_cast<size_t>(next++)] = static_cast<uint8_t>(acc);
            acc = 0;
            filled = 0;
        });
    return total;
}

int32_t read_micro_codewords(const MatrixView &m, const MicroSymbol &layout, int32_t mask, std::span<uint8_t> out) {
    const int32_t total = layout.data + layout.check;
    if (mask < 0 || mask >= kMicroMasks || out.size() < static_cast<size_t>(total) || m.size() != micro_size(layout.m)) {
        return -1;
    }
    for (int32_t i = 0; i < total; ++i) out[static_cast<size_t>(i)] = 0;
    const int32_t half_at = micro_half_codeword(layout.m) ? 8 * (layout.data - 1) + 4 : -1;
    int32_t bit = 0;  // position in out, which skips the low half of the short codeword
    const int32_t m_number = layout.m;
    walk_modules(
        m, micro_size(layout.m), -1, kMicroMaskPattern[static_cast<size_t>(mask)],
        [&](int32_t c) {
            RowSet rows;
            for (int32_t r = 0; r < micro_size(m_number); ++r) {
                if (micro_is_function(m_number, r, c)) rows.add(r, r);
            }
            return rows;
        },
        [&](bool dark) {
            if (bit == half_at) bit += 4;
            if (bit >= 8 * total) return;
            if (dark) out[static_cast<size_t>(bit >> 3)] |= static_cast<uint8_t>(0x80u >> (bit & 7));
            ++bit;
        });
    return total;
}

BlockCorrection correct_qr_blocks(std::span<const uint8_t> placed, int32_t version, Level level,
                                  std::span<uint8_t> data) {
    BlockCorrection result;
    if (version < kMinVersion || version > kMaxVersion || static_cast<int32_t>(level) >= kLevelCount) return result;
    const VersionLayout &layout = qr_version(version);
    const LevelBlocks &b = layout.blocks[static_cast<size_t>(level)];
    if (placed.size() < layout.total_codewords || data.size() < static_cast<size_t>(b.data_codewords())) {
        return result;
    }
    const int32_t n = b.blocks();
    const int32_t data_total = b.data_codewords();
    const int32_t max_errors = qr_correctable(version, level);
    std::array<uint8_t, kMaxBlockCodewords> block{};
    int32_t out = 0;
    for (int32_t k = 0; k < n; ++k) {
        const bool is_long = k >= b.short_count;
        const int32_t d = b.short_data + (is_long ? 1 : 0);
        for (int32_t t = 0; t < b.short_data; ++t) block[static_cast<size_t>(t)] = placed[static_cast<size_t>(t * n + k)];
        if (is_long) block[static_cast<size_t>(b.short_data)] = placed[static_cast<size_t>(b.short_data * n + k - b.short_count)];
        for (int32_t t = 0; t < b.check; ++t) {
            block[static_cast<size_t>(d + t)] = placed[static_cast<size_t>(data_total + t * n + k)];
        }
        const int32_t fixed = rs_correct(std::span<uint8_t>(block.data(), static_cast<size_t>(d + b.check)), b.check,
                                         max_errors);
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
