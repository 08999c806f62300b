// The measurements the driver takes of the grey window before any pass:
// Otsu's split, the noise level and the evidence look.
#include "robust/evidence/finder_look.h"
#include "robust/evidence/noise_level.h"
#include "robust/evidence/otsu_split.h"
#include "robust/threshold/block_means.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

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

// An evidence look from every fourth row given `line_checks`.
FinderEvidence look(const PixelMap &m, const DarkField &field, bool strict, int32_t line_checks,
                    std::vector<uint8_t> &row, std::vector<uint8_t> &levels) {
    Allowance lines{.limit = line_checks};
    const FinderEvidence seen = qr_finder_evidence(m, field, strict, 4, lines, row.data(), levels.data());
    EXPECT_LE(lines.spent, line_checks);
    // It gives up at a candidate with no line check left.
    if (seen == FinderEvidence::kGaveUp) {
        EXPECT_EQ(lines.spent, line_checks);
    }
    return seen;
}

// The evidence look on the grey map: two finders among speckle are found
// from every fourth row, whether the threshold is global or per block,
// unless the look runs out of line checks first; one finder alone, crosses
// that show the pattern along their row and column only, speckle, or a flat
// frame are no evidence, but for a lenient look one cross is.
TEST(FinderEvidence, FindsTwoFindersAndNothingInSpeckle) {
    constexpr int32_t kW = 320, kH = 240;
    WorkFixture fx(kW, kH);
    std::vector<uint8_t> row(kW), levels(kW);
    std::vector<uint8_t> blocks(static_cast<size_t>((kW + 3) / 4) * ((kH + 3) / 4), 120);
    const DarkField global{nullptr, 0, 120};
    const DarkField per_block{blocks.data(), (kW + 3) / 4, 0};
    const PixelMap m = fx.map();
    const auto evidence = [&](const DarkField &field, int32_t line_checks) {
        return look(m, field, true, line_checks, row, levels) == FinderEvidence::kSeen;
    };
    std::mt19937 gen(3);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) m.at(x, y) = static_cast<uint8_t>(gen() % 100 < 30 ? 40 : 200);
    for (const DarkField &field : {global, per_block}) {
        EXPECT_EQ(look(m, field, true, 1 << 20, row, levels), FinderEvidence::kNone);
        EXPECT_EQ(look(m, field, true, 0, row, levels), FinderEvidence::kGaveUp);
    }
    // Finders of 2-pixel modules in a light quiet zone, or crosses: the
    // finder's rows and columns through its centre module only, light
    // elsewhere.  The centre square of one at (x0, y0) spans rows y0 + 4 to
    // y0 + 9, which every fourth row from row 2 crosses once.
    const auto pattern = [&](int32_t x0, int32_t y0, bool cross) {
        fx.fill(x0 - 10, y0 - 10, x0 + 14 + 9, y0 + 14 + 9, 200);
        for (int32_t y = 0; y < 14; ++y)
            for (int32_t x = 0; x < 14; ++x) {
                // Modules from the centre module: 3 the outer ring, 2 the light one.
                const int32_t d = std::max(std::abs(x / 2 - 3), std::abs(y / 2 - 3));
                const bool on_axis = x / 2 == 3 || y / 2 == 3;
                m.at(x0 + x, y0 + y) = d == 2 || (cross && !on_axis) ? 200 : 40;
            }
    };
    // Looking less strictly (faint print), any one pattern that crosses will do.
    const auto lenient = [&](const DarkField &field) {
        return look(m, field, false, 1 << 20, row, levels) == FinderEvidence::kSeen;
    };
    // (The crosses' rows through their centres, 106 and 107, include a row
    // the look takes.)
    pattern(101, 100, true);
    for (const DarkField &field : {global, per_block}) EXPECT_TRUE(lenient(field));
    pattern(181, 100, true);
    for (const DarkField &field : {global, per_block}) EXPECT_FALSE(evidence(field, 1 << 20));
    pattern(101, 101, false);
    for (const DarkField &field : {global, per_block}) EXPECT_FALSE(evidence(field, 1 << 20));
    pattern(181, 101, false);
    for (const DarkField &field : {global, per_block}) {
        EXPECT_TRUE(evidence(field, 1 << 20));
        EXPECT_FALSE(evidence(field, 0));
    }
    fx.fill(0, 0, kW - 1, kH - 1, 130);
    EXPECT_FALSE(evidence(global, 1 << 20));
}

// The block thresholds of a local-mean look from the rows the look reads:
// against a plain sum over the samples of the clipped square of blocks, on
// windows whose sides are and are not whole blocks, for radii from 0 to
// beyond the clamp; the rows between the samples are never read.
TEST(SampledBlockThresholds, AreTheMeansOfTheRowsTheLookReads) {
    struct Case {
        int32_t w, h, radius, offset;
    };
    for (const Case c : {Case{64, 48, 3, 8}, Case{61, 50, 3, 8}, Case{37, 9, 1, 0}, Case{20, 3, 0, 20},
                         Case{300, 70, 40, 4}, Case{16, 17, -2, -5}, Case{45, 13, 3, 300}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.radius);
        WorkFixture fx(c.w, c.h);
        const PixelMap m = fx.map();
        std::mt19937 gen(static_cast<uint32_t>(c.w * 31 + c.h));
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) m.at(x, y) = static_cast<uint8_t>(gen() % 256);
        const int32_t bw = (c.w + 3) / 4, bh = (c.h + 3) / 4;
        const int32_t r = std::clamp(c.radius, 0, kMaxBlockRadius);
        const int32_t offset = std::clamp(c.offset, 0, 255);
        const auto sample_row = [&](int32_t by) { return std::min(4 * by + 2, c.h - 1); };
        std::vector<uint8_t> table(static_cast<size_t>(bw) * bh, 0xA5);
        std::vector<uint8_t> scratch(qr_sampled_scratch_bytes(c.w, c.h));
        qr_sampled_block_thresholds(m, c.radius, c.offset, table.data(), scratch.data());
        // The rows between the samples changed: the same thresholds.
        for (int32_t y = 0; y < c.h; ++y) {
            bool sampled = false;
            for (int32_t by = 0; by < bh; ++by) sampled = sampled || sample_row(by) == y;
            if (!sampled)
                for (int32_t x = 0; x < c.w; ++x) m.at(x, y) = static_cast<uint8_t>(255 - m.at(x, y));
        }
        std::vector<uint8_t> again(table.size());
        qr_sampled_block_thresholds(m, c.radius, c.offset, again.data(), scratch.data());
        EXPECT_EQ(again, table);
        for (int32_t by = 0; by < bh; ++by)
            for (int32_t bx = 0; bx < bw; ++bx) {
                int64_t sum = 0, area = 0;
                for (int32_t j = std::max(0, by - r); j <= std::min(bh - 1, by + r); ++j)
                    for (int32_t x = 4 * std::max(0, bx - r); x < std::min(c.w, 4 * (bx + r + 1)); ++x) {
                        sum += m.at(x, sample_row(j));
                        ++area;
                    }
                int64_t t = 0;  // the least t with (t + offset) * area >= sum
                while ((t + offset) * area < sum) ++t;
                ASSERT_EQ(table[static_cast<size_t>(by) * bw + bx], std::min<int64_t>(t, 255)) << bx << ", " << by;
            }
    }
}

// Under light that falls from 230 to 90 across the window, print at 60%
// of the local paper: one threshold takes the dark side's paper for dark
// and loses the finders there, the sampled local means keep both.
TEST(SampledBlockThresholds, LetTheLookSeeFindersUnderUnevenLight) {
    constexpr int32_t kW = 320, kH = 120;
    WorkFixture fx(kW, kH);
    const PixelMap m = fx.map();
    const auto paper = [](int32_t x) { return 230 - 140 * x / (kW - 1); };
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) m.at(x, y) = static_cast<uint8_t>(paper(x));
    // Finders of 3-pixel modules, dark at 60% of the paper around them.
    for (const int32_t x0 : {40, 250})
        for (int32_t y = 0; y < 21; ++y)
            for (int32_t x = 0; x < 21; ++x) {
                const int32_t d = std::max(std::abs(x / 3 - 3), std::abs(y / 3 - 3));
                if (d != 2) m.at(x0 + x, 40 + y) = static_cast<uint8_t>(paper(x0 + x) * 6 / 10);
            }
    std::vector<uint8_t> row(kW), levels(kW);
    const int32_t bw = (kW + 3) / 4;
    std::vector<uint8_t> table(static_cast<size_t>(bw) * ((kH + 3) / 4));
    std::vector<uint8_t> scratch(qr_sampled_scratch_bytes(kW, kH));
    qr_sampled_block_thresholds(m, 3, 8, table.data(), scratch.data());
    EXPECT_EQ(look(m, DarkField{table.data(), bw, 0}, true, 1 << 20, row, levels), FinderEvidence::kSeen);
    EXPECT_EQ(look(m, DarkField{nullptr, 0, qr_otsu_threshold(m, 4)}, true, 1 << 20, row, levels),
              FinderEvidence::kNone);
}

}  // namespace
}  // namespace ivsqr::robust
