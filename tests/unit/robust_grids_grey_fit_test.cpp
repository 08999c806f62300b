// What the grey fits measure on the grey frame: finder centres and module
// sizes to a fraction of a pixel, and the alignment probe that confirms a
// pattern by its own rings and refuses data modules.
// support/render.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <string>
#include <cstdlib>
#include <algorithm>
#include <ostream>
#include <vector>

#include "robust/finders/subpixel.h"
#include "robust/grids/alignment.h"
#include "robust/grids/grey_fit.h"

namespace ivsqr::robust {
namespace {

using test::Frame;
using test::RenderOptions;
using test::Symbol;

// A rendered frame with its grey window and a binary map thresholded at
// the middle grey, as a pass would leave it.
struct Scene {
    Frame frame;
    std::vector<uint8_t> binary;
    GreyWindow grey{};
    detect::PixelMap map{};

    Scene(const Symbol &symbol, const RenderOptions &opt, uint32_t w, uint32_t h) : frame(test::make_frame(w, h)) {
        test::render_symbol(frame, symbol, opt);
        binary.resize(static_cast<size_t>(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) binary[static_cast<size_t>(y) * w + x] = frame.at(x, y) < 128 ? 1 : 0;
        }
        grey = GreyWindow{frame.plane, frame.stride, static_cast<int32_t>(w), static_cast<int32_t>(h), 0};
        map = detect::PixelMap{binary.data(), static_cast<int32_t>(w), static_cast<int32_t>(h)};
    }
};

// Module point (mx, my) in window coordinates (point.h: pixel (x, y)
// centred on (x, y); the renderer's pixel covers [x, x + 1)).
Vec at_module(const Scene &s, const Symbol &symbol, const RenderOptions &opt, double mx, double my) {
    const test::PixelPoint p = test::module_to_pixel(s.frame, symbol, opt, mx, my);
    return Vec{static_cast<float>(p.x - 0.5), static_cast<float>(p.y - 0.5)};
}

struct CentreCase {
    const char *name;
    double module_px;
    double angle_deg;
    double blur;
    double centre_x;  // symbol centre in frame pixels, off the pixel grid
    float tolerance;  // pixels
};

void PrintTo(const CentreCase &c, std::ostream *os) { *os << c.name; }

class SubpixelCentre : public testing::TestWithParam<CentreCase> {};

// The top-left finder's centre and module size, from a start one pixel
// off its integer centre, against where the renderer put it.
TEST_P(SubpixelCentre, LandsOnTheRenderedCentre) {
    const CentreCase &c = GetParam();
    const auto symbol = test::encode_bytes("sub-pixel centre", 2, QR_ECLEVEL_M);
    ASSERT_TRUE(symbol.has_value());
    RenderOptions opt;
    opt.module_px = c.module_px;
    opt.angle_deg = c.angle_deg;
    opt.blur_sigma = c.blur;
    opt.center_x = c.centre_x;
    opt.center_y = 0.77 * c.centre_x;
    const Scene s(*symbol, opt, 400, 320);

    const Vec want = at_module(s, *symbol, opt, 3.5, 3.5);
    qr_finder f{};
    const double corners[4][2] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
    for (int k = 0; k < 4; ++k) {
        f.corners[k] = nearest_pixel(at_module(s, *symbol, opt, corners[k][0], corners[k][1]));
    }
    f.center = nearest_pixel(Vec{want.x + 1.0f, want.y - 1.0f});
    FinderFit fit{};
    ASSERT_TRUE(qr_fit_finder(s.map, s.grey, f, fit));
    EXPECT_NEAR(fit.centre.x, want.x, c.tolerance);
    EXPECT_NEAR(fit.centre.y, want.y, c.tolerance);
    EXPECT_NEAR(fit.module, c.module_px, 0.06 * c.module_px);
    EXPECT_GT(fit.threshold, 60.0f);
    EXPECT_LT(fit.threshold, 190.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubpixelCentre,
                         testing::Values(CentreCase{"modules_of_2_3px", 2.3, 0.0, 0.0, 200.37, 0.2f},
                                         CentreCase{"modules_of_3_7px_blurred", 3.7, 0.0, 1.0, 201.71, 0.15f},
                                         CentreCase{"modules_of_6_1px_turned", 6.1, 17.0, 0.5, 199.55, 0.15f},
                                         CentreCase{"modules_of_4_4px_turned", 4.4, -31.0, 0.0, 200.18, 0.2f}),
                         [](const testing::TestParamInfo<CentreCase> &i) { return std::string(i.param.name); });

// Module points (x, y) of a version 7 symbol (45 modules) within two
// modules of a finder or alignment pattern's centre.
bool near_pattern(int x, int y) {
    const int finder[3][2] = {{3, 3}, {41, 3}, {3, 41}};
    for (const auto &f : finder) {
        if (std::abs(x - f[0]) <= 5 && std::abs(y - f[1]) <= 5) return true;
    }
    const int align[3] = {6, 22, 38};
    for (const int ay : align) {
        for (const int ax : align) {
            if (std::abs(x - ax) <= 2 && std::abs(y - ay) <= 2) return true;
        }
    }
    return false;
}

// The probe confirms every alignment pattern of a version 7 symbol and no
// module centre elsewhere in its data.
TEST(AlignmentProbe, ConfirmsThePatternAndRefusesDataModules) {
    const auto symbol = test::encode_bytes("alignment probe over the data of a version 7 symbol", 7, QR_ECLEVEL_M);
    ASSERT_TRUE(symbol.has_value());
    RenderOptions opt;
    opt.module_px = 4.0;
    opt.angle_deg = 9.0;
    opt.blur_sigma = 0.7;
    const Scene s(*symbol, opt, 320, 320);
    const auto centre = [&](double mx, double my) { return at_module(s, *symbol, opt, mx + 0.5, my + 0.5); };
    const Vec origin = centre(22, 22);
    const Vec eu{centre(23, 22).x - origin.x, centre(23, 22).y - origin.y};
    const Vec ev{centre(22, 23).x - origin.x, centre(22, 23).y - origin.y};
    const int align[3] = {6, 22, 38};
    int confirmed = 0;
    for (const int ay : align) {
        for (const int ax : align) {
            if ((ax == 6 && ay == 6) || (ax == 38 && ay == 6) || (ax == 6 && ay == 38)) continue;  // finders
            confirmed += qr_alignment_probe(s.grey, centre(ax, ay), eu, ev, 128.0f).confirmed ? 1 : 0;
        }
    }
    EXPECT_EQ(confirmed, 6);
    int false_hits = 0;
    int probed = 0;
    for (int y = 2; y < 43; ++y) {
        for (int x = 2; x < 43; ++x) {
            if (near_pattern(x, y)) continue;
            ++probed;
            false_hits += qr_alignment_probe(s.grey, centre(x, y), eu, ev, 128.0f).confirmed ? 1 : 0;
        }
    }
    EXPECT_GT(probed, 1000);
    EXPECT_EQ(false_hits, 0);

    // The search from three modules off the bottom-right pattern lands on
    // its centre, not on a data module on the way.
    const Vec want = centre(38, 38);
    Vec q{want.x + 3.0f * eu.x - 2.0f * ev.x, want.y + 3.0f * eu.y - 2.0f * ev.y};
    ASSERT_TRUE(qr_find_alignment(s.grey, q, eu, ev, 128.0f, 5.0f));
    EXPECT_NEAR(q.x, want.x, 0.5f);
    EXPECT_NEAR(q.y, want.y, 0.5f);
}

// kProbeDarkModules: of the outer ring's sixteen modules three may be
// light (blur, a data module's edge), four may not; kProbeLightModules: all
// eight of the light ring must be light.  A pattern of 6-pixel modules on
// a grey window, probed at its centre and searched for from there.
struct ProbeCase {
    const char *name;
    std::vector<std::pair<int, int>> flipped;  // modules (i, j) from the centre drawn the other colour
    bool confirmed;
};

void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.name; }

class AlignmentProbeRings : public testing::TestWithParam<ProbeCase> {};

TEST_P(AlignmentProbeRings, ConfirmTheirOwnCountsOfModules) {
    const ProbeCase &c = GetParam();
    constexpr int32_t kModule = 6;
    constexpr int32_t kOrigin = 12;  // pixel of the pattern's top-left module
    constexpr int32_t kSide = 2 * kOrigin + 5 * kModule;
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide, 220);
    for (int32_t j = -2; j <= 2; ++j) {
        for (int32_t i = -2; i <= 2; ++i) {
            const int32_t ring = std::max(std::abs(i), std::abs(j));
            bool dark = ring != 1;
            for (const auto &[fi, fj] : c.flipped) dark = (fi == i && fj == j) ? !dark : dark;
            for (int32_t y = 0; y < kModule; ++y)
                for (int32_t x = 0; x < kModule; ++x)
                    pixels[static_cast<size_t>(kOrigin + (j + 2) * kModule + y) * kSide + kOrigin + (i + 2) * kModule +
                           x] = dark ? 40 : 220;
        }
    }
    const GreyWindow grey{pixels.data(), static_cast<uint32_t>(kSide), kSide, kSide, 0};
    // The centre module's middle, pixels centred on their coordinates.
    const float mid = static_cast<float>(kOrigin + 2 * kModule) + 0.5f * (kModule - 1);
    const Vec centre{mid, mid};
    const Vec eu{static_cast<float>(kModule), 0.0f};
    const Vec ev{0.0f, static_cast<float>(kModule)};
    EXPECT_EQ(qr_alignment_probe(grey, centre, eu, ev, 128.0f).confirmed, c.confirmed)
        << "kProbeDarkModules " << kProbeDarkModules << ", kProbeLightModules " << kProbeLightModules;
    Vec q = centre;
    EXPECT_EQ(qr_find_alignment(grey, q, eu, ev, 128.0f, 1.0f), c.confirmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlignmentProbeRings,
    testing::Values(ProbeCase{"whole", {}, true},
                    ProbeCase{"three_outer_modules_light", {{-2, -2}, {0, -2}, {2, 1}}, true},
                    ProbeCase{"three_outer_modules_light_on_one_side", {{-2, -1}, {-2, 0}, {-2, 1}}, true},
                    ProbeCase{"four_outer_modules_light", {{-2, -2}, {0, -2}, {2, 1}, {-1, 2}}, false},
                    ProbeCase{"four_outer_modules_light_on_one_side", {{2, -2}, {2, -1}, {2, 0}, {2, 1}}, false},
                    ProbeCase{"one_light_ring_module_dark", {{1, 0}}, false},
                    ProbeCase{"the_centre_light", {{0, 0}}, false}),
    [](const testing::TestParamInfo<ProbeCase> &i) { return std::string(i.param.name); });

// kTimingShare (0.65): of a version 10 grid's 82 timing modules, 54 that
// alternate (0.66) let it be decoded and 53 (0.65 less a little) do not; of
// a version 1 grid's 10, 7 do and 6 do not.  The first `wrong` timing
// modules (the row's from the left, then the column's from the top) show
// the other colour.
struct TimingCase {
    const char *name;
    int32_t size;
    int32_t wrong;
    bool alternates;
};

void PrintTo(const TimingCase &c, std::ostream *os) { *os << c.name; }

class TimingShare : public testing::TestWithParam<TimingCase> {};

TEST_P(TimingShare, AGridAtTheShareLimitIsDecodedOneModuleUnderIsNot) {
    const TimingCase &c = GetParam();
    const int32_t line = c.size - 16;  // timing modules of the row (and of the column)
    const auto dark = [&](int32_t x, int32_t y) {
        int32_t k = -1;
        if (y == 6 && x >= 8 && x <= c.size - 9) k = x - 8;
        if (x == 6 && y >= 8 && y <= c.size - 9) k = line + y - 8;
        if (k < 0) return false;
        const bool alternation = ((x + y) & 1) == 0;
        return k < c.wrong ? !alternation : alternation;
    };
    EXPECT_EQ(qr_timing_alternates(c.size, dark), c.alternates) << "kTimingShare " << kTimingShare;
}

INSTANTIATE_TEST_SUITE_P(Cases, TimingShare,
                         testing::Values(TimingCase{"version_10_all_82", 57, 0, true},
                                         TimingCase{"version_10_54_of_82", 57, 28, true},
                                         TimingCase{"version_10_53_of_82", 57, 29, false},
                                         TimingCase{"version_1_7_of_10", 21, 3, true},
                                         TimingCase{"version_1_6_of_10", 21, 4, false},
                                         TimingCase{"version_1_none", 21, 10, false}),
                         [](const testing::TestParamInfo<TimingCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ivsqr::robust
