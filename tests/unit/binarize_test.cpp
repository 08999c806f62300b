// Binarisation: threshold per valley bin, threshold from the sampled
// histogram, and the in-place pass.
#include "detect/binarize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "detect/detect_driver.h"
#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::detect {
namespace {

// A work area holding a w x h grey map.
class GreyMap {
public:
    GreyMap(int32_t w, int32_t h)
        : store_(buffer_size(static_cast<uint32_t>(w), static_cast<uint32_t>(h))),
          work_(store_.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h)) {
        work_.set_roi_w(w);
        work_.set_roi_h(h);
    }
    const WorkArea &work() const { return work_; }
    PixelMap map() const { return work_.map(); }
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(map().data, map().data + static_cast<size_t>(map().w) * map().h);
    }

private:
    std::vector<uint8_t> store_;
    WorkArea work_;
};

TEST(ValleyThreshold, AdjustsDarkAndBrightScenes) {
    // Threshold for valley bins -1 to 31.
    const int32_t expected[33] = {33,  40,  46,  52,  59,  65,  72,  78,  84,  91,  97,  104, 110, 116, 104, 112, 120,
                                  128, 136, 144, 152, 160, 168, 176, 184, 135, 140, 144, 149, 154, 159, 164, 168};
    for (int32_t v = -1; v <= 31; ++v) {
        EXPECT_EQ(qr_valley_threshold(v), expected[v + 1]) << "valley bin " << v;
    }
}

// A histogram given as (grey, count) pairs, written into the sampled pixels
// (rows h/5 .. 4h/5, columns w/5 to 4w/5) in reading order; the last pair
// takes the rest.  Pixels outside the sample stay at grey 90.
struct HistogramCase {
    const char *name;
    int32_t w, h;
    std::vector<std::pair<uint8_t, int32_t>> counts;
    int32_t threshold;
};

class Threshold : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(Threshold, ComesFromTheValleyBetweenThePeaks) {
    const HistogramCase &c = GetParam();
    GreyMap g(c.w, c.h);
    for (int32_t y = 0; y < c.h; ++y) {
        for (int32_t x = 0; x < c.w; ++x) {
            g.map().at(x, y) = 90;
        }
    }
    size_t pair = 0;
    int32_t used = 0;
    for (int32_t k = 1; k <= 4; ++k) {
        for (int32_t x = c.w / 5; x < (4 * c.w) / 5; ++x) {
            if (pair + 1 < c.counts.size() && used == c.counts[pair].second) {
                ++pair;
                used = 0;
            }
            g.map().at(x, (k * c.h) / 5) = c.counts[pair].first;
            ++used;
        }
    }
    EXPECT_EQ(qr_threshold(g.map()), c.threshold);

    const std::vector<uint8_t> grey = g.bytes();
    qr_binarize(g.work());
    const std::vector<uint8_t> binary = g.bytes();
    for (size_t i = 0; i < grey.size(); ++i) {
        ASSERT_EQ(binary[i], grey[i] < c.threshold ? 1 : 0) << "byte " << i;
    }
}

// A 100 x 50 map has 240 samples, the smallest window (86 x 128) 204.
INSTANTIATE_TEST_SUITE_P(
    Cases, Threshold,
    ::testing::Values(
        HistogramCase{"Uniform0", 100, 50, {{0, -1}}, 33}, HistogramCase{"Uniform7", 100, 50, {{7, -1}}, 33},
        HistogramCase{"Uniform8", 100, 50, {{8, -1}}, 40}, HistogramCase{"Uniform15", 100, 50, {{15, -1}}, 40},
        HistogramCase{"Uniform128", 100, 50, {{128, -1}}, 110}, HistogramCase{"Uniform255", 100, 50, {{255, -1}}, 168},
        HistogramCase{"Equal16And200", 100, 50, {{16, 120}, {200, -1}}, 136},
        HistogramCase{"MoreAt200", 100, 50, {{16, 96}, {200, -1}}, 136},
        HistogramCase{"Equal40And220", 100, 50, {{40, 120}, {220, -1}}, 160},
        HistogramCase{"AdjacentPeaksGiveTheLower", 100, 50, {{100, 120}, {108, -1}}, 116},
        HistogramCase{"PeaksTwoApartGiveTheMiddle", 100, 50, {{100, 120}, {116, -1}}, 104},
        // Bins 2 and 10 tie for the main peak: taking bin 2 makes the
        // few samples in bin 31 the second peak (bin 10 would give 84).
        HistogramCase{"TiedMainPeaksTakeTheFirst", 100, 50, {{16, 112}, {80, 112}, {255, -1}}, 168},
        // Peaks in bins 0 and 3; bins 2 and 1 score 200 each, and the
        // valley stays at bin 2, nearer the upper peak.
        HistogramCase{"ValleyTieGoesNearerTheUpperPeak", 100, 50, {{0, 100}, {16, 50}, {24, -1}}, 52},
        HistogramCase{"SmallestWindow", 86, 128, {{16, 102}, {200, -1}}, 136}),
    [](const ::testing::TestParamInfo<HistogramCase> &p) { return std::string(p.param.name); });

// Only rows 25, 51, 76 and 102 and columns 17 to 67 of the smallest window
// (86 x 128) are sampled: one bright pixel on a grey-128 map moves the
// threshold from 110 to 144 exactly when it lies in the sample.
struct ProbeCase {
    int32_t x, y;
    bool sampled;
};

class SampleArea : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(SampleArea, OnlySampledPixelsMoveTheThreshold) {
    GreyMap g(86, 128);
    for (int32_t y = 0; y < 128; ++y) {
        for (int32_t x = 0; x < 86; ++x) {
            g.map().at(x, y) = 128;
        }
    }
    g.map().at(GetParam().x, GetParam().y) = 255;
    EXPECT_EQ(qr_threshold(g.map()), GetParam().sampled ? 144 : 110);
}

INSTANTIATE_TEST_SUITE_P(Probes, SampleArea,
                         ::testing::Values(ProbeCase{17, 25, true}, ProbeCase{67, 25, true}, ProbeCase{17, 102, true},
                                           ProbeCase{67, 102, true}, ProbeCase{40, 51, true}, ProbeCase{40, 76, true},
                                           ProbeCase{16, 25, false}, ProbeCase{68, 25, false}, ProbeCase{17, 24, false},
                                           ProbeCase{17, 26, false}, ProbeCase{67, 101, false},
                                           ProbeCase{67, 103, false}, ProbeCase{40, 50, false},
                                           ProbeCase{40, 77, false}, ProbeCase{0, 0, false},
                                           ProbeCase{85, 127, false}));

TEST(BinarizeMap, DarkIsStrictlyBelowTheThreshold) {
    for (int32_t t : {0, 1, 33, 110, 168, 255, 256, 300, -5}) {
        std::vector<uint8_t> ramp(256);
        for (int32_t v = 0; v < 256; ++v) {
            ramp[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
        }
        qr_binarize_map(PixelMap{ramp.data(), 16, 16}, t);
        for (int32_t v = 0; v < 256; ++v) {
            ASSERT_EQ(ramp[static_cast<size_t>(v)], v < t ? 1 : 0) << "grey " << v << " threshold " << t;
        }
    }
}

// The window read from the frame and binarised in one pass leaves the map
// exactly as the copy followed by the threshold pass: window widths with
// and without a tail of less than a block, rows with padding, and scenes
// whose thresholds differ (dark, bright, two-level and noisy).
TEST(BinarizeWindow, EqualsTheCopyThenTheThresholdPass) {
    const struct {
        uint32_t w, h, stride;
        uint8_t dark, light;
    } cases[] = {
        {128, 128, 128, 20, 60},     {200, 130, 203, 16, 200}, {640, 480, 700, 90, 140},
        {1920, 136, 1920, 180, 250}, {134, 128, 160, 0, 255},
    };
    std::mt19937 rng(11);
    for (const auto &c : cases) {
        std::vector<uint8_t> plane(static_cast<size_t>(c.stride) * c.h);
        for (uint32_t y = 0; y < c.h; ++y) {
            for (uint32_t x = 0; x < c.stride; ++x) {
                // Blocks of the two levels with noise, and grey ramps beside.
                const bool dark = ((x / 7) ^ (y / 5)) & 1;
                const int noise = static_cast<int>(rng() % 31) - 15;
                const int v = (x % 97 < 12 ? static_cast<int>(x * 3 + y) : (dark ? c.dark : c.light) + noise);
                plane[static_cast<size_t>(y) * c.stride + x] = static_cast<uint8_t>(std::clamp(v & 0x1ff, 0, 255));
            }
        }
        const qr_image_t image{plane.data(), c.stride, c.w, c.h};
        std::vector<uint8_t> a(buffer_size(c.w, c.h), 0xAA), b(a);
        const WorkArea wa(a.data(), c.w, c.h), wb(b.data(), c.w, c.h);
        qr_prepare_work_area(wa, image);
        qr_load_window(wa, image);
        qr_binarize(wa);
        qr_prepare_work_area(wb, image);
        wb.set_roi_w(wa.roi_w());
        wb.set_roi_h(wa.roi_h());
        qr_binarize_window(wb, image);
        // Everything behind the fixed zone (whose references hold addresses
        // on a 32-bit target) is the same: the map and what lies after it.
        EXPECT_TRUE(std::equal(a.begin() + kPixelMapOffset, a.end(), b.begin() + kPixelMapOffset))
            << c.w << " x " << c.h;
    }
}

}  // namespace
}  // namespace ivsqr::detect
