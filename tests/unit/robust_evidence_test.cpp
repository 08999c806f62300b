// The measurements the driver takes of the grey window before any pass:
// Otsu's split and the noise level.
#include "robust/evidence/noise_level.h"
#include "robust/evidence/otsu_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "support/work_fixture.h"

namespace ivsqr::robust {
namespace {

using namespace detect;

using test::WorkFixture;

TEST(Otsu, SplitsTwoLevelsInTheMiddleOfTheGap) {
    WorkFixture fx(40, 40);
    // A quarter at 30, the rest at 220: every level from 31 to 220
    // separates them equally well.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) fx.map().at(x, y) = (x < 20 && y < 20) ? 30 : 220;
    EXPECT_EQ(qr_otsu_threshold(fx.map(), 1), 126);
    EXPECT_EQ(qr_otsu_threshold(fx.map(), 4), 126);
}

// Each side's mean and spread: two flat levels spread by nothing; print of
// 26 and 34 in equal parts on paper of 220 spreads the dark side by 4.
TEST(Otsu, GivesEachSidesMeanAndSpread) {
    WorkFixture fx(40, 40);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) fx.map().at(x, y) = (x < 20 && y < 20) ? 30 : 220;
    OtsuSplit split = qr_otsu_split(fx.map(), 1);
    EXPECT_EQ(split.mean_below, 30);
    EXPECT_EQ(split.mean_above, 220);
    EXPECT_EQ(split.spread_below, 0);
    EXPECT_EQ(split.spread_above, 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) fx.map().at(x, y) = x % 2 ? 26 : 34;
    split = qr_otsu_split(fx.map(), 1);
    EXPECT_EQ(split.mean_below, 30);
    EXPECT_EQ(split.spread_below, 4);
    EXPECT_EQ(split.spread_above, 0);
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
