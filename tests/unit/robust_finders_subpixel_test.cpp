// Finders measured on the grey frame: centres and module sizes to a
// fraction of a pixel, also with a light spot over the centre.
// support/render.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "robust/finders/subpixel.h"
#include "support/grey_scene.h"

namespace ivsqr::robust {
namespace {

using test::at_module;
using test::Frame;
using test::RenderOptions;
using test::Symbol;
using Scene = test::GreyScene;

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

// A light spot over the middle of the centre square: the profiles through
// the centre do not fit it, those a module off it land on the centre, as
// they do on a finder without the spot; straight and turned.
TEST(SubpixelCentre, OffCentreProfilesFitAFinderWithALightSpot) {
    EXPECT_FLOAT_EQ(kOffCentreModules, 1.0f);
    EXPECT_FLOAT_EQ(kReachModules, 6.0f);
    EXPECT_FLOAT_EQ(kOffCentreSpread, 1.2f);
    const auto symbol = test::encode_bytes("spotted centre", 2, QR_ECLEVEL_M);
    ASSERT_TRUE(symbol.has_value());
    for (const double angle : {0.0, 28.0}) {
        RenderOptions opt;
        opt.module_px = 6.3;
        opt.angle_deg = angle;
        opt.center_x = 200.4;
        opt.center_y = 160.7;
        Scene s(*symbol, opt, 400, 320);
        const Vec want = at_module(s, *symbol, opt, 3.5, 3.5);
        qr_finder f{};
        const double corners[4][2] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
        for (int k = 0; k < 4; ++k) {
            f.corners[k] = nearest_pixel(at_module(s, *symbol, opt, corners[k][0], corners[k][1]));
        }
        f.center = nearest_pixel(want);
        FinderFit plain{};
        ASSERT_TRUE(qr_fit_finder(s.map, s.grey, f, plain, kOffCentreModules)) << angle;
        EXPECT_NEAR(plain.centre.x, want.x, 0.2f) << angle;
        EXPECT_NEAR(plain.centre.y, want.y, 0.2f) << angle;
        EXPECT_NEAR(plain.module, opt.module_px, 0.06 * opt.module_px) << angle;

        const float radius = 0.6f * static_cast<float>(opt.module_px);
        for (uint32_t y = 0; y < s.frame.height; ++y) {
            for (uint32_t x = 0; x < s.frame.width; ++x) {
                if (std::hypot(static_cast<float>(x) - want.x, static_cast<float>(y) - want.y) < radius) {
                    s.frame.at(x, y) = 230;
                    s.binary[static_cast<size_t>(y) * s.frame.width + x] = 0;
                }
            }
        }
        FinderFit fit{};
        EXPECT_FALSE(qr_fit_finder(s.map, s.grey, f, fit)) << angle;
        ASSERT_TRUE(qr_fit_finder(s.map, s.grey, f, fit, kOffCentreModules)) << angle;
        EXPECT_NEAR(fit.centre.x, want.x, 0.2f) << angle;
        EXPECT_NEAR(fit.centre.y, want.y, 0.2f) << angle;
        EXPECT_NEAR(fit.module, opt.module_px, 0.06 * opt.module_px) << angle;
    }
}

}  // namespace
}  // namespace ivsqr::robust
