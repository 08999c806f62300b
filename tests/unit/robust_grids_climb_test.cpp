// The fourth point's climb over step sizes, shared by the grey fit and the
// multi-symbol reader's grids: where it ends on a score with one peak.
#include "robust/grids/climb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace ivsqr::robust {
namespace {

struct Case {
    const char *name;
    float peak_u, peak_v;
    int32_t rounds;
    float reach;
    bool fine;  // steps 1, 0.5, 0.25; else 1 alone
    float end_u, end_v;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ClimbOffset : public ::testing::TestWithParam<Case> {};

TEST_P(ClimbOffset, EndsWhereTheScoreStopsGaining) {
    const Case &c = GetParam();
    constexpr float kFine[] = {1.0f, 0.5f, 0.25f};
    constexpr float kCoarse[] = {1.0f};
    // Higher nearer the peak; the start (0, 0) is the first best.
    const auto score = [&c](float u, float v) {
        return -((u - c.peak_u) * (u - c.peak_u) + (v - c.peak_v) * (v - c.peak_v));
    };
    float best = score(0.0f, 0.0f);
    float at_u = 0.0f;
    float at_v = 0.0f;
    bool in_reach = true;
    const auto try_at = [&](float u, float v) {
        in_reach = in_reach && std::fabs(u) <= c.reach && std::fabs(v) <= c.reach;
        const float s = score(u, v);
        if (!(s > best)) {
            return false;
        }
        best = s;
        at_u = u;
        at_v = v;
        return true;
    };
    if (c.fine) {
        qr_climb_offset(kFine, c.rounds, c.reach, try_at);
    } else {
        qr_climb_offset(kCoarse, c.rounds, c.reach, try_at);
    }
    EXPECT_TRUE(in_reach);
    EXPECT_EQ(at_u, c.end_u);
    EXPECT_EQ(at_v, c.end_v);
}

// Every step size moves on from where the climb stands, round after round:
// two modules away takes two moves of one module.
INSTANTIATE_TEST_SUITE_P(Peaks, ClimbOffset,
                         ::testing::Values(Case{"two_moves_at_one_step", 2.0f, 0.0f, 4, 2.0f, false, 2.0f, 0.0f},
                                           Case{"rounds_bound_the_moves", 2.0f, 0.0f, 1, 2.0f, false, 1.0f, 0.0f},
                                           Case{"both_axes_then_finer_steps", -1.25f, 0.75f, 4, 2.0f, true, -1.25f,
                                                0.75f},
                                           Case{"held_within_reach", 0.0f, -3.0f, 4, 2.0f, true, 0.0f, -2.0f},
                                           Case{"start_already_best", 0.0f, 0.0f, 4, 2.0f, true, 0.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ivsqr::robust
