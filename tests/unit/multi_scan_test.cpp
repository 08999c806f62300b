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
#include "multi/scan/saw.h"
#include "support/render.h"

namespace ivsqr::multi {
namespace {

using robust::Vec;

// The Model 1 rule's alignment gate: the bottom-right pattern of a 25-module
// matrix is there with up to five of its modules wrong, gone with six.  And
// the bits of failed decodes, one and two of them.
TEST(MultiScanSaw, AlignmentGateAndMergedBits) {
    EXPECT_EQ(kMaxAlignMismatches, 5);
    ModuleMatrix m;
    m.size = 25;
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            m.set(18 + dy, 18 + dx, std::max(std::abs(dx), std::abs(dy)) != 1);
        }
    }
    EXPECT_TRUE(qr_has_alignment(m));
    const int32_t wrong[6][2] = {{16, 16}, {17, 17}, {18, 18}, {19, 20}, {20, 17}, {17, 19}};
    for (int32_t k = 0; k < 6; ++k) {
        m.set(wrong[k][0], wrong[k][1], !m.dark(wrong[k][0], wrong[k][1]));
        EXPECT_EQ(qr_has_alignment(m), k < 5) << k + 1 << " wrong";
    }
    SymbolResult r;
    r.version_info = 9;
    m.size = 53;  // version 9
    const uint32_t model1 = qr_decode_saw(Status::BlocksUncorrectable, r, m);
    EXPECT_EQ(model1, QR_SCAN_SAW_GRID | QR_SCAN_SAW_FORMAT | QR_SCAN_SAW_MODEL1 | (9u << QR_SCAN_SAW_VERSION_SHIFT));
    EXPECT_EQ(qr_decode_saw(Status::FormatUnreadable, r, m), QR_SCAN_SAW_GRID);
    m.size = 77;  // beyond Model 1's sizes
    EXPECT_EQ(qr_decode_saw(Status::DataInvalid, r, m) & QR_SCAN_SAW_MODEL1, 0u);
    // A decode that found the alignment pattern says it is no Model 1
    // symbol; the first version named stays.
    const uint32_t model2 = QR_SCAN_SAW_GRID | QR_SCAN_SAW_FORMAT | (12u << QR_SCAN_SAW_VERSION_SHIFT);
    EXPECT_EQ(qr_merge_saw(model1, model2), QR_SCAN_SAW_GRID | QR_SCAN_SAW_FORMAT | (9u << QR_SCAN_SAW_VERSION_SHIFT));
    EXPECT_EQ(qr_merge_saw(QR_SCAN_SAW_GRID, model1), model1);
}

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
    const auto stripes = [&](int32_t gap) {
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                grey[static_cast<size_t>(y * kSide + x)] = static_cast<uint8_t>(120 + (((x / 6) & 1) != 0 ? gap : 0));
            }
        }
    };
    stripes(kMinWindowGap);
    EXPECT_TRUE(qr_window_shows_two_levels(map));
    stripes(kMinWindowGap - 1);
    EXPECT_FALSE(qr_window_shows_two_levels(map));
    for (const double sigma : {3.0, 12.0, 30.0}) {
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(128.0, sigma);
        for (uint8_t &v : grey) v = static_cast<uint8_t>(std::clamp(noise(rng), 0.0, 255.0));
        EXPECT_FALSE(qr_window_shows_two_levels(map)) << "noise " << sigma;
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
    EXPECT_TRUE(qr_window_shows_two_levels(map));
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
