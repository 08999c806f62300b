// decode_matrix over libqrencode's symbols: every version and level with
// several masks, clean, with as many wrong codewords per block as the level
// corrects, mirrored, and refused past that; payloads up to each version's
// capacity; every data mode at the largest versions; Micro QR M1..M4 at
// every level they allow; version information damaged; a buffer too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/galois.h"
#include "decode/version_table.h"
#include "multi/decode_matrix.h"
#include "multi/format_info.h"
#include "multi/segment_decoder.h"
#include "support/multi_symbols.h"

namespace ivsqr::multi {
namespace {

using test::Symbol;

struct Decoded {
    Status status;
    SymbolResult r;
    std::string bytes;
};

Decoded decode(const ModuleMatrix &m, int32_t capacity = 8192) {
    std::vector<uint8_t> buf(static_cast<size_t>(capacity));
    ByteBuffer out{buf.data(), capacity, 0};
    Decoded d{};
    d.status = decode_matrix(m, out, d.r);
    if (d.status == Status::Ok) {
        d.bytes.assign(reinterpret_cast<const char *>(buf.data()) + d.r.bytes_offset,
                       static_cast<size_t>(d.r.bytes_length));
    }
    return d;
}

Decoded decode(const Symbol &s) { return decode(test::to_matrix(s)); }

std::string random_bytes(std::mt19937 &rng, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (char &c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

constexpr QRecLevel kLevels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};

int total_blocks(int v, Level level) { return qr_version(v).blocks[static_cast<size_t>(level)].blocks(); }

// Versions 1..40 x L, M, Q, H x three masks (libqrencode's choice and two
// more put on in the test), each with a full-capacity byte payload: clean,
// read transposed, and with every block carrying as many wrong codewords as
// it corrects.
TEST(MultiDecode, EveryVersionLevelAndMaskCleanDamagedAndMirrored) {
    std::mt19937 rng(17);
    for (int v = kMinVersion; v <= kMaxVersion; ++v) {
        for (const QRecLevel ql : kLevels) {
            const Level level = test::level_of(ql);
            const std::string payload = random_bytes(rng, test::byte_capacity(v, level));
            const auto base = test::encode_data(payload, v, ql);
            ASSERT_TRUE(base) << "version " << v << " level " << static_cast<int>(ql);
            for (const int shift : {0, 3, 5}) {
                Symbol sym = *base;
                const int mask = (base->mask + shift) % 8;
                if (shift != 0) test::remask(sym, mask, false);
                SCOPED_TRACE(testing::Message()
                             << "version " << v << " level " << static_cast<int>(ql) << " mask " << mask);
                const Decoded clean = decode(sym);
                ASSERT_EQ(clean.status, Status::Ok);
                EXPECT_EQ(clean.bytes, payload);
                EXPECT_EQ(clean.r.kind, SymbolKind::Qr);
                EXPECT_EQ(clean.r.number, v);
                EXPECT_EQ(clean.r.level, level);
                EXPECT_EQ(clean.r.mask, mask);
                EXPECT_EQ(clean.r.mirrored, 0);
                EXPECT_EQ(clean.r.corrected, 0);
                EXPECT_EQ(clean.r.modes, mode_bit(kIndicatorByte));
                EXPECT_EQ(clean.r.symbology_modifier, 1);
                EXPECT_EQ(clean.r.version_info, v >= 7 ? v : 0);

                const Decoded mirrored = decode(test::transposed(test::to_matrix(sym)));
                ASSERT_EQ(mirrored.status, Status::Ok);
                EXPECT_EQ(mirrored.r.mirrored, 1);
                EXPECT_EQ(mirrored.bytes, payload);

                const int t = qr_correctable(v, level);
                Symbol damaged = sym;
                test::damage_blocks(damaged, t, rng);
                const Decoded fixed = decode(damaged);
                ASSERT_EQ(fixed.status, Status::Ok);
                EXPECT_EQ(fixed.bytes, payload);
                EXPECT_EQ(fixed.r.corrected, t * total_blocks(v, level));
                EXPECT_EQ(fixed.r.worst_block, t);
            }
        }
    }
}

// One wrong codeword more than a block corrects, in every block: refused,
// at the stage of the blocks, at every version (levels L and H).
TEST(MultiDecode, OneWrongCodewordPastTheCapacityIsRefused) {
    std::mt19937 rng(1717);
    for (int v = kMinVersion; v <= kMaxVersion; ++v) {
        for (const QRecLevel ql : {QR_ECLEVEL_L, QR_ECLEVEL_H}) {
            const Level level = test::level_of(ql);
            auto sym = test::encode_data(random_bytes(rng, test::byte_capacity(v, level) / 2), v, ql);
            ASSERT_TRUE(sym);
            test::damage_blocks(*sym, qr_correctable(v, level) + 1, rng);
            const Decoded d = decode(*sym);
            EXPECT_EQ(d.status, Status::BlocksUncorrectable) << "version " << v << " level " << static_cast<int>(ql);
            EXPECT_EQ(d.r.bytes_length, 0);
        }
    }
}

// Text that libqrencode splits into numeric, alphanumeric and byte
// segments, at lengths up to the capacity of a few versions.
TEST(MultiDecode, MixedTextUpToCapacity) {
    std::mt19937 rng(5);
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:abcdefghij";
    for (const int v : {1, 9, 10, 26, 27, 40}) {
        for (const QRecLevel ql : {QR_ECLEVEL_L, QR_ECLEVEL_H}) {
            // Runs of one kind; the longest prefix the version holds
            // (found by halving) is the text.
            std::string pool;
            int kind = 0;
            while (pool.size() < 8000) {
                if (rng() % 12 == 0) kind = static_cast<int>(rng() % 3);
                pool += kind == 0 ? static_cast<char>('0' + rng() % 10)
                                  : alphabet[rng() % (kind == 1 ? 45 : alphabet.size())];
            }
            size_t lo = 0;
            size_t hi = pool.size();
            while (lo < hi) {
                const size_t mid = (lo + hi + 1) / 2;
                if (test::encode_text(pool.substr(0, mid), v, ql)) {
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            const std::string text = pool.substr(0, lo);
            ASSERT_FALSE(test::encode_text(pool.substr(0, lo + 1), v, ql));
            ASSERT_FALSE(text.empty());
            const auto sym = test::encode_text(text, v, ql);
            ASSERT_TRUE(sym);
            const Decoded d = decode(*sym);
            ASSERT_EQ(d.status, Status::Ok) << "version " << v;
            EXPECT_EQ(d.bytes, text) << "version " << v;
        }
    }
}

Decoded decode_segments_at(const std::vector<test::Segment> &segments, int v, QRecLevel ql, unsigned eci = 0) {
    const auto sym = test::encode_segments(segments, v, ql, eci);
    EXPECT_TRUE(sym) << "version " << v;
    if (!sym) return Decoded{Status::BadSize, {}, {}};
    return decode(*sym);
}

// Every mode libqrencode writes, long segments at the largest versions and
// at the count-length band edges (9/10, 26/27).
TEST(MultiDecode, EveryDataModeAtTheLargestVersions) {
    // Shift JIS pairs (0x889F is the first kanji of level 1, 0xE4AA a late one).
    std::string kanji;
    for (int k = 0; k < 200; ++k) kanji += k % 2 == 0 ? "\x88\x9f" : "\xe4\xaa";
    const std::string digits = std::string(1500, '7') + "0123456789";
    const std::string alnum = "HELLO WORLD $%*+-./:0123456789";
    std::string alnum_long;
    for (int k = 0; k < 30; ++k) alnum_long += alnum;
    const std::string bytes = "bytes \x01\xff\x80 end";
    for (const int v : {9, 10, 26, 27, 39, 40}) {
        SCOPED_TRACE(testing::Message() << "version " << v);
        const int scale = v < 20 ? 10 : (v < 35 ? 3 : 1);  // smaller versions get shorter runs
        const std::string d = digits.substr(0, digits.size() / static_cast<size_t>(scale));
        const std::string a = alnum_long.substr(0, alnum_long.size() / static_cast<size_t>(scale));
        const std::string k = kanji.substr(0, kanji.size() / static_cast<size_t>(scale) / 2 * 2);
        const Decoded got = decode_segments_at(
            {{QR_MODE_NUM, d}, {QR_MODE_AN, a}, {QR_MODE_8, bytes}, {test::kEncodeKanji, k}}, v, QR_ECLEVEL_L);
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_EQ(got.bytes, d + a + bytes + k);
        EXPECT_EQ(got.r.modes, mode_bit(kIndicatorNumeric) | mode_bit(kIndicatorAlphanumeric) |
                                   mode_bit(kIndicatorByte) | mode_bit(kIndicatorKanji));
    }
}

// libqrencode writes the one- and two-byte designators right (its
// three-byte form drops a bit: those are in the segment tests).
TEST(MultiDecode, EciDesignatorsWithTheirOffsets) {
    for (const unsigned eci : {3u, 26u, 127u, 128u, 16383u}) {
        const Decoded got = decode_segments_at({{QR_MODE_8, "caf\xc3\xa9"}}, 40, QR_ECLEVEL_M, eci);
        ASSERT_EQ(got.status, Status::Ok) << eci;
        EXPECT_EQ(got.bytes, "caf\xc3\xa9");
        ASSERT_EQ(got.r.eci_count, 1);
        EXPECT_EQ(got.r.eci[0].designator, eci);
        EXPECT_EQ(got.r.eci[0].offset, 0);
        EXPECT_EQ(got.r.symbology_modifier, 2);
        EXPECT_EQ(got.r.modes, mode_bit(kIndicatorEci) | mode_bit(kIndicatorByte));
    }
}

// Segments as an encoder writes them, for the data libqrencode refuses.
std::vector<test::BitField> numeric_segment(const std::string &digits, int count_bits) {
    std::vector<test::BitField> f = {{kIndicatorNumeric, 4}, {static_cast<uint32_t>(digits.size()), count_bits}};
    for (size_t i = 0; i < digits.size(); i += 3) {
        const std::string group = digits.substr(i, 3);
        f.push_back({static_cast<uint32_t>(std::stoi(group)), group.size() == 3 ? 10 : (group.size() == 2 ? 7 : 4)});
    }
    return f;
}

std::vector<test::BitField> alnum_segment(const std::string &text, int count_bits) {
    const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    std::vector<test::BitField> f = {{kIndicatorAlphanumeric, 4}, {static_cast<uint32_t>(text.size()), count_bits}};
    for (size_t i = 0; i < text.size(); i += 2) {
        const auto a = static_cast<uint32_t>(set.find(text[i]));
        if (i + 1 < text.size()) {
            f.push_back({a * 45 + static_cast<uint32_t>(set.find(text[i + 1])), 11});
        } else {
            f.push_back({a, 6});
        }
    }
    return f;
}

std::vector<test::BitField> join(std::vector<std::vector<test::BitField>> parts) {
    std::vector<test::BitField> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// libqrencode refuses FNC1 in first position: the data is built by hand.
// Under FNC1 an alphanumeric "%" is GS and "%%" a literal "%".
TEST(MultiDecode, Fnc1InFirstPosition) {
    const auto bits = join(
        {{{kIndicatorFnc1First, 4}}, numeric_segment("01034531200000111", 14), alnum_segment("17%10AB%%C%", 13)});
    const auto data = test::qr_data_codewords(bits, 40, Level::H);
    ASSERT_FALSE(data.empty());
    const auto sym = test::encode_qr_codewords(data, 40, QR_ECLEVEL_H);
    ASSERT_TRUE(sym);
    const Decoded got = decode(*sym);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(got.bytes,
              "0103453120000011117\x1d"
              "10AB%C\x1d");
    EXPECT_EQ(got.r.fnc1, Fnc1::First);
    EXPECT_EQ(got.r.symbology_modifier, 3);
    EXPECT_EQ(got.r.modes,
              mode_bit(kIndicatorFnc1First) | mode_bit(kIndicatorNumeric) | mode_bit(kIndicatorAlphanumeric));
}

TEST(MultiDecode, Fnc1InSecondPositionPutsItsApplicationIndicatorFirst) {
    struct Case {
        uint8_t appid;
        const char *prefix;
    } cases[] = {{37, "37"}, {5, "05"}, {165, "A"}, {222, "z"}};
    for (const Case &c : cases) {
        const auto sym = test::encode_fnc1_second({{QR_MODE_8, "data"}}, 30, QR_ECLEVEL_Q, c.appid);
        ASSERT_TRUE(sym);
        const Decoded got = decode(*sym);
        ASSERT_EQ(got.status, Status::Ok) << int{c.appid};
        EXPECT_EQ(got.bytes, std::string(c.prefix) + "data");
        EXPECT_EQ(got.r.fnc1, Fnc1::Second);
        EXPECT_EQ(got.r.application_indicator, c.appid);
        EXPECT_EQ(got.r.symbology_modifier, 5);
    }
}

TEST(MultiDecode, StructuredAppendHeader) {
    const std::vector<std::string> parts = {"first part ", "second part ", "third"};
    uint8_t parity = 0;
    for (const auto &p : parts) {
        for (const char ch : p) parity = static_cast<uint8_t>(parity ^ static_cast<uint8_t>(ch));
    }
    for (int index = 0; index < 3; ++index) {
        const auto sym = test::encode_structured(parts, index, 25, QR_ECLEVEL_M);
        ASSERT_TRUE(sym);
        const Decoded got = decode(*sym);
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_EQ(got.bytes, parts[static_cast<size_t>(index)]);
        EXPECT_EQ(got.r.structured, 1);
        EXPECT_EQ(got.r.sa_index, index);
        EXPECT_EQ(got.r.sa_count, 3);
        EXPECT_EQ(got.r.sa_parity, parity);
    }
}

// No encoder writes Hanzi: the data codewords are built by hand.
TEST(MultiDecode, HanziAtVersion40) {
    // GB 2312 0xA1A1 is value 0, 0xB0A1 is row 0x0A of the second area.
    const std::vector<test::BitField> bits = {
        {kIndicatorHanzi, 4},       {kHanziSubsetGb2312, 4},          {3, 12}, {0, 13},
        {(0xB0 - 0xA6) * 0x60, 13}, {(0xF7 - 0xA6) * 0x60 + 0x5D, 13}};
    const auto data = test::qr_data_codewords(bits, 40, Level::H);
    ASSERT_FALSE(data.empty());
    const auto sym = test::encode_qr_codewords(data, 40, QR_ECLEVEL_H);
    ASSERT_TRUE(sym);
    const Decoded got = decode(*sym);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(got.bytes, "\xa1\xa1\xb0\xa1\xf7\xfe");
    EXPECT_EQ(got.r.modes, mode_bit(kIndicatorHanzi));
}

// Every M-number at every level it allows, with each of the four masks:
// clean, transposed, and with as many wrong codewords as it corrects; M1,
// which only detects, refuses a single wrong codeword.
TEST(MultiDecode, MicroQrEveryNumberLevelAndMask) {
    struct Case {
        int m;
        QRecLevel level;
        const char *text;
    } cases[] = {{1, QR_ECLEVEL_L, "12345"},         {2, QR_ECLEVEL_L, "AB-12"},
                 {2, QR_ECLEVEL_M, "HI 99"},         {3, QR_ECLEVEL_L, "micro qr!"},
                 {3, QR_ECLEVEL_M, "3.1415926"},     {4, QR_ECLEVEL_L, "Micro QR, M4-L."},
                 {4, QR_ECLEVEL_M, "M4 at level M"}, {4, QR_ECLEVEL_Q, "level Q"}};
    std::mt19937 rng(4);
    for (const Case &c : cases) {
        const auto base = test::encode_micro(c.text, c.m, c.level);
        ASSERT_TRUE(base) << "M" << c.m << " " << c.text;
        const MicroSymbol &layout = kMicroSymbols[static_cast<size_t>(base->level_bits)];
        ASSERT_EQ(layout.m, c.m);
        for (int mask = 0; mask < 4; ++mask) {
            Symbol sym = *base;
            test::remask(sym, mask, true);
            SCOPED_TRACE(testing::Message()
                         << "M" << c.m << " level " << static_cast<int>(c.level) << " mask " << mask);
            const Decoded clean = decode(sym);
            ASSERT_EQ(clean.status, Status::Ok);
            EXPECT_EQ(clean.bytes, c.text);
            EXPECT_EQ(clean.r.kind, SymbolKind::Micro);
            EXPECT_EQ(clean.r.number, c.m);
            EXPECT_EQ(clean.r.level, layout.level);
            EXPECT_EQ(clean.r.mask, mask);
            EXPECT_EQ(clean.r.symbology_modifier, 1);

            const Decoded mirrored = decode(test::transposed(test::to_matrix(sym)));
            ASSERT_EQ(mirrored.status, Status::Ok);
            EXPECT_EQ(mirrored.r.mirrored, 1);
            EXPECT_EQ(mirrored.bytes, c.text);

            Symbol damaged = sym;
            test::damage_blocks(damaged, layout.correctable, rng);
            const Decoded fixed = decode(damaged);
            ASSERT_EQ(fixed.status, Status::Ok);
            EXPECT_EQ(fixed.bytes, c.text);
            EXPECT_EQ(fixed.r.corrected, layout.correctable);

            Symbol broken = sym;
            test::damage_blocks(broken, layout.correctable + 1, rng);
            EXPECT_EQ(decode(broken).status, Status::BlocksUncorrectable);
        }
    }
}

// The longest digit strings and texts each Micro QR symbol holds (found by
// halving against libqrencode), read back whole.
TEST(MultiDecode, MicroQrUpToCapacity) {
    struct Case {
        int m;
        QRecLevel level;
        size_t digits;  // the numeric capacity of ISO/IEC 18004 Table 7
    } cases[] = {{1, QR_ECLEVEL_L, 5},  {2, QR_ECLEVEL_L, 10}, {2, QR_ECLEVEL_M, 8},  {3, QR_ECLEVEL_L, 23},
                 {3, QR_ECLEVEL_M, 18}, {4, QR_ECLEVEL_L, 35}, {4, QR_ECLEVEL_M, 30}, {4, QR_ECLEVEL_Q, 21}};
    for (const Case &c : cases) {
        std::string digits;
        for (size_t k = 0; k < c.digits; ++k) digits += static_cast<char>('0' + (k * 7 + 3) % 10);
        const auto full = test::encode_micro(digits, c.m, c.level);
        ASSERT_TRUE(full) << "M" << c.m;
        EXPECT_FALSE(test::encode_micro(digits + "1", c.m, c.level)) << "M" << c.m;
        const Decoded d = decode(*full);
        ASSERT_EQ(d.status, Status::Ok) << "M" << c.m;
        EXPECT_EQ(d.bytes, digits);
        if (c.m >= 3) {
            // Bytes too, as many as fit.
            std::string text = "b";
            while (test::encode_micro(text + "b", c.m, c.level)) text += "b";
            const Decoded b = decode(*test::encode_micro(text, c.m, c.level));
            ASSERT_EQ(b.status, Status::Ok) << "M" << c.m;
            EXPECT_EQ(b.bytes, text);
        }
    }
}

TEST(MultiDecode, MicroQrModesPerNumber) {
    // Kanji in M3 and M4 (Shift JIS 0x935F), byte mode from M3.
    const auto m3 = test::encode_micro("\x93\x5f\x93\x5f", 3, QR_ECLEVEL_L, test::kEncodeKanji);
    ASSERT_TRUE(m3);
    const Decoded k = decode(*m3);
    ASSERT_EQ(k.status, Status::Ok);
    EXPECT_EQ(k.bytes, "\x93\x5f\x93\x5f");
    EXPECT_EQ(k.r.modes, mode_bit(kIndicatorKanji));
    const auto m4 = test::encode_micro("abc", 4, QR_ECLEVEL_M);
    ASSERT_TRUE(m4);
    const Decoded b = decode(*m4);
    ASSERT_EQ(b.status, Status::Ok);
    EXPECT_EQ(b.r.modes, mode_bit(kIndicatorByte));
    // M1 holds up to five digits, M2-L ten.
    for (const auto &[m, text] : std::vector<std::pair<int, std::string>>{{1, "98765"}, {2, "0123456789"}}) {
        const auto sym = test::encode_micro(text, m, QR_ECLEVEL_L);
        ASSERT_TRUE(sym) << m;
        const Decoded d = decode(*sym);
        ASSERT_EQ(d.status, Status::Ok);
        EXPECT_EQ(d.bytes, text);
        EXPECT_EQ(d.r.modes, mode_bit(kIndicatorNumeric));
    }
}

// Version information: the encoder's copies read as the version; damage up
// to three bits in each copy, or one copy destroyed, still reads; a copy
// naming another version refuses the matrix, with the version it names.
TEST(MultiDecode, VersionInformationCorrectedAndRefused) {
    std::mt19937 rng(7);
    for (int v = kMinVersionInfo; v <= kMaxVersion; ++v) {
        SCOPED_TRACE(testing::Message() << "version " << v);
        const auto base = test::encode_data("version information", v, QR_ECLEVEL_M);
        ASSERT_TRUE(base);
        const ModuleMatrix clean = test::to_matrix(*base);
        const VersionInfo info = read_version_info(MatrixView(clean, false));
        EXPECT_EQ(info.copy_version[0], v);
        EXPECT_EQ(info.copy_version[1], v);
        EXPECT_EQ(info.copy_errors[0], 0);
        EXPECT_EQ(info.copy_errors[1], 0);

        // Three wrong bits in each copy.
        Symbol three = *base;
        for (int copy = 0; copy < 2; ++copy) {
            int w = test::read_version_bits(three, copy);
            std::vector<int> pos(18);
            for (int k = 0; k < 18; ++k) pos[static_cast<size_t>(k)] = k;
            std::shuffle(pos.begin(), pos.end(), rng);
            for (int k = 0; k < 3; ++k) w ^= 1 << pos[static_cast<size_t>(k)];
            test::write_version_bits(three, copy, w);
        }
        const Decoded d3 = decode(three);
        EXPECT_EQ(d3.status, Status::Ok);
        EXPECT_EQ(d3.r.version_info, v);

        // Copy 1 destroyed (the complement is far from every word).
        Symbol one = *base;
        test::write_version_bits(one, 1, ~static_cast<int>(version_word(v)) & 0x3FFFF);
        EXPECT_EQ(decode(one).status, Status::Ok);

        // Both copies name the next version: refused with that version.
        const int other = v == kMaxVersion ? v - 1 : v + 1;
        Symbol wrong = *base;
        test::write_version_bits(wrong, 0, static_cast<int>(version_word(other)));
        test::write_version_bits(wrong, 1, static_cast<int>(version_word(other)));
        const Decoded dw = decode(wrong);
        EXPECT_EQ(dw.status, Status::VersionMismatch);
        EXPECT_EQ(dw.r.version_info, other);

        // The copies name two other versions: no decision.
        Symbol split = wrong;
        test::write_version_bits(split, 1, static_cast<int>(version_word(v == 7 ? 9 : 7)));
        EXPECT_EQ(decode(split).status, Status::VersionUnreadable);

        // One copy the size's with three wrong bits, the other another
        // version: the size's wins.
        Symbol mixed = *base;
        test::write_version_bits(mixed, 0, static_cast<int>(version_word(v)) ^ 0x15);
        test::write_version_bits(mixed, 1, static_cast<int>(version_word(other)));
        EXPECT_EQ(decode(mixed).status, Status::Ok);
    }
}

TEST(MultiDecode, FormatFromEitherCopyOrRefused) {
    const auto base = test::encode_data("format information", 12, QR_ECLEVEL_Q);
    ASSERT_TRUE(base);
    const int good = test::qr_format_bits(base->level_bits, base->mask);
    // Copy 0 (around the top-left finder) destroyed: copy 1 reads.
    Symbol first_gone = *base;
    for (const int k : {0, 2, 4, 7, 9, 11, 13}) {
        const auto [row, col] = std::pair{test::kFormatRows[k], test::kFormatCols[k]};
        first_gone.set(col, row, !first_gone.dark(col, row));
    }
    const Decoded d = decode(first_gone);
    ASSERT_EQ(d.status, Status::Ok);
    EXPECT_EQ(d.r.format_errors, 0);
    // Both copies four bits or more from every valid word: refused however
    // it is turned.
    int far = -1;
    for (int flips = 0x0F; flips < 0x8000 && far < 0; ++flips) {
        if (std::popcount(static_cast<unsigned>(flips)) != 4) continue;
        const uint32_t w = static_cast<uint32_t>(good ^ flips);
        if (!nearest_qr_format(w, w).ok) far = static_cast<int>(w);
    }
    ASSERT_GE(far, 0);
    Symbol both = *base;
    test::write_format_copies(both, far);
    const Decoded refused = decode(both);
    EXPECT_NE(refused.status, Status::Ok);
    // Read transposed the same cells may give a format, and then the
    // blocks refuse it: the further stage is reported.
    if (refused.status != Status::FormatUnreadable) {
        EXPECT_EQ(refused.r.mirrored, 1);
    }
}

TEST(MultiDecode, BufferTooSmallWritesNothingPastItsEnd) {
    const std::string payload(2000, 'x');
    const auto sym = test::encode_data(payload, 40, QR_ECLEVEL_L);
    ASSERT_TRUE(sym);
    const ModuleMatrix m = test::to_matrix(*sym);
    std::vector<uint8_t> buf(3000, 0xA5);
    // 1500 bytes of room from byte 100 on.
    ByteBuffer out{buf.data(), 1600, 100};
    SymbolResult r;
    EXPECT_EQ(decode_matrix(m, out, r), Status::BufferTooSmall);
    EXPECT_EQ(r.bytes_length, 2000);
    EXPECT_EQ(out.used, 100);
    for (size_t i = 1600; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << i;
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(buf[i], 0xA5) << i;
    // With room it lands at the offset and used moves past it.
    ByteBuffer roomy{buf.data(), 3000, 100};
    ASSERT_EQ(decode_matrix(m, roomy, r), Status::Ok);
    EXPECT_EQ(r.bytes_offset, 100);
    EXPECT_EQ(r.bytes_length, 2000);
    EXPECT_EQ(roomy.used, 2100);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf.data()) + 100, 2000), payload);
    EXPECT_EQ(buf[2100], 0xA5);
}

// Where the exact decoder reads a symbol (versions 1..17, payloads up to
// 255 bytes, its four modes and ECI), the new one reads the same bytes.
TEST(MultiDecode, SameBytesAsTheExactDecoderWithinItsReach) {
    std::mt19937 rng(255);
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:abcdefghij";
    decode::gf_tables_build();
    int compared = 0;
    for (int v = 1; v <= decode::kMaxVersion; ++v) {
        for (const QRecLevel ql : kLevels) {
            std::string text;
            const int len = 1 + static_cast<int>(rng() % 120);
            for (int k = 0; k < len; ++k) text += alphabet[rng() % (k % 20 < 8 ? 10 : alphabet.size())];
            const auto sym = test::encode_text(text, v, ql);
            if (!sym) continue;  // too long for this version and level
            qr_info_t info;
            ASSERT_EQ(decode::qr_decode(test::to_code(*sym), info), decode::QR_DEC_OK);
            const Decoded got = decode(*sym);
            ASSERT_EQ(got.status, Status::Ok) << "version " << v;
            EXPECT_EQ(got.bytes,
                      std::string(reinterpret_cast<const char *>(info.payload), static_cast<size_t>(info.payload_len)))
                << "version " << v;
            EXPECT_EQ(got.r.mask, info.mask);
            EXPECT_EQ(qr_level_bits(got.r.level), static_cast<uint32_t>(info.ecc_level));
            ++compared;
        }
    }
    EXPECT_GE(compared, 50);  // most texts fit: the comparison is not vacuous
}

TEST(MultiDecode, SizesNoSymbolHasAreRefused) {
    for (const int size : {0, 10, 12, 19, 22, 178, -5}) {
        ModuleMatrix m;
        m.size = size;
        EXPECT_EQ(decode(m).status, Status::BadSize) << size;
    }
}

}  // namespace
}  // namespace ivsqr::multi
