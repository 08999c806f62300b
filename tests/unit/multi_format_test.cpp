// Format and version information: the words against the encoder side's,
// the nearest-word search over every 15-bit word, and the rules that decide
// between two version copies and the size.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "multi/format_info.h"
#include "support/multi_symbols.h"

namespace ivsqr::multi {
namespace {

constexpr Level kAllLevels[] = {Level::L, Level::M, Level::Q, Level::H};

TEST(MultiFormat, WordsAreTheEncoders) {
    for (const Level level : kAllLevels) {
        for (int mask = 0; mask < 8; ++mask) {
            EXPECT_EQ(qr_format_word(level, mask),
                      static_cast<uint32_t>(test::qr_format_bits(static_cast<int>(qr_level_bits(level)), mask)));
        }
    }
    for (int number = 0; number < kMicroSymbolNumbers; ++number) {
        for (int mask = 0; mask < 4; ++mask) {
            EXPECT_EQ(micro_format_word(number, mask), static_cast<uint32_t>(test::micro_format_bits(number, mask)));
        }
    }
    // Version words: 6 data bits and the 12-bit BCH remainder of x^12 * v
    // by the generator 0x1F25, done here bit by bit.
    for (int v = kMinVersionInfo; v <= kMaxVersion; ++v) {
        uint32_t r = static_cast<uint32_t>(v) << 12;
        for (int bit = 17; bit >= 12; --bit) {
            if ((r >> bit) & 1u) r ^= 0x1F25u << (bit - 12);
        }
        EXPECT_EQ(version_word(v), (static_cast<uint32_t>(v) << 12) | r) << v;
    }
}

// Every 15-bit word: a format exactly when a valid word is at most three
// bits away, and then that word's level and mask.
TEST(MultiFormat, NearestQrFormatOverEveryWord) {
    for (uint32_t w = 0; w < (1u << 15); ++w) {
        int best = 99;
        Level level = Level::L;
        int mask = 0;
        for (const Level l : kAllLevels) {
            for (int k = 0; k < 8; ++k) {
                const int d = std::popcount(
                    w ^ static_cast<uint32_t>(test::qr_format_bits(static_cast<int>(qr_level_bits(l)), k)));
                if (d < best) {
                    best = d;
                    level = l;
                    mask = k;
                }
            }
        }
        const QrFormat f = nearest_qr_format(w, w);
        ASSERT_EQ(f.ok, best <= 3) << std::hex << w;
        if (best <= 3) {
            ASSERT_EQ(f.level, level) << std::hex << w;
            ASSERT_EQ(f.mask, mask) << std::hex << w;
            ASSERT_EQ(f.errors, best);
        }
    }
}

TEST(MultiFormat, EitherQrCopyDecides) {
    const uint32_t good = qr_format_word(Level::Q, 5);
    const uint32_t garbage = good ^ 0x7F00;  // seven bits off
    const QrFormat from_second = nearest_qr_format(garbage, good ^ 0x0005);
    ASSERT_TRUE(from_second.ok);
    EXPECT_EQ(from_second.copy, 1);
    EXPECT_EQ(from_second.errors, 2);
    EXPECT_EQ(from_second.level, Level::Q);
    EXPECT_EQ(from_second.mask, 5);
    // Each copy one bit from a different word: the first copy wins the tie.
    const QrFormat tie = nearest_qr_format(qr_format_word(Level::L, 1) ^ 1, qr_format_word(Level::H, 6) ^ 2);
    ASSERT_TRUE(tie.ok);
    EXPECT_EQ(tie.copy, 0);
    EXPECT_EQ(tie.level, Level::L);
    // The nearer copy wins otherwise.
    const QrFormat nearer = nearest_qr_format(qr_format_word(Level::L, 1) ^ 3, qr_format_word(Level::H, 6) ^ 2);
    EXPECT_EQ(nearer.level, Level::H);
    EXPECT_EQ(nearer.copy, 1);
}

// Micro QR: the nearest word within three bits, and only when it names the
// matrix's M-number.
TEST(MultiFormat, NearestMicroFormatOverEveryWord) {
    for (uint32_t w = 0; w < (1u << 15); ++w) {
        int best = 99;
        int number = 0;
        int mask = 0;
        for (int n = 0; n < kMicroSymbolNumbers; ++n) {
            for (int k = 0; k < 4; ++k) {
                const int d = std::popcount(w ^ static_cast<uint32_t>(test::micro_format_bits(n, k)));
                if (d < best) {
                    best = d;
                    number = n;
                    mask = k;
                }
            }
        }
        for (int m = 1; m <= kMicroCount; ++m) {
            const MicroFormat f = nearest_micro_format(w, m);
            const bool expect = best <= 3 && kMicroSymbols[static_cast<size_t>(number)].m == m;
            ASSERT_EQ(f.ok, expect) << std::hex << w << " M" << m;
            if (expect) {
                ASSERT_EQ(f.symbol_number, number);
                ASSERT_EQ(f.mask, mask);
            }
        }
    }
}

// Up to three wrong bits anywhere in a version word: corrected.
TEST(MultiFormat, VersionWordsCorrectThreeBits) {
    for (int v = kMinVersionInfo; v <= kMaxVersion; ++v) {
        const uint32_t w = version_word(v);
        for (int a = 0; a < kVersionBits; ++a) {
            for (int b = a; b < kVersionBits; ++b) {
                for (int c = b; c < kVersionBits; ++c) {
                    const uint32_t flips = (1u << a) | (1u << b) | (1u << c);
                    const NearestVersion n = nearest_version(w ^ flips);
                    ASSERT_EQ(n.version, v) << v << " " << a << " " << b << " " << c;
                    ASSERT_EQ(n.distance, std::popcount(flips));
                }
            }
        }
    }
}

TEST(MultiFormat, VersionCopiesAgainstTheSize) {
    const uint32_t w20 = version_word(20);
    const uint32_t w21 = version_word(21);
    const uint32_t w22 = version_word(22);
    const uint32_t far = w20 ^ 0x3F0F0;  // ten bits off, far from every word
    ASSERT_GT(nearest_version(far).distance, 3);
    struct Case {
        uint32_t first, second;
        int size_version;
        int version;
        bool agrees;
    } cases[] = {
        {w20, w20, 20, 20, true},                // both agree with the size
        {w20 ^ 7, w20 ^ 0x38000, 20, 20, true},  // both with three wrong bits
        {far, w20 ^ 1, 20, 20, true},            // one copy decodes
        {far, far, 20, 20, true},                // neither: the size stands
        {w21, w21, 20, 21, false},               // both name another version
        {w21, far, 20, 21, false},               // the one that decodes names another
        {w21, w20 ^ 3, 20, 20, true},            // two versions, one the size's
        {w21, w22, 20, 0, false},                // two others, as near: no decision
        {w21 ^ 1, w22, 20, 22, false},           // two others: the nearer
    };
    for (const Case &c : cases) {
        const VersionInfo info = choose_version(c.first, c.second, c.size_version);
        EXPECT_EQ(info.version, c.version) << std::hex << c.first << " " << c.second;
        EXPECT_EQ(info.agrees, c.agrees) << std::hex << c.first << " " << c.second;
    }
}

}  // namespace
}  // namespace ivsqr::multi
