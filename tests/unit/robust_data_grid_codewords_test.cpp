// Reading the codewords of a grid straight from the pixel map: the same
// bits as cell extraction followed by the decoder's codeword reading, the
// message order of the data codewords, and the reading of the first data
// codewords only.
// support/qr_symbols.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/qr_symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/codewords.h"
#include "decode/version_table.h"
#include "detect/cell_extract.h"
#include "multi/codeword_reader.h"
#include "multi/format_info.h"
#include "robust/data/grid_codewords.h"
#include "support/symbol_grid.h"

namespace ivsqr::robust {
namespace {

constexpr int32_t kModulePx = 3;

// The symbol in a work area's pixel map, kModulePx pixels a module, dark
// modules as region labels and as plain 1s, and the grid over it.
constexpr test::SymbolGridLayout kLabelledGrid{.module_px = kModulePx, .misalign = 1, .region_labels = true};

test::Symbol symbol_of(int version, QRecLevel level) {
    const auto sym = test::encode_bytes("gc" + std::to_string(version), version, level);
    EXPECT_TRUE(sym.has_value());
    return *sym;
}

decode::qr_bitstream cleared() {
    decode::qr_bitstream st;
    std::memset(&st, 0, sizeof st);
    return st;
}

qr_info_t header(int version, int level_bits, int mask) {
    qr_info_t info;
    std::memset(&info, 0, sizeof info);
    info.version = version;
    info.ecc_level = level_bits;
    info.mask = mask;
    return info;
}

const int kVersions[] = {1, 2, 6, 7, 10, 14, 17};

const multi::LevelBlocks &blocks_of(int version, int level_bits) {
    return multi::qr_version(version)
        .blocks[static_cast<size_t>(multi::qr_level_of_bits(static_cast<uint32_t>(level_bits)))];
}

// Any mask on any symbol: the reader undoes the mask it is given, as the
// decoder does.
TEST(GridCodewords, SameBitsAsExtractionAndTheDecoderWalk) {
    for (const int v : kVersions) {
        const test::Symbol sym = symbol_of(v, QR_ECLEVEL_M);
        const test::SymbolGrid grid(sym, kLabelledGrid);
        qr_code code;
        (void)detect::qr_extract(grid.work(), code);
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE("version " + std::to_string(v) + " mask " + std::to_string(mask));
            const qr_info_t info = header(v, sym.level_bits, mask);
            decode::qr_bitstream expected = cleared();
            ASSERT_EQ(decode::qr_read_codewords(code, info, expected), 0);
            decode::qr_bitstream got = cleared();
            ASSERT_EQ(qr_read_grid_codewords(grid.work(), info, got), 0);
            EXPECT_EQ(got.bit_count, expected.bit_count);
            EXPECT_TRUE(got.raw == expected.raw);
        }
    }
}

TEST(GridCodewords, RefusesAGridOfAnotherSizeAndUnusableFields) {
    const test::Symbol sym = symbol_of(2, QR_ECLEVEL_M);
    const test::SymbolGrid grid(sym, kLabelledGrid);
    const qr_info_t bad[] = {header(3, 0, 0), header(0, 0, 0), header(18, 0, 0),
                             header(2, 0, 8), header(2, 4, 0), header(2, -1, 0)};
    for (const qr_info_t &info : bad) {
        decode::qr_bitstream st = cleared();
        EXPECT_EQ(qr_read_grid_codewords(grid.work(), info, st), decode::QR_DEC_BAD_VERSION);
        EXPECT_EQ(st.bit_count, 0);
    }
}

// Message index against the test support's block layout: block k's data
// codewords, in block order, follow the data codewords of blocks 0..k-1.
TEST(MessageIndex, MessageOrderIsBlockAfterBlock) {
    for (int v = 1; v <= decode::kMaxVersion; ++v) {
        for (int level = 0; level < decode::kLevelCount; ++level) {
            const multi::LevelBlocks &layout = blocks_of(v, level);
            const int blocks = test::block_count(v, level);
            const int checks = test::check_codewords(v, level);
            EXPECT_EQ(layout.data_codewords(), test::data_capacity(v, level));
            int message = 0;
            std::vector<int> seen(static_cast<size_t>(g_qr_version_db[v].total_codewords), 0);
            for (int k = 0; k < blocks; ++k) {
                const std::vector<int> pos = test::block_codeword_positions(v, level, k);
                const size_t data = pos.size() - static_cast<size_t>(checks);
                for (size_t t = 0; t < pos.size(); ++t) {
                    ASSERT_EQ(multi::qr_message_index(layout, pos[t]), t < data ? message++ : -1)
                        << "version " << v << " level " << level << " block " << k << " codeword " << t;
                    ++seen[static_cast<size_t>(pos[t])];
                }
            }
            for (int s : seen) ASSERT_EQ(s, 1);
            EXPECT_EQ(multi::qr_message_index(layout, -1), -1);
            EXPECT_EQ(multi::qr_message_index(layout, g_qr_version_db[v].total_codewords), -1);
        }
    }
}

// With a prefix, the codewords holding the first data codewords come out as
// in the full read, nothing else is sampled, and the walk stops after them.
TEST(GridCodewords, PrefixReadsOnlyTheFirstDataCodewords) {
    const QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_H};
    for (const int v : kVersions) {
        for (const QRecLevel level : levels) {
            const test::Symbol sym = symbol_of(v, level);
            const test::SymbolGrid grid(sym, kLabelledGrid);
            const qr_info_t info = header(v, sym.level_bits, sym.mask);
            decode::qr_bitstream full = cleared();
            ASSERT_EQ(qr_read_grid_codewords(grid.work(), info, full), 0);
            const multi::LevelBlocks &layout = blocks_of(v, sym.level_bits);
            for (const int prefix : {0, 1, 7, layout.data_codewords() / 2, layout.data_codewords(), 999}) {
                SCOPED_TRACE("version " + std::to_string(v) + " level " + std::to_string(sym.level_bits) + " prefix " +
                             std::to_string(prefix));
                decode::qr_bitstream part = cleared();
                ASSERT_EQ(qr_read_grid_codewords(grid.work(), info, part, prefix), 0);
                int last = -1;
                for (int i = 0; i < g_qr_version_db[v].total_codewords; ++i) {
                    const int m = multi::qr_message_index(layout, i);
                    const bool wanted = m >= 0 && m < prefix;
                    ASSERT_EQ(part.raw[static_cast<size_t>(i)], wanted ? full.raw[static_cast<size_t>(i)] : 0) << i;
                    if (wanted) last = i;
                }
                EXPECT_LE(part.bit_count, 8 * (last + 1) + (prefix >= layout.data_codewords() ? full.bit_count : 0));
                EXPECT_GE(part.bit_count, 8 * (last + 1));
            }
        }
    }
}

}  // namespace
}  // namespace ivsqr::robust
