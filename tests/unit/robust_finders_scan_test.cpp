// The finder scan of the robust passes: its run test, the runs along a line
// through a candidate, and the scan itself among texture, where rejected
// candidates must hand their region ids back.
#include "robust/finders/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <vector>

#include "detect/finder_scan.h"
#include "robust/finders/crossings.h"
#include "support/work_fixture.h"

namespace ivsqr::robust {
namespace {

using namespace detect;

using test::WorkFixture;

ScanBudget scan_budget(int32_t lines, int32_t paint) {
    return ScanBudget{.lines = {.limit = lines}, .paint = {.limit = paint}};
}

struct RunCase {
    std::array<int32_t, 5> runs;
    bool match;
};

void PrintTo(const RunCase &c, std::ostream *os) {
    *os << c.runs[0] << ' ' << c.runs[1] << ' ' << c.runs[2] << ' ' << c.runs[3] << ' ' << c.runs[4];
}

class RobustRunTest : public testing::TestWithParam<RunCase> {};

TEST_P(RobustRunTest, TakesTheModuleSizeWithoutTruncation) {
    EXPECT_EQ(qr_robust_runs_match(GetParam().runs.data()), GetParam().match);
}

struct SlackCase {
    std::array<int32_t, 5> runs;
    bool robust;  // the robust run test
    bool slack;   // the test with half a pixel of slack
};

void PrintTo(const SlackCase &c, std::ostream *os) {
    *os << c.runs[0] << ' ' << c.runs[1] << ' ' << c.runs[2] << ' ' << c.runs[3] << ' ' << c.runs[4];
}

class SlackRunTest : public testing::TestWithParam<SlackCase> {};

TEST_P(SlackRunTest, AddsHalfAPixelAtSmallModules) {
    EXPECT_EQ(qr_robust_runs_match(GetParam().runs.data()), GetParam().robust);
    EXPECT_EQ(qr_slack_runs_match(GetParam().runs.data()), GetParam().slack);
}

// The slack takes patterns of 14 to 35 pixels: 2 2 8 2 2 (module 16 / 7),
// 3 2 5 3 3 and 5 5 10 5 5 pass with it, 2 2 11 2 2 does not; 2 2 4 2 2
// (12 pixels) and 6 6 12 6 6 (36) are outside; what the robust test takes
// stays taken.
INSTANTIATE_TEST_SUITE_P(
    Runs, SlackRunTest,
    testing::Values(SlackCase{{2, 2, 8, 2, 2}, false, true}, SlackCase{{3, 2, 5, 3, 3}, false, true},
                    SlackCase{{5, 5, 10, 5, 5}, false, true}, SlackCase{{2, 2, 11, 2, 2}, false, false},
                    SlackCase{{2, 2, 4, 2, 2}, false, false}, SlackCase{{6, 6, 12, 6, 6}, false, false},
                    SlackCase{{3, 2, 8, 2, 3}, true, true}, SlackCase{{1, 1, 3, 1, 1}, true, true},
                    SlackCase{{0, 4, 8, 4, 4}, false, false}));

// With r0 + r1 + r3 + r4 = 8 (a module of 2): outer runs 1 to 3, the
// middle one 5 to 7 (4.5 to 7.5).
INSTANTIATE_TEST_SUITE_P(Runs, RobustRunTest,
                         testing::Values(RunCase{{1, 1, 3, 1, 1}, true}, RunCase{{4, 4, 12, 4, 4}, true},
                                         // The finder stage truncates the module to 2 here
                                         // and refuses the middle run of 8.
                                         RunCase{{3, 2, 8, 2, 3}, true}, RunCase{{2, 2, 5, 2, 2}, true},
                                         RunCase{{2, 2, 7, 2, 2}, true}, RunCase{{2, 2, 4, 2, 2}, false},
                                         RunCase{{2, 2, 8, 2, 2}, false}, RunCase{{1, 3, 6, 3, 1}, true},
                                         RunCase{{4, 2, 6, 1, 1}, false}, RunCase{{0, 1, 3, 1, 1}, false},
                                         RunCase{{1, 0, 2, 1, 1}, false}));

// A finder pattern of 3-pixel modules whose outer square covers columns and
// rows 20 to 40 of a light map.
void draw_finder(const WorkFixture &fx, int32_t x0, int32_t y0, int32_t m) {
    fx.fill(x0, y0, x0 + 7 * m - 1, y0 + 7 * m - 1, 1);
    fx.fill(x0 + m, y0 + m, x0 + 6 * m - 1, y0 + 6 * m - 1, 0);
    fx.fill(x0 + 2 * m, y0 + 2 * m, x0 + 5 * m - 1, y0 + 5 * m - 1, 1);
}

struct LineCase {
    const char *name;
    qr_point from, step;
    std::array<int32_t, 5> runs;
    qr_point centre;
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class LineRuns : public testing::TestWithParam<LineCase> {};

TEST_P(LineRuns, AreCentredOnTheDarkRunThroughThePoint) {
    const LineCase &c = GetParam();
    WorkFixture fx(64, 64);
    draw_finder(fx, 20, 20, 3);
    int32_t runs[5] = {};
    qr_point centre{};
    ASSERT_TRUE(qr_line_runs(fx.map(), c.from, c.step, 40, runs, centre));
    EXPECT_EQ((std::array<int32_t, 5>{runs[0], runs[1], runs[2], runs[3], runs[4]}), c.runs);
    EXPECT_EQ(centre.x, c.centre.x);
    EXPECT_EQ(centre.y, c.centre.y);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineRuns,
    testing::Values(LineCase{"across_from_the_core_edge", {26, 30}, {1, 0}, {3, 3, 9, 3, 3}, {30, 30}},
                    LineCase{"down_from_the_core_top", {30, 26}, {0, 1}, {3, 3, 9, 3, 3}, {30, 30}},
                    LineCase{"down_off_centre", {27, 33}, {0, 1}, {3, 3, 9, 3, 3}, {27, 30}},
                    // Along the diagonal each step crosses one module column
                    // and row at once.
                    LineCase{"diagonal", {30, 30}, {1, 1}, {3, 3, 9, 3, 3}, {30, 30}}),
    [](const testing::TestParamInfo<LineCase> &i) { return std::string(i.param.name); });

TEST(LineRuns, FailOnALightPointAtTheBorderOrPastTheReach) {
    WorkFixture fx(64, 64);
    draw_finder(fx, 20, 20, 3);
    draw_finder(fx, 0, 40, 3);  // its left edge is the map's
    int32_t runs[5];
    qr_point centre{};
    EXPECT_FALSE(qr_line_runs(fx.map(), qr_point{23, 30}, qr_point{1, 0}, 40, runs, centre));  // light ring
    EXPECT_FALSE(qr_line_runs(fx.map(), qr_point{10, 50}, qr_point{1, 0}, 40, runs, centre));  // leaves the map
    EXPECT_FALSE(qr_line_runs(fx.map(), qr_point{30, 30}, qr_point{1, 0}, 5, runs, centre));   // middle run of 9
    EXPECT_TRUE(qr_line_runs(fx.map(), qr_point{30, 30}, qr_point{1, 0}, 6, runs, centre));
}

// Random dark speckle over the whole map: runs of every length in every row.
void speckle(const WorkFixture &fx, uint32_t seed, uint32_t dark_percent) {
    std::mt19937 gen(seed);
    const PixelMap m = fx.map();
    for (int32_t y = 0; y < m.h; ++y)
        for (int32_t x = 0; x < m.w; ++x) m.at(x, y) = gen() % 100 < dark_percent ? 1 : 0;
}

TEST(RobustScan, FindsTheFindersAmongTextureAndHandsBackEveryOtherId) {
    WorkFixture fx(400, 300);
    speckle(fx, 11, 35);
    // Three finders of 2-pixel modules on light quiet zones.
    const qr_point at[3] = {{40, 40}, {200, 40}, {40, 200}};
    for (const qr_point p : at) {
        fx.fill(p.x - 8, p.y - 8, p.x + 14 + 7, p.y + 14 + 7, 0);
        draw_finder(fx, p.x, p.y, 2);
    }
    ScanBudget budget = scan_budget(1 << 30, 1 << 30);
    qr_robust_scan_finders(fx.work(), budget);
    ASSERT_EQ(fx.work().finder_count(), 3);
    // Ring and centre of each finder; every other candidate gave its ids
    // back.
    EXPECT_EQ(fx.work().region_count(), kFirstRegionId + 6);
    for (int32_t i = 0; i < 3; ++i) {
        const qr_finder f = fx.work().finder(i);
        const qr_region ring = fx.work().region(f.ring_region);
        EXPECT_EQ(ring.area, 4 * 24) << "finder " << i;
        EXPECT_EQ(fx.work().region(f.core_region).area, 4 * 9) << "finder " << i;
        EXPECT_TRUE(ring.seed_x >= at[i].x && ring.seed_x < at[i].x + 14) << "finder " << i;
    }
    // Handed-back regions are plain dark again: only the finders carry ids.
    int32_t labelled = 0;
    const PixelMap m = fx.map();
    for (int32_t y = 0; y < m.h; ++y)
        for (int32_t x = 0; x < m.w; ++x) labelled += m.at(x, y) > 1 ? 1 : 0;
    EXPECT_EQ(labelled, 3 * (4 * 24 + 4 * 9));
}

TEST(RobustScan, TextureAloneLeavesNoFinderAndNoRegion) {
    for (const uint32_t density : {20u, 35u, 50u}) {
        WorkFixture fx(320, 240);
        speckle(fx, density, density);
        ScanBudget budget = scan_budget(1 << 30, 1 << 30);
        qr_robust_scan_finders(fx.work(), budget);
        EXPECT_EQ(fx.work().finder_count(), 0) << density << " %";
        EXPECT_EQ(fx.work().region_count(), kFirstRegionId) << density << " %";
    }
}

// The frame's budget: with no line checks left the scan looks at nothing,
// and with paint for one region check it stops after the first.
TEST(RobustScan, EndsWhenItsBudgetIsSpent) {
    const qr_point at[3] = {{40, 40}, {200, 40}, {40, 200}};
    for (const ScanBudget start : {scan_budget(0, 1 << 30), scan_budget(1 << 30, 1), scan_budget(1 << 30, 1 << 30)}) {
        WorkFixture fx(400, 300);
        for (const qr_point p : at) draw_finder(fx, p.x, p.y, 2);
        ScanBudget budget = start;
        qr_robust_scan_finders(fx.work(), budget);
        const int32_t lines = start.lines.limit;
        const int32_t paint = start.paint.limit;
        const int32_t expected = lines == 0 ? 0 : (paint == 1 ? 1 : 3);
        EXPECT_EQ(fx.work().finder_count(), expected) << lines << " lines, " << paint << " pixels";
        if (lines == 0) {
            EXPECT_EQ(fx.work().region_count(), kFirstRegionId);
        }
        EXPECT_LE(budget.lines.spent, lines);
        if (lines > 0) {
            EXPECT_GT(budget.lines.spent, 0);
        }
        if (paint == 1) {
            // The one region check it started is counted whole, past the
            // limit: at least the first finder's ring and centre square.
            EXPECT_GE(budget.paint.spent, 4 * 24 + 4 * 9);
        }
    }
}

// The scan charges its work units: each run its run test judged, each line
// check and each pixel painted at their weights, so what it spent beyond
// the lines and paint is a whole number of runs, at least one a candidate.
// A work allowance that the runs before the first candidate use up ends
// the scan there.
TEST(RobustScan, SpendsWorkUnitsForWhatItVisits) {
    const qr_point at[3] = {{40, 40}, {200, 40}, {40, 200}};
    for (const int32_t limit : {1, INT32_MAX}) {
        WorkFixture fx(400, 300);
        for (const qr_point p : at) draw_finder(fx, p.x, p.y, 2);
        ScanBudget budget = scan_budget(1 << 30, 1 << 30);
        budget.work.limit = limit;
        qr_robust_scan_finders(fx.work(), budget);
        EXPECT_EQ(fx.work().finder_count(), limit == 1 ? 0 : 3) << limit;
        const int64_t checked = int64_t{budget.lines.spent} * kLineUnits + int64_t{budget.paint.spent} * kPaintUnits;
        const int64_t runs = budget.work.spent - checked;
        EXPECT_GE(runs, int64_t{budget.lines.spent > 0 ? budget.lines.spent : 1} * kRunUnits) << limit;
        EXPECT_EQ(runs % kRunUnits, 0) << limit;
        if (limit == 1) {
            EXPECT_EQ(budget.lines.spent, 0);
        }
    }
}

}  // namespace
}  // namespace ivsqr::robust
