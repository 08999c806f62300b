// Finders measured on the grey frame: centres and module sizes to a
// fraction of a pixel.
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

}  // namespace
}  // namespace ivsqr::robust
