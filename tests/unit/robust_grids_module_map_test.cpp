// The grey fits' module map, on the exact detection's transform.
#include "robust/grids/module_map.h"

#include <gtest/gtest.h>

namespace ivsqr::robust {
namespace {

// The projective map takes the four module points to the four pixels.
TEST(ModuleMap, TakesTheFourPointsWhereTheyBelong) {
    const Vec mod[4] = {{3.5f, 3.5f}, {29.5f, 3.5f}, {26.5f, 26.5f}, {3.5f, 29.5f}};
    const Vec pix[4] = {{100.25f, 80.5f}, {260.0f, 95.75f}, {230.5f, 240.0f}, {90.0f, 250.5f}};
    ModuleMap map{};
    ASSERT_TRUE(qr_module_map(mod, pix, map));
    for (int k = 0; k < 4; ++k) {
        const Vec p = map.at(mod[k].x, mod[k].y);
        EXPECT_NEAR(p.x, pix[k].x, 0.01f);
        EXPECT_NEAR(p.y, pix[k].y, 0.01f);
    }
    const Vec collinear[4] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}, {3.0f, 3.0f}};
    EXPECT_FALSE(qr_module_map(mod, collinear, map));
}

}  // namespace
}  // namespace ivsqr::robust
