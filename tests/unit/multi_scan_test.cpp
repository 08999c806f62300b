// The multi-symbol reader's detection stages: the search windows cover
// every finder pattern of their level's size, the frame look marks the
// windows that hold a finder (of its kind) and no others, refuses shading
// and noise and holds its gates at their limits, symbols read are masked
// inside their quads only, the faint-print gate holds
// at its limit, the finder triples' gates
// hold at their limits, the window a triple is read again in on the
// binary map, the map fitted to the finders' ring corners
// follows strong perspective that the three centres do not show, a blurred
// alignment pattern is found by its shape, a misplaced fourth point is
// refitted and the narrow module threshold follows a glare spot, and the
// grid fitted to the alignment-pattern lattice follows a lens's barrel
// distortion over a version-40 symbol, which one projective map does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "multi/scan/entry.h"
#include "multi/scan/frame_look.h"
#include "multi/scan/locate.h"
#include "multi/scan/map_read.h"
#include "multi/scan/micro.h"
#include "multi/scan/quarter.h"
#include "multi/scan/ring_map.h"
#include "multi/scan/sample.h"
#include "multi/scan/saw.h"
#include "robust/finders/light_finders.h"
#include "robust/gates.h"
#include "robust/grids/alignment.h"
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
    const uint32_t model2 = QR_SCAN_SAW_GRID | QR_SCAN_SAW_FORMAT | kSawModel2 | (12u << QR_SCAN_SAW_VERSION_SHIFT);
    EXPECT_EQ(qr_merge_saw(model1, model2),
              QR_SCAN_SAW_GRID | QR_SCAN_SAW_FORMAT | kSawModel2 | (9u << QR_SCAN_SAW_VERSION_SHIFT));
    EXPECT_EQ(qr_merge_saw(QR_SCAN_SAW_GRID, model1), model1);
    // A decode at a size without an alignment pattern (version 1) that read
    // the format tells nothing of the model.
    m.size = 21;
    const uint32_t v1 = qr_decode_saw(Status::BlocksUncorrectable, r, m);
    EXPECT_EQ(v1 & (QR_SCAN_SAW_MODEL1 | kSawModel2), 0u);
    EXPECT_NE(qr_merge_saw(model1, v1) & QR_SCAN_SAW_MODEL1, 0u);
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
    EXPECT_EQ(kMaxWindows, 121 + 121 + 25 + 25 + 121 + 25);
}

// The window gate: two grey levels kMinWindowGap apart pass, one level
// less does not; sensor noise alone does not, however strong.
// The rounds: the levels with the robust scan first, the large exact-scan
// level once their symbols are masked, then the fallback levels, those near
// finders last.
TEST(MultiScanWindows, LevelsComeInTheirRounds) {
    std::vector<int32_t> rounds;
    for (const SearchLevel &level : kLevels) rounds.push_back(level_round(level));
    EXPECT_EQ(rounds, (std::vector<int32_t>{0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(kLevelRounds, 4);
}

TEST(MultiScanWindows, OnlySymbolsReadWithoutACorrectionAreMasked) {
    EXPECT_TRUE(qr_symbol_read_clean(0));
    EXPECT_FALSE(qr_symbol_read_clean(1));
}

// A symbol read clean is masked in a window's binarised map: exactly the
// pixels whose centres lie inside its (tilted) quad turn light, clipped to
// the window, nothing written past the map; a quad beside the window, one
// with corners that are not numbers, or one read with a codeword corrected
// (another symbol may be drawn on it) leaves it as it was.  The gate: clean
// means no codeword corrected.
TEST(MultiScanWindows, SymbolsReadAreMaskedInsideTheirQuadsOnly) {
    constexpr int32_t kW = 64, kH = 48, kX0 = 100, kY0 = 200;
    std::vector<uint8_t> bytes((kH + 1) * kW, 1);  // a guard row after the map
    const detect::PixelMap map{bytes.data(), kW, kH};
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    Quad q{};
    q.clean = 1;
    const Vec centre{kX0 + 50.3f, kY0 + 30.7f};  // in part off the window's right and bottom
    const float half = 22.0f;
    const Vec unit[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t k = 0; k < 4; ++k) {
        q.p[k] = Vec{centre.x + half * (c * unit[k].x - s * unit[k].y),
                     centre.y + half * (s * unit[k].x + c * unit[k].y)};
    }
    const Quad beside{{{kX0 - 40.0f, kY0}, {kX0 - 2.0f, kY0}, {kX0 - 2.0f, kY0 + 30.0f}, {kX0 - 40.0f, kY0 + 30.0f}},
                      1};
    const float nan = std::nanf("");
    const Quad broken{{{nan, nan}, {kX0 + 10.0f, kY0}, {kX0 + 10.0f, kY0 + 10.0f}, {nan, nan}}, 1};
    Quad corrected = q;
    corrected.clean = 0;
    const Quad quads[] = {beside, broken, corrected, q};
    qr_mask_symbols(map, kX0, kY0, ReadSymbols{quads, 3});
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 1), static_cast<long>(bytes.size()));
    qr_mask_symbols(map, kX0, kY0, ReadSymbols{quads, 4});
    int32_t masked = 0;
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            // Inside the rotated square: both coordinates in its own frame
            // within half its side (pixels within a hundredth of an edge left out).
            const float dx = static_cast<float>(kX0 + x) - centre.x, dy = static_cast<float>(kY0 + y) - centre.y;
            const float u = c * dx + s * dy, v = -s * dx + c * dy;
            const float margin = std::max(std::fabs(u), std::fabs(v)) - half;
            if (std::fabs(margin) < 0.01f) continue;
            EXPECT_EQ(map.row(y)[x], margin < 0 ? 0 : 1) << x << "," << y;
            masked += margin < 0 ? 1 : 0;
        }
    }
    EXPECT_GT(masked, 400);
    EXPECT_TRUE(std::all_of(bytes.end() - kW, bytes.end(), [](uint8_t b) { return b == 1; }));
}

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
    // Read where it lies in a frame twice as wide (no copy): the striped
    // window passes with the same threshold, the flat window beside it not.
    const int32_t copied = otsu;
    std::vector<uint8_t> frame(static_cast<size_t>(2 * kSide * kSide), 90);
    for (int32_t y = 0; y < kSide; ++y) {
        std::copy_n(grey.begin() + y * kSide, kSide, frame.begin() + 2 * y * kSide);
    }
    const size_t stride = 2 * kSide;
    EXPECT_TRUE(qr_window_shows_two_levels(robust::GreyView(frame.data(), kSide, kSide, stride), otsu));
    EXPECT_EQ(otsu, copied);
    EXPECT_FALSE(qr_window_shows_two_levels(robust::GreyView(frame.data() + kSide, kSide, kSide, stride), otsu));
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

// The faint-print gate of the smoothed level: print whose contrast is
// under kFaintWindowNoise noise deviations (45 grey levels under noise of
// 10) is faint, print of 80 under the same noise is not; without noise
// nothing is.
TEST(MultiScanWindows, FaintWherePrintLiesWithinSixNoiseDeviations) {
    EXPECT_EQ(kFaintWindowNoise, 6);
    constexpr int32_t kSide = 128;
    std::vector<uint8_t> grey(kSide * kSide);
    const detect::PixelMap map{grey.data(), kSide, kSide};
    const auto stripes = [&](double contrast, double sigma) {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, sigma);
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                const double v = 100.0 + (((x / 6) & 1) != 0 ? contrast : 0.0) + (sigma > 0.0 ? noise(rng) : 0.0);
                grey[static_cast<size_t>(y * kSide + x)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    };
    stripes(45.0, 10.0);
    EXPECT_TRUE(qr_window_is_faint(map));
    stripes(80.0, 10.0);
    EXPECT_FALSE(qr_window_is_faint(map));
    stripes(20.0, 0.0);
    EXPECT_FALSE(qr_window_is_faint(map));
}

// The quarter-scale search's gate: long dark runs (24 to 256 pixels) on
// every eighth row, at least 32 of them.  A symbol of 16-pixel modules
// shows them, one of 4-pixel modules, a blank frame and thin text-like
// strokes do not; the scaled frame is the mean of each 4 x 4 block.
TEST(MultiScanQuarter, LongDarkRunsCallForTheQuarterScale) {
    EXPECT_EQ(robust::kQuarterScaleEvidence, 32);
    EXPECT_EQ(robust::kLongDarkRun, 24);
    EXPECT_EQ(robust::kLongestDarkRun, 256);
    EXPECT_FLOAT_EQ(kQuarterCentre, 1.5f);
    const auto symbol = test::encode_bytes("quarter", 2, QR_ECLEVEL_M);
    ASSERT_TRUE(symbol.has_value());
    const auto wanted = [&](double module_px) {
        test::Frame f = test::make_frame(800, 640);
        test::RenderOptions opt;
        opt.module_px = module_px;
        test::render_symbol(f, *symbol, opt);
        return qr_quarter_wanted(f.image(), Rect{0, 0, 800, 640});
    };
    EXPECT_TRUE(wanted(16.0));
    EXPECT_FALSE(wanted(4.0));
    test::Frame text = test::make_frame(800, 640, 230);
    for (uint32_t y = 0; y < text.height; ++y) {
        for (uint32_t x = 0; x < text.width; ++x) {
            if (y % 16 < 10 && x % 7 < 2) text.at(x, y) = 30;  // strokes two pixels wide
        }
    }
    EXPECT_FALSE(qr_quarter_wanted(text.image(), Rect{0, 0, 800, 640}));
    test::Frame blank = test::make_frame(800, 640, 230);
    EXPECT_FALSE(qr_quarter_wanted(blank.image(), Rect{0, 0, 800, 640}));

    // The scaled rectangle: block means, from the rectangle's corner.
    test::Frame ramp = test::make_frame(300, 200, 0);
    for (uint32_t y = 0; y < ramp.height; ++y) {
        for (uint32_t x = 0; x < ramp.width; ++x) ramp.at(x, y) = static_cast<uint8_t>((x + 2 * y) % 251);
    }
    std::vector<uint8_t> out(64 * 40);
    qr_image_t scaled{};
    ASSERT_TRUE(qr_quarter_image(ramp.image(), Rect{10, 20, 256, 160}, out.data(), scaled));
    EXPECT_EQ(scaled.width, 64u);
    EXPECT_EQ(scaled.height, 40u);
    EXPECT_EQ(scaled.stride, 64u);
    for (const auto &[bx, by] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{17, 39}}) {
        uint32_t sum = 0;
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) sum += ramp.at(10 + 4 * bx + i, 20 + 4 * by + j);
        }
        EXPECT_EQ(scaled.data[by * 64 + bx], (sum + 8) / 16) << bx << ", " << by;
    }
    EXPECT_FALSE(qr_quarter_image(ramp.image(), Rect{0, 0, 124, 200}, out.data(), scaled));  // 31 wide
}

// The Micro QR stage's bound on how far the outline fitted on the grey may
// move a corner from the finder's map (the steeply tilted M4 case of the
// scan's interface tests needs more than two modules).
TEST(MultiScanMicro, TheOutlineMovesCornersUpToThreeModules) { EXPECT_FLOAT_EQ(kMaxOutlineMove, 3.0f); }

// The window a triple is read again in on the binary map: the box of its
// finder centres and the fourth corner they put, at least 512 pixels a
// side around it and 8 modules past it, clipped to the rectangle; none
// when wider than the largest search window.  And the bounds of that read.
TEST(MultiScanMapRead, TheWindowAroundATriple) {
    EXPECT_EQ(kMaxMapTriples, 2);
    EXPECT_EQ(kMaxMapGrids, 48);
    EXPECT_FLOAT_EQ(kMapWindowMargin, 8.0f);
    EXPECT_FLOAT_EQ(kMinMapWindow, 512.0f);
    EXPECT_EQ(kMapNoiseFactor, 2);
    struct Case {
        const char *what;
        Vec tl, tr, bl;
        float module;
        Rect want;
    };
    const Rect frame{0, 0, 1920, 1080};
    const Case cases[] = {
        {"small, grown to 512", {400, 300}, {500, 300}, {400, 400}, 4.0f, {194, 94, 513, 513}},
        {"turned: the fourth corner counts", {300, 300}, {370, 370}, {230, 370}, 4.0f, {44, 114, 513, 513}},
        {"clipped at the frame's corner", {50, 40}, {150, 40}, {50, 140}, 4.0f, {0, 0, 357, 347}},
        {"large, 8 modules past it", {100, 100}, {900, 100}, {100, 900}, 10.0f, {20, 20, 961, 961}},
        {"wider than 1024 pixels", {100, 100}, {1000, 100}, {100, 900}, 10.0f, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const Rect got = qr_map_window(frame, c.tl, c.tr, c.bl, c.module);
        EXPECT_EQ(got.x0, c.want.x0) << c.what;
        EXPECT_EQ(got.y0, c.want.y0) << c.what;
        EXPECT_EQ(got.w, c.want.w) << c.what;
        EXPECT_EQ(got.h, c.want.h) << c.what;
    }
    // Inside the caller's rectangle.
    const Rect got = qr_map_window(Rect{300, 200, 400, 400}, {400, 300}, {500, 300}, {400, 400}, 4.0f);
    EXPECT_EQ(got.x0, 300);
    EXPECT_EQ(got.y0, 200);
    EXPECT_EQ(got.w, 400);
    EXPECT_EQ(got.h, 400);
}

// Each gate at its limit: just inside passes, just outside does not,
// whatever the other two.
TEST(MultiScanTriples, GatesHoldAtTheirLimits) {
    EXPECT_FLOAT_EQ(kMaxTripleCos, 0.7f);
    EXPECT_FLOAT_EQ(kMaxTripleSideRatio, 2.0f);
    EXPECT_FLOAT_EQ(kMaxTripleModuleRatio, 4.0f);
    struct Case {
        TripleShape shape;
        bool formed;
    };
    const Case cases[] = {
        {{0.0f, 1.0f, 1.0f}, true},
        {{0.69f, 1.0f, 1.0f}, true},
        {{0.71f, 1.0f, 1.0f}, false},
        {{0.0f, 1.99f, 1.0f}, true},
        {{0.0f, 2.01f, 1.0f}, false},
        {{0.0f, 1.0f, 3.99f}, true},
        {{0.0f, 1.0f, 4.01f}, false},
        {{0.69f, 1.99f, 3.99f}, true},
        // A steep view of a symbol: the smallest finder's modules 2.8 times
        // smaller than the largest one's, the sides at 50 degrees, one 1.8
        // times the other.
        {{0.64f, 1.8f, 2.8f}, true},
        // A version-11 symbol in a keystone view: the far finder's modules
        // 3.45 times the near one's, the sides 1.5 times apart.
        {{0.02f, 1.51f, 3.45f}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qr_triple_formed(c.shape), c.formed)
            << c.shape.cosine << " " << c.shape.side_ratio << " " << c.shape.module_ratio;
    }
}

// The size from the finders along sides seen in perspective: along a side
// x(u) = a u / (1 + c u), the module a / (1 + c u)^2.  The estimate holds
// to a module and a half (the nearest version's size) however steep the
// view, where the mean module of the three finders misses by versions once
// one finder's modules are twice another's.
TEST(MultiScanTriples, SizeEstimateFollowsPerspective) {
    struct Case {
        int32_t size;
        float c_right, c_down;  // the perspective along the top and left sides, per module
    };
    const Case cases[] = {{21, 0.0f, 0.0f},  {61, 0.0f, 0.0f},     {61, 0.005f, 0.0f},    {61, 0.02f, -0.006f},
                          {61, 0.03f, 0.0f}, {101, 0.01f, 0.005f}, {177, 0.004f, -0.002f}};
    constexpr float a = 4.0f;  // the top-left finder's module
    for (const Case &k : cases) {
        // The other two finder centres size - 7 modules from it along each side.
        const float u = static_cast<float>(k.size - 7);
        const auto x = [u](float c) { return a * u / (1.0f + c * u); };
        const auto m = [u](float c) { return a / ((1.0f + c * u) * (1.0f + c * u)); };
        const float m_tr = m(k.c_right);
        const float m_bl = m(k.c_down);
        const float got = qr_size_estimate(x(k.c_right), x(k.c_down), a, m_tr, m_bl);
        EXPECT_NEAR(got, static_cast<float>(k.size), 1.5f) << k.size << " " << k.c_right << " " << k.c_down;
        // The mean module of the three finders misses by more than the
        // estimate's slack once one finder's modules are twice another's.
        const float mean = (a + m_tr + m_bl) / 3.0f;
        if (std::max(a, std::max(m_tr, m_bl)) > 2.0f * std::min(a, std::min(m_tr, m_bl))) {
            EXPECT_GT(std::fabs(0.5f * (x(k.c_right) + x(k.c_down)) / mean + 7.0f - static_cast<float>(k.size)), 1.5f);
        }
    }
    // The gate: under it the three finders' mean module, from it the
    // geometric means of each side's ends.
    EXPECT_FLOAT_EQ(kSizeEstimatePerspective, 2.0f);
    EXPECT_FLOAT_EQ(qr_size_estimate(100.0f, 100.0f, 2.0f, 3.98f, 2.0f), 100.0f * 3.0f / 7.98f + 7.0f);
    EXPECT_FLOAT_EQ(qr_size_estimate(100.0f, 100.0f, 2.0f, 4.02f, 2.0f),
                    0.5f * (100.0f / std::sqrt(8.04f) + 50.0f) + 7.0f);
}

// A version-7 symbol seen steeply aslant: its far side twice its near
// one (4.4 pixels a module, 8.9 at the far side).  The ring corners give
// the map through every module point to a hundredth of a pixel when
// exactly placed, and within a module of the far side at the whole pixels
// the finder scan gives them (the alignment patterns correct the rest);
// the parallelogram of the centres is several modules off.
TEST(MultiScanGrid, TheRingCornersFollowStrongPerspective) {
    constexpr int32_t kSize = 45;
    constexpr float s = static_cast<float>(kSize);
    constexpr float kFarModule = 8.9f;
    const Vec corners_mod[4] = {{0.0f, 0.0f}, {s, 0.0f}, {s, s}, {0.0f, s}};
    const Vec corners_pix[4] = {{100.0f, 100.0f}, {460.0f, 60.0f}, {470.0f, 460.0f}, {110.0f, 300.0f}};
    robust::ModuleMap truth{};
    ASSERT_TRUE(robust::qr_module_map(corners_mod, corners_pix, truth));
    const auto finder = [&](float u0, float v0, bool whole) {
        RingFinder f{};
        f.centre = truth.at(u0 + 3.5f, v0 + 3.5f);
        const Vec ring[4] = {{u0, v0}, {u0 + 7.0f, v0}, {u0 + 7.0f, v0 + 7.0f}, {u0, v0 + 7.0f}};
        for (int k = 0; k < 4; ++k) {
            const Vec p = truth.at(ring[k].x, ring[k].y);
            f.ring[(k + 1) & 3] = whole ? Vec{std::round(p.x), std::round(p.y)} : p;  // any cyclic order
        }
        return f;
    };
    const auto worst = [&](const auto &map) {
        float w = 0.0f;
        for (int y = 0; y <= kSize; ++y) {
            for (int x = 0; x <= kSize; ++x) {
                const Vec p = map(static_cast<float>(x), static_cast<float>(y));
                const Vec t = truth.at(static_cast<float>(x), static_cast<float>(y));
                w = std::max(w, std::hypot(p.x - t.x, p.y - t.y));
            }
        }
        return w;
    };
    for (const bool whole : {false, true}) {
        const RingFinder tl = finder(0.0f, 0.0f, whole);
        const RingFinder tr = finder(s - 7.0f, 0.0f, whole);
        const RingFinder bl = finder(0.0f, s - 7.0f, whole);
        robust::ModuleMap fit{};
        ASSERT_TRUE(qr_ring_map(tl, tr, bl, kSize, fit));
        const float error = worst([&](float u, float v) { return fit.at(u, v); });
        EXPECT_LT(error, whole ? kFarModule : 0.01f) << "whole " << whole;
        const Vec eu = robust::scale(robust::sub(tr.centre, tl.centre), 1.0f / (s - 7.0f));
        const Vec ev = robust::scale(robust::sub(bl.centre, tl.centre), 1.0f / (s - 7.0f));
        const float centres = worst([&](float u, float v) {
            return robust::add(tl.centre, robust::add(robust::scale(eu, u - 3.5f), robust::scale(ev, v - 3.5f)));
        });
        EXPECT_GT(centres, 4.0f * kFarModule) << "whole " << whole;
    }
    // A ring whose corners do not lie one each way from its centre.
    RingFinder tl = finder(0.0f, 0.0f, false);
    tl.ring[2] = tl.ring[0];
    robust::ModuleMap fit{};
    EXPECT_FALSE(qr_ring_map(tl, finder(s - 7.0f, 0.0f, false), finder(0.0f, s - 7.0f, false), kSize, fit));
}

// An alignment pattern at 5 pixels a module blurred (sigma 2.5 pixels)
// until its light ring greys out: the threshold search confirms nothing,
// the search by shape finds it from a module and a half away to a fifth
// of a module; on flat grey under noise it confirms nothing.
TEST(MultiScanGrid, TheBlurredAlignmentPatternIsFoundByItsShape) {
    EXPECT_FLOAT_EQ(kBlurredAlignContrast, 0.25f);
    EXPECT_FLOAT_EQ(kBlurredAlignLevels, 8.0f);
    EXPECT_FLOAT_EQ(kBlurredAlignRadius, 2.0f);
    constexpr int32_t kSide = 80;
    constexpr double kModule = 5.0;
    const Vec truth{40.3f, 38.6f};
    std::vector<double> sharp(kSide * kSide);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const double u = std::floor((x - truth.x) / kModule + 0.5);
            const double v = std::floor((y - truth.y) / kModule + 0.5);
            const double ring = std::max(std::fabs(u), std::fabs(v));
            const bool dark = ring == 0.0 || ring == 2.0 || (ring > 2.0 && ((static_cast<int>(u + v) & 1) != 0));
            sharp[static_cast<size_t>(y * kSide + x)] = dark ? 40.0 : 200.0;
        }
    }
    // Separable Gaussian blur.
    const double sigma = 2.5;
    std::vector<double> kernel;
    for (int k = -8; k <= 8; ++k) kernel.push_back(std::exp(-0.5 * k * k / (sigma * sigma)));
    double total = 0.0;
    for (const double k : kernel) total += k;
    const auto blur = [&](const std::vector<double> &in, bool across) {
        std::vector<double> out(in.size());
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                double acc = 0.0;
                for (int k = -8; k <= 8; ++k) {
                    const int32_t xx = std::clamp(across ? x + k : x, 0, kSide - 1);
                    const int32_t yy = std::clamp(across ? y : y + k, 0, kSide - 1);
                    acc += kernel[static_cast<size_t>(k + 8)] * in[static_cast<size_t>(yy * kSide + xx)];
                }
                out[static_cast<size_t>(y * kSide + x)] = acc / total;
            }
        }
        return out;
    };
    const std::vector<double> blurred = blur(blur(sharp, true), false);
    std::vector<uint8_t> grey(kSide * kSide);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(blurred[i] + 0.5);
    const robust::GreyWindow window{grey.data(), kSide, kSide, kSide, 0};
    const Vec eu{static_cast<float>(kModule), 0.0f};
    const Vec ev{0.0f, static_cast<float>(kModule)};
    const Vec start{truth.x + 1.5f * static_cast<float>(kModule), truth.y - 1.0f * static_cast<float>(kModule)};
    Vec q = start;
    EXPECT_FALSE(robust::qr_find_alignment(window, q, eu, ev, 120.0f, kBlurredAlignRadius));
    q = start;
    ASSERT_TRUE(qr_find_blurred_alignment(window, q, eu, ev, kBlurredAlignRadius));
    EXPECT_LT(std::hypot(q.x - truth.x, q.y - truth.y), 0.2 * kModule);

    std::mt19937 rng(8);
    std::normal_distribution<double> noise(120.0, 3.0);
    for (uint8_t &g : grey) g = static_cast<uint8_t>(std::clamp(noise(rng), 0.0, 255.0));
    q = start;
    EXPECT_FALSE(qr_find_blurred_alignment(window, q, eu, ev, kBlurredAlignRadius));
}

// Where module point (u, v) of a rendered symbol lies, pixel (x, y)
// centred at (x, y) as the stages place pixels.
Vec rendered_at(const test::Frame &frame, const test::Symbol &symbol, const test::RenderOptions &opt, double u,
                double v) {
    const test::PixelPoint p = test::module_to_pixel(frame, symbol, opt, u, v);
    return Vec{static_cast<float>(p.x - 0.5), static_cast<float>(p.y - 0.5)};
}

// A version-5 symbol under perspective whose grid's fourth point was left
// half a module off along both axes: the refit climbs it back to within a
// fifth of a module and moves the map there; a grid with an alignment
// lattice (version 7) is left to its lattice.
TEST(MultiScanGrid, TheRefitMovesAMisplacedFourthPointBack) {
    EXPECT_EQ(kRefitRounds, 4);
    for (const int32_t version : {5, 7}) {
        const test::Symbol symbol = *test::encode_bytes("refit " + std::to_string(version), version, QR_ECLEVEL_M);
        test::RenderOptions opt;
        opt.module_px = 7.0;
        opt.angle_deg = 9.0;
        opt.tilt_x = 0.12;
        test::Frame frame = test::make_frame(600, 600, 230);
        test::render_symbol(frame, symbol, opt);
        const robust::GreyWindow grey{frame.plane, frame.stride, 600, 600, 0};
        const float s = static_cast<float>(symbol.size);
        const auto at = [&](float u, float v) { return rendered_at(frame, symbol, opt, u, v); };
        const TripleGuess t{at(3.5f, 3.5f), at(s - 3.5f, 3.5f), at(3.5f, s - 3.5f), 125.0f, 125.0f, 125.0f, {}, {},
                            false};
        FittedGrid g;
        ASSERT_TRUE(qr_fit_grid(grey, t, symbol.size, g));
        if (version == 7) {
            EXPECT_FALSE(qr_refit_fourth_point(grey, t, g));
            EXPECT_FALSE(qr_affine_fourth_point(t, g));
            continue;
        }
        const Vec truth = at(s - 6.5f, s - 6.5f);
        const Vec eu = robust::sub(at(s - 5.5f, s - 6.5f), truth);
        const Vec ev = robust::sub(at(s - 6.5f, s - 5.5f), truth);
        const Vec off = robust::add(truth, robust::add(robust::scale(eu, 0.5f), robust::scale(ev, 0.5f)));
        const Vec mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {s - 6.5f, s - 6.5f}, {3.5f, s - 3.5f}};
        const Vec pix[4] = {t.tl, t.tr, off, t.bl};
        ASSERT_TRUE(robust::qr_module_map(mod, pix, g.map));
        ASSERT_TRUE(qr_refit_fourth_point(grey, t, g));
        const Vec q = g.map.at(s - 6.5f, s - 6.5f);
        EXPECT_LT(std::hypot(q.x - truth.x, q.y - truth.y), 0.2 * opt.module_px);
        // Where it now stands no move gains: a second refit leaves it put.
        EXPECT_FALSE(qr_refit_fourth_point(grey, t, g));
    }
}

// A version-1 symbol seen head on, its grid's fourth point left a module
// off: the parallelogram of the finder centres puts it back on the far
// finder-like corner, after which it is there already.
TEST(MultiScanGrid, TheAffineFourthPointIsTheFinderParallelogram) {
    const test::Symbol symbol = *test::encode_bytes("affine", 1, QR_ECLEVEL_M);
    test::RenderOptions opt;
    opt.module_px = 5.0;
    opt.angle_deg = 21.0;
    test::Frame frame = test::make_frame(300, 300, 230);
    test::render_symbol(frame, symbol, opt);
    const float s = static_cast<float>(symbol.size);
    const auto at = [&](float u, float v) { return rendered_at(frame, symbol, opt, u, v); };
    const TripleGuess t{at(3.5f, 3.5f), at(s - 3.5f, 3.5f), at(3.5f, s - 3.5f), 125.0f, 125.0f, 125.0f, {}, {}, false};
    const Vec truth = at(s - 3.5f, s - 3.5f);
    const Vec off = robust::add(truth, robust::sub(at(s - 2.5f, s - 3.5f), truth));
    const Vec mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {s - 3.5f, s - 3.5f}, {3.5f, s - 3.5f}};
    const Vec pix[4] = {t.tl, t.tr, off, t.bl};
    FittedGrid g;
    g.size = symbol.size;
    ASSERT_TRUE(robust::qr_module_map(mod, pix, g.map));
    ASSERT_TRUE(qr_affine_fourth_point(t, g));
    const Vec q = g.map.at(s - 3.5f, s - 3.5f);
    EXPECT_LT(std::hypot(q.x - truth.x, q.y - truth.y), 0.05 * opt.module_px);
    EXPECT_FALSE(qr_affine_fourth_point(t, g));
}

// Module greys under a glare spot that lifts the light by up to 150 grey
// levels and falls off over two modules: against the 9 x 9 mean the dark
// modules under it read light, against the 3 x 3 mean far fewer do; away
// from the spot both read every module.
TEST(MultiScanGrid, TheNarrowThresholdFollowsAGlareSpot) {
    EXPECT_EQ(kNearCells, 1);
    constexpr int32_t kSize = 33;
    std::mt19937 rng(5);
    std::vector<uint8_t> scratch(kSampleScratchBytes);
    std::vector<bool> truth(kSize * kSize);
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            truth[static_cast<size_t>(y * kSize + x)] = (rng() & 1u) != 0;
            const double d2 = (x - 16.0) * (x - 16.0) + (y - 16.0) * (y - 16.0);
            const double g = (truth[static_cast<size_t>(y * kSize + x)] ? 50.0 : 120.0) +
                             150.0 * std::exp(-d2 / (2.0 * 2.0 * 2.0));
            scratch[static_cast<size_t>(y * kSize + x)] = static_cast<uint8_t>(std::min(g, 255.0));
        }
    }
    const TripleGuess t{{}, {}, {}, 85.0f, 85.0f, 85.0f, {}, {}, false};
    const auto misread = [&](ModuleThreshold how, bool near_spot) {
        ModuleMatrix m;
        qr_threshold_grid(t, kSize, how, scratch.data(), m);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                const bool near = std::max(std::abs(x - 16), std::abs(y - 16)) <= 4;
                if (near == near_spot && m.dark(y, x) != truth[static_cast<size_t>(y * kSize + x)]) {
                    ++wrong;
                }
            }
        }
        return wrong;
    };
    const int32_t wide = misread(ModuleThreshold::kLocal, true);
    const int32_t narrow = misread(ModuleThreshold::kNear, true);
    EXPECT_GE(wide, 10);
    EXPECT_LE(4 * narrow, wide);
    EXPECT_EQ(misread(ModuleThreshold::kLocal, false), 0);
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

// The frame look.  A finder pattern painted into a frame: 7 x 7 modules of
// `module` pixels centred on (cx, cy), its separator of the light grey.
void paint_finder(test::Frame &f, double cx, double cy, double module, uint8_t dark, uint8_t light) {
    const double half = 4.0 * module;
    for (int32_t y = static_cast<int32_t>(cy - half); y <= static_cast<int32_t>(cy + half); ++y) {
        for (int32_t x = static_cast<int32_t>(cx - half); x <= static_cast<int32_t>(cx + half); ++x) {
            // Module ring of the pixel centre: 0 the centre square .. 4 the separator.
            const double m = std::max(std::fabs(x + 0.5 - cx), std::fabs(y + 0.5 - cy)) / module;
            const int32_t ring = m < 1.5 ? 0 : (m < 2.5 ? 1 : (m < 3.5 ? 2 : 3));
            if (x >= 0 && y >= 0 && x < static_cast<int32_t>(f.width) && y < static_cast<int32_t>(f.height)) {
                f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = ring == 1 || ring == 3 ? light : dark;
            }
        }
    }
}

struct LookedFrame {
    WindowEvidence evidence;
    std::vector<uint8_t> scratch;
    Rect rect;
    explicit LookedFrame(const test::Frame &f, bool light_too = true)
        : scratch(frame_look_bytes(static_cast<int32_t>(f.width), static_cast<int32_t>(f.height))),
          rect{0, 0, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height)} {
        qr_look_frame(f.image(), rect, light_too, scratch.data(), evidence);
    }
    // The windows of the level's grid marked for the kind, and those that
    // hold one of the points.
    template <class Holds>
    void expect_marked(const SearchLevel &level, bool light, const Holds &holds) const {
        const int32_t nx = window_count(level, rect.w);
        const int32_t ny = window_count(level, rect.h);
        for (int32_t j = 0; j < ny; ++j) {
            for (int32_t i = 0; i < nx; ++i) {
                const int32_t x0 = window_start(level, 0, rect.w, i, nx);
                const int32_t y0 = window_start(level, 0, rect.h, j, ny);
                EXPECT_EQ(evidence.hit(level.exact_scan, light, j * nx + i), holds(x0, y0))
                    << "window " << x0 << "," << y0 << " side " << level.side << " light " << light;
            }
        }
    }
    bool any() const {
        for (const auto &grid : evidence.hits) {
            for (const auto &kind : grid) {
                for (const uint32_t word : kind) {
                    if (word != 0) return true;
                }
            }
        }
        return false;
    }
};

// Three dark finders of one symbol (module 4, 20 modules apart) and a lone
// light one (on a dark patch) in a 1080p frame: the small windows that hold
// each one's centre are marked for its kind, no other; the large windows
// only for the three (a lone pattern leads to the small windows alone).
// Without the light kind asked for, only the dark.
TEST(MultiScanFrameLook, MarksTheWindowsThatHoldAFinderOfItsKind) {
    test::Frame f = test::make_frame(1920, 1080, 190);
    const double centres[3][2] = {{1500.0, 300.0}, {1580.0, 300.0}, {1500.0, 380.0}};
    for (const auto &c : centres) paint_finder(f, c[0], c[1], 4.0, 30, 190);
    for (uint32_t y = 700; y < 900; ++y) {
        for (uint32_t x = 200; x < 400; ++x) f.at(x, y) = 40;
    }
    paint_finder(f, 300.0, 800.0, 5.0, 210, 40);
    for (const bool light_too : {true, false}) {
        const LookedFrame looked(f, light_too);
        for (const SearchLevel &level : {kLevels[0], kLevels[2]}) {
            const int32_t side_w = std::min(level.side, looked.rect.w);
            const int32_t side_h = std::min(level.side, looked.rect.h);
            const auto in = [&](const double *c, int32_t x0, int32_t y0) {
                return c[0] >= x0 && c[0] < x0 + side_w && c[1] >= y0 && c[1] < y0 + side_h;
            };
            looked.expect_marked(level, false, [&](int32_t x0, int32_t y0) {
                return in(centres[0], x0, y0) || in(centres[1], x0, y0) || in(centres[2], x0, y0);
            });
            const double lone[2] = {300.0, 800.0};
            looked.expect_marked(level, true, [&](int32_t x0, int32_t y0) {
                return light_too && !level.exact_scan && in(lone, x0, y0);
            });
        }
    }
}

// Shading under noise (a gradient over the frame: the range is the
// gradient's, the threshold at the noise's mean) and sensor noise, however
// strong, mark nothing; a finder whose contrast is six deviations of the
// same noise is marked.  Plain noise spans about 7 deviations over 7 x 7
// blocks: kFrameLookRangeNoise 9 keeps it out and takes print of a few
// deviations; noise cut at its mean makes runs 1.6 deviations apart, a
// finder's lie its contrast apart: kFrameLookRunNoise 3 between.
TEST(MultiScanFrameLook, RefusesShadingAndNoiseAndTakesFaintPrint) {
    EXPECT_EQ(kFrameLookRangeNoise, 9);
    EXPECT_EQ(kFrameLookRunNoise, 3);
    test::Frame shaded = test::make_frame(1280, 720, 0);
    std::mt19937 rng(11);
    std::normal_distribution<double> small(0.0, 2.0);
    for (uint32_t y = 0; y < shaded.height; ++y) {
        for (uint32_t x = 0; x < shaded.width; ++x) {
            shaded.at(x, y) = static_cast<uint8_t>(std::clamp(40.0 + 0.1 * (x + y) + small(rng), 0.0, 255.0));
        }
    }
    EXPECT_FALSE(LookedFrame(shaded).any());
    for (const double sigma : {3.0, 6.0, 12.0}) {
        test::Frame f = test::make_frame(1280, 720, 0);
        std::normal_distribution<double> noise(128.0, sigma);
        const auto fill = [&] {
            for (uint32_t y = 0; y < f.height; ++y) {
                for (uint32_t x = 0; x < f.width; ++x) {
                    f.at(x, y) = static_cast<uint8_t>(
                        std::clamp(noise(rng) + (f.at(x, y) == 0 ? 0.0 : f.at(x, y) - 128.0), 0.0, 255.0));
                }
            }
        };
        fill();
        EXPECT_FALSE(LookedFrame(f).any()) << "noise " << sigma;
        // The finder drawn as offsets from 128, then the noise over it.
        const auto c = static_cast<uint8_t>(3.0 * sigma);
        f = test::make_frame(1280, 720, 0);
        paint_finder(f, 640.0, 360.0, 5.0, static_cast<uint8_t>(128 - c), static_cast<uint8_t>(128 + c));
        fill();
        const LookedFrame looked(f);
        EXPECT_TRUE(looked.evidence.hit(false, false, 1)) << "finder under noise " << sigma;  // (384, 0) holds it
    }
}

// The range floor: a finder of 16 grey levels is marked, one of 15 not;
// and the threshold's reach: a finder of 36 pixels a module (the largest the
// scans find) centred in the middle of a block, where 7 x 7 blocks reach 56
// pixels each way, just past its centre square, is marked.
TEST(MultiScanFrameLook, RangeFloorAndReachHoldAtTheirLimits) {
    EXPECT_EQ(kFrameLookMinRange, 16);
    EXPECT_EQ(kFrameLookBlock * kFrameLookReach + kFrameLookBlock / 2, 56);
    for (const int32_t contrast : {16, 15}) {
        test::Frame f = test::make_frame(1280, 720, static_cast<uint8_t>(100 + contrast));
        paint_finder(f, 640.0, 360.0, 3.0, 100, static_cast<uint8_t>(100 + contrast));
        EXPECT_EQ(LookedFrame(f).any(), contrast >= kFrameLookMinRange) << contrast;
    }
    test::Frame big = test::make_frame(1280, 720, 200);
    const double centre = 20 * kFrameLookBlock + kFrameLookBlock / 2;  // 328: the middle of block 20
    paint_finder(big, centre, centre, 36.0, 20, 200);
    EXPECT_TRUE(LookedFrame(big).evidence.hit(false, false, 0));
}

// The block thresholds against a plain count of their definition, on
// random grey: a whole frame, one whose last block column is partial, one
// whose last block row holds no looked row (it takes the row above), and
// one narrower than a block.
TEST(MultiScanFrameLook, BlockThresholdsFollowTheirDefinition) {
    struct Size {
        int32_t w, h;
    };
    for (const Size size : {Size{64, 48}, Size{70, 33}, Size{37, 50}, Size{9, 18}}) {
        std::mt19937 rng(static_cast<uint32_t>(size.w * 131 + size.h));
        test::Frame f = test::make_frame(static_cast<uint32_t>(size.w), static_cast<uint32_t>(size.h), 0);
        for (int32_t y = 0; y < size.h; ++y) {
            for (int32_t x = 0; x < size.w; ++x) {
                // Patches of their own range, so that both thresholds and the floor all show.
                const int32_t spread = ((x / 23 + y / 19) % 3) * 60 + 10;
                f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = static_cast<uint8_t>(
                    100 + static_cast<int32_t>(rng() % static_cast<uint32_t>(spread)));
            }
        }
        const qr_image_t image = f.image();
        const robust::GreyView grey(image.data, size.w, size.h, image.stride);
        const int32_t bw = frame_look_blocks(size.w);
        const int32_t bh = frame_look_blocks(size.h);
        const int32_t min_range = 40;
        std::vector<uint8_t> scratch(frame_look_bytes(size.w, size.h), 0xA5);
        qr_frame_look_levels(grey, min_range, scratch.data());
        // Each block's darkest, lightest and mean grey over rows 2, 6, 10,
        // 14 of it; a block row without one takes the row above.
        std::vector<int32_t> lo(static_cast<size_t>(bw * bh)), hi(lo.size()), mean(lo.size());
        for (int32_t by = 0; by < bh; ++by) {
            for (int32_t bx = 0; bx < bw; ++bx) {
                int32_t mn = 255, mx = 0, sum = 0, n = 0;
                for (int32_t y = by * 16 + 2; y < by * 16 + 16 && y < size.h; y += 4) {
                    for (int32_t x = bx * 16; x < bx * 16 + 16 && x < size.w; ++x, ++n) {
                        mn = std::min<int32_t>(mn, grey.at(x, y));
                        mx = std::max<int32_t>(mx, grey.at(x, y));
                        sum += grey.at(x, y);
                    }
                }
                const size_t at = static_cast<size_t>(by * bw + bx);
                const size_t above = at - static_cast<size_t>(bw);
                lo[at] = n > 0 ? mn : lo[above];
                hi[at] = n > 0 ? mx : hi[above];
                mean[at] = n > 0 ? sum / n : mean[above];
            }
        }
        for (int32_t by = 0; by < bh; ++by) {
            for (int32_t bx = 0; bx < bw; ++bx) {
                int32_t mn = 255, mx = 0, total = 0, n = 0;
                for (int32_t j = std::max(0, by - 3); j <= std::min(bh - 1, by + 3); ++j) {
                    for (int32_t i = std::max(0, bx - 3); i <= std::min(bw - 1, bx + 3); ++i) {
                        mn = std::min(mn, lo[static_cast<size_t>(j * bw + i)]);
                        mx = std::max(mx, hi[static_cast<size_t>(j * bw + i)]);
                        if (std::abs(j - by) <= 1 && std::abs(i - bx) <= 1) {
                            total += mean[static_cast<size_t>(j * bw + i)];
                            ++n;
                        }
                    }
                }
                const int32_t mid = (mn + mx + 1) / 2;
                const int32_t local = (total + n / 2) / n;
                const bool contrast = mx - mn >= min_range;
                const size_t at = static_cast<size_t>(by * bw + bx);
                const size_t blocks = static_cast<size_t>(bw * bh);
                EXPECT_EQ(scratch[kMidRange * blocks + at], contrast ? mid : 0)
                    << size.w << "x" << size.h << " " << bx << "," << by;
                EXPECT_EQ(scratch[kLocalMean * blocks + at],
                          contrast && 10 * std::abs(local - mid) >= mx - mn ? local : 0)
                    << size.w << "x" << size.h << " " << bx << "," << by;
            }
        }
    }
}

// Print on a grey label on lighter paper: the finder's light modules lie
// near the middle of the range between its dark modules and the paper, so
// the mid-range threshold breaks its rings; the local mean, set where it
// lies a tenth of the range or more off the mid-range threshold
// (kFrameLookMeanOff), cuts them whole.  With the label as light as the
// paper the mid-range threshold alone marks it.
TEST(MultiScanFrameLook, TakesAFinderOnAGreyLabelByTheLocalMean) {
    EXPECT_EQ(kFrameLookMeanOff, 10);
    for (const int label : {140, 175}) {
        test::Frame f = test::make_frame(640, 480, 175);
        for (uint32_t y = 140; y < 340; ++y) {
            for (uint32_t x = 200; x < 400; ++x) f.at(x, y) = static_cast<uint8_t>(label);
        }
        paint_finder(f, 235.5, 175.5, 4.4, 100, static_cast<uint8_t>(label));
        EXPECT_TRUE(LookedFrame(f).evidence.hit(false, false, 0)) << "label " << label;
    }
}

// Two finders in a 1080p frame, 31 and 32 pixels apart along a row or a
// column (module 2: partners from 20 pixels on): the large windows that
// hold both are paired (searched at the first large level without a look
// of their own) from kPairApart pixels apart on.
TEST(MultiScanFrameLook, PairsLargeWindowsWhereTwoPatternsLieApart) {
    EXPECT_EQ(WindowEvidence::kPairApart, 32);
    struct Case {
        double dx, dy;
        bool paired;
    };
    const Case cases[] = {
        {31.0, 0.0, false}, {32.0, 0.0, true}, {0.0, 31.0, false}, {0.0, 32.0, true}, {-32.0, 0.0, true}};
    for (const Case &c : cases) {
        test::Frame f = test::make_frame(1920, 1080, 200);
        paint_finder(f, 500.5, 300.5, 2.0, 20, 200);
        paint_finder(f, 500.5 + c.dx, 300.5 + c.dy, 2.0, 20, 200);
        const LookedFrame looked(f);
        EXPECT_TRUE(looked.evidence.hit(true, false, 0));
        EXPECT_EQ(looked.evidence.paired(false, 0), c.paired) << c.dx << "," << c.dy;
        EXPECT_FALSE(looked.evidence.paired(true, 0));
    }
}

// Partners: two finders of module m and m * ratio, `apart` modules (of the
// larger) apart, lead to the large windows only within kFrameLookPairMin ..
// kFrameLookPairMax modules (of the look's module, the row pattern over 7,
// 13 / 7 pixels at 2 pixels a module) and kFrameLookPairSizes times in size.
TEST(MultiScanFrameLook, PartnersWithinTheirSpanAndSize) {
    EXPECT_EQ(kFrameLookPairMin, 10);
    EXPECT_EQ(kFrameLookPairMax, 180);
    EXPECT_EQ(kFrameLookPairSizes, 3);
    struct Case {
        double module, ratio, apart;
        bool partners;
    };
    const Case cases[] = {{3.0, 1.0, 9.0, false},   {3.0, 1.0, 11.0, true}, {2.0, 1.0, 160.0, true},
                          {2.0, 1.0, 200.0, false}, {2.0, 2.5, 30.0, true}, {2.0, 3.5, 30.0, false}};
    for (const Case &c : cases) {
        test::Frame f = test::make_frame(1920, 1080, 200);
        const double big = c.module * c.ratio;
        paint_finder(f, 100.5, 300.5, c.module, 20, 200);
        paint_finder(f, 100.5 + c.apart * big, 300.5, big, 20, 200);
        EXPECT_EQ(LookedFrame(f).evidence.hits[1][0][0] != 0, c.partners)
            << c.module << " x " << c.ratio << ", " << c.apart << " modules";
    }
}

// The rows looked at: a finder of 1.5 pixels a module (runs 2, 1, 4, 1, 2,
// a centre square four rows tall) is met wherever it lies.
TEST(MultiScanFrameLook, MeetsAFinderOfOneAndAHalfPixelsAModuleAtEveryRow) {
    EXPECT_EQ(kFrameLookRowStep, 4);
    constexpr int32_t kEdges[6] = {0, 2, 3, 7, 8, 10};
    const auto run_of = [&](int32_t t) {
        int32_t k = 0;
        while (t >= kEdges[k + 1]) ++k;
        return k;
    };
    for (int32_t top = 40; top < 40 + 2 * kFrameLookRowStep + 2; ++top) {
        test::Frame f = test::make_frame(640, 480, 200);
        for (int32_t y = 0; y < kEdges[5]; ++y) {
            for (int32_t x = 0; x < kEdges[5]; ++x) {
                const int32_t ring = std::min(std::min(run_of(x), 4 - run_of(x)), std::min(run_of(y), 4 - run_of(y)));
                f.at(static_cast<uint32_t>(60 + x), static_cast<uint32_t>(top + y)) = ring % 2 == 0 ? 20 : 200;
            }
        }
        EXPECT_TRUE(LookedFrame(f).evidence.hit(false, false, 0)) << "finder from row " << top;
    }
}

// A finder seen nearly edge-on: modules 3 pixels wide and `tall` times as
// high.  The plain crossing checks take a column up to twice the row; the
// second check, with the column expected kFrameLookTallHalves / 2 of the
// row, takes it up to three times (2.6 marked, 3.4 not; with 2 halves
// neither, with 4 both).
TEST(MultiScanFrameLook, TakesAFinderSeenNearlyEdgeOn) {
    EXPECT_EQ(kFrameLookTallHalves, 3);
    for (const double tall : {1.0, 2.6, 3.4}) {
        test::Frame f = test::make_frame(640, 480, 200);
        const double mw = 3.0;
        const double mh = 3.0 * tall;
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                const double u = std::fabs((x + 0.5 - 300.0) / mw);
                const double v = std::fabs((y + 0.5 - 240.0) / mh);
                const double r = std::max(u, v);
                if (r <= 3.5) {
                    f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = (r <= 1.5 || r > 2.5) ? 20 : 200;
                }
            }
        }
        EXPECT_EQ(LookedFrame(f).any(), tall < 3.0) << "modules " << tall << " times as tall as wide";
    }
}

// Speckle: one-row patterns that pass the row test but not the column's,
// one line check each.  kFrameLookLines of them mark nothing; one more and
// the look lets through every window that reaches within kFrameLookSpentMargin
// rows of the row where they ran out, of both kinds, and no window above.
TEST(MultiScanFrameLook, LetsTheRestThroughOnceItsLineChecksAreSpent) {
    EXPECT_EQ(kFrameLookLines, 8192);
    constexpr int32_t kRuns[] = {2, 2, 6, 2, 2};
    constexpr int32_t kFirstRow = 1002;  // a looked-at row
    for (const int32_t patterns : {kFrameLookLines, kFrameLookLines + 1}) {
        test::Frame f = test::make_frame(1024, 2048, 200);
        int32_t last_row = 0;
        int32_t left = patterns;
        for (int32_t y = kFirstRow; left > 0; y += kFrameLookRowStep) {
            for (int32_t x = 4; x + 14 + 4 <= 1024 && left > 0; --left) {
                for (int32_t k = 0; k < 5; ++k) {
                    for (int32_t i = 0; i < kRuns[k]; ++i, ++x) {
                        f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = k % 2 == 0 ? 20 : 200;
                    }
                }
                x += 4;
                last_row = y;
            }
        }
        const LookedFrame looked(f);
        for (const SearchLevel &level : {kLevels[0], kLevels[2]}) {
            const int32_t side = level.side;
            for (const bool light : {false, true}) {
                looked.expect_marked(level, light, [&](int32_t, int32_t y0) {
                    return patterns > kFrameLookLines && y0 + side > last_row - kFrameLookSpentMargin;
                });
            }
        }
    }
}

}  // namespace
}  // namespace ivsqr::multi
