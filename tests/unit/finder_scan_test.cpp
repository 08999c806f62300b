// Finder scan: run test, region checks, finder records with their corners,
// the final set-up, and the whole front of the detector at odd addresses.
#include "detect/finder_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "detect/binarize.h"
#include "detect/row_scan.h"
#include "detect/work_area.h"
#include "support/work_fixture.h"

namespace ivsqr::detect {
namespace {

struct Rect {
    int32_t x0, y0, x1, y1;  // inclusive
};

// A work area with a w x h map, `misalign` bytes past the start of its
// store, prepared as a detection leaves it before the scan.
class ScanMap : public test::WorkFixture {
public:
    ScanMap(int32_t w, int32_t h, size_t misalign = 0) : WorkFixture(w, h, {.misalign = misalign}) {}

    using WorkFixture::fill;
    void fill(const Rect &r, uint8_t v = 1) const { fill(r.x0, r.y0, r.x1, r.y1, v); }

    // An upright finder pattern of m-pixel modules whose outer square starts
    // at (x0, y0): 7 x 7 dark ring, 5 x 5 light ring, 3 x 3 dark centre.
    void finder(int32_t x0, int32_t y0, int32_t m, uint8_t dark = 1, uint8_t light = 0) const {
        fill({x0, y0, x0 + 7 * m - 1, y0 + 7 * m - 1}, dark);
        fill({x0 + m, y0 + m, x0 + 6 * m - 1, y0 + 6 * m - 1}, light);
        fill({x0 + 2 * m, y0 + 2 * m, x0 + 5 * m - 1, y0 + 5 * m - 1}, dark);
    }

    std::vector<uint8_t> fixed_zone() const {
        return std::vector<uint8_t>(work().base(), work().base() + kFixedZoneBytes);
    }
    std::vector<uint8_t> map_bytes() const {
        return std::vector<uint8_t>(map().data, map().data + static_cast<size_t>(map().w) * map().h);
    }
};

void expect_point(const qr_point &got, const qr_point &want, const std::string &what) {
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
}

struct UprightCase {
    const char *name;
    int32_t x0, y0, module;
    qr_point ring_seed;
    int32_t ring_area;
    qr_point core_seed;
    int32_t core_area;
    qr_point corners[4];
    qr_point centre;
};

class UprightFinder : public ::testing::TestWithParam<UprightCase> {};

TEST_P(UprightFinder, IsRecordedOnceWithRegionsCornersAndCentre) {
    const UprightCase &c = GetParam();
    ScanMap s(200, 200);
    s.finder(c.x0, c.y0, c.module);
    qr_scan_finders(s.work());

    // One finder; the pattern's later rows meet regions already in use and
    // make no further regions.
    ASSERT_EQ(s.work().finder_count(), 1);
    EXPECT_EQ(s.work().region_count(), 4);
    const qr_region ring = s.work().region(2);
    const qr_region core = s.work().region(3);
    expect_point({ring.seed_x, ring.seed_y}, c.ring_seed, "ring seed");
    expect_point({core.seed_x, core.seed_y}, c.core_seed, "core seed");
    EXPECT_EQ(ring.area, c.ring_area);
    EXPECT_EQ(core.area, c.core_area);
    EXPECT_EQ(ring.finder, 0);
    EXPECT_EQ(core.finder, 0);

    qr_finder f = s.work().finder(0);
    EXPECT_EQ(f.ring_region, 2);
    EXPECT_EQ(f.core_region, 3);
    EXPECT_EQ(f.grid_index, -1);
    for (int i = 0; i < 4; ++i) {
        expect_point(f.corners[i], c.corners[i], "corner " + std::to_string(i));
    }
    // The two corner fills leave the ring painted with its id.
    EXPECT_EQ(s.map().at(c.x0, c.y0), 2);
    EXPECT_EQ(s.map().at(c.x0 + 7 * c.module - 1, c.y0 + 7 * c.module - 1), 2);

    qr_setup_finders(s.work());
    f = s.work().finder(0);
    expect_point(f.center, c.centre, "centre");
    EXPECT_EQ(f.persp.c[2], c.corners[0].x);  // module (0, 0) is corners[0]
    EXPECT_EQ(f.persp.c[5], c.corners[0].y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UprightFinder,
    ::testing::Values(
        UprightCase{"FourPixelModules",
                    100,
                    100,
                    4,
                    {124, 108},
                    384,
                    {108, 108},
                    144,
                    {{127, 127}, {100, 127}, {100, 100}, {127, 100}},
                    {114, 114}},
        UprightCase{
            "TwoPixelModules", 5, 10, 2, {17, 14}, 96, {9, 14}, 36, {{18, 23}, {5, 23}, {5, 10}, {18, 10}}, {12, 16}},
        UprightCase{"OnePixelModules",
                    20,
                    30,
                    1,
                    {26, 32},
                    24,
                    {22, 32},
                    9,
                    {{26, 36}, {20, 36}, {20, 30}, {26, 30}},
                    {23, 33}}),
    [](const ::testing::TestParamInfo<UprightCase> &p) { return std::string(p.param.name); });

// Patterns that pass the run test but meet the region checks.  The ring is
// region 2 and the centre region 3 whenever both exist.
struct RegionCheckCase {
    const char *name;
    std::vector<Rect> dark;   // drawn in order
    std::vector<Rect> light;  // then these are cleared
    int32_t ring_area;        // -1: not checked
    int32_t core_area;
    int32_t finders;
};

class RegionChecks : public ::testing::TestWithParam<RegionCheckCase> {};

TEST_P(RegionChecks, DecideAcceptance) {
    const RegionCheckCase &c = GetParam();
    ScanMap s(200, 200);
    for (const Rect &r : c.dark) {
        s.fill(r, 1);
    }
    for (const Rect &r : c.light) {
        s.fill(r, 0);
    }
    qr_scan_finders(s.work());
    EXPECT_EQ(s.work().finder_count(), c.finders);
    if (c.ring_area >= 0) {
        EXPECT_EQ(s.work().region(2).area, c.ring_area);
        EXPECT_EQ(s.work().region(3).area, c.core_area);
    }
}

// The standard 4-pixel finder at 100..127, as rectangles.
const Rect kRingLeft{100, 100, 103, 127}, kRingRight{124, 100, 127, 127};
const Rect kRingTop{104, 100, 123, 103}, kRingBottom{104, 124, 123, 127};
const Rect kCore{108, 108, 119, 119};
// The same ring with 1-pixel top and bottom bands, and a centre 16 rows
// tall (192 pixels); the ring is 264 pixels before its tail.
const Rect kThinTop{104, 100, 123, 100}, kThinBottom{104, 127, 123, 127};
const Rect kTallCore{108, 102, 119, 117};

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionChecks,
    ::testing::Values(
        // A 32 x 33 block under the ring: 100 * 144 / 1440 = 10, accepted.
        RegionCheckCase{"CoreAreaTenPercent",
                        {kRingLeft, kRingRight, kRingTop, kRingBottom, kCore, {100, 128, 131, 160}},
                        {},
                        1440,
                        144,
                        1},
        // One pixel more: 14400 / 1441 = 9, rejected.
        RegionCheckCase{
            "CoreAreaNinePercent",
            {kRingLeft, kRingRight, kRingTop, kRingBottom, kCore, {100, 128, 131, 160}, {100, 161, 100, 161}},
            {},
            1441,
            144,
            0},
        // A 7-pixel tail: 19200 / 271 = 70, accepted.
        RegionCheckCase{"CoreAreaSeventyPercent",
                        {kRingLeft, kRingRight, kThinTop, kThinBottom, kTallCore, {100, 128, 100, 134}},
                        {},
                        271,
                        192,
                        1},
        // A 6-pixel tail: 19200 / 270 = 71, rejected.
        RegionCheckCase{"CoreAreaSeventyOnePercent",
                        {kRingLeft, kRingRight, kThinTop, kThinBottom, kTallCore, {100, 128, 100, 133}},
                        {},
                        270,
                        192,
                        0},
        // The centre square joined to the ring through the light ring.
        RegionCheckCase{"BrokenLightRing",
                        {kRingLeft, kRingRight, kRingTop, kRingBottom, kCore, {112, 104, 113, 107}},
                        {},
                        384 + 144 + 8,
                        0,
                        0},
        // Cuts through the top and bottom bands: the outer runs are two
        // regions (the block under the left half keeps the area test passing).
        RegionCheckCase{"SplitRing",
                        {kRingLeft, kRingRight, kRingTop, kRingBottom, kCore, {100, 128, 111, 139}},
                        {{113, 100, 114, 103}, {113, 124, 114, 127}},
                        -1,
                        0,
                        0},
        RegionCheckCase{"EmptyMap", {}, {}, -1, 0, 0}),
    [](const ::testing::TestParamInfo<RegionCheckCase> &p) { return std::string(p.param.name); });

// The run test on a 28-row pattern whose five column bands (ring, light,
// centre, light, ring) have the given widths; the usual rows: 4 of ring band,
// 4 light, 12 through the centre.
struct RunCase {
    int32_t widths[5];
    bool found;
};

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, AllowsThreeQuartersOfAModule) {
    const RunCase &c = GetParam();
    ScanMap s(200, 200);
    int32_t x = 60;
    int32_t edge[6];
    for (int i = 0; i < 5; ++i) {
        edge[i] = x;
        x += c.widths[i];
    }
    edge[5] = x;
    s.fill({edge[0], 60, edge[5] - 1, 87});     // outer square
    s.fill({edge[1], 64, edge[4] - 1, 83}, 0);  // light ring
    s.fill({edge[2], 68, edge[3] - 1, 79});     // centre
    qr_scan_finders(s.work());
    EXPECT_EQ(s.work().finder_count(), c.found ? 1 : 0);
}

// Runs 4, 4, m, 4, 4: average 4, tolerance 3, so the middle run may be 9
// to 15; a left run of w gives average (w + 12) / 4.
INSTANTIATE_TEST_SUITE_P(Cases, RunTest,
                         ::testing::Values(RunCase{{4, 4, 12, 4, 4}, true}, RunCase{{4, 4, 8, 4, 4}, false},
                                           RunCase{{4, 4, 9, 4, 4}, true}, RunCase{{4, 4, 15, 4, 4}, true},
                                           RunCase{{4, 4, 16, 4, 4}, false}, RunCase{{8, 4, 12, 4, 4}, true},
                                           RunCase{{9, 4, 12, 4, 4}, false}, RunCase{{3, 3, 9, 3, 3}, true},
                                           RunCase{{1, 1, 2, 1, 1}, false}, RunCase{{1, 1, 4, 1, 1}, false}));

// The run test against its description in signed arithmetic, over every
// five runs of 1 to 14 pixels and runs up to a full window width: the
// unsigned bounds and the quick test on the middle run reject nothing the
// description accepts, and accept nothing more.
bool described_match(const int32_t runs[5]) {
    const int32_t module = (runs[0] + runs[1] + runs[3] + runs[4]) / 4;
    const int32_t tol = (3 * module) / 4;
    for (int i = 0; i < 5; ++i) {
        const int32_t want = qr_finder_ratios[static_cast<size_t>(i)] * module;
        if (runs[i] < want - tol || runs[i] > want + tol) return false;
    }
    return true;
}

TEST(RunMatch, EqualsTheDescribedRatioTest) {
    int32_t accepted = 0;
    int32_t r[5];
    for (r[0] = 1; r[0] <= 14; ++r[0])
        for (r[1] = 1; r[1] <= 14; ++r[1])
            for (r[2] = 1; r[2] <= 14; ++r[2])
                for (r[3] = 1; r[3] <= 14; ++r[3])
                    for (r[4] = 1; r[4] <= 14; ++r[4]) {
                        const bool want = described_match(r);
                        ASSERT_EQ(qr_runs_match(r), want)
                            << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << " " << r[4];
                        accepted += want ? 1 : 0;
                    }
    EXPECT_GT(accepted, 1000);  // the table holds matches, not only misses
    for (const int32_t m : {100, 213, 426}) {
        for (const int32_t d : {-3 * m / 4 - 1, -3 * m / 4, 0, 3 * m / 4, 3 * m / 4 + 1}) {
            const int32_t middle[5] = {m, m, 3 * m + d, m, m};
            const int32_t outer[5] = {m + d, m, 3 * m, m, m};
            EXPECT_EQ(qr_runs_match(middle), described_match(middle)) << m << " " << d;
            EXPECT_EQ(qr_runs_match(outer), described_match(outer)) << m << " " << d;
        }
    }
}

// The row scan hands a judge the five runs at every dark run's end once five
// runs are complete, and nothing else: against a pixel-by-pixel walk, on rows
// of short runs and of long stretches of either colour (skipped a block at a
// time), dark values 1 to 127, widths that leave a tail, every row and every
// third.
struct RunEvent {
    int32_t runs[5];
    int32_t x, y;
    bool operator==(const RunEvent &o) const {
        return std::memcmp(runs, o.runs, sizeof runs) == 0 && x == o.x && y == o.y;
    }
};

struct RecordingJudge {
    std::vector<RunEvent> *events;
    bool matches(const int32_t[5]) const { return true; }
    bool candidate(const WorkArea &, const int32_t runs[5], int32_t x, int32_t y) const {
        RunEvent e{{runs[0], runs[1], runs[2], runs[3], runs[4]}, x, y};
        events->push_back(e);
        return true;
    }
};

std::vector<RunEvent> walked_runs(const PixelMap &map, int32_t row_step) {
    std::vector<RunEvent> out;
    for (int32_t y = 0; y < map.h; y += row_step) {
        int32_t runs[5] = {0, 0, 0, 0, 0};
        int32_t changes = 0, start = 0;
        for (int32_t x = 1; x < map.w; ++x) {
            const bool dark = map.at(x, y) != 0;
            if (dark == (map.at(x - 1, y) != 0)) continue;
            std::memmove(runs, runs + 1, 4 * sizeof(int32_t));
            runs[4] = x - start;
            start = x;
            if (++changes > 4 && !dark) out.push_back({{runs[0], runs[1], runs[2], runs[3], runs[4]}, x, y});
        }
    }
    return out;
}

TEST(RowScan, HandsEveryDarkRunEndToTheJudge) {
    std::mt19937 rng(17);
    for (const int32_t w : {8, 9, 61, 200, 333}) {
        ScanMap s(w, 40);
        for (int32_t y = 0; y < 40; ++y) {
            const int32_t longest = y % 4 == 0 ? 3 : (y % 4 == 1 ? 12 : 90);
            bool dark = (rng() & 1) != 0;
            for (int32_t x = 0; x < w;) {
                const int32_t run = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(longest));
                for (int32_t k = 0; k < run && x < w; ++k, ++x) {
                    s.map().at(x, y) = dark ? static_cast<uint8_t>(1 + rng() % 127) : 0;
                }
                dark = !dark;
            }
        }
        for (const int32_t step : {1, 3}) {
            std::vector<RunEvent> got;
            qr_scan_rows(s.work(), step, RecordingJudge{&got});
            const std::vector<RunEvent> want = walked_runs(s.map(), step);
            EXPECT_EQ(got.size(), want.size()) << "width " << w << " step " << step;
            EXPECT_TRUE(got == want) << "width " << w << " step " << step;
        }
    }
}

TEST(RegionChecks, EdgePatternMakesNoRegionsAndFullTableFindsNothing) {
    // A right outer run ending in the last column is never completed.
    ScanMap edge(200, 200);
    edge.finder(172, 100, 4);
    qr_scan_finders(edge.work());
    EXPECT_EQ(edge.work().finder_count(), 0);
    EXPECT_EQ(edge.work().region_count(), kFirstRegionId);

    // With no free region id every lookup of a plain dark pixel fails.
    ScanMap full(200, 200);
    full.finder(100, 100, 4);
    full.work().set_region_count(kRegionTableSize);
    qr_scan_finders(full.work());
    EXPECT_EQ(full.work().finder_count(), 0);
    EXPECT_EQ(full.map().at(100, 100), 1);
}

TEST(FinderScan, SeventeenthFinderEndsTheScan) {
    // Eighteen 2-pixel-module patterns side by side in rows 10..23 (3 light
    // pixels apart), and one more below them.
    ScanMap s(310, 50);
    for (int32_t k = 0; k < 18; ++k) {
        s.finder(2 + 17 * k, 10, 2);
    }
    s.finder(2, 30, 2);
    qr_scan_finders(s.work());

    EXPECT_EQ(s.work().finder_count(), 16);
    // The seventeenth made its two regions before the scan stopped; the
    // eighteenth and the pattern below were never reached.
    EXPECT_EQ(s.work().region_count(), 36);
    EXPECT_EQ(s.work().region(34).finder, -1);
    EXPECT_EQ(s.work().region(35).finder, -1);
    EXPECT_EQ(s.work().region(34).seed_x, 2 + 17 * 16 + 12);
    EXPECT_EQ(s.map().at(2 + 17 * 17, 10), 1);
    EXPECT_EQ(s.map().at(2, 30), 1);

    qr_setup_finders(s.work());
    for (int32_t k = 0; k < 16; ++k) {
        const qr_finder f = s.work().finder(k);
        const int32_t x0 = 2 + 17 * k;
        const std::string what = "finder " + std::to_string(k);
        EXPECT_EQ(f.ring_region, 2 + 2 * k) << what;
        EXPECT_EQ(f.core_region, 3 + 2 * k) << what;
        expect_point(f.corners[0], {x0 + 13, 23}, what);
        expect_point(f.corners[2], {x0, 10}, what);
        // Centre x0 + 6.5: an even ceiling stays, an odd one steps down.
        const int32_t ceiling = x0 + 7;
        expect_point(f.center, {ceiling % 2 == 0 ? ceiling : ceiling - 1, 16}, what);
    }
}

TEST(FinderScan, TiltedFinderGetsClockwiseCornersFromTheFarSide) {
    // A finder skewed by one pixel per four rows (x shifts right going
    // down): its runs still match on the rows through the centre.
    ScanMap s(120, 120);
    for (int32_t y = 0; y < 28; ++y) {
        const int32_t shift = y / 4;
        const int32_t x0 = 40 + shift;
        const auto row = [&](int32_t from, int32_t to) { s.fill({x0 + from, 40 + y, x0 + to, 40 + y}); };
        if (y < 4 || y >= 24) {
            row(0, 27);
        } else if (y < 8 || y >= 20) {
            row(0, 3);
            row(24, 27);
        } else {
            row(0, 3);
            row(8, 19);
            row(24, 27);
        }
    }
    qr_scan_finders(s.work());
    ASSERT_EQ(s.work().finder_count(), 1);
    const qr_finder f = s.work().finder(0);
    // Bottom-right, bottom-left, top-left, top-right.
    expect_point(f.corners[0], {40 + 6 + 27, 67}, "corner 0");
    expect_point(f.corners[1], {40 + 6, 67}, "corner 1");
    expect_point(f.corners[2], {40, 40}, "corner 2");
    expect_point(f.corners[3], {40 + 27, 40}, "corner 3");
}

TEST(FrontStages, GiveTheSameTablesAtAnyBufferAddress) {
    // Grey picture: two 4-pixel finders, a 3-pixel one and some clutter.
    const auto draw = [](const ScanMap &s) {
        s.fill({0, 0, 299, 199}, 210);
        s.finder(20, 20, 4, 40, 210);
        s.finder(150, 30, 4, 40, 210);
        s.finder(40, 120, 3, 40, 210);
        s.fill({200, 120, 260, 125}, 30);
        s.fill({230, 100, 233, 180}, 30);
        for (int32_t i = 0; i < 40; ++i) {
            s.fill({100 + 3 * i, 170, 100 + 3 * i, 190}, 60);
        }
    };
    std::vector<uint8_t> zone[4];
    std::vector<uint8_t> map[4];
    for (size_t misalign = 0; misalign < 4; ++misalign) {
        ScanMap s(300, 200, misalign);
        draw(s);
        qr_binarize(s.work());
        qr_scan_finders(s.work());
        qr_setup_finders(s.work());
        ASSERT_EQ(s.work().finder_count(), 3) << "misalign " << misalign;
        zone[misalign] = s.fixed_zone();
        map[misalign] = s.map_bytes();
        const qr_finder f = s.work().finder(0);
        expect_point(f.corners[2], {20, 20}, "first finder's top-left");
        expect_point(f.center, {34, 34}, "first finder's centre");
    }
    for (size_t misalign = 1; misalign < 4; ++misalign) {
        EXPECT_TRUE(zone[misalign] == zone[0]) << "tables differ at misalign " << misalign;
        EXPECT_TRUE(map[misalign] == map[0]) << "map differs at misalign " << misalign;
    }
}

}  // namespace
}  // namespace ivsqr::detect
