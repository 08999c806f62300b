// Grid assembly on synthetic finder records: neighbour pairing, orientation
// and corner rotation, timing counts and the grid size, the alignment
// search, and the timing scan and the probe spiral on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "detect/flood_fill.h"
#include "detect/grid_assembly.h"
#include "detect/projective.h"
#include "ivs_qr.h"
#include "support/work_fixture.h"

namespace ivsqr::detect {
namespace {

constexpr int32_t kMark = 7;  // grid_index of a synthetic finder until a clean-up

// A work area with a light w x h pixel map, at an odd address, and
// finder records made the way the finder scan makes them.
struct Scene : test::WorkFixture {
    qr_code code{};
    qr_info_t info{};

    Scene(int32_t w, int32_t h) : WorkFixture(w, h, {.misalign = 5}) {
        info.status = 1;
        info.payload_len = -1;
    }

    // An upright finder square of 7 modules of px pixels, outer corner
    // pixels from (x, y) to (x + 7 px, y + 7 px), corners in the order the
    // scan finds them for an upright pattern: bottom-right, bottom-left,
    // top-left, top-right.  Returns its index.
    int32_t add_finder(int32_t x, int32_t y, int32_t px = 2) const {
        const int32_t e = 7 * px;
        qr_finder f{};
        f.corners[0] = {x + e, y + e};
        f.corners[1] = {x, y + e};
        f.corners[2] = {x, y};
        f.corners[3] = {x + e, y};
        qr_persp_from_corners(f.persp, f.corners, 7.0, 7.0);
        qr_persp_to_pixel(f.persp, 3.5, 3.5, f.center);
        f.ring_region = -1;
        f.core_region = -1;
        f.grid_index = kMark;
        const int32_t i = work().finder_count();
        work().set_finder(i, f);
        work().set_finder_count(i + 1);
        return i;
    }

    int32_t assemble() { return qr_assemble_grid(work(), code, info); }

    void dark(int32_t x, int32_t y) const { map().at(x, y) = 1; }
};

bool grid_is_zero(const WorkArea &work) {
    const qr_grid g = work.grid();
    qr_grid zero{};
    return std::memcmp(&g, &zero, sizeof g) == 0;
}

TEST(Assemble, NoFinderReturnsAtOnce) {
    Scene s(64, 64);
    EXPECT_EQ(s.assemble(), -1);
    EXPECT_EQ(s.info.status, 1);
    EXPECT_EQ(s.info.payload_len, -1);
}

TEST(Assemble, SingleFinderBuildsNoGrid) {
    Scene s(64, 64);
    s.add_finder(10, 10);
    EXPECT_EQ(s.assemble(), -1);
    EXPECT_EQ(s.info.status, 2);
    EXPECT_TRUE(grid_is_zero(s.work()));
}

// A top-left finder with a column neighbour dc modules below and a row
// neighbour dr modules to the right (in its own module space): a pair
// when |1 - dc / dr| <= 2.5.
struct PairCase {
    int32_t dc, dr;
    bool pair;
};
class Pairing : public ::testing::TestWithParam<PairCase> {};

TEST_P(Pairing, DistanceRatioDecides) {
    const PairCase c = GetParam();
    Scene s(200, 200);
    const int32_t tl = s.add_finder(20, 20);
    const int32_t bl = s.add_finder(20, 20 + 2 * c.dc);
    const int32_t tr = s.add_finder(20 + 2 * c.dr, 20);
    EXPECT_EQ(s.assemble(), -1);  // blank map: any grid is rejected
    EXPECT_EQ(s.info.status, 2);
    const qr_grid g = s.work().grid();
    if (c.pair) {
        EXPECT_EQ(g.finder_index[0], bl);
        EXPECT_EQ(g.finder_index[1], tl);
        EXPECT_EQ(g.finder_index[2], tr);
        EXPECT_EQ(g.align_region_id, -1);
    } else {
        EXPECT_TRUE(grid_is_zero(s.work()));
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, Pairing,
                         ::testing::Values(PairCase{30, 10, true},   // 3.0
                                           PairCase{40, 10, false},  // 4.0
                                           PairCase{10, 40, true},   // 0.25
                                           PairCase{35, 10, true},   // 3.5, the limit
                                           PairCase{36, 10, false}));

// Of two row neighbours, the one whose distance is closer to the column
// neighbour's is taken.
TEST(Assemble, PairWithClosestDistancesWins) {
    Scene s(200, 200);
    const int32_t tl = s.add_finder(10, 10);
    s.add_finder(10 + 2 * 40, 10);  // row neighbour at 40
    const int32_t bl = s.add_finder(10, 10 + 2 * 30);
    const int32_t tr = s.add_finder(10 + 2 * 28, 10);  // row neighbour at 28: ratio nearer 1
    s.assemble();
    const qr_grid g = s.work().grid();
    EXPECT_EQ(g.finder_index[0], bl);
    EXPECT_EQ(g.finder_index[1], tl);
    EXPECT_EQ(g.finder_index[2], tr);
}

// The same three finders seen turned by 0, 90, 180 and 270 degrees: the
// triple is named bottom-left, top-left, top-right in the symbol's own
// orientation, every finder's corner 0 becomes its top-left corner, and the
// timing references are the symbol's points (6.5, 6.5), (D + 0.5, 6.5) and
// (6.5, D + 0.5).
class Orientation : public ::testing::TestWithParam<int> {};

TEST_P(Orientation, NamesFindersAndCornersInSymbolOrder) {
    const int turns = GetParam();
    constexpr int32_t kD = 30;    // finder spacing in modules
    constexpr int32_t kPx = 2;    // pixels per module
    constexpr int32_t kOff = 40;  // pixel offset of the symbol's bounding box
    constexpr int32_t kSide = kD + 7;
    // Symbol space (modules) to image pixels, turned clockwise on screen.
    const auto image = [&](double x, double y) {
        double rx = x, ry = y;
        for (int t = 0; t < turns; ++t) {
            const double nx = kSide - ry;
            ry = rx;
            rx = nx;
        }
        return std::pair<double, double>{kOff + kPx * rx, kOff + kPx * ry};
    };
    Scene s(200, 200);
    int32_t index[3];  // bottom-left, top-left, top-right
    const int32_t sym[3][2] = {{0, kD}, {0, 0}, {kD, 0}};
    // Added in the order top-right, bottom-left, top-left.
    for (const int n : {2, 0, 1}) {
        const auto a = image(sym[n][0], sym[n][1]);
        const auto b = image(sym[n][0] + 7, sym[n][1] + 7);
        index[n] = s.add_finder(static_cast<int32_t>(std::min(a.first, b.first)),
                                static_cast<int32_t>(std::min(a.second, b.second)), kPx);
    }
    s.assemble();
    const qr_grid g = s.work().grid();
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(g.finder_index[n], index[n]) << "finder " << n;
        const qr_finder f = s.work().finder(index[n]);
        const qr_point want[4] = {
            {static_cast<int32_t>(image(sym[n][0], sym[n][1]).first),
             static_cast<int32_t>(image(sym[n][0], sym[n][1]).second)},
            {static_cast<int32_t>(image(sym[n][0] + 7, sym[n][1]).first),
             static_cast<int32_t>(image(sym[n][0] + 7, sym[n][1]).second)},
            {static_cast<int32_t>(image(sym[n][0] + 7, sym[n][1] + 7).first),
             static_cast<int32_t>(image(sym[n][0] + 7, sym[n][1] + 7).second)},
            {static_cast<int32_t>(image(sym[n][0], sym[n][1] + 7).first),
             static_cast<int32_t>(image(sym[n][0], sym[n][1] + 7).second)},
        };
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(f.corners[k].x, want[k].x) << "finder " << n << " corner " << k;
            EXPECT_EQ(f.corners[k].y, want[k].y) << "finder " << n << " corner " << k;
        }
    }
    const double refs[3][2] = {{6.5, kD + 0.5}, {6.5, 6.5}, {kD + 0.5, 6.5}};
    for (int n = 0; n < 3; ++n) {
        const auto p = image(refs[n][0], refs[n][1]);
        EXPECT_EQ(g.timing_ref[n].x, qr_round_coord(p.first)) << "timing ref " << n;
        EXPECT_EQ(g.timing_ref[n].y, qr_round_coord(p.second)) << "timing ref " << n;
    }
    EXPECT_EQ(g.size, 17);  // blank timing lines
}

INSTANTIATE_TEST_SUITE_P(Turns, Orientation, ::testing::Values(0, 1, 2, 3));

// Finders at 2 pixels a module: top-left (10, 10), top-right (200, 10),
// bottom-left (10, 200); timing references (23, 23), (201, 23), (23, 201).
// The timing lines get `count` dark pixels, each after two light ones; a
// finder moved off the map refuses its scan.
struct TimingCase {
    int32_t h;  // dark runs on the horizontal line, -1: top-right finder off the map
    int32_t v;  // same for the vertical line and the bottom-left finder
    int32_t size;
    bool dropped;
};
class Timing : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Timing, CountsGiveTheSize) {
    const TimingCase c = GetParam();
    Scene s(300, 300);
    s.add_finder(10, 10);
    s.add_finder(c.h < 0 ? 400 : 200, 10);
    s.add_finder(10, c.v < 0 ? 400 : 200);
    for (int32_t k = 0; k < c.h; ++k) s.dark(25 + 3 * k, 23);
    for (int32_t k = 0; k < c.v; ++k) s.dark(23, 25 + 3 * k);

    EXPECT_EQ(s.assemble(), -1);
    const qr_grid g = s.work().grid();
    EXPECT_EQ(g.h_timing_count, c.h);
    EXPECT_EQ(g.v_timing_count, c.v);
    EXPECT_EQ(g.size, c.size);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(s.work().finder(i).grid_index, c.dropped ? -1 : kMark) << i;
}

INSTANTIATE_TEST_SUITE_P(Counts, Timing,
                         ::testing::Values(TimingCase{4, -1, 21, false}, TimingCase{0, 0, 17, false},
                                           TimingCase{5, 6, 25, false}, TimingCase{36, 0, 85, false},
                                           TimingCase{37, 0, 89, true}, TimingCase{-1, -1, 0, true}));

// The alignment point: the edge-line estimate (200, 200) for a version 1
// grid, the centre module found by the spiral for a larger one.
struct AlignScene : Scene {
    explicit AlignScene(int32_t h_count) : Scene(300, 300) {
        add_finder(10, 10);
        add_finder(200, 10);
        add_finder(10, 200);
        for (int32_t k = 0; k < h_count; ++k) dark(25 + 3 * k, 23);
    }
};

TEST(AlignmentSearch, Version1UsesTheEstimate) {
    AlignScene s(4);  // size 21
    s.dark(201, 200);
    s.dark(201, 199);
    s.assemble();
    const qr_grid g = s.work().grid();
    EXPECT_EQ(g.size, 21);
    EXPECT_EQ(g.align_point.x, 200);
    EXPECT_EQ(g.align_point.y, 200);
    EXPECT_EQ(g.align_region_id, -1);
    EXPECT_EQ(s.work().region_count(), kFirstRegionId);  // nothing probed
}

// The estimate is light; one step right is a dark blob of a module's area
// (2 x 2 pixels here, so 2..8 pixels qualify): found at the second probe.
// Its point is the pixel with the smallest h x p, h running from the
// bottom-left to the top-right centre: the smallest x + y.
TEST(AlignmentSearch, FindsCentreModuleAtSecondProbe) {
    AlignScene s(5);  // size 25
    s.dark(201, 200);
    s.dark(202, 200);
    s.dark(201, 199);
    s.assemble();
    const qr_grid g = s.work().grid();
    EXPECT_EQ(g.size, 25);
    EXPECT_EQ(g.align_region_id, kFirstRegionId);
    EXPECT_EQ(s.work().region_count(), kFirstRegionId + 1);
    EXPECT_EQ(s.work().region(kFirstRegionId).seed_x, 201);
    EXPECT_EQ(s.work().region(kFirstRegionId).seed_y, 200);
    EXPECT_EQ(s.work().region_area(kFirstRegionId), 3);
    EXPECT_EQ(g.align_point.x, 201);
    EXPECT_EQ(g.align_point.y, 199);
    EXPECT_EQ(s.map().at(201, 199), kFirstRegionId);  // painted back with its id
}

// An alignment pattern whose outer dark ring (16 modules) starts at the
// estimate: the ring is too large and the spiral goes on to the centre.
TEST(AlignmentSearch, OuterRingIsPassedOver) {
    AlignScene s(6);  // size 25
    for (int32_t y = 200; y < 210; ++y)
        for (int32_t x = 200; x < 210; ++x) {
            const int32_t r = std::max(std::abs(x / 2 - 102), std::abs(y / 2 - 102));
            if (r != 1) s.dark(x, y);
        }
    s.assemble();
    const qr_grid g = s.work().grid();
    EXPECT_EQ(s.work().region_area(kFirstRegionId), 64);
    EXPECT_EQ(g.align_region_id, kFirstRegionId + 1);
    EXPECT_EQ(s.work().region_area(kFirstRegionId + 1), 4);
    EXPECT_EQ(g.align_point.x, 204);
    EXPECT_EQ(g.align_point.y, 204);
}

// Degenerate finders whose centres lie far apart are never paired, and
// nearly parallel edges whose intersection passes 32 bits drop the
// candidate; neither may overflow.
TEST(Assemble, DegenerateGeometryFailsQuietly) {
    {
        Scene s(100, 100);
        qr_finder f{};
        for (int32_t i = 0; i < 3; ++i) s.add_finder(10 + 30 * (i & 1), 10 + 30 * (i >> 1));
        f = s.work().finder(2);
        f.center = {17, INT32_MAX};
        s.work().set_finder(2, f);
        f = s.work().finder(1);
        f.center = {INT32_MIN, 17};
        s.work().set_finder(1, f);
        EXPECT_EQ(s.assemble(), -1);
        EXPECT_TRUE(grid_is_zero(s.work()));
    }
    {
        // The top-right finder's left edge runs almost level, so it meets
        // the bottom-left finder's top edge near x = 1.9e11.
        Scene s(300, 300);
        s.add_finder(10, 10);
        s.add_finder(200, 10);
        s.add_finder(10, 200);
        qr_finder tr = s.work().finder(1);
        tr.corners[1] = {1000000000, 11};  // becomes corner 3 after the turn
        s.work().set_finder(1, tr);
        EXPECT_EQ(s.assemble(), -1);
        EXPECT_EQ(s.info.status, 2);
        EXPECT_EQ(s.work().grid().size, 17);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(s.work().finder(i).grid_index, -1) << i;
    }
}

// The timing scan walks M + 1 pixels along the major axis (y on a tie),
// stepping the minor axis when the error reaches M.  Everything off the
// expected path is dark and the path light except its last pixel, so the
// count is 1 exactly when the walk keeps to the path.
struct WalkCase {
    qr_point from, to;
    std::vector<qr_point> path;
};

TEST(TimingScan, WalksTheDigitalLine) {
    const std::vector<WalkCase> cases = {
        {{0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {{4, 2}, {0, 0}, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        {{1, 5}, {3, 0}, {{1, 5}, {1, 4}, {1, 3}, {2, 2}, {2, 1}, {3, 0}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{2, 4}, {7, 4}, {{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}},
    };
    for (const WalkCase &c : cases) {
        Scene s(8, 8);
        std::memset(s.map().data, 1, 64);
        for (const qr_point &p : c.path) s.map().at(p.x, p.y) = 0;
        s.map().at(c.to.x, c.to.y) = 1;
        EXPECT_EQ(qr_timing_scan(s.work(), c.from, c.to), 1) << c.from.x << "," << c.from.y;
    }
}

// Along one row: a dark pixel counts after two or more light ones; the
// dark start and single light gaps do not count.
TEST(TimingScan, CountsDarkAfterTwoLight) {
    const struct {
        const char *row;
        int32_t count;
    } cases[] = {{"1010100100011", 2}, {"0010011000101", 3}, {"1111111111111", 0},
                 {"0000000000000", 0}, {"1001001001001", 4}, {"2003004005000", 3}};
    for (const auto &c : cases) {
        Scene s(13, 3);
        for (int32_t x = 0; x < 13; ++x) s.map().at(x, 1) = static_cast<uint8_t>(c.row[x] - '0');
        EXPECT_EQ(qr_timing_scan(s.work(), {0, 1}, {12, 1}), c.count) << c.row;
    }
}

TEST(TimingScan, EndsOffTheMapAreRefused) {
    Scene s(20, 10);
    for (const auto &ends :
         {std::pair<qr_point, qr_point>{{-1, 0}, {5, 5}}, {{0, 0}, {20, 5}}, {{0, 10}, {5, 5}}, {{3, 3}, {3, -1}}}) {
        EXPECT_EQ(qr_timing_scan(s.work(), ends.first, ends.second), -1);
    }
    EXPECT_EQ(qr_timing_scan(s.work(), {0, 0}, {19, 9}), 0);
}

// The spiral straight from its description: one probe per point, off-map
// points included, while L * L < 100 * module_area.
int32_t reference_spiral(const WorkArea &work, qr_point b, int64_t module_area) {
    const int64_t lo = module_area / 2, hi = 2 * module_area, limit = 100 * module_area;
    const PixelMap map = work.map();
    static const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, -1, 0, 1};
    int64_t x = b.x, y = b.y, len = 1;
    int d = 0;
    while (len * len < limit) {
        for (int64_t i = 0; i < len; ++i) {
            if (x >= 0 && y >= 0 && x < map.w && y < map.h) {
                const int32_t id = qr_region_at(work, static_cast<int32_t>(x), static_cast<int32_t>(y));
                if (id >= 0 && work.region_area(id) >= lo && work.region_area(id) <= hi) return id;
            }
            x += dx[d];
            y += dy[d];
        }
        ++d;
        if (d % 2 == 0) ++len;
        d %= 4;
    }
    return -1;
}

// The spiral that skips what lies off the map probes the same points in
// the same order: same result, same regions created, same paint.
TEST(AlignSpiral, MatchesTheProbeByProbeSpiral) {
    constexpr int32_t kW = 90, kH = 70;
    std::vector<uint8_t> blobs(kW * kH, 0);
    std::mt19937 rng(3);
    for (int n = 0; n < 400; ++n) {
        const int32_t x0 = static_cast<int32_t>(rng() % kW), y0 = static_cast<int32_t>(rng() % kH);
        const int32_t bw = 1 + static_cast<int32_t>(rng() % 5), bh = 1 + static_cast<int32_t>(rng() % 5);
        for (int32_t y = y0; y < std::min(kH, y0 + bh); ++y)
            for (int32_t x = x0; x < std::min(kW, x0 + bw); ++x) blobs[y * kW + x] = 1;
    }
    const struct {
        qr_point b;
        int64_t module_area;
    } cases[] = {
        {{45, 35}, 1},   {{45, 35}, 4},     {{45, 35}, 9},      {{0, 0}, 16},        {{89, 69}, 25},
        {{-30, 20}, 30}, {{120, -40}, 60},  {{45, 35}, 400},    {{-300, 500}, 9000}, {{10, 10}, 200},
        {{-5, -5}, 0},   {{2000, 35}, 100}, {{-250, 20}, 3200},
    };
    // Each case also with the blobs of the top half labelled beforehand and
    // the table then full: only those labels can be found, and the plain
    // dark blobs the spiral meets stay as they are.
    for (const bool filled : {false, true}) {
        for (const auto &c : cases) {
            Scene a(kW, kH), b(kW, kH);
            std::memcpy(a.map().data, blobs.data(), blobs.size());
            std::memcpy(b.map().data, blobs.data(), blobs.size());
            for (int32_t p = 0; filled && p < kW * kH / 2; ++p) {
                (void)qr_region_at(a.work(), p % kW, p / kW);
                (void)qr_region_at(b.work(), p % kW, p / kW);
            }
            if (filled) {
                a.work().set_region_count(kRegionTableSize);
                b.work().set_region_count(kRegionTableSize);
            }
            const int32_t want = reference_spiral(a.work(), c.b, c.module_area);
            const int32_t got = qr_align_spiral(b.work(), c.b, c.module_area);
            EXPECT_EQ(got, want) << c.b.x << "," << c.b.y << " area " << c.module_area << " filled " << filled;
            EXPECT_EQ(b.work().region_count(), a.work().region_count());
            EXPECT_EQ(std::memcmp(a.store().data(), b.store().data(), kFixedZoneBytes + 5 + kW * kH), 0);
        }
    }
}

// Far from the map with the largest module area: the spiral cannot reach
// the map and nothing is probed.
TEST(AlignSpiral, UnreachableMapIsLeftAlone) {
    Scene s(40, 40);
    std::memset(s.map().data, 1, 40 * 40);
    EXPECT_EQ(qr_align_spiral(s.work(), {INT32_MIN, INT32_MAX}, INT32_MAX), -1);
    EXPECT_EQ(qr_align_spiral(s.work(), {-500000, 20}, INT32_MAX / 100), -1);
    EXPECT_EQ(s.work().region_count(), kFirstRegionId);
    // Within reach, the first probe on the map meets the dark square
    // (1600 pixels, within half to twice 3200).
    EXPECT_EQ(qr_align_spiral(s.work(), {-250, 20}, 3200), kFirstRegionId);
}

// A probe budget: the spiral ends before a leg it cannot pay for, creating
// nothing; with enough it meets what the uncapped spiral meets, charged the
// legs it walked and never more than it was given.
TEST(AlignSpiral, ProbeBudgetEndsTheSpiralBeforeItRunsOut) {
    const auto square = [](Scene &s) {
        for (int32_t y = 30; y < 34; ++y)
            for (int32_t x = 40; x < 44; ++x) s.map().data[y * 60 + x] = 1;
    };
    Scene uncapped(60, 60);
    square(uncapped);
    const int32_t want = qr_align_spiral(uncapped.work(), {30, 30}, 16);
    ASSERT_EQ(want, kFirstRegionId);
    for (const int32_t given : {0, 1, 50, 300}) {
        Scene s(60, 60);
        square(s);
        int32_t left = given;
        EXPECT_EQ(qr_align_spiral(s.work(), {30, 30}, 16, &left), -1) << given;
        EXPECT_GE(left, 0) << given;
        EXPECT_EQ(s.work().region_count(), kFirstRegionId) << given;
    }
    Scene s(60, 60);
    square(s);
    int32_t left = 100000;
    EXPECT_EQ(qr_align_spiral(s.work(), {30, 30}, 16, &left), want);
    // Ten cycles out to x = 40: legs of 1, 1, 2, 2, 3, 3, ... up to 21.
    EXPECT_GT(100000 - left, 300);
    EXPECT_LT(100000 - left, 600);
}

// With a budget, a region the spiral makes costs its pixels too: a
// 400-pixel dark block met three pixels out spends the rest of 150 probes,
// after which nothing more is found; with enough the square beyond it is
// met, charged the block and the square besides the legs.
TEST(AlignSpiral, RegionsMadeAreChargedTheirPixels) {
    const auto scene = [](Scene &s) {
        for (int32_t y = 20; y < 40; ++y)
            for (int32_t x = 33; x < 53; ++x) s.map().data[y * 60 + x] = 1;
        for (int32_t y = 30; y < 34; ++y)
            for (int32_t x = 8; x < 12; ++x) s.map().data[y * 60 + x] = 1;
    };
    Scene uncapped(60, 60);
    scene(uncapped);
    const int32_t want = qr_align_spiral(uncapped.work(), {30, 30}, 16);
    ASSERT_EQ(want, kFirstRegionId + 1);
    Scene s(60, 60);
    scene(s);
    int32_t left = 150;
    EXPECT_EQ(qr_align_spiral(s.work(), {30, 30}, 16, &left), -1);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(s.work().region_count(), kFirstRegionId + 1);  // the block, nothing after it
    Scene t(60, 60);
    scene(t);
    left = 100000;
    EXPECT_EQ(qr_align_spiral(t.work(), {30, 30}, 16, &left), want);
    EXPECT_GE(100000 - left, 400 + 16);
}

}  // namespace
}  // namespace ivsqr::detect
