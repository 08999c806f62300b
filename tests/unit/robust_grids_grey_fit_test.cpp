// One triple's grid read on the grey: the gate on its timing lines, which
// must alternate as a symbol's do before any reading is decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "robust/grids/grey_fit.h"

namespace ivsqr::robust {
namespace {

// kTimingShare (0.65): of a version 10 grid's 82 timing modules, 54 that
// alternate (0.66) let it be decoded and 53 (0.65 less a little) do not; of
// a version 1 grid's 10, 7 do and 6 do not.  The first `wrong` timing
// modules (the row's from the left, then the column's from the top) show
// the other colour.
struct TimingCase {
    const char *name;
    int32_t size;
    int32_t wrong;
    bool alternates;
};

void PrintTo(const TimingCase &c, std::ostream *os) { *os << c.name; }

class TimingShare : public testing::TestWithParam<TimingCase> {};

TEST_P(TimingShare, AGridAtTheShareLimitIsDecodedOneModuleUnderIsNot) {
    const TimingCase &c = GetParam();
    const int32_t line = c.size - 16;  // timing modules of the row (and of the column)
    const auto dark = [&](int32_t x, int32_t y) {
        int32_t k = -1;
        if (y == 6 && x >= 8 && x <= c.size - 9) k = x - 8;
        if (x == 6 && y >= 8 && y <= c.size - 9) k = line + y - 8;
        if (k < 0) return false;
        const bool alternation = ((x + y) & 1) == 0;
        return k < c.wrong ? !alternation : alternation;
    };
    EXPECT_EQ(qr_timing_alternates(c.size, dark), c.alternates) << "kTimingShare " << kTimingShare;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimingShare,
    testing::Values(TimingCase{"version_10_all_82", 57, 0, true}, TimingCase{"version_10_54_of_82", 57, 28, true},
                    TimingCase{"version_10_53_of_82", 57, 29, false}, TimingCase{"version_1_7_of_10", 21, 3, true},
                    TimingCase{"version_1_6_of_10", 21, 4, false}, TimingCase{"version_1_none", 21, 10, false}),
    [](const testing::TestParamInfo<TimingCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ivsqr::robust
