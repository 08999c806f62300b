// Cell extraction: bit layout of the module bitmap, what reads as dark, and
// sampling that matches the forward map exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "detect/cell_extract.h"
#include "detect/projective.h"
#include "ivs_qr.h"
#include "support/work_fixture.h"

namespace ivsqr::detect {
namespace {

// A work area whose pixel map is w x h, at an odd address.
struct MapFixture : test::WorkFixture {
    MapFixture(int32_t w, int32_t h) : WorkFixture(w, h, {.misalign = 1}) {}
};

// Modules of `module_px` pixels, grid point (0, 0) at pixel (ox, oy).
perspective axis_grid(double module_px, double ox, double oy) {
    perspective p{};
    p.c[0] = module_px;
    p.c[2] = ox;
    p.c[4] = module_px;
    p.c[5] = oy;
    return p;
}

constexpr double qr_sample_offsets_for_test[3] = {0.3, 0.5, 0.7};

bool bit(const qr_code &code, int32_t i) { return ((code.cells[i / 8] >> (i % 8)) & 1) != 0; }

int32_t set_bits(const qr_code &code) {
    int32_t n = 0;
    for (uint8_t b : code.cells) n += __builtin_popcount(b);
    return n;
}

struct BitCase {
    int32_t mx, my;     // module painted
    uint8_t value;      // map value painted (1 dark, or a region label)
    int32_t byte, bit;  // where its bit must land
};

class ExtractBit : public ::testing::TestWithParam<BitCase> {};

// One dark module in an otherwise light version 1 grid: exactly one bit,
// at y * size + x, least significant bit first, whatever stale bytes the
// record held before.
TEST_P(ExtractBit, SingleDarkModuleSetsItsBit) {
    const BitCase c = GetParam();
    MapFixture f(100, 100);
    f.set_grid(21, axis_grid(4.0, 8.0, 8.0));
    const PixelMap map = f.map();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) map.at(8 + 4 * c.mx + x, 8 + 4 * c.my + y) = c.value;

    qr_code code;
    std::memset(&code, 0xA5, sizeof code);
    EXPECT_EQ(qr_extract(f.work(), code), 0);
    EXPECT_EQ(code.size, 21);
    EXPECT_EQ(set_bits(code), 1);
    EXPECT_EQ((code.cells[c.byte] >> c.bit) & 1, 1);
}

INSTANTIATE_TEST_SUITE_P(Layout, ExtractBit,
                         ::testing::Values(BitCase{0, 0, 1, 0, 0}, BitCase{1, 0, 1, 0, 1},
                                           BitCase{0, 1, 1, 2, 5},     // bit 21
                                           BitCase{7, 3, 1, 8, 6},     // bit 70
                                           BitCase{20, 20, 1, 55, 0},  // bit 440, the last one
                                           BitCase{5, 5, 2, 13, 6},    // region labels read as dark
                                           BitCase{6, 5, 127, 13, 7}));

TEST(Extract, CornersAndSizeFollowTheGrid) {
    MapFixture f(120, 120);
    f.set_grid(25, axis_grid(3.0, 10.0, 12.0));
    qr_code code;
    qr_extract(f.work(), code);
    EXPECT_EQ(code.size, 25);
    EXPECT_EQ(code.corners[0].x, 10);
    EXPECT_EQ(code.corners[0].y, 12);
    EXPECT_EQ(code.corners[1].x, 85);
    EXPECT_EQ(code.corners[1].y, 12);
    EXPECT_EQ(code.corners[2].x, 85);
    EXPECT_EQ(code.corners[2].y, 87);
    EXPECT_EQ(code.corners[3].x, 10);
    EXPECT_EQ(code.corners[3].y, 87);
}

// A grid lying wholly outside the search window reads as all light, with
// size and corners still set.
TEST(Extract, GridOutsideWindowGivesEmptyBitmap) {
    MapFixture f(64, 64);
    std::memset(f.map().data, 1, 64 * 64);  // everything dark inside the window
    f.set_grid(21, axis_grid(4.0, -200.0, 10.0));
    qr_code code;
    std::memset(&code, 0xFF, sizeof code);
    qr_extract(f.work(), code);
    EXPECT_EQ(set_bits(code), 0);
    EXPECT_EQ(code.size, 21);
    EXPECT_EQ(code.corners[0].x, -200);
    EXPECT_EQ(code.corners[2].x, -116);
    EXPECT_EQ(code.corners[2].y, 94);
}

// On tilted grids over a random map, every bit equals a direct lookup of
// qr_persp_to_pixel at the module centre, and nothing past size^2 is set.
TEST(Extract, MatchesForwardMapOnTiltedGrids) {
    MapFixture f(160, 140);
    const PixelMap map = f.map();
    std::mt19937 rng(7);
    for (int32_t i = 0; i < map.w * map.h; ++i) map.data[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 128);

    const qr_point quads[][4] = {
        {{10, 20}, {110, 30}, {120, 130}, {5, 125}},
        {{150, 5}, {140, 135}, {3, 120}, {20, 2}},    // turned a quarter and skewed
        {{40, 40}, {100, 35}, {170, 160}, {30, 90}},  // partly off the map
    };
    for (const int32_t size : {21, 45, 85}) {
        for (const auto &quad : quads) {
            perspective p{};
            qr_persp_from_corners(p, quad, size, size);
            f.set_grid(size, p);
            qr_code code;
            qr_extract(f.work(), code);
            for (int32_t y = 0; y < size; ++y) {
                for (int32_t x = 0; x < size; ++x) {
                    qr_point px{};
                    qr_persp_to_pixel(p, x + 0.5, y + 0.5, px);
                    const bool dark = map.inside(px.x, px.y) && map.at(px.x, px.y) != 0;
                    ASSERT_EQ(bit(code, y * size + x), dark) << "size " << size << " module " << x << "," << y;
                }
            }
            for (int32_t i = size * size; i < 904 * 8; ++i) ASSERT_FALSE(bit(code, i));
        }
    }
}

// The sampler that scoring shares gives the forward map's pixel bit for
// bit, also for extreme coefficients.
TEST(GridSamplerTest, PixelEqualsForwardMap) {
    MapFixture f(32, 32);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> coef(-50.0, 50.0);
    std::uniform_real_distribution<double> small(-0.05, 0.05);
    std::uniform_real_distribution<double> pos(-3.0, 90.0);
    for (int n = 0; n < 4000; ++n) {
        // Every other case is on a quarter-pixel lattice with module offsets
        // of 0.3 / 0.5 / 0.7, where exact halves (the rounding's special
        // case) are frequent.
        const bool lattice = (n & 1) != 0;
        perspective p{};
        for (int k = 0; k < 6; ++k) p.c[k] = lattice ? std::floor(coef(rng) * 4.0) / 4.0 : coef(rng);
        p.c[6] = lattice ? 0.0 : small(rng);
        p.c[7] = lattice ? 0.0 : small(rng);
        const GridSampler s(p, f.map());
        const double u = lattice ? std::floor(pos(rng)) + qr_sample_offsets_for_test[n % 3] : pos(rng);
        const double v = lattice ? std::floor(pos(rng)) + qr_sample_offsets_for_test[(n / 3) % 3] : pos(rng);
        qr_point want{};
        qr_persp_to_pixel(p, u, v, want);
        const qr_point got = s.pixel(s.column(u), s.row(v));
        ASSERT_EQ(got.x, want.x);
        ASSERT_EQ(got.y, want.y);
    }
    // Products that cancel: the sum is only right when the terms are added
    // in the forward map's order (c0 u + c1 v first, then c2).
    perspective p{};
    p.c[0] = 1e16;
    p.c[1] = -1e16;
    p.c[2] = 0.7;
    p.c[3] = -1e16;
    p.c[4] = 1e16;
    p.c[5] = 2.7;
    const GridSampler s(p, f.map());
    qr_point want{};
    qr_persp_to_pixel(p, 1.0, 1.0, want);
    const qr_point got = s.pixel(s.column(1.0), s.row(1.0));
    EXPECT_EQ(want.x, 1);
    EXPECT_EQ(want.y, 3);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
}

// The sampler's inline rounding, alone and in pairs, agrees with
// qr_round_coord everywhere: on a fine lattice with every exact half, just
// beside integers, over random values, and at the limits where it hands
// over.
TEST(GridSamplerTest, InlineRoundingEqualsRoundCoord) {
    std::vector<double> values = {2.0,
                                  2.3,
                                  2.7,
                                  2.5,
                                  3.5,
                                  0.5,
                                  -0.5,
                                  -1.5,
                                  -2.5,
                                  -0.7,
                                  3.0000001,
                                  2.9999999,
                                  4194303.5,
                                  4194304.0,
                                  -4194304.0,
                                  4194305.25,
                                  1e12,
                                  -1e12,
                                  3e9,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int k = -40000; k <= 40000; ++k) values.push_back(k / 16.0);
    for (int k = -3000; k <= 3000; ++k) {
        values.push_back(std::nextafter(static_cast<double>(k), 1e9));
        values.push_back(std::nextafter(static_cast<double>(k), -1e9));
        values.push_back(k + 0.5 + 1e-9);
        values.push_back(k + 1e-8);
    }
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> wide(-5e6, 5e6);
    for (int n = 0; n < 100000; ++n) values.push_back(wide(rng));
    for (const double v : values) ASSERT_EQ(GridSampler::round_coord(v), qr_round_coord(v)) << v;
    // Both lanes of the pair, each beside every kind of value in the other
    // (one lane out of range hands both over).
    const size_t n = values.size();
    for (size_t i = 0; i < n; ++i) {
        const double x = values[i];
        const double y = values[(i * 7919 + n / 2) % n];
        const qr_point p = GridSampler::round_pair(GridSampler::Pair{x, y});
        ASSERT_EQ(p.x, qr_round_coord(x)) << x << " beside " << y;
        ASSERT_EQ(p.y, qr_round_coord(y)) << y << " beside " << x;
    }
}

}  // namespace
}  // namespace ivsqr::detect
