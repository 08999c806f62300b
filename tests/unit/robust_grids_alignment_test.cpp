// The alignment probe, which confirms a pattern by its own rings and
// refuses data modules, and the search around a prediction.
// support/render.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "robust/grids/alignment.h"
#include "support/grey_scene.h"

namespace ivsqr::robust {
namespace {

using test::at_module;
using test::Frame;
using test::RenderOptions;
using test::Symbol;
using Scene = test::GreyScene;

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

// The climbed search (the scan's lattice walk) places each alignment pattern
// of a version 7 symbol as well as the full eighth-module search does, from
// starts anywhere within the lattice walk's 2.5-module radius: within
// `within` modules of the drawn centre along each axis, and never more than
// a sixteenth further from it than qr_find_alignment's point, at sizes,
// turns and blurs the scan meets.  A sharp pattern's contrast is flat while
// every probe stays inside its module, so there either search may stop a
// fifth of a module off; blurred, the contrast peaks and both land within
// an eighth.
struct ClimbCase {
    const char *name;
    double module_px;
    double angle_deg;
    double blur_sigma;
    double tilt;
    float within;  // modules
};

void PrintTo(const ClimbCase &c, std::ostream *os) { *os << c.name; }

class AlignmentClimb : public testing::TestWithParam<ClimbCase> {};

TEST_P(AlignmentClimb, PlacesEachPatternAsTheFullSearchDoes) {
    const ClimbCase &c = GetParam();
    const auto symbol = test::encode_bytes("alignment climb over the data of a version 7 symbol", 7, QR_ECLEVEL_M);
    ASSERT_TRUE(symbol.has_value());
    RenderOptions opt;
    opt.module_px = c.module_px;
    opt.angle_deg = c.angle_deg;
    opt.blur_sigma = c.blur_sigma;
    opt.tilt_x = c.tilt;
    opt.center_x = 200.3;
    opt.center_y = 199.6;
    const Scene s(*symbol, opt, 400, 400);
    const auto centre = [&](double mx, double my) { return at_module(s, *symbol, opt, mx + 0.5, my + 0.5); };
    // Starts in modules from the drawn centre, out to the walk's radius.
    const float starts[][2] = {{0.0f, 0.0f},  {0.3f, -0.2f}, {1.2f, -0.7f},
                               {-2.4f, 2.1f}, {2.5f, -2.5f}, {-1.6f, -2.3f}};
    const int align[3][2] = {{22, 22}, {38, 22}, {22, 38}};
    float worst = 0.0f;
    float worst_behind = -1.0f;  // climbed minus full, off the drawn centre
    for (const auto &a : align) {
        const Vec want = centre(a[0], a[1]);
        const Vec o = centre(a[0] - 1, a[1] - 1);
        const Vec eu{centre(a[0] + 1, a[1] - 1).x - o.x, centre(a[0] + 1, a[1] - 1).y - o.y};
        const Vec ev{centre(a[0] - 1, a[1] + 1).x - o.x, centre(a[0] - 1, a[1] + 1).y - o.y};
        const Vec mu = scale(eu, 0.5f);
        const Vec mv = scale(ev, 0.5f);
        // The offset of p from `to` in modules along each axis, the larger.
        const auto modules_off = [&](Vec p, Vec to) {
            const Vec d = sub(p, to);
            const float det = mu.x * mv.y - mu.y * mv.x;
            const float du = (d.x * mv.y - d.y * mv.x) / det;
            const float dv = (mu.x * d.y - mu.y * d.x) / det;
            return std::max(std::fabs(du), std::fabs(dv));
        };
        for (const auto &st : starts) {
            const Vec from = add(want, add(scale(mu, st[0]), scale(mv, st[1])));
            Vec climbed = from;
            Vec full = from;
            ASSERT_TRUE(qr_find_alignment_climbed(s.grey, climbed, mu, mv, 128.0f, 2.5f))
                << "pattern " << a[0] << "," << a[1] << " from " << st[0] << "," << st[1];
            ASSERT_TRUE(qr_find_alignment(s.grey, full, mu, mv, 128.0f, 2.5f));
            worst = std::max(worst, modules_off(climbed, want));
            worst_behind = std::max(worst_behind, modules_off(climbed, want) - modules_off(full, want));
        }
    }
    EXPECT_LE(worst, c.within);
    EXPECT_LE(worst_behind, 0.0625f);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignmentClimb,
                         testing::Values(ClimbCase{"sharp_5px", 5.0, 0.0, 0.4, 0.0, 0.2f},
                                         ClimbCase{"turned_3_5px", 3.5, 17.0, 0.6, 0.0, 0.125f},
                                         ClimbCase{"turned_blurred_6px", 6.2, 33.0, 1.4, 0.0, 0.125f},
                                         ClimbCase{"tilted_4px", 4.3, 8.0, 0.8, 0.15, 0.125f},
                                         ClimbCase{"large_9px", 9.1, -24.0, 1.0, 0.0, 0.125f}),
                         [](const testing::TestParamInfo<ClimbCase> &i) { return std::string(i.param.name); });

// Nothing to place where nothing is drawn: the climbed search refuses a
// light window and leaves the point where it was.
TEST(AlignmentClimb, RefusesAnEmptyWindowAndLeavesThePoint) {
    std::vector<uint8_t> pixels(64 * 64, 200);
    const GreyWindow grey{pixels.data(), 64u, 64, 64, 0};
    Vec q{31.5f, 30.25f};
    EXPECT_FALSE(qr_find_alignment_climbed(grey, q, Vec{5.0f, 0.0f}, Vec{0.0f, 5.0f}, 128.0f, 2.5f));
    EXPECT_EQ(q.x, 31.5f);
    EXPECT_EQ(q.y, 30.25f);
}

// kAlignNearRadius: a pattern confirmed within a module of the prediction
// is taken without searching further, even when a stronger one lies out
// in the radius; at a module and a half the whole radius is searched and
// the stronger one wins.  A faint pattern and a strong one five modules
// apart on a light window (6-pixel modules), searched with a radius of 5.
struct NearCase {
    const char *name;
    float faint_at;   // modules along the columns from the prediction
    float strong_at;  // likewise
    bool faint_wins;
};

void PrintTo(const NearCase &c, std::ostream *os) { *os << c.name; }

class AlignmentClimbNear : public testing::TestWithParam<NearCase> {};

TEST_P(AlignmentClimbNear, TakesAPatternNearThePredictionFirst) {
    const NearCase &c = GetParam();
    constexpr int32_t kModule = 6;
    constexpr int32_t kSide = 160;
    constexpr float kPredicted = 80.0f;  // the prediction's x and y, pixel centres
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide, 200);
    const auto draw = [&](float at, uint8_t dark, uint8_t light) {
        const float cx = kPredicted + at * kModule;
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                // Module offsets (i, j) of pixel (x, y) from the pattern's centre module.
                const auto i = static_cast<int32_t>(std::floor((static_cast<float>(x) - cx) / kModule + 0.5f));
                const auto j = static_cast<int32_t>(std::floor((static_cast<float>(y) - kPredicted) / kModule + 0.5f));
                const int32_t ring = std::max(std::abs(i), std::abs(j));
                if (ring <= 2) pixels[static_cast<size_t>(y) * kSide + x] = ring == 1 ? light : dark;
            }
        }
    };
    draw(c.faint_at, 90, 170);
    draw(c.strong_at, 20, 230);
    const GreyWindow grey{pixels.data(), static_cast<uint32_t>(kSide), kSide, kSide, 0};
    const Vec eu{static_cast<float>(kModule), 0.0f};
    const Vec ev{0.0f, static_cast<float>(kModule)};
    const float want = kPredicted + (c.faint_wins ? c.faint_at : c.strong_at) * kModule;
    Vec q{kPredicted, kPredicted};
    ASSERT_TRUE(qr_find_alignment_climbed(grey, q, eu, ev, 128.0f, 5.0f));
    EXPECT_NEAR(q.x, want, 0.5f * kModule) << "kAlignNearRadius " << kAlignNearRadius;
    EXPECT_NEAR(q.y, kPredicted, 0.5f * kModule);
    // The full search over the radius always takes the stronger.
    Vec full{kPredicted, kPredicted};
    ASSERT_TRUE(qr_find_alignment(grey, full, eu, ev, 128.0f, 5.0f));
    EXPECT_NEAR(full.x, kPredicted + c.strong_at * kModule, 0.5f * kModule);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignmentClimbNear,
                         testing::Values(NearCase{"faint_a_module_off", -1.0f, 4.0f, true},
                                         NearCase{"faint_a_module_and_a_half_off", -1.5f, 3.5f, false}),
                         [](const testing::TestParamInfo<NearCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ivsqr::robust
