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

}  // namespace
}  // namespace ivsqr::robust
