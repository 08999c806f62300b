// The multi-symbol reader's detection stages: the search windows cover
// every finder pattern of their level's size, and the grid fitted to the
// alignment-pattern lattice follows a lens's barrel distortion over a
// version-40 symbol, which one projective map does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "multi/scan/locate.h"
#include "multi/scan/sample.h"
#include "support/render.h"

namespace ivsqr::multi {
namespace {

using robust::Vec;

TEST(MultiScanWindows, CoverEveryFinderOfTheirLevelsSize) {
    const int32_t sides[] = {32, 300, 511, 512, 513, 897, 1024, 1025, 1080, 1920, 4095, 4096};
    for (const SearchLevel &level : kLevels) {
        const int32_t reach = level.side - level.step;  // the largest finder each window holds whole
        for (const int32_t n : sides) {
            const int32_t origin = 7;
            const int32_t count = window_count(level, n);
            const int32_t w = n < level.side ? n : level.side;
            for (int32_t k = 0; k < count; ++k) {
                const int32_t x0 = window_start(level, origin, n, k, count);
                EXPECT_GE(x0, origin) << n;
                EXPECT_LE(x0 + w, origin + n) << n;
            }
            const int32_t span = reach < n ? reach : n;
            for (int32_t a = origin; a + span <= origin + n; ++a) {
                bool whole = false;
                for (int32_t k = 0; k < count && !whole; ++k) {
                    const int32_t x0 = window_start(level, origin, n, k, count);
                    whole = a >= x0 && a + span <= x0 + w;
                }
                ASSERT_TRUE(whole) << "side " << n << " level " << level.side << " finder at " << a;
            }
        }
    }
    EXPECT_EQ(kMaxWindows, 121 + 121 + 25 + 25);
}

// The window gate: two grey levels kMinWindowGap apart pass, one level
// less does not; sensor noise alone does not, however strong.
TEST(MultiScanWindows, SearchedOnlyWhereTheGreyShowsTwoLevels) {
    constexpr int32_t kSide = 128;
    std::vector<uint8_t> grey(kSide * kSide);
    const detect::PixelMap map{grey.data(), kSide, kSide};
    int32_t otsu = 0;
    const auto stripes = [&](int32_t gap) {
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                grey[static_cast<size_t>(y * kSide + x)] = static_cast<uint8_t>(120 + (((x / 6) & 1) != 0 ? gap : 0));
            }
        }
    };
    stripes(kMinWindowGap);
    EXPECT_TRUE(qr_window_shows_two_levels(map, otsu));
    stripes(kMinWindowGap - 1);
    EXPECT_FALSE(qr_window_shows_two_levels(map, otsu));
    for (const double sigma : {3.0, 12.0, 30.0}) {
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(128.0, sigma);
        for (uint8_t &v : grey) v = static_cast<uint8_t>(std::clamp(noise(rng), 0.0, 255.0));
        EXPECT_FALSE(qr_window_shows_two_levels(map, otsu)) << "noise " << sigma;
    }
    // Print under noise of a quarter of its contrast still passes.
    std::mt19937 rng(6);
    std::normal_distribution<double> noise(0.0, 10.0);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const double v = (((x / 6) & 1) != 0 ? 170.0 : 130.0) + noise(rng);
            grey[static_cast<size_t>(y * kSide + x)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    EXPECT_TRUE(qr_window_shows_two_levels(map, otsu));
}

// The look that a window passes before it is binarised and scanned.
struct LookWindow {
    static constexpr int32_t kSide = 256;
    std::vector<uint8_t> grey = std::vector<uint8_t>(kSide * kSide, 200);
    std::vector<uint8_t> rows = std::vector<uint8_t>(2 * kSide);
    detect::PixelMap map{grey.data(), kSide, kSide};

    uint8_t &at(int32_t x, int32_t y) { return grey[static_cast<size_t>(y * kSide + x)]; }
    bool shows(int32_t threshold) {
        return qr_window_shows_finder(map, robust::DarkField{nullptr, 0, threshold}, rows.data(), rows.data() + kSide);
    }
};

// Shading passes the two-levels gate (one global split of a gradient) but
// not the look; a faint symbol under noise passes both.
TEST(MultiScanWindows, LookRefusesShadingAndTakesAFaintSymbol) {
    LookWindow shaded;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (int32_t y = 0; y < LookWindow::kSide; ++y) {
        for (int32_t x = 0; x < LookWindow::kSide; ++x) {
            shaded.at(x, y) = static_cast<uint8_t>(std::clamp(60.0 + 0.6 * (x + y) + noise(rng), 0.0, 255.0));
        }
    }
    int32_t otsu = 0;
    EXPECT_TRUE(qr_window_shows_two_levels(shaded.map, otsu));
    EXPECT_FALSE(shaded.shows(otsu));

    test::Frame f = test::make_frame(LookWindow::kSide, LookWindow::kSide, 150);
    test::RenderOptions opt;
    opt.module_px = 3.0;
    opt.angle_deg = 10.0;
    opt.dark = 110;
    opt.light = opt.background = 150;
    opt.noise_sigma = 4.0;
    opt.blur_sigma = 0.5;
    render_symbol(f, *test::encode_bytes("faint", 2, QR_ECLEVEL_M), opt);
    LookWindow faint;
    for (int32_t y = 0; y < LookWindow::kSide; ++y) {
        for (int32_t x = 0; x < LookWindow::kSide; ++x) faint.at(x, y) = f.at(x, y);
    }
    EXPECT_TRUE(qr_window_shows_two_levels(faint.map, otsu));
    EXPECT_TRUE(faint.shows(otsu));
}

// The rows looked at: a finder of 1.5 pixels a module (runs 2, 1, 4, 1, 2:
// a centre square four rows tall) is met wherever it lies, so every fourth
// row at most is taken.
TEST(MultiScanWindows, LookMeetsAFinderOfOneAndAHalfPixelsAModuleAtEveryRow) {
    constexpr int32_t kEdges[6] = {0, 2, 3, 7, 8, 10};  // where each run ends
    // Run k of the pattern across (or down) the finder at offset t.
    const auto run_of = [&](int32_t t) {
        int32_t k = 0;
        while (t >= kEdges[k + 1]) ++k;
        return k;
    };
    for (int32_t top = 40; top < 40 + 2 * kWindowLookRowStep + 2; ++top) {
        LookWindow w;
        for (int32_t y = 0; y < kEdges[5]; ++y) {
            for (int32_t x = 0; x < kEdges[5]; ++x) {
                const int32_t ring = std::min(std::min(run_of(x), 4 - run_of(x)), std::min(run_of(y), 4 - run_of(y)));
                w.at(60 + x, top + y) = ring % 2 == 0 ? 20 : 200;
            }
        }
        EXPECT_TRUE(w.shows(110)) << "finder from row " << top;
    }
}

// Speckle: patterns that pass the row test but not the column's, one line
// check each.  kWindowLookLines of them leave the window out; one more and
// the look gives up and lets it through.
TEST(MultiScanWindows, LookGivesUpAfterItsLineChecks) {
    const auto speckle = [](int32_t patterns) {
        LookWindow w;
        constexpr int32_t kRuns[] = {2, 2, 6, 2, 2};  // 1:1:3:1:1 at two pixels a module
        for (int32_t y = kWindowLookRowStep / 2; y < LookWindow::kSide && patterns > 0; y += kWindowLookRowStep) {
            for (int32_t x = 4; x + 14 + 4 <= LookWindow::kSide && patterns > 0; --patterns) {
                for (int32_t k = 0; k < 5; ++k) {
                    for (int32_t i = 0; i < kRuns[k]; ++i, ++x) w.at(x, y) = k % 2 == 0 ? 20 : 200;
                }
                x += 4;  // light between patterns
            }
        }
        return w.shows(110);
    };
    EXPECT_FALSE(speckle(kWindowLookLines));
    EXPECT_TRUE(speckle(kWindowLookLines + 1));
}

// A version-40 symbol at 4 pixels a module, seen through barrel distortion
// that moves its corners by about a module and a half.
struct Distorted {
    static constexpr double kCentre = 500.0;
    static constexpr double kBarrel = 1.6e-7;  // per pixel squared
    test::Frame frame = test::make_frame(1000, 1000, 230);
    test::Symbol symbol;
    test::RenderOptions opt;

    Distorted() {
        std::string data;
        for (int i = 0; data.size() < 1200; ++i) data += std::to_string(i * 104729) + ";";
        symbol = *test::encode_bytes(data, 40, QR_ECLEVEL_M);
        opt.module_px = 4.0;
        opt.angle_deg = 6.0;
        opt.background = opt.light = 230;
        test::Frame flat = test::make_frame(1000, 1000, 230);
        test::render_symbol(flat, symbol, opt);
        // Frame pixel p shows the flat picture at W(p) = c + d (1 + k |d|^2).
        for (uint32_t y = 0; y < frame.height; ++y) {
            for (uint32_t x = 0; x < frame.width; ++x) {
                const double dx = x + 0.5 - kCentre;
                const double dy = y + 0.5 - kCentre;
                const double g = 1.0 + kBarrel * (dx * dx + dy * dy);
                const double sx = kCentre + dx * g - 0.5;
                const double sy = kCentre + dy * g - 0.5;
                const int ix = static_cast<int>(std::floor(sx));
                const int iy = static_cast<int>(std::floor(sy));
                if (ix < 0 || iy < 0 || ix + 1 >= 1000 || iy + 1 >= 1000) continue;
                const double fx = sx - ix;
                const double fy = sy - iy;
                const double v = (1 - fy) * ((1 - fx) * flat.at(ix, iy) + fx * flat.at(ix + 1, iy)) +
                                 fy * ((1 - fx) * flat.at(ix, iy + 1) + fx * flat.at(ix + 1, iy + 1));
                frame.at(x, y) = static_cast<uint8_t>(v + 0.5);
            }
        }
    }

    // Where module point (u, v) lands in the frame, pixel (x, y) centred at
    // (x, y) as the stages place pixels: W inverted by fixed-point steps.
    Vec truth(double u, double v) const {
        const test::PixelPoint s = test::module_to_pixel(frame, symbol, opt, u, v);
        double px = s.x;
        double py = s.y;
        for (int i = 0; i < 30; ++i) {
            const double dx = px - kCentre;
            const double dy = py - kCentre;
            const double g = 1.0 + kBarrel * (dx * dx + dy * dy);
            px = kCentre + (s.x - kCentre) / g;
            py = kCentre + (s.y - kCentre) / g;
        }
        return Vec{static_cast<float>(px - 0.5), static_cast<float>(py - 0.5)};
    }
};

// The largest distance, in modules, of the grid's module centres from
// where they lie in the frame.
double worst_module_error(const Distorted &d, const FittedGrid &g) {
    double worst = 0.0;
    for (int y = 0; y < g.size; ++y) {
        for (int x = 0; x < g.size; ++x) {
            const Vec p = g.at(x + 0.5f, y + 0.5f);
            const Vec t = d.truth(x + 0.5, y + 0.5);
            worst = std::max(worst, std::hypot(p.x - t.x, p.y - t.y) / d.opt.module_px);
        }
    }
    return worst;
}

TEST(MultiScanGrid, TheAlignmentLatticeFollowsBarrelDistortion) {
    const Distorted d;
    const robust::GreyWindow grey{d.frame.plane, d.frame.stride, 1000, 1000, 0};
    const int32_t size = d.symbol.size;
    const float s = static_cast<float>(size);
    const TripleGuess t{
        d.truth(3.5, 3.5), d.truth(s - 3.5, 3.5), d.truth(3.5, s - 3.5), 125.0f, 125.0f, 125.0f, {}, {}, false};
    FittedGrid g;
    ASSERT_TRUE(qr_fit_grid(grey, t, size, g));
    EXPECT_EQ(g.lattice, 7);
    EXPECT_EQ(g.found, 7 * 7 - 3);  // every alignment pattern confirmed
    const double with_lattice = worst_module_error(d, g);
    FittedGrid one_map = g;
    one_map.lattice = 0;
    const double without = worst_module_error(d, one_map);
    EXPECT_LT(with_lattice, 0.3);
    EXPECT_GT(without, 1.0);
}

}  // namespace
}  // namespace ivsqr::multi
