// End-to-end decoding of symbols made with libqrencode: every version and
// level, every mode, ECI designators, damaged codewords and format copies,
// and sizes that are no symbol at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/galois.h"
#include "support/qr_symbols.h"

namespace ivsqr::decode {
namespace {

using test::mask_bit;
using test::Segment;
using test::Symbol;

constexpr QRecLevel kLevels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};

std::string bytes_of(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Deterministic payload of n bytes covering 0x00 and 0xFF.
std::string pattern_bytes(int n, unsigned seed) {
    std::string s;
    uint32_t x = seed * 2654435761u + 1u;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(i % 37 == 0 ? 0 : (i % 41 == 0 ? 0xFF : (x >> 16) & 0xFF)));
    }
    return s;
}

// Longest byte segment (at most 255 bytes) that fits a version and level.
int byte_capacity(int version, QRecLevel level) {
    const qr_version_info &v = g_qr_version_db[version];
    const qr_block_params &p = v.ecc[test::level_bits(level)];
    const int longs = (v.total_codewords - p.short_blocks * p.block_codewords) / (p.block_codewords + 1);
    const int data = p.short_blocks * p.data_codewords + longs * (p.data_codewords + 1);
    const int bits = data * 8 - 4 - (version < 10 ? 8 : 16);
    return std::min(255, bits / 8);
}

Symbol byte_symbol(int version, QRecLevel level) {
    auto s = test::encode_bytes(pattern_bytes(byte_capacity(version, level), static_cast<unsigned>(version)), version,
                                level);
    EXPECT_TRUE(s.has_value()) << "libqrencode refused version " << version;
    return s.value_or(Symbol{});
}

struct Decoded {
    int32_t result;
    qr_info_t info;
};

Decoded decode(const Symbol &symbol) {
    gf_tables_build();
    const qr_code code = test::to_code(symbol);
    Decoded d{};
    std::memset(&d.info, 0xA5, sizeof d.info);  // the decoder must clear it
    d.result = qr_decode(code, d.info);
    return d;
}

// Everything a caller reads from a successful decode.
void expect_payload(const Decoded &d, const Symbol &symbol, const std::string &payload, int data_type, int eci = 0) {
    ASSERT_EQ(d.result, QR_DEC_OK);
    EXPECT_EQ(d.info.status, 0);
    EXPECT_EQ(d.info.version, symbol.version);
    EXPECT_EQ(d.info.ecc_level, symbol.level_bits);
    EXPECT_EQ(d.info.mask, symbol.mask);
    EXPECT_EQ(d.info.data_type, data_type);
    EXPECT_EQ(d.info.eci, eci);
    ASSERT_EQ(d.info.payload_len, static_cast<int32_t>(payload.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.info.payload), payload.size()), payload);
    for (size_t i = payload.size(); i < sizeof d.info.payload; ++i) {
        ASSERT_EQ(d.info.payload[i], 0) << "byte " << i << " after the payload";
    }
}

// A failed decode leaves an empty payload and the fields it reached.
void expect_failure(const Decoded &d, int32_t result, const Symbol &symbol, bool format_read) {
    EXPECT_EQ(d.result, result);
    EXPECT_EQ(d.info.status, 0);
    EXPECT_EQ(d.info.version, symbol.version);
    EXPECT_EQ(d.info.ecc_level, format_read ? symbol.level_bits : 0);
    EXPECT_EQ(d.info.mask, format_read ? symbol.mask : 0);
    EXPECT_EQ(d.info.payload_len, 0);
    EXPECT_EQ(d.info.data_type, 0);
    for (uint8_t b : d.info.payload) ASSERT_EQ(b, 0);
}

// ---------------------------------------------------------------------------
// Every version at every level, with the longest byte payload that fits.

struct VersionLevel {
    int version;
    QRecLevel level;
};

class EveryVersionAndLevel : public ::testing::TestWithParam<VersionLevel> {};

TEST_P(EveryVersionAndLevel, DecodesExactly) {
    const auto [version, level] = GetParam();
    const Symbol symbol = byte_symbol(version, level);
    ASSERT_EQ(symbol.version, version);
    expect_payload(decode(symbol), symbol, pattern_bytes(byte_capacity(version, level), version), QR_MODE_BYTE);
}

std::vector<VersionLevel> all_versions_and_levels() {
    std::vector<VersionLevel> v;
    for (int version = 1; version <= 17; ++version) {
        for (QRecLevel level : kLevels) v.push_back({version, level});
    }
    return v;
}

std::string version_level_name(const ::testing::TestParamInfo<VersionLevel> &p) {
    static const char *names = "LMQH";
    // Appended, not "v" + ...: GCC 12 warns of an overlapping copy there
    // (-Wrestrict) that cannot happen.
    std::string name = "v";
    name += std::to_string(p.param.version);
    name += '_';
    name += names[p.param.level];
    return name;
}

INSTANTIATE_TEST_SUITE_P(All, EveryVersionAndLevel, ::testing::ValuesIn(all_versions_and_levels()), version_level_name);

// ---------------------------------------------------------------------------
// Modes, mixed segments and ECI designators.

struct SegmentCase {
    const char *name;
    std::vector<Segment> segments;
    int version;
    QRecLevel level;
    unsigned eci;          // designator number given to the encoder, 0 none
    std::string expected;  // payload bytes
    int data_type;
    int reported_eci;  // the designator as the record reports it
};

class Segments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(Segments, DecodeToTheirBytes) {
    const SegmentCase &c = GetParam();
    const auto symbol = test::encode_segments(c.segments, c.version, c.level, c.eci);
    ASSERT_TRUE(symbol.has_value());
    expect_payload(decode(*symbol), *symbol, c.expected, c.data_type, c.reported_eci);
}

// Shift JIS: the first and last codes of both Kanji ranges and two inner ones.
const std::string kKanji = bytes_of({0x81, 0x40, 0x9F, 0xFC, 0xE0, 0x40, 0xEB, 0xBF, 0x93, 0x5F, 0xE4, 0xAA});

const SegmentCase kSegmentCases[] = {
    {"numeric", {{QR_MODE_NUM, "0123456789012"}}, 1, QR_ECLEVEL_M, 0, "0123456789012", QR_MODE_NUMERIC, 0},
    {"numeric_pair_tail", {{QR_MODE_NUM, "98765"}}, 2, QR_ECLEVEL_H, 0, "98765", QR_MODE_NUMERIC, 0},
    {"alnum_odd", {{QR_MODE_AN, "HELLO WORLD $%*+-./:"}}, 2, QR_ECLEVEL_Q, 0, "HELLO WORLD $%*+-./:", QR_MODE_ALNUM, 0},
    {"alnum_then_numeric", {{QR_MODE_AN, "A"}, {QR_MODE_NUM, "7"}}, 1, QR_ECLEVEL_L, 0, "A7", QR_MODE_ALNUM, 0},
    {"kanji", {{test::kEncodeKanji, kKanji}}, 3, QR_ECLEVEL_M, 0, kKanji, QR_MODE_KANJI, 0},
    {"mixed",
     {{QR_MODE_NUM, "31415"}, {QR_MODE_AN, "PI:"}, {QR_MODE_8, "pi\x01"}, {test::kEncodeKanji, bytes_of({0x93, 0x5F})}},
     3,
     QR_ECLEVEL_L,
     0,
     "31415PI:pi\x01" + bytes_of({0x93, 0x5F}),
     QR_MODE_KANJI,
     0},
    {"byte_before_numeric", {{QR_MODE_8, "x"}, {QR_MODE_NUM, "12"}}, 1, QR_ECLEVEL_L, 0, "x12", QR_MODE_BYTE, 0},
    // One- and two-byte designators; the prefix bits stay in the reported
    // value.  (libqrencode writes three-byte designators without their
    // prefix, so that form is covered by the hand-built payload tests.)
    {"eci_one_byte", {{QR_MODE_8, "caf\xC3\xA9"}}, 1, QR_ECLEVEL_L, 26, "caf\xC3\xA9", QR_MODE_BYTE, 26},
    {"eci_two_bytes", {{QR_MODE_8, "abc"}}, 1, QR_ECLEVEL_L, 899, "abc", QR_MODE_BYTE, 0x8000 | 899},
    // 8-bit byte count up to version 9, 16-bit from version 10.
    {"byte_version_9",
     {{QR_MODE_8, pattern_bytes(200, 9)}},
     9,
     QR_ECLEVEL_L,
     0,
     pattern_bytes(200, 9),
     QR_MODE_BYTE,
     0},
    {"byte_version_10",
     {{QR_MODE_8, pattern_bytes(200, 10)}},
     10,
     QR_ECLEVEL_L,
     0,
     pattern_bytes(200, 10),
     QR_MODE_BYTE,
     0},
    // Wider counts of the other modes from version 10 on.
    {"all_modes_version_10",
     {{QR_MODE_NUM, "4711"}, {QR_MODE_AN, "AB-1"}, {test::kEncodeKanji, bytes_of({0xE4, 0xAA})}},
     10,
     QR_ECLEVEL_H,
     0,
     "4711AB-1" + bytes_of({0xE4, 0xAA}),
     QR_MODE_KANJI,
     0},
    // The payload limit: 255 digits fit.
    {"numeric_255",
     {{QR_MODE_NUM, std::string(255, '7')}},
     6,
     QR_ECLEVEL_L,
     0,
     std::string(255, '7'),
     QR_MODE_NUMERIC,
     0},
};

INSTANTIATE_TEST_SUITE_P(Modes, Segments, ::testing::ValuesIn(kSegmentCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(PayloadLimit, SegmentPastTheLimitStopsWithStatusThree) {
    const auto symbol = test::encode_segments({{QR_MODE_8, "ab"}, {QR_MODE_NUM, std::string(254, '1')}}, 7,
                                              QR_ECLEVEL_L);
    ASSERT_TRUE(symbol.has_value());
    const Decoded d = decode(*symbol);
    EXPECT_EQ(d.result, QR_DEC_CAPACITY_EXCEEDED);
    EXPECT_EQ(d.info.status, 3);
    // The byte segment before it is kept; nothing of the numeric one.
    EXPECT_EQ(d.info.payload_len, 2);
    EXPECT_EQ(d.info.payload[0], 'a');
    EXPECT_EQ(d.info.payload[1], 'b');
    EXPECT_EQ(d.info.payload[2], 0);
    EXPECT_EQ(d.info.data_type, QR_MODE_BYTE);
}

TEST(PayloadLimit, TwoHundredFiftySixDigitsAreRefused) {
    const auto symbol = test::encode_segments({{QR_MODE_NUM, std::string(256, '7')}}, 6, QR_ECLEVEL_L);
    ASSERT_TRUE(symbol.has_value());
    const Decoded d = decode(*symbol);
    EXPECT_EQ(d.result, QR_DEC_CAPACITY_EXCEEDED);
    EXPECT_EQ(d.info.status, 3);
    EXPECT_EQ(d.info.payload_len, 0);
    EXPECT_EQ(d.info.data_type, 0);
    for (uint8_t b : d.info.payload) ASSERT_EQ(b, 0);
}

// ---------------------------------------------------------------------------
// Every mask pattern.  libqrencode picks its own mask, so the symbol is
// re-masked here: data modules (libqrencode's marking) change from the old
// pattern to the new one, and both format copies are rewritten.

// The 15-bit format word as it stands in the symbol (check bits and the
// fixed mask applied).
int format_word(int level_bits, int mask) {
    const int data = (level_bits << 3) | mask;
    int rem = data << 10;
    for (int bit = 14; bit >= 10; --bit) {
        if ((rem >> bit) & 1) rem ^= 0x537 << (bit - 10);
    }
    return ((data << 10) | rem) ^ 0x5412;
}

// Cells (x, y) of format bit k in copy 0 (top-left) and copy 1.
std::pair<int, int> format_cell(int copy, int k, int size) {
    static const int rows[15] = {0, 1, 2, 3, 4, 5, 7, 8, 8, 8, 8, 8, 8, 8, 8};
    static const int cols[15] = {8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 3, 2, 1, 0};
    if (copy == 0) return {cols[k], rows[k]};
    if (k >= 8) return {8, size - 1 - (14 - k)};
    return {size - 8 + (7 - k), 8};
}

void write_format(Symbol &s, int copy, int word) {
    for (int k = 0; k < 15; ++k) {
        const auto [x, y] = format_cell(copy, k, s.size);
        s.set(x, y, ((word >> k) & 1) != 0);
    }
}

int read_format(const Symbol &s, int copy) {
    int w = 0;
    for (int k = 0; k < 15; ++k) {
        const auto [x, y] = format_cell(copy, k, s.size);
        w |= (s.dark(x, y) ? 1 : 0) << k;
    }
    return w;
}

void remask(Symbol &s, int mask) {
    for (int y = 0; y < s.size; ++y) {
        for (int x = 0; x < s.size; ++x) {
            if (s.function[static_cast<size_t>(y) * s.size + x] != 0) continue;
            if (mask_bit(s.mask, y, x) != mask_bit(mask, y, x)) s.set(x, y, !s.dark(x, y));
        }
    }
    s.mask = mask;
    write_format(s, 0, format_word(s.level_bits, mask));
    write_format(s, 1, format_word(s.level_bits, mask));
}

TEST(Masks, EveryPatternDecodes) {
    for (int version : {2, 7, 14}) {
        const Symbol base = byte_symbol(version, QR_ECLEVEL_Q);
        ASSERT_EQ(read_format(base, 0), format_word(base.level_bits, base.mask));  // the helpers agree
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE("version " + std::to_string(version) + " mask " + std::to_string(mask));
            Symbol s = base;
            remask(s, mask);
            expect_payload(decode(s), s, pattern_bytes(byte_capacity(version, QR_ECLEVEL_Q), version), QR_MODE_BYTE);
        }
    }
}

// ---------------------------------------------------------------------------
// Format copies.  A copy is destroyed by giving it a word at distance four
// or more from every valid word, so that no three-bit correction reaches one.

int distance_to_nearest_format(int word) {
    int best = 16;
    for (int level = 0; level < 4; ++level) {
        for (int mask = 0; mask < 8; ++mask) {
            best = std::min(best, __builtin_popcount(static_cast<unsigned>(word ^ format_word(level, mask))));
        }
    }
    return best;
}

int destroyed_word(int word) {
    for (int a = 0; a < 15; ++a) {
        for (int b = a + 1; b < 15; ++b) {
            for (int c = b + 1; c < 15; ++c) {
                for (int d = c + 1; d < 15; ++d) {
                    const int w = word ^ (1 << a) ^ (1 << b) ^ (1 << c) ^ (1 << d);
                    if (distance_to_nearest_format(w) >= 4) return w;
                }
            }
        }
    }
    ADD_FAILURE() << "no uncorrectable word near " << word;
    return word;
}

struct FormatCase {
    const char *name;
    int first_flips;   // -1: destroyed, else a mask of wrong bits
    int second_flips;  // likewise
    bool decodes;
};

class FormatCopies : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCopies, FallBackOnlyWhenTheFirstFails) {
    const FormatCase &c = GetParam();
    for (int version : {1, 8}) {
        SCOPED_TRACE("version " + std::to_string(version));
        Symbol s = byte_symbol(version, QR_ECLEVEL_M);
        const int word = format_word(s.level_bits, s.mask);
        write_format(s, 0, c.first_flips < 0 ? destroyed_word(word) : word ^ c.first_flips);
        write_format(s, 1, c.second_flips < 0 ? destroyed_word(word) : word ^ c.second_flips);
        const Decoded d = decode(s);
        if (c.decodes) {
            expect_payload(d, s, pattern_bytes(byte_capacity(version, QR_ECLEVEL_M), version), QR_MODE_BYTE);
        } else {
            expect_failure(d, QR_DEC_FORMAT_UNCORRECTABLE, s, false);
        }
    }
}

const FormatCase kFormatCases[] = {
    {"first_clean_second_destroyed", 0, -1, true},
    {"first_three_wrong_second_destroyed", 0x4101, -1, true},
    {"first_destroyed_second_clean", -1, 0, true},
    {"first_destroyed_second_three_wrong", -1, 0x0421, true},
    {"both_destroyed", -1, -1, false},
};

INSTANTIATE_TEST_SUITE_P(Copies, FormatCopies, ::testing::ValuesIn(kFormatCases),
                         [](const auto &p) { return std::string(p.param.name); });

// A wrong copy that corrects to another valid word is taken as it stands:
// the first copy wins without comparison.
TEST(FormatCopies, FirstCopyIsTrustedOverTheSecond) {
    Symbol s = byte_symbol(3, QR_ECLEVEL_L);
    const int other_mask = (s.mask + 1) % 8;
    write_format(s, 0, format_word(s.level_bits, other_mask));
    const Decoded d = decode(s);
    EXPECT_EQ(d.info.mask, other_mask);
    EXPECT_NE(d.result, QR_DEC_OK);  // the data do not unmask with the wrong pattern
}

// ---------------------------------------------------------------------------
// Damaged codewords: floor(E/2) in every block are corrected (first and
// last codewords included); one more in a single block is not.

class Damage : public ::testing::TestWithParam<VersionLevel> {};

TEST_P(Damage, HalfTheCheckCodewordsPerBlockAreCorrected) {
    const auto [version, level] = GetParam();
    Symbol s = byte_symbol(version, level);
    const int lb = s.level_bits;
    const int t = test::check_codewords(version, lb) / 2;
    for (int block = 0; block < test::block_count(version, lb); ++block) {
        const auto pos = test::block_codeword_positions(version, lb, block);
        const int last = static_cast<int>(pos.size()) - 1;
        for (int i = 0; i < t; ++i) {
            // Spread from the first to the last codeword; a single error
            // goes first or last in turn.
            const int at = t == 1 ? (block % 2 == 0 ? 0 : last) : i * last / (t - 1);
            test::flip_codeword(s, pos[static_cast<size_t>(at)]);
        }
    }
    expect_payload(decode(s), s, pattern_bytes(byte_capacity(version, level), version), QR_MODE_BYTE);
}

TEST_P(Damage, OneMoreInOneBlockIsUncorrectable) {
    const auto [version, level] = GetParam();
    Symbol s = byte_symbol(version, level);
    const int lb = s.level_bits;
    const int t = test::check_codewords(version, lb) / 2;
    // The last block (a long one where there are long blocks); all others
    // clean, so no partial payload may come out.
    const auto pos = test::block_codeword_positions(version, lb, test::block_count(version, lb) - 1);
    for (int i = 0; i <= t; ++i) test::flip_codeword(s, pos[static_cast<size_t>(2 * i)]);
    expect_failure(decode(s), QR_DEC_BLOCK_UNCORRECTABLE, s, true);
}

INSTANTIATE_TEST_SUITE_P(All, Damage, ::testing::ValuesIn(all_versions_and_levels()), version_level_name);

// ---------------------------------------------------------------------------
// Sizes: the version comes from the size alone, and only the exact size of
// a version 1..17 is decoded.

struct SizeCase {
    int32_t size;
    int32_t version;  // as the record reports it
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, AreRefusedWithTheComputedVersion) {
    gf_tables_build();
    qr_code code;
    std::memset(&code, 0xFF, sizeof code);  // all dark: any read past the symbol would be seen
    code.size = GetParam().size;
    qr_info_t info;
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_EQ(qr_decode(code, info), QR_DEC_BAD_VERSION);
    EXPECT_EQ(info.version, GetParam().version);
    EXPECT_EQ(info.ecc_level, 0);
    EXPECT_EQ(info.payload_len, 0);
}

const SizeCase kSizeCases[] = {
    {17, 0},
    {89, 18},
    {0, -4},
    {-1, -4},
    {20, 1},
    {22, 1},
    {84, 16},
    {86, 17},
    {88, 17},  // would not fit the bitmap
    {INT32_MAX, 536870907},
    {INT32_MIN, -536870916},
};

INSTANTIATE_TEST_SUITE_P(NoSymbol, Sizes, ::testing::ValuesIn(kSizeCases), [](const auto &p) {
    const int32_t s = p.param.size;
    return s < 0 ? "minus" + std::to_string(-static_cast<int64_t>(s)) : std::to_string(s);
});

TEST(Sizes, SmallestAndLargestSymbolsDecode) {
    for (int version : {1, 17}) {
        const Symbol s = byte_symbol(version, QR_ECLEVEL_H);
        ASSERT_EQ(s.size, version == 1 ? 21 : 85);
        EXPECT_EQ(decode(s).result, QR_DEC_OK);
    }
}

// ---------------------------------------------------------------------------
// Arbitrary damage never breaks the record: whatever the result, the
// payload stays within 255 bytes and is followed by zeros.

TEST(Robustness, HeavilyDamagedSymbolsKeepTheRecordSound) {
    std::mt19937 rng(12345);
    int failures = 0;
    for (int version : {1, 5, 7, 17}) {
        const Symbol base = byte_symbol(version, QR_ECLEVEL_L);
        for (int round = 0; round < 150; ++round) {
            Symbol s = base;
            const int flips = 1 + static_cast<int>(rng() % static_cast<unsigned>(s.size * s.size / 3));
            for (int f = 0; f < flips; ++f) {
                const int x = static_cast<int>(rng() % static_cast<unsigned>(s.size));
                const int y = static_cast<int>(rng() % static_cast<unsigned>(s.size));
                s.set(x, y, !s.dark(x, y));
            }
            const Decoded d = decode(s);
            const int32_t r = d.result;
            ASSERT_TRUE(r == QR_DEC_OK || r == QR_DEC_FORMAT_UNCORRECTABLE || r == QR_DEC_BLOCK_UNCORRECTABLE ||
                        r == QR_DEC_CAPACITY_EXCEEDED || r == QR_DEC_DATA_SHORT)
                << r;
            if (r != QR_DEC_OK) ++failures;
            ASSERT_EQ(d.info.version, version);
            ASSERT_GE(d.info.payload_len, 0);
            ASSERT_LE(d.info.payload_len, 255);
            for (int i = d.info.payload_len; i < 256; ++i) ASSERT_EQ(d.info.payload[i], 0);
        }
    }
    EXPECT_GT(failures, 0);  // the damage did reach the decoder's error paths
}

}  // namespace
}  // namespace ivsqr::decode
