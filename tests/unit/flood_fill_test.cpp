// Region flood fill: visiting order, push budget, region table and the
// span callbacks of the point searches.
#include "detect/flood_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "detect/work_area.h"
#include "support/work_fixture.h"

namespace ivsqr::detect {
namespace {

// A work area whose pixel map is w x h, inside a buffer sized for a frame
// of w x (h + spare_rows): the spare rows lie between the map and the fill
// stacks, so a read or write past the map's last row shows up there.
class MapFixture : public test::WorkFixture {
public:
    MapFixture(int32_t w, int32_t h, int32_t spare_rows = 0) : WorkFixture(w, h, {.spare_rows = spare_rows}) {}

    // '#' dark (1), '.' light (0), a digit d the value d.
    void draw(const std::vector<std::string> &rows) const {
        for (size_t y = 0; y < rows.size(); ++y) {
            for (size_t x = 0; x < rows[y].size(); ++x) {
                const char ch = rows[y][x];
                map().at(static_cast<int32_t>(x), static_cast<int32_t>(y)) = static_cast<uint8_t>(ch == '#' ? 1
                                                                                                  : ch == '.'
                                                                                                      ? 0
                                                                                                      : ch - '0');
            }
        }
    }

    // The map in the notation of draw.
    std::vector<std::string> picture() const {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < map().h; ++y) {
            std::string row;
            for (int32_t x = 0; x < map().w; ++x) {
                const uint8_t v = map().at(x, y);
                row += v == 1 ? '#' : v == 0 ? '.' : static_cast<char>('0' + v);
            }
            rows.push_back(row);
        }
        return rows;
    }
};

using Span = std::tuple<int32_t, int32_t, int32_t>;  // y, left, right

struct SpanLog {
    std::vector<Span> spans;
    static void record(void *user, int32_t y, int32_t left, int32_t right) {
        static_cast<SpanLog *>(user)->spans.emplace_back(y, left, right);
    }
};

TEST(FloodFill, VisitsSpansAboveTheLastPaintedPixelFirst) {
    MapFixture m(5, 3);
    m.draw({"#...#", "#...#", "#####"});
    SpanLog log;
    qr_flood_fill(m.work(), 0, 2, 1, 7, SpanLog::record, &log);
    const std::vector<Span> expected = {{2, 0, 4}, {1, 4, 4}, {0, 4, 4}, {1, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(log.spans, expected);
    EXPECT_EQ(m.picture(), (std::vector<std::string>{"7...7", "7...7", "77777"}));
}

TEST(FloodFill, SolidRectangleReportsWholeRowsSeedRowThenUpThenDown) {
    MapFixture m(12, 10);
    m.fill(2, 3, 9, 8, 1);  // rows 3..8, 8 wide
    SpanLog log;
    qr_flood_fill(m.work(), 5, 5, 1, 9, SpanLog::record, &log);
    const std::vector<Span> expected = {{5, 2, 9}, {4, 2, 9}, {3, 2, 9}, {6, 2, 9}, {7, 2, 9}, {8, 2, 9}};
    EXPECT_EQ(log.spans, expected);
}

TEST(FloodFill, OnlyTheLowBitsOfFromAndToTakePartAndAMismatchedSeedDoesNothing) {
    MapFixture m(4, 1);
    m.draw({"##.#"});
    SpanLog log;
    qr_flood_fill(m.work(), 2, 0, 1, 5, SpanLog::record, &log);  // seed is light
    EXPECT_TRUE(log.spans.empty());
    qr_flood_fill(m.work(), 0, 0, 0x101, 0x305, SpanLog::record, &log);
    EXPECT_EQ(m.picture(), (std::vector<std::string>{"55.#"}));
    EXPECT_EQ(log.spans, (std::vector<Span>{{0, 0, 1}}));
}

TEST(FloodFill, PushBudgetCutsALargeComponentShort) {
    // Seeded at the top-left corner, every painted pixel pushes exactly its
    // neighbour below, so the counter (from 2) reaches 90000 after 89998
    // pixels: 224 whole rows of 400 and 398 pixels of row 224, whose span is
    // still reported.
    MapFixture m(400, 300);
    m.fill(0, 0, 399, 299, 1);
    SpanLog log;
    log.spans.reserve(300);
    qr_flood_fill(m.work(), 0, 0, 1, 2, SpanLog::record, &log);
    ASSERT_EQ(log.spans.size(), 225u);
    EXPECT_EQ(log.spans.back(), (Span{224, 0, 397}));
    EXPECT_EQ(m.map().at(397, 224), 2);
    EXPECT_EQ(m.map().at(398, 224), 1);
    EXPECT_EQ(m.map().at(0, 225), 1);

    // As a region: the area counts what was painted, and the pixels left
    // dark make a second region.
    MapFixture r(400, 300);
    r.fill(0, 0, 399, 299, 1);
    EXPECT_EQ(qr_region_at(r.work(), 0, 0), 2);
    EXPECT_EQ(r.work().region(2).area, 89998);
    EXPECT_EQ(qr_region_at(r.work(), 399, 299), 3);
    EXPECT_EQ(r.work().region(3).area, 400 * 300 - 89998);
    EXPECT_EQ(qr_region_at(r.work(), 398, 224), 3);
}

struct RegionCase {
    const char *name;
    std::vector<std::string> before;
    int32_t x, y;
    int32_t id;  // expected result
    int32_t area;
    std::vector<std::string> after;
};

class RegionAt : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionAt, LabelsTheComponentOfTheSeed) {
    const RegionCase &c = GetParam();
    MapFixture m(static_cast<int32_t>(c.before[0].size()), static_cast<int32_t>(c.before.size()), 1);
    m.draw(c.before);
    // The spare row after the map is dark: a fill that strayed below the
    // last row would paint it.
    for (int32_t x = 0; x < m.map().w; ++x) {
        m.after_map()[x] = 1;
    }
    EXPECT_EQ(qr_region_at(m.work(), c.x, c.y), c.id);
    EXPECT_EQ(m.picture(), c.after);
    for (int32_t x = 0; x < m.map().w; ++x) {
        EXPECT_EQ(m.after_map()[x], 1) << "spare byte " << x;
    }
    const int32_t created = c.id == kFirstRegionId ? 1 : 0;
    EXPECT_EQ(m.work().region_count(), kFirstRegionId + created);
    if (created != 0) {
        const qr_region r = m.work().region(c.id);
        EXPECT_EQ(r.seed_x, c.x);
        EXPECT_EQ(r.seed_y, c.y);
        EXPECT_EQ(r.area, c.area);
        EXPECT_EQ(r.finder, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionAt,
    ::testing::Values(
        RegionCase{"ULabelledFromOneArm", {"#...#", "#...#", "#####"}, 4, 0, 2, 9, {"2...2", "2...2", "22222"}},
        RegionCase{"RingLeavesInsideUntouched",
                   {"#######", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", "#######"},
                   3,
                   0,
                   2,
                   24,
                   {"2222222", "2.....2", "2.###.2", "2.###.2", "2.###.2", "2.....2", "2222222"}},
        // (6, 0) and (0, 1) are neighbours in memory, not in the map.
        RegionCase{
            "RightEdgeDoesNotWrap", {".....##", "#....##", "#.....#"}, 5, 0, 2, 5, {".....22", "#....22", "#.....2"}},
        RegionCase{
            "BottomRowHasNoNeighbourBelow", {"......", ".##...", "..####"}, 2, 2, 2, 6, {"......", ".22...", "..2222"}},
        RegionCase{"DiagonalIsNotConnected", {"#.", ".#"}, 1, 1, 2, 1, {"#.", ".2"}},
        RegionCase{"LightPixel", {"#.", ".#"}, 1, 0, -1, 0, {"#.", ".#"}},
        RegionCase{"AlreadyLabelled", {"#5#", "###"}, 1, 0, 5, 0, {"#5#", "###"}},
        RegionCase{"LeftOfMap", {"##"}, -1, 0, -1, 0, {"##"}}, RegionCase{"RightOfMap", {"##"}, 2, 0, -1, 0, {"##"}},
        RegionCase{"AboveMap", {"##"}, 0, -1, -1, 0, {"##"}}, RegionCase{"BelowMap", {"##"}, 0, 1, -1, 0, {"##"}}),
    [](const ::testing::TestParamInfo<RegionCase> &p) { return std::string(p.param.name); });

TEST(RegionAt, SecondLookupInAComponentReusesItsId) {
    MapFixture m(7, 7);
    m.draw({"#######", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", "#######"});
    EXPECT_EQ(qr_region_at(m.work(), 0, 0), 2);
    EXPECT_EQ(qr_region_at(m.work(), 3, 3), 3);  // the inner square is its own region
    EXPECT_EQ(m.work().region(3).area, 9);
    EXPECT_EQ(qr_region_at(m.work(), 6, 6), 2);
    EXPECT_EQ(qr_region_at(m.work(), 2, 4), 3);
    EXPECT_EQ(m.work().region_count(), 4);
    EXPECT_EQ(m.work().region(2).area, 24);
}

TEST(RegionAt, FullTableLeavesFurtherPixelsDark) {
    MapFixture m(256, 1);
    for (int32_t x = 0; x < 256; x += 2) {
        m.map().at(x, 0) = 1;  // 128 separate dots
    }
    for (int32_t i = 0; i < 126; ++i) {
        ASSERT_EQ(qr_region_at(m.work(), 2 * i, 0), kFirstRegionId + i);
    }
    EXPECT_EQ(m.work().region(127).seed_x, 250);
    EXPECT_EQ(qr_region_at(m.work(), 252, 0), -1);
    EXPECT_EQ(qr_region_at(m.work(), 252, 0), -1);
    EXPECT_EQ(m.work().region_count(), 128);
    EXPECT_EQ(m.map().at(252, 0), 1);
    // Regions already made are still found.
    EXPECT_EQ(qr_region_at(m.work(), 250, 0), 127);
}

// Direct calls of the point-search callbacks on hand-made spans.
struct SearchCall {
    int32_t y, left, right;
};

struct SearchCase {
    const char *name;
    qr_span_callback callback;
    qr_point anchor;
    std::vector<int32_t> best;  // start values
    std::vector<SearchCall> calls;
    std::vector<qr_point> found;  // expected
    std::vector<int32_t> best_after;
};

class PointSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PointSearch, KeepsTheFirstStrictlyBetterSpanEnd) {
    const SearchCase &c = GetParam();
    qr_point found[4] = {{-99, -99}, {-99, -99}, {-99, -99}, {-99, -99}};
    qr_point_search s{};
    s.anchor = c.anchor;
    for (size_t i = 0; i < c.best.size(); ++i) {
        s.best[i] = c.best[i];
    }
    s.found = found;
    for (const SearchCall &call : c.calls) {
        c.callback(&s, call.y, call.left, call.right);
    }
    for (size_t i = 0; i < c.found.size(); ++i) {
        EXPECT_EQ(found[i].x, c.found[i].x) << "point " << i;
        EXPECT_EQ(found[i].y, c.found[i].y) << "point " << i;
        EXPECT_EQ(s.best[i], c.best_after[i]) << "best " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointSearch,
    ::testing::Values(
        // Any squared distance beats -1, so the first span end is taken.
        SearchCase{"FarthestTakesFirstEnd", qr_farthest_point, {3, 4}, {-1}, {{4, 3, 3}}, {{3, 4}}, {0}},
        // Both ends and a later span are 25 away: the first stays.
        SearchCase{"FarthestTieKeepsFirst", qr_farthest_point, {0, 0}, {-1}, {{0, -5, 5}, {5, 0, 0}}, {{-5, 0}}, {25}},
        SearchCase{"FarthestLaterIsFarther", qr_farthest_point, {0, 0}, {-1}, {{0, -5, 5}, {4, 3, 4}}, {{4, 4}}, {32}},
        // Along (1, 0): B = x, A = y, so A ties on a span and keeps its left end.
        SearchCase{"FourExtremesAlongX",
                   qr_four_extremes,
                   {1, 0},
                   {-100, -100, -100, -100},
                   {{2, 1, 3}, {-1, 2, 2}},
                   {{3, 2}, {1, 2}, {1, 2}, {2, -1}},
                   {3, 2, -1, 1}},
        SearchCase{"FourExtremesDiagonal",
                   qr_four_extremes,
                   {2, 2},
                   {0, 0, 0, 0},
                   {{5, 5, 9}, {6, 4, 4}, {1, 6, 8}},
                   {{9, 5}, {4, 6}, {-99, -99}, {8, 1}},
                   {28, 4, 0, 14}},
        // c = y - x for (1, 1): the right end of the span is smaller.
        SearchCase{"MinCrossRightEnd", qr_min_cross_point, {1, 1}, {0}, {{5, 2, 8}}, {{8, 5}}, {-3}},
        SearchCase{"MinCrossTieKeepsFirst", qr_min_cross_point, {1, 1}, {0}, {{5, 7, 7}, {3, 5, 5}}, {{7, 5}}, {-2}},
        SearchCase{"MinCrossNothingSmaller", qr_min_cross_point, {1, 0}, {-10}, {{5, 2, 8}}, {{-99, -99}}, {-10}}),
    [](const ::testing::TestParamInfo<SearchCase> &p) { return std::string(p.param.name); });

TEST(PointSearch, HugeDirectionVectorsDoNotOverflow) {
    // A direction made from saturated coordinates: the products pass 32 bits.
    qr_point found{-1, -1};
    qr_point_search s{};
    s.anchor = qr_point{INT32_MIN, INT32_MAX};
    s.best[0] = 0;
    s.found = &found;
    qr_min_cross_point(&s, 1000, 0, 1000);
    EXPECT_EQ(found.x, 1000);
    EXPECT_EQ(found.y, 1000);
    EXPECT_EQ(s.best[0], INT32_MIN);
}

}  // namespace
}  // namespace ivsqr::detect
