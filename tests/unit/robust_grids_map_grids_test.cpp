// Grid set-up of the robust passes: sampling at the pixel that holds each
// module centre, for every quarter turn of the symbol, and the grid sizes
// suggested by the finder spacing.
#include "robust/grids/map_grids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "detect/projective.h"

namespace ivsqr::robust {
namespace {

using namespace detect;

// A version 1 symbol (21 modules) of m-pixel modules covering pixels
// [30, 30 + 21 m) in both directions, turned by a quarter turns clockwise.
// The grid points (0, 0), (14, 0), (14, 14) and (0, 14) are given as the
// pixels grid assembly takes for them: the corner pixel of each finder, or
// of the alignment point, on the symbol's top-left side.
struct Turn {
    const char *name;
    int quarter_turns;
};

void PrintTo(const Turn &t, std::ostream *os) { *os << t.name; }

// The pixel that holds module (u, v)'s middle: the symbol's own pixel
// (a, b) from its top-left corner, turned into the frame.
qr_point frame_pixel(int turns, int32_t last, int32_t a, int32_t b) {
    switch (turns) {
        case 1: return qr_point{last - b, 30 + a};
        case 2: return qr_point{last - a, last - b};
        case 3: return qr_point{30 + b, last - a};
        default: return qr_point{30 + a, 30 + b};
    }
}

class CentreSampling : public testing::TestWithParam<Turn> {};

TEST_P(CentreSampling, PicksTheMiddlePixelOfEveryModule) {
    for (const int32_t m : {3, 5}) {
        const int turns = GetParam().quarter_turns;
        const int32_t last = 30 + 21 * m - 1;
        // Corner pixels of the grid points, in symbol pixels (a, b).
        const qr_point quad[4] = {frame_pixel(turns, last, 0, 0), frame_pixel(turns, last, 14 * m, 0),
                                  frame_pixel(turns, last, 14 * m, 14 * m), frame_pixel(turns, last, 0, 14 * m)};
        perspective persp{};
        qr_persp_from_corners(persp, quad, 14.0, 14.0);
        qr_centre_sampling(persp);
        int32_t wrong = 0;
        for (int32_t v = 0; v < 21; ++v) {
            for (int32_t u = 0; u < 21; ++u) {
                qr_point got{};
                qr_persp_to_pixel(persp, u + 0.5, v + 0.5, got);
                const qr_point want = frame_pixel(turns, last, u * m + m / 2, v * m + m / 2);
                wrong += got.x != want.x || got.y != want.y ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << "modules of " << m << " pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, CentreSampling,
                         testing::Values(Turn{"upright", 0}, Turn{"quarter", 1}, Turn{"half", 2},
                                         Turn{"three_quarters", 3}),
                         [](const testing::TestParamInfo<Turn> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------------------

// The three finders of an upright symbol of `size` modules of m pixels whose
// top-left corner is pixel (50, 50), as the finder stage records them:
// corners on the ring's extreme pixels, the centre between them.
void upright_finders(int32_t size, int32_t m, qr_finder f[3]) {
    const qr_point origin[3] = {{50, 50 + (size - 7) * m}, {50, 50}, {50 + (size - 7) * m, 50}};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t x = origin[i].x;
        const int32_t y = origin[i].y;
        const int32_t e = 7 * m - 1;
        f[i] = qr_finder{};
        f[i].corners[0] = {x, y};
        f[i].corners[1] = {x + e, y};
        f[i].corners[2] = {x + e, y + e};
        f[i].corners[3] = {x, y + e};
        f[i].center = {x + e / 2, y + e / 2};
    }
}

struct SpacingCase {
    int32_t size, module, timing_size;
    std::vector<int32_t> sizes;
};

void PrintTo(const SpacingCase &c, std::ostream *os) { *os << c.size << " modules of " << c.module; }

class SpacingSizes : public testing::TestWithParam<SpacingCase> {};

TEST_P(SpacingSizes, PutTheSizeTheFindersAreApartFirst) {
    const SpacingCase &c = GetParam();
    qr_finder f[3];
    upright_finders(c.size, c.module, f);
    int32_t sizes[kMaxGridsPerTriple] = {};
    const int32_t n = qr_spacing_sizes(f, c.timing_size, sizes);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), c.sizes);
}

INSTANTIATE_TEST_SUITE_P(Symbols, SpacingSizes,
                         testing::Values(
                             // The timing count missed modules: the spacing's size comes first,
                             // then its neighbours.
                             SpacingCase{45, 2, 37, {45, 41, 49}}, SpacingCase{25, 3, 21, {25, 29}},
                             // 21 has no smaller neighbour, 85 no larger one.
                             SpacingCase{21, 4, 25, {21}}, SpacingCase{85, 4, 61, {85, 81}},
                             // When the timing count agrees only the neighbours are left.
                             SpacingCase{45, 3, 45, {41, 49}}));

}  // namespace
}  // namespace ivsqr::robust
