// Binarisation of the robust passes: the block-mean threshold against a
// direct evaluation of its rule, with the block sums kept between passes or
// made again; Otsu's threshold; the noise estimate.
#include "robust/adaptive_threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "support/work_fixture.h"

namespace ivsqr::robust {
namespace {

using namespace detect;

using test::WorkFixture;
using test::WorkLayout;

std::vector<uint8_t> random_grey(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (uint8_t &b : v) b = static_cast<uint8_t>(gen() % 256);
    return v;
}

void load(const PixelMap &map, const std::vector<uint8_t> &grey) {
    for (size_t i = 0; i < grey.size(); ++i) map.data[i] = grey[i];
}

// The rule, pixel by pixel: the blocks within r of the pixel's block, the
// pixels of those blocks inside the map, and (v + offset) * A < S.
std::vector<uint8_t> reference(const std::vector<uint8_t> &grey, int32_t w, int32_t h, int32_t r, int32_t offset) {
    const int32_t b = kThresholdBlock;
    const int32_t bw = (w + b - 1) / b;
    const int32_t bh = (h + b - 1) / b;
    std::vector<uint8_t> out(grey.size());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t i0 = std::max(0, x / b - r), i1 = std::min(bw - 1, x / b + r);
            const int32_t j0 = std::max(0, y / b - r), j1 = std::min(bh - 1, y / b + r);
            int64_t sum = 0, area = 0;
            for (int32_t yy = j0 * b; yy < std::min(h, (j1 + 1) * b); ++yy) {
                for (int32_t xx = i0 * b; xx < std::min(w, (i1 + 1) * b); ++xx) {
                    sum += grey[static_cast<size_t>(yy) * w + xx];
                    ++area;
                }
            }
            const int64_t v = grey[static_cast<size_t>(y) * w + x];
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((v + offset) * area < sum);
        }
    }
    return out;
}

std::vector<uint8_t> bytes(const PixelMap &map) {
    return std::vector<uint8_t>(map.data, map.data + static_cast<size_t>(map.w) * static_cast<size_t>(map.h));
}

struct MapCase {
    const char *name;
    int32_t w, h;
    int32_t spare_rows;  // room behind the window: enough keeps the sums there
};

void PrintTo(const MapCase &c, std::ostream *os) { *os << c.name; }

class BlockMean : public testing::TestWithParam<MapCase> {};

// Several passes over the same frame, each on the window copied afresh, as
// the robust driver runs them: every one follows the rule exactly, whether
// the sums were kept from the first pass or made again.
TEST_P(BlockMean, EveryPassFollowsTheRule) {
    const MapCase &c = GetParam();
    WorkFixture fx(c.w, c.h, WorkLayout{3, c.spare_rows});
    const std::vector<uint8_t> grey = random_grey(c.w, c.h, static_cast<uint32_t>(c.w * 131 + c.h));
    AdaptiveBinarizer binarizer(fx.work());
    const AdaptiveThreshold passes[] = {{3, 8}, {0, 0}, {1, 40}, {12, 4}, {kMaxBlockRadius + 5, 300}, {-2, -9}};
    for (const AdaptiveThreshold &p : passes) {
        SCOPED_TRACE("radius " + std::to_string(p.block_radius) + " offset " + std::to_string(p.offset));
        load(fx.map(), grey);
        binarizer.binarize(p);
        const int32_t r = std::clamp(p.block_radius, 0, kMaxBlockRadius);
        const int32_t offset = std::clamp(p.offset, 0, 255);
        EXPECT_EQ(bytes(fx.map()), reference(grey, c.w, c.h, r, offset));
        // The pass's region fills then write over the fill stacks.
        std::memset(fx.work().base() + fx.work().fill_stack_offset(), 0x5C, 2 * kFillStackBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, BlockMean,
                         testing::Values(MapCase{"whole_blocks_sums_kept", 64, 48, 48},
                                         MapCase{"partial_blocks_sums_kept", 37, 29, 40},
                                         MapCase{"partial_blocks_sums_made_again", 37, 29, 0},
                                         MapCase{"narrower_than_a_pair_word", 5, 3, 0},
                                         MapCase{"one_pixel", 1, 1, 0}),
                         [](const testing::TestParamInfo<MapCase> &i) { return std::string(i.param.name); });

TEST(BlockMean, FlatAreasStayLightAndAnEdgeSplitsWhereTheMeanDoes) {
    WorkFixture fx(48, 16);
    // Left half 40, right half 200.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 48; ++x) fx.map().at(x, y) = x < 24 ? 40 : 200;
    qr_adaptive_binarize(fx.work(), {1, 8});
    for (int32_t y = 0; y < 16; ++y) {
        // Far from the edge every window is flat: nothing is 8 below its mean.
        EXPECT_EQ(fx.map().at(0, y), 0);
        EXPECT_EQ(fx.map().at(47, y), 0);
        // Next to the edge the windows mix both sides: the dark side is dark.
        EXPECT_EQ(fx.map().at(23, y), 1);
        EXPECT_EQ(fx.map().at(24, y), 0);
    }
}

TEST(BlockMean, AMapWiderThanAnySearchWindowIsLeftAlone) {
    WorkFixture fx(1282, 8);
    fx.fill(0, 0, 1281, 7, 77);
    qr_adaptive_binarize(fx.work(), {3, 8});
    EXPECT_EQ(fx.map().at(0, 0), 77);
    EXPECT_EQ(fx.map().at(1281, 7), 77);
}

// The window scaled down four times from the sums a pass kept: the rounded
// mean of every whole 4 x 4 block, the narrower last column and row of
// blocks left out; nothing written when the sums were made in the fill
// stacks (and so are gone after the pass's fills).
TEST(BlockMean, MeansOfWholeBlocksComeFromTheKeptSums) {
    for (const MapCase &c : {MapCase{"kept", 37, 29, 40}, MapCase{"made_again", 37, 29, 0}}) {
        SCOPED_TRACE(c.name);
        WorkFixture fx(c.w, c.h, WorkLayout{3, c.spare_rows});
        const std::vector<uint8_t> grey = random_grey(c.w, c.h, 11);
        load(fx.map(), grey);
        AdaptiveBinarizer binarizer(fx.work());
        binarizer.binarize({3, 8});
        const int32_t w = c.w / kThresholdBlock, h = c.h / kThresholdBlock;
        std::vector<uint8_t> means(static_cast<size_t>(w) * static_cast<size_t>(h) + 1, 0xEE);
        const bool kept = binarizer.block_means(means.data(), w);
        EXPECT_EQ(kept, c.spare_rows > 0);
        std::vector<uint8_t> expected(means.size(), 0xEE);
        for (int32_t by = 0; kept && by < h; ++by) {
            for (int32_t bx = 0; bx < w; ++bx) {
                int32_t sum = 0;
                for (int32_t y = 4 * by; y < 4 * by + 4; ++y)
                    for (int32_t x = 4 * bx; x < 4 * bx + 4; ++x) sum += grey[static_cast<size_t>(y) * c.w + x];
                expected[static_cast<size_t>(by) * w + bx] = static_cast<uint8_t>((sum + 8) / 16);
            }
        }
        EXPECT_EQ(means, expected);
    }
}

// The per-block division against 64-bit arithmetic: whole quotients and
// their neighbours, the largest sums, small areas as at the map's corners
// and the largest a window can have.
TEST(BlockMean, TheIntegerDivisionIsTheExactCeiling) {
    const int64_t areas[] = {1, 2, 3, 7, 16, 48, 400, 1616, 4225 * 16, 65535, (1 << 24) - 1};
    const int64_t sums[] = {0, 1, 2, 255, 65535, 1 << 20, INT32_MAX / 3, INT32_MAX - 1, INT32_MAX};
    for (const int64_t a : areas) {
        const BlockDivider divide(static_cast<int32_t>(a));
        for (const int64_t s0 : sums) {
            for (const int64_t s : {s0, s0 / a * a, s0 / a * a + 1, s0 / a * a - 1}) {
                if (s < 0 || s > INT32_MAX) continue;
                EXPECT_EQ(divide.ceil(static_cast<int32_t>(s)), (s + a - 1) / a)
                    << s << " / " << a;
            }
        }
    }
    std::mt19937 gen(7);
    for (int k = 0; k < 100000; ++k) {
        const int64_t a = 1 + static_cast<int64_t>(gen() % 70000);
        const int64_t s = gen() % (static_cast<uint32_t>(INT32_MAX) + 1u);
        ASSERT_EQ(BlockDivider(static_cast<int32_t>(a)).ceil(static_cast<int32_t>(s)), (s + a - 1) / a)
            << s << " / " << a;
    }
}

// ------------------------------------------------------------------------

TEST(Otsu, SplitsTwoLevelsInTheMiddleOfTheGap) {
    WorkFixture fx(40, 40);
    // A quarter at 30, the rest at 220: every level from 31 to 220
    // separates them equally well.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) fx.map().at(x, y) = (x < 20 && y < 20) ? 30 : 220;
    EXPECT_EQ(qr_otsu_threshold(fx.map(), 1), 126);
    EXPECT_EQ(qr_otsu_threshold(fx.map(), 4), 126);
}

TEST(Otsu, PrefersTheSplitThatSeparatesTheClassesBest) {
    WorkFixture fx(30, 10);
    // Three levels, 20 | 60 and 200: the wide gap between 60 and 200 wins.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 30; ++x) fx.map().at(x, y) = x < 10 ? 20 : (x < 20 ? 60 : 200);
    EXPECT_EQ(qr_otsu_threshold(fx.map(), 1), 131);
}

TEST(Otsu, ASingleLevelGivesNoDarkPixels) {
    WorkFixture fx(16, 16);
    fx.fill(0, 0, 15, 15, 90);
    EXPECT_EQ(qr_otsu_threshold(fx.map(), 1), 0);
}

// ------------------------------------------------------------------------

void add_noise(const PixelMap &map, double sigma, uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> n(0.0, sigma);
    for (int32_t y = 0; y < map.h; ++y)
        for (int32_t x = 0; x < map.w; ++x)
            map.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(map.at(x, y) + n(gen)), 0L, 255L));
}

TEST(NoiseLevel, IsZeroOnAFlatMap) {
    WorkFixture fx(200, 100);
    fx.fill(0, 0, 199, 99, 128);
    EXPECT_EQ(qr_noise_level(fx.map(), 4), 0);
}

TEST(NoiseLevel, MeasuresTheDeviationOfWhiteNoise) {
    for (const double sigma : {3.0, 10.0, 20.0}) {
        WorkFixture fx(400, 200);
        fx.fill(0, 0, 399, 199, 128);
        add_noise(fx.map(), sigma, 5);
        EXPECT_NEAR(qr_noise_level(fx.map(), 4), sigma, 0.15 * sigma + 1.0) << "sigma " << sigma;
    }
}

TEST(NoiseLevel, EdgesOfAHalfCoveredPictureBarelyMoveIt) {
    WorkFixture fx(400, 200);
    // Columns of 3-pixel stripes 60 and 200 over the left half: an edge at
    // every third pixel there.
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 400; ++x) fx.map().at(x, y) = x < 200 ? ((x / 3) % 2 ? 60 : 200) : 128;
    add_noise(fx.map(), 8.0, 9);
    EXPECT_NEAR(qr_noise_level(fx.map(), 4), 8.0, 2.0);
}

}  // namespace
}  // namespace ivsqr::robust
