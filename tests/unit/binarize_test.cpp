// Binarisation: threshold per valley bin, threshold from the sampled
// histogram, and the in-place pass.
#include "detect/binarize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "detect/work_area.h"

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
    const int32_t expected[33] = {33,  40,  46,  52,  59,  65,  72,  78,  84,  91,  97,
                                  104, 110, 116, 104, 112, 120, 128, 136, 144, 152, 160,
                                  168, 176, 184, 135, 140, 144, 149, 154, 159, 164, 168};
    for (int32_t v = -1; v <= 31; ++v) {
        EXPECT_EQ(qr_valley_threshold(v), expected[v + 1]) << "valley bin " << v;
    }
}

// The map holds grey `left` in columns below `split` and `right` from it on.
struct HistogramCase {
    const char *name;
    int32_t w, h, split;
    uint8_t left, right;
    int32_t threshold;
};

class Threshold : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(Threshold, ComesFromTheValleyBetweenThePeaks) {
    const HistogramCase &c = GetParam();
    GreyMap g(c.w, c.h);
    for (int32_t y = 0; y < c.h; ++y) {
        for (int32_t x = 0; x < c.w; ++x) {
            g.map().at(x, y) = x < c.split ? c.left : c.right;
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

// A 100-wide map samples columns 20 to 79 of rows h/5 .. 4h/5: splitting at
// 50 gives two equal populations, at 44 1.5 times as many on the right.
INSTANTIATE_TEST_SUITE_P(
    Cases, Threshold,
    ::testing::Values(HistogramCase{"Uniform0", 100, 50, 0, 0, 0, 33},
                      HistogramCase{"Uniform7", 100, 50, 0, 0, 7, 33},
                      HistogramCase{"Uniform8", 100, 50, 0, 0, 8, 40},
                      HistogramCase{"Uniform15", 100, 50, 0, 0, 15, 40},
                      HistogramCase{"Uniform128", 100, 50, 0, 0, 128, 110},
                      HistogramCase{"Uniform255", 100, 50, 0, 0, 255, 168},
                      HistogramCase{"Equal16And200", 100, 50, 50, 16, 200, 136},
                      HistogramCase{"MoreAt200", 100, 50, 44, 16, 200, 136},
                      HistogramCase{"MoreAt16", 100, 50, 56, 16, 200, 136},
                      HistogramCase{"Equal40And220", 100, 50, 50, 40, 220, 160},
                      HistogramCase{"AdjacentPeaksGiveTheLower", 100, 50, 50, 100, 108, 116},
                      HistogramCase{"PeaksTwoApartGiveTheMiddle", 100, 50, 50, 100, 116, 104},
                      HistogramCase{"SmallestWindow", 86, 128, 43, 16, 200, 136}),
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

INSTANTIATE_TEST_SUITE_P(
    Probes, SampleArea,
    ::testing::Values(ProbeCase{17, 25, true}, ProbeCase{67, 25, true}, ProbeCase{17, 102, true},
                      ProbeCase{67, 102, true}, ProbeCase{40, 51, true}, ProbeCase{40, 76, true},
                      ProbeCase{16, 25, false}, ProbeCase{68, 25, false}, ProbeCase{17, 24, false},
                      ProbeCase{17, 26, false}, ProbeCase{67, 101, false}, ProbeCase{67, 103, false},
                      ProbeCase{40, 50, false}, ProbeCase{40, 77, false}, ProbeCase{0, 0, false},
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

}  // namespace
}  // namespace ivsqr::detect
