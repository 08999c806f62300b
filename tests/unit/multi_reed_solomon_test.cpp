// Reed-Solomon correction with the constexpr field: blocks made by the
// encoder side's own check-codeword computation, damaged at random.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "multi/gf256.h"
#include "multi/reed_solomon.h"
#include "support/qr_symbols.h"

namespace ivsqr::multi {
namespace {

uint8_t slow_mul(uint8_t a, uint8_t b) {
    unsigned x = a;
    unsigned r = 0;
    for (unsigned y = b; y != 0; y >>= 1) {
        if (y & 1u) r ^= x;
        x <<= 1;
        if (x & 0x100u) x ^= 0x11Du;
    }
    return static_cast<uint8_t>(r);
}

TEST(MultiReedSolomon, FieldTablesMultiplyAsThePolynomialDoes) {
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            const auto x = static_cast<uint8_t>(a);
            const auto y = static_cast<uint8_t>(b);
            ASSERT_EQ(gf_mul(x, y), slow_mul(x, y)) << a << " " << b;
            if (b != 0) {
                ASSERT_EQ(gf_mul(gf_div(x, y), y), x) << a << " " << b;
            }
        }
    }
}

std::vector<uint8_t> codeword(std::mt19937 &rng, int n, int check) {
    std::vector<uint8_t> data(static_cast<size_t>(n - check));
    for (auto &d : data) d = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> ecc = test::rs_check_codewords(data, check);
    data.insert(data.end(), ecc.begin(), ecc.end());
    return data;
}

// errors distinct positions each XORed with a nonzero value.
void damage(std::vector<uint8_t> &block, int errors, std::mt19937 &rng) {
    std::vector<int> pos(block.size());
    std::iota(pos.begin(), pos.end(), 0);
    std::shuffle(pos.begin(), pos.end(), rng);
    for (int k = 0; k < errors; ++k)
        block[static_cast<size_t>(pos[static_cast<size_t>(k)])] ^= static_cast<uint8_t>(1 + rng() % 255);
}

// The block shapes of the tables: smallest, largest, odd check counts and
// Micro QR's.
struct Shape {
    int n, check;
} const kShapes[] = {{26, 7}, {26, 17}, {5, 2}, {10, 5}, {24, 14}, {153, 30}, {152, 30}, {46, 22}, {70, 15}};

TEST(MultiReedSolomon, CorrectsUpToHalfTheCheckCodewords) {
    std::mt19937 rng(99);
    for (const Shape s : kShapes) {
        for (int errors = 0; errors <= s.check / 2; ++errors) {
            for (int trial = 0; trial < 20; ++trial) {
                const auto good = codeword(rng, s.n, s.check);
                auto block = good;
                damage(block, errors, rng);
                ASSERT_EQ(rs_correct(block, s.check, s.check / 2), errors) << s.n << "/" << s.check;
                ASSERT_EQ(block, good);
            }
        }
    }
}

TEST(MultiReedSolomon, PastItsCapacityTheBlockIsRefusedUnchanged) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 100; ++trial) {
        auto block = codeword(rng, 153, 30);
        damage(block, 16, rng);
        const auto before = block;
        ASSERT_EQ(rs_correct(block, 30, 15), -1);
        ASSERT_EQ(block, before);
    }
    // Within the code's reach but past the level's: refused too (misdecode
    // protection codewords of the small symbols).
    auto block = codeword(rng, 26, 7);
    damage(block, 3, rng);
    const auto before = block;
    EXPECT_EQ(rs_correct(block, 7, 2), -1);
    EXPECT_EQ(block, before);
    EXPECT_EQ(rs_correct(block, 7, 3), 3);
}

TEST(MultiReedSolomon, ShapesNoTableHasAreRefused) {
    std::vector<uint8_t> block(200, 0);
    EXPECT_EQ(rs_correct(std::span<uint8_t>(block).first(154), 30, 15), -1);  // longer than any block
    EXPECT_EQ(rs_correct(std::span<uint8_t>(block).first(20), 31, 15), -1);   // more check codewords
    EXPECT_EQ(rs_correct(std::span<uint8_t>(block).first(20), 1, 0), -1);
    EXPECT_EQ(rs_correct(std::span<uint8_t>(block).first(4), 4, 2), -1);   // no data
    EXPECT_EQ(rs_correct(std::span<uint8_t>(block).first(20), 10, 5), 0);  // all zero is a codeword
}

}  // namespace
}  // namespace ivsqr::multi
