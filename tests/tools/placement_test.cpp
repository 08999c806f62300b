// qrscan's frame planning: where a picture is placed in the frames handed
// to the library, how a large one is cut into tiles, and which pictures are
// also handed halved or enlarged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "placement.h"

namespace {

using ivsqr::tools::FramePlan;
using ivsqr::tools::plan_frames;
using ivsqr::tools::window_width;
using ivsqr::tools::window_x;

// The largest symbol, quiet zone included, that the README promises lies
// wholly inside one tile of every scale.
constexpr uint32_t kPromisedSymbol = 400;

std::string size_name(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The sizes the properties are checked on: small, at each rule's edge,
// one frame's largest content and just past it, wide, tall, photos.
const std::vector<std::pair<uint32_t, uint32_t>> kSizes = {
    {21, 21},    {40, 40},     {121, 99},    {255, 600},   {256, 256},   {399, 10},    {400, 300},
    {640, 480},  {1000, 200},  {1264, 1064}, {1265, 1064}, {1264, 1065}, {1366, 768},  {2600, 600},
    {600, 2600}, {3000, 1064}, {4000, 3000}, {3000, 4000}, {6000, 4000}, {12000, 200}, {30000, 30000},
};

TEST(FramePlanning, ContentIsCentredInTheSearchedWindowWithItsMargin) {
    for (const auto &[w, h] : kSizes) {
        for (const FramePlan &p : plan_frames(w, h)) {
            SCOPED_TRACE(size_name(w, h) + ": " + p.describe());
            // A frame the library takes.
            EXPECT_EQ(p.frame_w % 2, 0u);
            EXPECT_EQ(p.frame_h % 2, 0u);
            EXPECT_GE(p.frame_w, IVS_QR_MIN_WIDTH);
            EXPECT_LE(p.frame_w, IVS_QR_MAX_WIDTH);
            EXPECT_GE(p.frame_h, IVS_QR_MIN_HEIGHT);
            EXPECT_LE(p.frame_h, IVS_QR_MAX_HEIGHT);
            // Inside the window, with the light margin on every side.
            const uint32_t x0 = window_x(p.frame_w), x1 = x0 + window_width(p.frame_w);
            const uint32_t m = ivsqr::tools::kPlacementMargin;
            ASSERT_GE(p.content_x, x0 + m);
            ASSERT_LE(p.content_x + p.content_w + m, x1);
            ASSERT_GE(p.content_y, m);
            ASSERT_LE(p.content_y + p.content_h + m, p.frame_h);
            // Centred: the light gaps left and right (above and below)
            // differ by at most a pixel.
            const uint32_t left = p.content_x - x0, right = x1 - (p.content_x + p.content_w);
            EXPECT_LE(std::max(left, right) - std::min(left, right), 1u) << "left " << left << ", right " << right;
            const uint32_t top = p.content_y, bottom = p.frame_h - (p.content_y + p.content_h);
            EXPECT_LE(std::max(top, bottom) - std::min(top, bottom), 1u) << "top " << top << ", bottom " << bottom;
            // The narrowest such frame: two pixels less and the window no
            // longer holds the content with its margins.
            if (p.frame_w > IVS_QR_MIN_WIDTH) {
                EXPECT_LT(window_width(p.frame_w - 2), p.content_w + 2 * m);
            }
        }
    }
}

TEST(FramePlanning, PlacementOfKnownSizes) {
    // Worked by hand: a 640 x 480 picture needs a window of 656 columns,
    // which a frame of 982 (163 + 656 + 163) has and one of 980 has not.
    struct Case {
        uint32_t w, h;
        uint32_t frame_w, frame_h, content_x, content_y;
    };
    const Case cases[] = {
        {640, 480, 982, 496, 171, 8},
        {121, 99, 206, 128, 42, 14},       // height at its floor: centred vertically
        {40, 40, 128, 128, 44, 44},        // both sides at their floor
        {1264, 1064, 1918, 1080, 327, 8},  // the largest content of one frame
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(size_name(c.w, c.h));
        const std::vector<FramePlan> plans = plan_frames(c.w, c.h);
        ASSERT_FALSE(plans.empty());
        const FramePlan &p = plans.front();
        EXPECT_EQ(p.level, 0);
        EXPECT_EQ(p.level_w, c.w);
        EXPECT_EQ(p.level_h, c.h);
        EXPECT_EQ(p.frame_w, c.frame_w);
        EXPECT_EQ(p.frame_h, c.frame_h);
        EXPECT_EQ(p.content_x, c.content_x);
        EXPECT_EQ(p.content_y, c.content_y);
    }
}

// The distinct tile origins along one side of one scale, in level pixels.
struct Axis {
    uint32_t side = 0, tile = 0;
    std::set<uint32_t> origins;
};

void expect_covered(const Axis &a, const std::string &what) {
    SCOPED_TRACE(what + ": side " + std::to_string(a.side) + ", tile " + std::to_string(a.tile));
    ASSERT_FALSE(a.origins.empty());
    EXPECT_EQ(*a.origins.begin(), 0u);                // the first side
    EXPECT_EQ(*a.origins.rbegin() + a.tile, a.side);  // the last side
    // Every span of the promised symbol's size lies inside one tile.
    const uint32_t span = std::min(kPromisedSymbol, a.side);
    for (uint32_t x = 0; x + span <= a.side; ++x) {
        const bool inside = std::any_of(a.origins.begin(), a.origins.end(),
                                        [&](uint32_t o) { return o <= x && x + span <= o + a.tile; });
        ASSERT_TRUE(inside) << "the span at " << x << " is in no tile";
    }
}

TEST(FramePlanning, TilesOverlapByTheSymbolSizeAndCoverEverySide) {
    for (const auto &[w, h] : kSizes) {
        // Per scale (the level's size): its columns and rows.
        std::map<std::pair<uint32_t, uint32_t>, std::pair<Axis, Axis>> levels;
        for (const FramePlan &p : plan_frames(w, h)) {
            auto &[x, y] = levels[{p.level_w, p.level_h}];
            x.side = p.level_w;
            y.side = p.level_h;
            x.tile = p.content_w;
            y.tile = p.content_h;
            x.origins.insert(static_cast<uint32_t>(std::lround(p.src_x * p.scale_x)));
            y.origins.insert(static_cast<uint32_t>(std::lround(p.src_y * p.scale_y)));
        }
        for (const auto &[level, axes] : levels) {
            const std::string name = size_name(w, h) + " at " + size_name(level.first, level.second);
            expect_covered(axes.first, name + " columns");
            expect_covered(axes.second, name + " rows");
        }
    }
    // No more tiles than the overlap needs: 4000 x 3000 at its own
    // resolution is 5 x 4 tiles of 1264 x 1064 (overlaps of 580 and 419
    // columns and rows), at half of that 3 x 3.
    std::map<int, size_t> per_level;
    for (const FramePlan &p : plan_frames(4000, 3000)) ++per_level[p.level];
    EXPECT_EQ(per_level, (std::map<int, size_t>{{0, 1}, {1, 9}, {2, 20}}));
}

TEST(FramePlanning, LargePicturesGoCoarseToFineUpToTheirOwnResolution) {
    for (const auto &[w, h] : kSizes) {
        const std::vector<FramePlan> plans = plan_frames(w, h);
        if (w <= ivsqr::tools::kMaxContentWidth && h <= ivsqr::tools::kMaxContentHeight) continue;
        SCOPED_TRACE(size_name(w, h));
        // First the whole picture, scaled down into one frame.
        const FramePlan &first = plans.front();
        EXPECT_EQ(first.level, 0);
        EXPECT_EQ(first.content_w, first.level_w);
        EXPECT_EQ(first.content_h, first.level_h);
        // As large as one frame's window holds (a pixel lost to rounding).
        EXPECT_LE(first.level_w, ivsqr::tools::kMaxContentWidth);
        EXPECT_LE(first.level_h, ivsqr::tools::kMaxContentHeight);
        EXPECT_TRUE(first.level_w + 1 >= ivsqr::tools::kMaxContentWidth ||
                    first.level_h + 1 >= ivsqr::tools::kMaxContentHeight)
            << first.describe();
        // Then each doubling while below three quarters of the picture's
        // own scale, and last the picture itself; levels in order.
        double scale = first.scale_x;
        int level = 0;
        for (const FramePlan &p : plans) {
            ASSERT_GE(p.level, level);
            if (p.level == level) continue;
            level = p.level;
            if (p.level_w == w && p.level_h == h) break;  // the picture's own scale
            EXPECT_NEAR(p.scale_x, 2 * scale, 2.0 / w) << p.describe();
            EXPECT_LT(p.scale_x, 0.75) << p.describe();
            scale = p.scale_x;
        }
        EXPECT_GE(scale * 2, 0.75);  // no doubling left out before the own scale
        EXPECT_EQ(plans.back().level, level);
        EXPECT_EQ(plans.back().level_w, w);
        EXPECT_EQ(plans.back().level_h, h);
    }
}

TEST(FramePlanning, PicturesThatFitAreAlsoHalvedOrEnlarged) {
    // The half-size frame from a shorter side of 256; the enlarged one for
    // a longer side under 400, by the whole factor that brings it to about
    // 400, no more than one frame holds.
    struct Case {
        uint32_t w, h;
        std::vector<std::pair<uint32_t, uint32_t>> levels;  // level sizes after the picture itself
    };
    const Case cases[] = {
        {255, 600, {}},                        // shorter side under 256, longer over 400
        {256, 256, {{128, 128}, {512, 512}}},  // both rules
        {400, 300, {{200, 150}}},              // longer side 400: not enlarged
        {399, 10, {{798, 20}}},                // 400 / 399 rounds up to 2
        {121, 99, {{484, 396}}},               // 4 x 121 = 484
        {40, 40, {{400, 400}}},
        {21, 21, {{420, 420}}},
        {390, 300, {{195, 150}, {780, 600}}},  // both rules, by 2
        {200, 1060, {}},                       // longer side over 400, shorter under 256
        {640, 480, {{320, 240}}},
        {1264, 1064, {{632, 532}}},  // the largest picture that fits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(size_name(c.w, c.h));
        const std::vector<FramePlan> plans = plan_frames(c.w, c.h);
        ASSERT_EQ(plans.size(), 1 + c.levels.size());
        EXPECT_EQ(plans[0].level_w, c.w);
        EXPECT_EQ(plans[0].level_h, c.h);
        for (size_t k = 0; k < c.levels.size(); ++k) {
            EXPECT_EQ(plans[k + 1].level, 1);
            EXPECT_EQ(plans[k + 1].level_w, c.levels[k].first);
            EXPECT_EQ(plans[k + 1].level_h, c.levels[k].second);
            EXPECT_EQ(plans[k + 1].content_w, c.levels[k].first);  // whole, one frame
        }
    }
}

TEST(FramePlanning, FramesHoldThePictureWherePositionsMapBack) {
    // A picture whose every pixel tells its position; the frames of a tiled
    // scale hold the tile's pixels where the plan says, light elsewhere, and
    // frame positions map back to the picture.
    ivsqr::tools::Gray pic;
    pic.width = 2600;
    pic.height = 600;
    pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
    auto value = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 7 + y * 13) % 251); };
    for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t x = 0; x < pic.width; ++x) pic.pixels[static_cast<size_t>(y) * pic.width + x] = value(x, y);
    ivsqr::tools::FrameMaker maker(pic);
    size_t checked = 0;
    for (const FramePlan &p : plan_frames(pic.width, pic.height)) {
        if (p.level_w != pic.width) continue;  // the picture's own scale
        SCOPED_TRACE(p.describe());
        const ivsqr::tools::Gray f = maker.make(p);
        ASSERT_EQ(f.width, p.frame_w);
        ASSERT_EQ(f.height, p.frame_h);
        const auto sx = static_cast<uint32_t>(p.src_x), sy = static_cast<uint32_t>(p.src_y);
        for (const auto &[dx, dy] : {std::pair{0u, 0u}, std::pair{p.content_w - 1, 0u}, std::pair{17u, 301u},
                                     std::pair{p.content_w - 1, p.content_h - 1}}) {
            EXPECT_EQ(f.pixels[static_cast<size_t>(p.content_y + dy) * f.width + p.content_x + dx],
                      value(sx + dx, sy + dy));
        }
        EXPECT_EQ(f.pixels[static_cast<size_t>(p.content_y) * f.width + p.content_x - 1], 255);  // the margin
        const ivsqr::tools::Point back = p.to_picture({p.content_x + 10.5, p.content_y + 20.5});
        EXPECT_DOUBLE_EQ(back.x, sx + 10.5);
        EXPECT_DOUBLE_EQ(back.y, sy + 20.5);
        ++checked;
    }
    EXPECT_EQ(checked, 3u);
}

TEST(FramePlanning, CameraPlanHandsThePictureAsItIs) {
    struct Case {
        uint32_t w, h;
        uint32_t level_w, level_h, frame_w, frame_h, content_x, content_y;
    };
    const Case cases[] = {
        {640, 360, 640, 360, 640, 360, 0, 0},
        {2000, 1126, 1918, 1080, 1918, 1080, 0, 0},  // scaled down to fit, as even as it comes
        {121, 99, 121, 99, 128, 128, 3, 14},         // padded, centred, to the smallest frame
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(size_name(c.w, c.h));
        const FramePlan p = ivsqr::tools::camera_plan(c.w, c.h);
        EXPECT_TRUE(p.as_is);
        EXPECT_EQ(p.level_w, c.level_w);
        EXPECT_EQ(p.level_h, c.level_h);
        EXPECT_EQ(p.frame_w, c.frame_w);
        EXPECT_EQ(p.frame_h, c.frame_h);
        EXPECT_EQ(p.content_x, c.content_x);
        EXPECT_EQ(p.content_y, c.content_y);
    }
}

}  // namespace

TEST(ScanFramePlanning, PicturesUpToTheLargestScanFrameAreHandedWholeAsTheyAre) {
    const uint32_t most = IVS_QR_SCAN_MAX_SIDE, m = ivsqr::tools::kPlacementMargin;
    const std::vector<std::pair<uint32_t, uint32_t>> sizes = {{21, 21},     {121, 99},    {640, 480},
                                                              {1366, 768},  {4000, 3000}, {most - 2 * m, 200},
                                                              {most, most}, {12000, 200}, {6000, 4000}};
    for (const auto &[w, h] : sizes) {
        SCOPED_TRACE(size_name(w, h));
        const std::vector<FramePlan> plans = ivsqr::tools::plan_scan_frames(w, h);
        ASSERT_FALSE(plans.empty());
        for (const FramePlan &p : plans) {
            SCOPED_TRACE(p.describe());
            // A frame ivs_qr_scan takes, the content inside it.
            EXPECT_GE(p.frame_w, IVS_QR_SCAN_MIN_SIDE);
            EXPECT_GE(p.frame_h, IVS_QR_SCAN_MIN_SIDE);
            EXPECT_LE(p.frame_w, most);
            EXPECT_LE(p.frame_h, most);
            EXPECT_LE(p.content_x + p.content_w, p.frame_w);
            EXPECT_LE(p.content_y + p.content_h, p.frame_h);
        }
        const FramePlan &first = plans.front();
        if (w <= most && h <= most) {
            // The first frame is the picture as it is; the second the same
            // with the light margin where the largest frame has room for it;
            // it and the others (halved, enlarged) only when it read nothing.
            ASSERT_GE(plans.size(), 2u);
            EXPECT_EQ(first.scale_x, 1.0);
            EXPECT_EQ(first.content_w, w);
            EXPECT_EQ(first.content_h, h);
            EXPECT_FALSE(first.only_if_unread);
            EXPECT_EQ(first.frame_w, std::max(w, IVS_QR_SCAN_MIN_SIDE));
            EXPECT_EQ(first.frame_h, std::max(h, IVS_QR_SCAN_MIN_SIDE));
            const FramePlan &margin = plans[1];
            EXPECT_EQ(margin.scale_x, 1.0);
            EXPECT_EQ(margin.frame_w, std::clamp(w + 2 * m, IVS_QR_SCAN_MIN_SIDE, std::max(w, most)));
            EXPECT_EQ(margin.content_x, (margin.frame_w - w) / 2);
            EXPECT_EQ(margin.content_y, (margin.frame_h - h) / 2);
            for (size_t k = 1; k < plans.size(); ++k) EXPECT_TRUE(plans[k].only_if_unread);
        } else {
            // Larger: scaled down whole first, then tiles of at most the
            // largest frame, every one handed.
            EXPECT_LT(first.scale_x, 1.0);
            EXPECT_EQ(first.content_w, first.level_w);
            for (const FramePlan &p : plans) EXPECT_FALSE(p.only_if_unread);
            EXPECT_EQ(plans.back().scale_x, 1.0);
        }
    }
    // 4000 x 3000 is one frame (then with its margin and halved when that
    // read nothing), where the window-placing plans cut 30.
    EXPECT_EQ(ivsqr::tools::plan_scan_frames(4000, 3000).size(), 3u);
    EXPECT_EQ(plan_frames(4000, 3000).size(), 30u);
}
