// Finders whose ring is broken into pieces, through the robust finder scan:
// which shapes it records, where it puts their ring corners, and which
// look-alikes it refuses, handing their region ids back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>

#include "detect/finder_scan.h"
#include "robust/finders/broken_ring.h"
#include "robust/finders/scan.h"
#include "support/work_fixture.h"

namespace ivsqr::robust {
namespace {

using namespace detect;

using test::WorkFixture;

// A finder drawn module by module: '#' dark, '.' light.
using Pattern = std::array<const char *, 7>;

constexpr Pattern kIntact = {"#######", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", "#######"};
// Styled symbols: the ring as four bars.
constexpr Pattern kFourBars = {".#####.", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", ".#####."};
// Two opposite corners left out: two L-shaped pieces.
constexpr Pattern kTwoPieces = {".######", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", "######."};
// Bars of three modules, each side broken next to both corners.
constexpr Pattern kShortBars = {"..###..", ".......", "#.###.#", "#.###.#", "#.###.#", ".......", "..###.."};
// Cut across two sides off their middles, as a crease in the paper cuts
// it: two pieces.
constexpr Pattern kCreased = {"####.##", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", "##.####"};
// One corner left out: the ring is still one region, whose extremes put
// that corner at the end of a side.
constexpr Pattern kOneCorner = {"######.", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", "#######"};
// Look-alikes: a dot at the middle of each side; bars with the centre
// square joined to one of them; bars around a centre that is no square.
constexpr Pattern kFourDots = {"...#...", ".......", "..###..", "#.###.#", "..###..", ".......", "...#..."};
constexpr Pattern kCoreJoined = {".#####.", "#.....#", "#.###.#", "#.#####", "#.###.#", "#.....#", ".#####."};
constexpr Pattern kRoundCentre = {".#####.", "#.....#", "#..#..#", "#.###.#", "#..#..#", "#.....#", ".#####."};

void draw(const WorkFixture &fx, const Pattern &p, int32_t x0, int32_t y0, int32_t m) {
    for (int32_t j = 0; j < 7; ++j) {
        for (int32_t i = 0; i < 7; ++i) {
            fx.fill(x0 + i * m, y0 + j * m, x0 + (i + 1) * m - 1, y0 + (j + 1) * m - 1, p[j][i] == '#' ? 1 : 0);
        }
    }
}

// Whether each of the ring's outer corner pixels has a recorded corner
// within `slack` pixels along both axes.
bool corners_near(const qr_finder &f, int32_t x0, int32_t y0, int32_t m, int32_t slack) {
    const int32_t far = 7 * m - 1;
    const qr_point want[4] = {{x0, y0}, {x0 + far, y0}, {x0 + far, y0 + far}, {x0, y0 + far}};
    return std::all_of(std::begin(want), std::end(want), [&](qr_point w) {
        return std::any_of(std::begin(f.corners), std::end(f.corners),
                           [&](qr_point c) { return std::abs(c.x - w.x) <= slack && std::abs(c.y - w.y) <= slack; });
    });
}

struct RingCase {
    const char *name;
    const Pattern *pattern;
    bool finder;  // recorded as a finder
};

void PrintTo(const RingCase &c, std::ostream *os) { *os << c.name; }

class BrokenRing : public testing::TestWithParam<RingCase> {};

// Three finders of the pattern, at modules of 2, 3 and 5 pixels on a
// light map.
TEST_P(BrokenRing, IsRecordedWithItsRingCornersOrRefused) {
    const RingCase &c = GetParam();
    WorkFixture fx(240, 160);
    const struct { int32_t x, y, m; } at[3] = {{20, 20, 2}, {80, 30, 3}, {150, 40, 5}};
    for (const auto &a : at) draw(fx, *c.pattern, a.x, a.y, a.m);
    ScanBudget budget{.lines = {.limit = 1 << 30}, .paint = {.limit = 1 << 30}};
    qr_robust_scan_finders(fx.work(), budget);
    if (!c.finder) {
        EXPECT_EQ(fx.work().finder_count(), 0);
        EXPECT_EQ(fx.work().region_count(), kFirstRegionId) << "a refused candidate kept its region ids";
        return;
    }
    ASSERT_EQ(fx.work().finder_count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const qr_finder f = fx.work().finder(i);
        const auto &a = at[i];
        EXPECT_TRUE(corners_near(f, a.x, a.y, a.m, 1))
            << "finder " << i << ": " << f.corners[0].x << ',' << f.corners[0].y << ' ' << f.corners[1].x << ','
            << f.corners[1].y << ' ' << f.corners[2].x << ',' << f.corners[2].y << ' ' << f.corners[3].x << ','
            << f.corners[3].y;
        EXPECT_GE(fx.work().region_finder(f.core_region), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BrokenRing,
    testing::Values(RingCase{"intact", &kIntact, true}, RingCase{"four_bars", &kFourBars, true},
                    RingCase{"two_pieces", &kTwoPieces, true}, RingCase{"short_bars", &kShortBars, true},
                    RingCase{"creased", &kCreased, true}, RingCase{"one_corner_missing", &kOneCorner, true},
                    RingCase{"four_dots", &kFourDots, false}, RingCase{"centre_joined_to_a_bar", &kCoreJoined, false},
                    RingCase{"centre_no_square", &kRoundCentre, false}),
    [](const testing::TestParamInfo<RingCase> &i) { return std::string(i.param.name); });

// Broken-ring finders among speckle: each is found, and no piece of
// speckle is taken for one.
TEST(BrokenRing, FoundAmongSpeckleAndNoSpeckleTaken) {
    WorkFixture fx(400, 300);
    std::mt19937 gen(5);
    const PixelMap m = fx.map();
    for (int32_t y = 0; y < m.h; ++y)
        for (int32_t x = 0; x < m.w; ++x) m.at(x, y) = gen() % 100 < 35 ? 1 : 0;
    ScanBudget none{.lines = {.limit = 1 << 30}, .paint = {.limit = 1 << 30}};
    qr_robust_scan_finders(fx.work(), none);
    EXPECT_EQ(fx.work().finder_count(), 0);
    const qr_point at[3] = {{40, 40}, {200, 40}, {40, 200}};
    for (const qr_point p : at) {
        fx.fill(p.x - 8, p.y - 8, p.x + 21 + 8, p.y + 21 + 8, 0);
        draw(fx, kFourBars, p.x, p.y, 3);
    }
    ScanBudget budget{.lines = {.limit = 1 << 30}, .paint = {.limit = 1 << 30}};
    qr_robust_scan_finders(fx.work(), budget);
    ASSERT_EQ(fx.work().finder_count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(corners_near(fx.work().finder(i), at[i].x, at[i].y, 3, 1)) << "finder " << i;
    }
}

// kMinCoreFill (60 %) and kMaxCoreFill (140 %): a centre square whose
// corner pixels lie 11 pixels apart spans 12 x 12 = 144 pixels; a region of
// 87 pixels (60.4 %) is a square's, of 86 (59.7 %) not; of 201 (139.6 %)
// it is, of 202 (140.3 %) not.
TEST(BrokenRingCore, FillJustAboveTheFloorIsASquareJustUnderIsNot) {
    const qr_point corners[4] = {{40, 30}, {51, 30}, {51, 41}, {40, 41}};
    const struct {
        int32_t area;
        bool square;
    } cases[] = {{144, true}, {87, true}, {86, false}, {201, true}, {202, false}};
    for (const auto &c : cases) {
        FinderFrame frame{};
        EXPECT_EQ(qr_core_frame(corners, c.area, frame), c.square)
            << c.area << " pixels; kMinCoreFill " << kMinCoreFill << " %, kMaxCoreFill " << kMaxCoreFill << " %";
    }
    // The frame's modules: a third of the square's side (12 pixels).
    FinderFrame frame{};
    ASSERT_TRUE(qr_core_frame(corners, 144, frame));
    EXPECT_NEAR(frame.u.x, 4.0f, 1e-4f);
    EXPECT_NEAR(frame.v.y, 4.0f, 1e-4f);
    EXPECT_NEAR(frame.centre.x, 45.5f, 1e-4f);
}

}  // namespace
}  // namespace ivsqr::robust
