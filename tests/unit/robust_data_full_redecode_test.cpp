// Decoding again with the full set of modes the grid a detection left in the
// work area: the record is rewritten only for the grid that produced it and
// only where the data goes past an indicator the exact decoder stops at.
// support/qr_symbols.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/qr_symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "decode/codewords.h"
#include "decode/galois.h"
#include "robust/data/full_redecode.h"
#include "support/symbol_grid.h"

namespace ivsqr::robust {
namespace {

using test::BitField;

constexpr int kVersion = 2;
constexpr int32_t kModulePx = 3;

// A version-2 level-M symbol of byte "GB:" (or another prefix), then one
// Hanzi (0xB0A1) when `hanzi`.
test::Symbol symbol(const std::string &prefix, bool hanzi, int version = kVersion, QRecLevel qlevel = QR_ECLEVEL_M) {
    std::vector<BitField> fields = {{4, 4}, {static_cast<uint32_t>(prefix.size()), 8}};
    for (unsigned char c : prefix) fields.push_back({c, 8});
    if (hanzi) {
        fields.insert(fields.end(), {{13, 4}, {1, 4}, {1, 8}, {0x0A * 0x60, 13}});
    }
    const int level = test::level_bits(qlevel);
    const std::optional<test::Symbol> sym = test::encode_codewords(test::data_codewords(fields, version, level),
                                                                   version, qlevel);
    EXPECT_TRUE(sym.has_value());
    return *sym;
}

// A work area as a detection leaves it after decoding a symbol: the symbol
// in the pixel map, kModulePx pixels a module, and the grid over it.
constexpr test::SymbolGridLayout kDecodedGrid{.module_px = kModulePx, .misalign = 3};

// The record the exact detection leaves for a symbol.
qr_info_t exact_record(const test::Symbol &sym) {
    qr_info_t info;
    std::memset(&info, 0x5A, sizeof info);
    decode::gf_tables_build();
    EXPECT_EQ(decode::qr_decode(test::to_code(sym), info), 0);
    info.status = 0;
    return info;
}

std::string payload_of(const qr_info_t &info) {
    return std::string(reinterpret_cast<const char *>(info.payload), static_cast<size_t>(info.payload_len));
}

// Codewords 1 and 3 of the final sequence (within the first data
// codewords) inverted: the exact decoder corrects them.
test::Symbol damaged(test::Symbol sym) {
    test::flip_codeword(sym, 1);
    test::flip_codeword(sym, 3);
    return sym;
}

class FullRedecode : public ::testing::TestWithParam<bool> {};

TEST_P(FullRedecode, RewritesTheRecordOfTheGridWithTheFullData) {
    const test::Symbol sym = GetParam() ? damaged(symbol("GB:", true)) : symbol("GB:", true);
    const test::SymbolGrid grid(sym, kDecodedGrid);
    const std::vector<uint8_t> before = grid.store();
    qr_info_t info = exact_record(sym);
    ASSERT_EQ(payload_of(info), "GB:");
    const qr_info_t exact = info;

    EXPECT_TRUE(qr_redecode_full(grid.work(), info));
    EXPECT_EQ(payload_of(info), "GB:\xB0\xA1");
    EXPECT_EQ(info.payload[info.payload_len], 0);
    EXPECT_EQ(info.data_type, QR_MODE_HANZI);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.version, exact.version);
    EXPECT_EQ(info.ecc_level, exact.ecc_level);
    EXPECT_EQ(info.mask, exact.mask);
    EXPECT_EQ(info.eci, 0);
    EXPECT_TRUE(grid.store() == before) << "the work area was written";
}

// Version 2 at level L keeps one of its ten check codewords' corrections
// back against misdecodes, the exact decoder does not: five wrong codewords
// are corrected for the fuller record as the exact decoder corrected them
// for its own.
TEST(FullRedecodeCapacity, AsManyWrongCodewordsAsTheExactDecoderCorrects) {
    test::Symbol sym = symbol("GB:", true, 2, QR_ECLEVEL_L);
    for (const int i : {1, 3, 10, 20, 30}) test::flip_codeword(sym, i);
    const test::SymbolGrid grid(sym, kDecodedGrid);
    qr_info_t info = exact_record(sym);
    ASSERT_EQ(payload_of(info), "GB:");
    EXPECT_TRUE(qr_redecode_full(grid.work(), info));
    EXPECT_EQ(payload_of(info), "GB:\xB0\xA1");
}

INSTANTIATE_TEST_SUITE_P(Symbols, FullRedecode, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "damaged" : "clean"; });

// Each case leaves the record as it was.
struct KeepCase {
    const char *name;
    const char *grid_prefix;  // symbol in the work area
    bool grid_hanzi;
    const char *record_prefix;  // symbol the record was decoded from
    bool record_hanzi;
    int32_t status;
    bool damage = false;  // both symbols with codewords to correct
};

void PrintTo(const KeepCase &c, std::ostream *os) { *os << c.name; }

class FullRedecodeKeeps : public ::testing::TestWithParam<KeepCase> {};

TEST_P(FullRedecodeKeeps, TheRecord) {
    const KeepCase &c = GetParam();
    const test::Symbol grid_sym = symbol(c.grid_prefix, c.grid_hanzi);
    const test::Symbol record_sym = symbol(c.record_prefix, c.record_hanzi);
    const test::SymbolGrid grid(c.damage ? damaged(grid_sym) : grid_sym, kDecodedGrid);
    qr_info_t info = exact_record(c.damage ? damaged(record_sym) : record_sym);
    info.status = c.status;
    const qr_info_t before = info;
    EXPECT_FALSE(qr_redecode_full(grid.work(), info));
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullRedecodeKeeps,
                         testing::Values(
                             // Nothing past the exact set: the exact record stands.
                             KeepCase{"plain_data", "plain", false, "plain", false, 0},
                             // The same where the codewords as read differ from the corrected
                             // ones.
                             KeepCase{"plain_data_damaged", "plain", false, "plain", false, 0, true},
                             // No symbol decoded.
                             KeepCase{"no_decode", "GB:", true, "GB:", true, 2},
                             // The work area holds another grid than the one that decoded (the
                             // check is the exact record: a grid that gives the same one is taken
                             // for the grid that decoded).
                             KeepCase{"other_grid", "GC:", true, "GB:", true, 0},
                             KeepCase{"other_grid_damaged", "GC:", true, "GB:", true, 0, true}),
                         [](const testing::TestParamInfo<KeepCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ivsqr::robust
