// Geometry and image effects of the test renderer.
#include "support/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ivsqr::test {
namespace {

Symbol sample_symbol() {
    auto s = encode_bytes("render test", 1, QR_ECLEVEL_M);
    EXPECT_TRUE(s.has_value());
    return s.value_or(Symbol{});
}

uint8_t pixel_at(const Frame &f, double x, double y) {
    return f.at(static_cast<uint32_t>(std::floor(x)), static_cast<uint32_t>(std::floor(y)));
}

// Unrotated, 4 px modules, 21 modules centred in 200 x 200: the symbol's
// top-left corner is at 58, so module (u, v) has its centre at 60 + 4u.
TEST(Render, ModuleCentresCarryTheirGreyAndRotationTurnsClockwise) {
    const Symbol sym = sample_symbol();
    ASSERT_EQ(sym.size, 21);
    RenderOptions opt;
    Frame plain = make_frame(200, 200, 0);
    render_symbol(plain, sym, opt);
    opt.angle_deg = 90.0;
    Frame turned = make_frame(200, 200, 0);
    render_symbol(turned, sym, opt);

    for (int v = 0; v < sym.size; ++v) {
        for (int u = 0; u < sym.size; ++u) {
            const uint8_t want = sym.dark(u, v) ? opt.dark : opt.light;
            ASSERT_EQ(plain.at(60 + 4 * u, 60 + 4 * v), want) << u << "," << v;
            // A quarter turn clockwise takes module (u, v) to (20 - v, u).
            ASSERT_EQ(turned.at(60 + 4 * (20 - v), 60 + 4 * u), want) << u << "," << v;
        }
    }
    // Quiet zone (4 modules: pixels 42..57) light, beyond it background.
    opt = RenderOptions{};
    opt.background = 128;
    render_symbol(plain, sym, opt);
    EXPECT_EQ(plain.at(44, 100), opt.light);
    EXPECT_EQ(plain.at(100, 155), opt.light);
    EXPECT_EQ(plain.at(38, 100), 128);
    EXPECT_EQ(plain.at(0, 0), 128);
    // Every pixel written, the stride padding included.
    Frame padded = make_frame(200, 120, 7, 224);
    render_symbol(padded, sym, opt);
    for (uint32_t y = 0; y < padded.height; ++y) {
        for (uint32_t x = 0; x < padded.stride; ++x) ASSERT_NE(padded.at(x, y), 7) << x << "," << y;
    }
}

// Rotation, off-centre placement and foreshortening together: the inverse
// used for drawing agrees with the forward map, and the tilt shrinks the
// far side.
TEST(Render, ForeshortenedSymbolMatchesForwardMap) {
    const Symbol sym = sample_symbol();
    RenderOptions opt;
    opt.module_px = 7.0;
    opt.angle_deg = 23.0;
    opt.center_x = 170.0;
    opt.center_y = 140.0;
    opt.tilt_x = 0.2;
    opt.tilt_y = -0.1;
    Frame f = make_frame(320, 288, 0);
    render_symbol(f, sym, opt);
    for (int v = 0; v < sym.size; ++v) {
        for (int u = 0; u < sym.size; ++u) {
            const PixelPoint p = module_to_pixel(f, sym, opt, u + 0.5, v + 0.5);
            ASSERT_EQ(pixel_at(f, p.x, p.y), sym.dark(u, v) ? opt.dark : opt.light) << u << "," << v;
        }
    }
    opt.angle_deg = 0.0;
    opt.tilt_y = 0.0;
    const auto len = [&](double x0, double y0, double x1, double y1) {
        const PixelPoint a = module_to_pixel(f, sym, opt, x0, y0);
        const PixelPoint b = module_to_pixel(f, sym, opt, x1, y1);
        return std::hypot(a.x - b.x, a.y - b.y);
    };
    const double left = len(0, 0, 0, sym.size);
    const double right = len(sym.size, 0, sym.size, sym.size);
    EXPECT_GT(left, right * 1.3);
}

TEST(Render, LightBlurAndNoise) {
    const Symbol sym = sample_symbol();
    RenderOptions opt;
    opt.light_gradient = 0.5;
    Frame f = make_frame(400, 200, 0);
    render_symbol(f, sym, opt);
    EXPECT_NEAR(f.at(0, 0), 230, 1);
    EXPECT_NEAR(f.at(399, 0), 115, 2);

    // Blur softens the edge of a finder's outer ring but leaves its centre.
    opt = RenderOptions{};
    opt.blur_sigma = 1.5;
    render_symbol(f, sym, opt);
    // Symbol top-left at (158, 58); the finder ring's outer edge is x = 158.
    EXPECT_GT(f.at(158, 70), opt.dark + 30);
    EXPECT_LT(f.at(158, 70), opt.light - 30);
    EXPECT_NEAR(f.at(172, 72), opt.dark, 3);

    // Noise: deterministic per seed, of the asked spread, different across seeds.
    opt = RenderOptions{};
    opt.noise_sigma = 10.0;
    opt.light = opt.background = 128;
    Frame a = make_frame(400, 200, 0), b = make_frame(400, 200, 0), c = make_frame(400, 200, 0);
    render_symbol(a, sym, opt);
    render_symbol(b, sym, opt);
    opt.seed = 2;
    render_symbol(c, sym, opt);
    // Compare the planes: the slack before them depends on where the
    // allocator put each store (8-byte blocks on 32-bit targets).
    auto plane_of = [](const Frame &fr) {
        return std::vector<uint8_t>(fr.plane, fr.plane + static_cast<size_t>(fr.stride) * fr.height);
    };
    EXPECT_EQ(plane_of(a), plane_of(b));
    EXPECT_NE(plane_of(a), plane_of(c));
    double sum = 0, sq = 0;
    int n = 0;
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 100; ++x) {  // left of the symbol: flat grey
            sum += a.at(x, y);
            sq += a.at(x, y) * a.at(x, y);
            ++n;
        }
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 128.0, 0.5);
    EXPECT_NEAR(std::sqrt(sq / n - mean * mean), 10.0, 0.5);
}

}  // namespace
}  // namespace ivsqr::test
