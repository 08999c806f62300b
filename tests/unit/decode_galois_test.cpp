// Field tables, polynomial edges and the correction of single blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "decode/decode_result.h"
#include "decode/galois.h"

namespace ivsqr::decode {
namespace {

// Captured before any test runs: the tables are zero until the first build.
const bool g_tables_zero_at_start = [] {
    for (uint8_t v : g_gf_exp256)
        if (v != 0) return false;
    for (uint8_t v : g_gf_log256)
        if (v != 0) return false;
    for (uint8_t v : g_gf_exp16)
        if (v != 0) return false;
    for (uint8_t v : g_gf_log16)
        if (v != 0) return false;
    return true;
}();

// Oracle: carry-less multiplication reduced by the field polynomial.
constexpr uint32_t clmul(uint32_t a, uint32_t b, uint32_t poly, int bits) {
    uint32_t r = 0;
    while (b != 0) {
        if (b & 1u) r ^= a;
        b >>= 1;
        a <<= 1;
        if (a & (1u << bits)) a ^= poly;
    }
    return r;
}

struct Tables256 {
    std::array<uint8_t, 256> exp{}, log{};
};

constexpr Tables256 oracle256() {
    Tables256 t;
    uint32_t v = 1;
    for (int i = 0; i <= 255; ++i) {
        t.exp[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        if (i > 0) t.log[v] = static_cast<uint8_t>(i);  // alpha^255 = 1 gives log 1 = 255
        v = clmul(v, 2, 0x11D, 8);
    }
    return t;
}
constexpr Tables256 kOracle = oracle256();
static_assert(kOracle.exp[8] == 29 && kOracle.exp[255] == 1 && kOracle.log[1] == 255);

TEST(FieldTables, ZeroUntilBuiltThenExact) {
    EXPECT_TRUE(g_tables_zero_at_start);
    for (int round = 0; round < 2; ++round) {  // a rebuild writes the same values
        gf_tables_build();
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(g_gf_exp256[i], kOracle.exp[static_cast<size_t>(i)]) << "exp256 " << i;
            ASSERT_EQ(g_gf_log256[i], kOracle.log[static_cast<size_t>(i)]) << "log256 " << i;
        }
        const uint8_t exp16[16] = {1, 2, 4, 8, 3, 6, 12, 11, 5, 10, 7, 14, 15, 13, 9, 1};
        const uint8_t log16[16] = {0, 15, 1, 4, 2, 8, 5, 10, 3, 14, 9, 7, 6, 13, 11, 12};
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(g_gf_exp16[i], exp16[i]) << "exp16 " << i;
            ASSERT_EQ(g_gf_log16[i], log16[i]) << "log16 " << i;
        }
    }
}

TEST(Polynomials, EdgesOfTheSixtyFourTerms) {
    gf_tables_build();
    gf_poly src;
    for (int i = 0; i < kPolyTerms; ++i) src[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);

    // Shift 60: only x^0..x^3 of the source land, at x^60..x^63.
    gf_poly dst{};
    EXPECT_EQ(gf_poly_add(dst, src, 1, 60, gf256), 0);
    for (int i = 0; i < kPolyTerms; ++i) {
        EXPECT_EQ(dst[static_cast<size_t>(i)], i >= 60 ? i - 59 : 0) << i;
    }
    // A zero factor leaves the target alone.
    gf_poly same = src;
    EXPECT_EQ(gf_poly_add(same, src, 0, 0, gf256), -1);
    EXPECT_EQ(same, src);
    // A negative shift drops the terms that would fall below x^0.
    gf_poly low{};
    EXPECT_EQ(gf_poly_add(low, src, 2, -62, gf256), 0);
    EXPECT_EQ(low[0], kOracle.exp[kOracle.log[63] + 1u]);
    EXPECT_EQ(low[1], kOracle.exp[kOracle.log[64] + 1u]);
    for (int i = 2; i < kPolyTerms; ++i) EXPECT_EQ(low[static_cast<size_t>(i)], 0) << i;

    // At 0 the value is the constant term, whatever the others are.
    EXPECT_EQ(gf_poly_eval(src, 0, gf256), 1);

    // No syndromes: the locator is 1.
    gf_poly sigma;
    sigma.fill(0xAA);
    rs_berlekamp_massey(src, 0, gf256, sigma);
    gf_poly one{};
    one[0] = 1;
    EXPECT_EQ(sigma, one);
}

// A systematic codeword: data followed by the remainder of data * x^e
// divided by the generator with roots alpha^0 .. alpha^(e-1).
std::vector<uint8_t> rs_encode(const std::vector<uint8_t> &data, int e) {
    std::vector<uint8_t> gen = {1};  // highest degree first
    for (int i = 0; i < e; ++i) {
        std::vector<uint8_t> next(gen.size() + 1, 0);
        for (size_t j = 0; j < gen.size(); ++j) {
            next[j] ^= gen[j];
            next[j + 1] ^= static_cast<uint8_t>(clmul(gen[j], kOracle.exp[static_cast<size_t>(i)], 0x11D, 8));
        }
        gen = next;
    }
    std::vector<uint8_t> block = data;
    block.resize(data.size() + static_cast<size_t>(e), 0);
    std::vector<uint8_t> rem = block;
    for (size_t j = 0; j < data.size(); ++j) {
        const uint8_t f = rem[j];
        if (f == 0) continue;
        for (size_t k = 0; k < gen.size(); ++k) rem[j + k] ^= static_cast<uint8_t>(clmul(gen[k], f, 0x11D, 8));
    }
    for (size_t k = data.size(); k < block.size(); ++k) block[k] = rem[k];
    return block;
}

struct BlockCase {
    int length;
    int data;
};

class BlockCorrection : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockCorrection, RestoresHalfTheCheckCountAndRefusesMore) {
    gf_tables_build();
    const auto [n, d] = GetParam();
    const int e = n - d;
    const int t = e / 2;
    std::vector<uint8_t> data(static_cast<size_t>(d));
    for (int i = 0; i < d; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 73 + 11);
    const std::vector<uint8_t> good = rs_encode(data, e);

    std::vector<uint8_t> block = good;
    EXPECT_EQ(rs_correct_block(block, d), QR_DEC_OK);
    EXPECT_EQ(block, good);

    // t errors: the first and the last codeword, the rest spread between.
    std::vector<int> where;
    for (int i = 0; i < t; ++i) where.push_back(t == 1 ? n - 1 : i * (n - 1) / (t - 1));
    if (t >= 2) {
        ASSERT_TRUE(where.front() == 0 && where.back() == n - 1);
    }
    block = good;
    for (int k = 0; k < t; ++k)
        block[static_cast<size_t>(where[static_cast<size_t>(k)])] ^= static_cast<uint8_t>(0x5A + k);
    EXPECT_EQ(rs_correct_block(block, d), QR_DEC_OK);
    EXPECT_EQ(block, good);

    // t errors all in the check codewords.
    block = good;
    for (int k = 0; k < t; ++k) block[static_cast<size_t>(n - 1 - 2 * k)] ^= 0xFF;
    EXPECT_EQ(rs_correct_block(block, d), QR_DEC_OK);
    EXPECT_EQ(block, good);

    // t + 1 errors.
    block = good;
    for (int k = 0; k <= t; ++k) block[static_cast<size_t>(k * (n - 1) / t)] ^= static_cast<uint8_t>(0x33 + k);
    EXPECT_EQ(rs_correct_block(block, d), QR_DEC_BLOCK_UNCORRECTABLE);
}

// Real block shapes (odd and even check counts, the longest block, the
// most check codewords), then the limits of the fixed arrays: 64 check
// codewords and 255 codewords.
const BlockCase kBlocks[] = {{26, 19}, {26, 9}, {134, 108}, {46, 16}, {100, 36}, {255, 223}, {255, 191}};

INSTANTIATE_TEST_SUITE_P(Shapes, BlockCorrection, ::testing::ValuesIn(kBlocks), [](const auto &p) {
    return std::to_string(p.param.length) + "_" + std::to_string(p.param.data);
});

TEST(BlockCorrection, RefusesBlocksNoFieldCodeDescribes) {
    gf_tables_build();
    std::vector<uint8_t> block(300, 7);
    const std::vector<uint8_t> before = block;
    EXPECT_EQ(rs_correct_block(std::span<uint8_t>(block.data(), 256), 200), QR_DEC_BLOCK_UNCORRECTABLE);
    EXPECT_EQ(rs_correct_block(std::span<uint8_t>(block.data(), 100), 35), QR_DEC_BLOCK_UNCORRECTABLE);  // 65 check
    EXPECT_EQ(rs_correct_block(std::span<uint8_t>(block.data(), 10), 10), QR_DEC_BLOCK_UNCORRECTABLE);   // none
    EXPECT_EQ(rs_correct_block(std::span<uint8_t>(block.data(), 10), -1), QR_DEC_BLOCK_UNCORRECTABLE);
    EXPECT_EQ(block, before);
}

}  // namespace
}  // namespace ivsqr::decode
