// Perspective set-up, forward and inverse maps, and the coordinate rounding.
#include "detect/projective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ivsqr::detect {
namespace {

// Checks the path from four pixel corners to eight coefficients, from there to whole pixels and
// back to module coordinates. The rounding is tested alone first, because the expected pixels of
// the later tests depend on it. Those tests then take a tilted quad, a square, a parallelogram and
// corners or sizes that leave no valid map.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The corners go round the quad: a is module point (0, 0), b is (w, 0), c is (w, h) and d is (0,
// h).
perspective from_corners(qr_point a, qr_point b, qr_point c, qr_point d, double w, double h) {
    const qr_point corners[4] = {a, b, c, d};
    perspective p{};
    qr_persp_from_corners(p, corners, w, h);
    return p;
}

// Starts from -7, a value no test here expects, so an output left unwritten fails the comparison.
qr_point to_pixel(const perspective &p, double u, double v) {
    qr_point out{-7, -7};
    qr_persp_to_pixel(p, u, v, out);
    return out;
}

struct RoundCase {
    double value;
    int32_t expected;
};

class RoundCoord : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundCoord, GivesCeilingWithExactHalfRule) {
    EXPECT_EQ(qr_round_coord(GetParam().value), GetParam().expected) << GetParam().value;
}

// Among the exact halves, positive ones go to the even neighbour (2.5 to 2, 3.5 to 4) and negative
// ones to the ceiling (-1.5 to -1). Single precision comes first: floats near 3 are about 2.4e-7
// apart, so 3.0000001 becomes 3 and stays there. 4194304.5 still fits a float and falls under the
// half rule.
INSTANTIATE_TEST_SUITE_P(Examples, RoundCoord,
                         ::testing::Values(RoundCase{2.0, 2}, RoundCase{2.3, 3}, RoundCase{2.7, 3}, RoundCase{2.5, 2},
                                           RoundCase{3.5, 4}, RoundCase{0.5, 0}, RoundCase{-0.5, 0},
                                           RoundCase{-1.5, -1}, RoundCase{-2.5, -2}, RoundCase{-0.7, 0},
                                           RoundCase{3.0000001, 3}, RoundCase{2.9999999, 3}, RoundCase{0.0, 0},
                                           RoundCase{-3.0, -3},
                                           // A value just above an integer but off by more than half the
                                           // single-precision spacing rounds up.
                                           RoundCase{1000.0001, 1001}, RoundCase{1000.00001, 1000},
                                           // From 2^23 on a float has no halves: 8388610.5 becomes
                                           // 8388610 before the ceiling is taken.
                                           RoundCase{8388610.5, 8388610}, RoundCase{4194304.5, 4194304}));

// 2147483520 is the largest float below 2^31, so it passes unchanged, while 2147483647.0 becomes
// 2^31 as a float and saturates.
INSTANTIATE_TEST_SUITE_P(Saturation, RoundCoord,
                         ::testing::Values(RoundCase{kNaN, 0}, RoundCase{-kNaN, 0}, RoundCase{kInf, INT32_MAX},
                                           RoundCase{-kInf, INT32_MIN}, RoundCase{1e300, INT32_MAX},
                                           RoundCase{-1e300, INT32_MIN}, RoundCase{4294967296.0, INT32_MAX},
                                           RoundCase{-4294967296.0, INT32_MIN}, RoundCase{2147483647.0, INT32_MAX},
                                           RoundCase{2147483647.5, INT32_MAX}, RoundCase{-2147483648.0, INT32_MIN},
                                           RoundCase{-2147483649.0, INT32_MIN}, RoundCase{3e9, INT32_MAX},
                                           RoundCase{2147483520.0, 2147483520}, RoundCase{-2147483520.0, -2147483520}));

TEST(Perspective, TiltedQuadMapsCornersAndCentre) {
    const qr_point q[4] = {{10, 20}, {110, 30}, {120, 140}, {5, 125}};
    const perspective p = from_corners(q[0], q[1], q[2], q[3], 7.0, 7.0);
    const double module[4][2] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
    for (int i = 0; i < 4; ++i) {
        const qr_point got = to_pixel(p, module[i][0], module[i][1]);
        EXPECT_EQ(got.x, q[i].x) << "corner " << i;
        EXPECT_EQ(got.y, q[i].y) << "corner " << i;
    }
    // The centre of the modules lands where the quad's diagonals cross, about (60.35, 74.92),
    // which rounds up to (61, 75). The mean of the corners, (61.25, 78.75), would give (62, 79).
    const qr_point centre = to_pixel(p, 3.5, 3.5);
    EXPECT_EQ(centre.x, 61);
    EXPECT_EQ(centre.y, 75);

    for (int i = 0; i < 4; ++i) {
        double u = -1, v = -1;
        qr_persp_from_pixel(p, q[i], u, v);
        EXPECT_NEAR(u, module[i][0], 1e-12) << "corner " << i;
        EXPECT_NEAR(v, module[i][1], 1e-12) << "corner " << i;
    }
}

TEST(Perspective, InverseUndoesForwardInsideTheQuad) {
    const perspective p = from_corners({10, 20}, {110, 30}, {120, 140}, {5, 125}, 25.0, 25.0);
    for (int y = 20; y <= 130; y += 11) {
        for (int x = 12; x <= 110; x += 7) {
            double u = 0, v = 0;
            qr_persp_from_pixel(p, qr_point{x, y}, u, v);
            // The forward map is written out here in doubles, since to_pixel rounds to integers
            // and would hide small errors. Coefficients 0 to 2 give x, 3 to 5 give y, and 6 and 7
            // the shared denominator, whose constant term is 1.
            const double den = p.c[6] * u + p.c[7] * v + 1.0;
            EXPECT_NEAR((p.c[0] * u + p.c[1] * v + p.c[2]) / den, x, 1e-9);
            EXPECT_NEAR((p.c[3] * u + p.c[4] * v + p.c[5]) / den, y, 1e-9);
        }
    }
}

TEST(Perspective, AxisAlignedSquareHasPlainScaleAndOffset) {
    const perspective p = from_corners({10, 10}, {24, 10}, {24, 24}, {10, 24}, 7.0, 7.0);
    // 14 pixels over 7 modules give a scale of 2, and the first corner gives the offset of 10, so
    // the centre is 2 * 3.5 + 10 = 17.
    const double expected[8] = {2, 0, 10, 0, 2, 10, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.c[i], expected[i]) << "c" << i;
    }
    const qr_point centre = to_pixel(p, 3.5, 3.5);
    EXPECT_EQ(centre.x, 17);
    EXPECT_EQ(centre.y, 17);
}

TEST(Perspective, ParallelogramHasNoForeshortening) {
    const perspective p = from_corners({3, 7}, {50, 19}, {41, 66}, {-6, 54}, 21.0, 21.0);
    // Opposite corners add up to the same point, (44, 73), so the perspective terms are exactly
    // zero and need no tolerance.
    EXPECT_EQ(p.c[6], 0.0);
    EXPECT_EQ(p.c[7], 0.0);
    const qr_point far = to_pixel(p, 21.0, 21.0);
    EXPECT_EQ(far.x, 41);
    EXPECT_EQ(far.y, 66);
}

TEST(Perspective, DegenerateCornersGiveNaNAndMapToOrigin) {
    const perspective p = from_corners({40, 50}, {40, 50}, {40, 50}, {40, 50}, 7.0, 7.0);
    // Every NaN is stored as the one canonical quiet NaN, so the bytes are
    // the same on every processor.
    const double canonical = std::numeric_limits<double>::quiet_NaN();
    // Coefficients 2 and 5 are left out: they are the first corner itself and stay finite.
    for (int i : {0, 1, 3, 4, 6, 7}) {
        EXPECT_TRUE(std::isnan(p.c[i])) << "c" << i;
        EXPECT_EQ(std::memcmp(&p.c[i], &canonical, sizeof canonical), 0) << "c" << i;
    }
    EXPECT_EQ(p.c[2], 40.0);
    EXPECT_EQ(p.c[5], 50.0);
    const qr_point got = to_pixel(p, 3.5, 3.5);
    EXPECT_EQ(got.x, 0);
    EXPECT_EQ(got.y, 0);

    // Zero width: the u coefficients become infinite or NaN, and mapping
    // still gives defined integers.
    const perspective flat = from_corners({10, 10}, {24, 10}, {24, 24}, {10, 24}, 0.0, 7.0);
    EXPECT_TRUE(std::isinf(flat.c[0]));
    EXPECT_TRUE(std::isnan(flat.c[6]));
    // With u = 1 the NaN in c[6] reaches the denominator and so both coordinates, which come out
    // as 0 like the NaN cases of the rounding.
    const qr_point edge = to_pixel(flat, 1.0, 0.0);
    EXPECT_EQ(edge.x, 0);
    EXPECT_EQ(edge.y, 0);
}

}  // namespace
}  // namespace ivsqr::detect
