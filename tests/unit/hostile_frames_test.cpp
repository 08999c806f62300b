// Hostile frames at the largest size: checkerboards, noise, fields of
// finder patterns, an all-dark frame, a frame that fills the region table
// and one whose regions outgrow the fill's push budget.  Each detection
// returns 0 with a sound result record and no symbol, and stops at the
// work area's fixed limits.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/work_area.h"
#include "ivs_qr.h"
#include "support/frames.h"
#include "support/hostile_scenes.h"
#include "support/record_check.h"

namespace ivsqr::fuzz {
namespace {

constexpr uint32_t kW = 1920;
constexpr uint32_t kH = 1080;

struct Detection {
    test::Frame frame;
    test::Scratch scratch;
    qr_info_t info{};
    int32_t rc = -1;

    detect::WorkArea work() const { return detect::WorkArea(scratch.data, kW, kH); }
};

Detection detect_scene(const std::string &name) {
    Detection d{test::make_frame(kW, kH), test::make_scratch(kW, kH), {}, -1};
    for (const Scene &s : hostile_scenes()) {
        if (s.name == name) s.paint(d.frame);
    }
    std::memset(&d.info, 0x5A, sizeof d.info);
    const qr_image_t image = d.frame.image();
    d.rc = ivs_qr_detect(&image, d.scratch.work(), &d.info);
    return d;
}

class HostileFrame : public ::testing::TestWithParam<Scene> {};

TEST_P(HostileFrame, EndsWithASoundRecordWithinTheTables) {
    const Detection d = detect_scene(GetParam().name);
    ASSERT_EQ(d.rc, 0);
    const char *fault = record_fault(d.info);
    EXPECT_TRUE(fault == nullptr) << fault;
    EXPECT_TRUE(detection_version_fault(d.info) == nullptr);
    EXPECT_FALSE(d.info.status == 0 && d.info.payload_len > 0) << "a symbol read from a hostile frame";
    const detect::WorkArea w = d.work();
    EXPECT_GE(w.region_count(), detect::kFirstRegionId);
    EXPECT_LE(w.region_count(), detect::kRegionTableSize);
    EXPECT_GE(w.finder_count(), 0);
    EXPECT_LE(w.finder_count(), detect::kFinderTableSize);
}

INSTANTIATE_TEST_SUITE_P(Scenes, HostileFrame, ::testing::ValuesIn(hostile_scenes()),
                         [](const ::testing::TestParamInfo<Scene> &p) { return p.param.name; });

// The scenes built to reach one limit each do reach it.

TEST(HostileLimits, FinderFieldFillsTheFinderTable) {
    for (const char *name : {"finder_field", "finder_lattice"}) {
        const Detection d = detect_scene(name);
        EXPECT_EQ(d.work().finder_count(), detect::kFinderTableSize) << name;
        EXPECT_EQ(d.info.status, 2) << name;  // candidates examined, none decoded
    }
}

TEST(HostileLimits, BarGroupsFillTheRegionTableWithoutAFinder) {
    const Detection d = detect_scene("region_table_flood");
    EXPECT_EQ(d.work().region_count(), detect::kRegionTableSize);
    EXPECT_EQ(d.work().finder_count(), 0);
    EXPECT_EQ(d.info.status, 1);
    EXPECT_EQ(d.info.payload_len, -1);
}

TEST(HostileLimits, OneHugeComponentIsPaintedWithinThePushBudget) {
    const Detection d = detect_scene("fill_budget");
    const detect::WorkArea w = d.work();
    const detect::PixelMap map = w.map();
    int64_t dark = 0;
    int64_t painted = 0;
    for (int32_t y = 0; y < map.h; ++y) {
        for (int32_t x = 0; x < map.w; ++x) {
            dark += map.at(x, y) != 0 ? 1 : 0;
            painted += map.at(x, y) == detect::kFirstRegionId ? 1 : 0;
        }
    }
    // The first region stops at the budget although its component is far
    // larger; lookups beyond its paint start further regions.
    EXPECT_GT(dark, 4 * int64_t{detect::kFillStackSize});
    EXPECT_GT(w.region_area(detect::kFirstRegionId), 0);
    EXPECT_LT(w.region_area(detect::kFirstRegionId), detect::kFillStackSize);
    EXPECT_EQ(painted, w.region_area(detect::kFirstRegionId));
    EXPECT_GT(w.region_count(), detect::kFirstRegionId + 2);
    EXPECT_EQ(d.info.status, 1);
}

TEST(HostileLimits, AllDarkFrameIsOneDarkMapWithoutRegions) {
    const Detection d = detect_scene("all_dark");
    const detect::PixelMap map = d.work().map();
    int64_t light = 0;
    for (int32_t y = 0; y < map.h; ++y) {
        for (int32_t x = 0; x < map.w; ++x) light += map.at(x, y) != 1 ? 1 : 0;
    }
    EXPECT_EQ(light, 0);
    EXPECT_EQ(d.work().region_count(), detect::kFirstRegionId);
    EXPECT_EQ(d.info.status, 1);
}

}  // namespace
}  // namespace ivsqr::fuzz
