// The finder scan of the robust passes: the finder stage's row scan with a
// judgement of its own, a run test suited to small modules, a vertical 1:1:3:1:1 check before
// any region is created, and region ids handed back when a candidate fails.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"
#include "robust/budget.h"

namespace ivsqr::robust {

// Run test on five runs dark, light, dark, light, dark (oldest first),
// without truncation: with avg = (r0 + r1 + r3 + r4) / 4 taken exactly, each
// outer run must lie within avg +- avg / 2 and the middle one within
// 3 avg +- 3 avg / 4.  Inline: the row scan runs it at every dark run.
inline bool qr_robust_runs_match(const int32_t runs[5]) {
    // With s = r0 + r1 + r3 + r4 = 4 avg: |ri - avg| <= avg / 2 is
    // |8 ri - 2 s| <= s, and |r2 - 3 avg| <= 3 avg / 4 is |16 r2 - 12 s| <= 3 s.
    // Runs are at most a map row long, so every term fits 32 bits.  The
    // bounds are combined without branches: in texture this runs at nearly
    // every dark run and mostly fails.
    const int32_t s = runs[0] + runs[1] + runs[3] + runs[4];
    const auto bit = [](bool b) { return static_cast<uint32_t>(b); };
    const auto outer = [s, bit](int32_t r) {
        return bit(static_cast<uint32_t>(8 * r - 2 * s + s) <= static_cast<uint32_t>(2 * s));
    };
    return (bit(s >= 4) & outer(runs[0]) & outer(runs[1]) & outer(runs[3]) & outer(runs[4]) &
            bit(static_cast<uint32_t>(16 * runs[2] - 12 * s + 3 * s) <= static_cast<uint32_t>(6 * s))) != 0;
}

// The robust run test, or, for patterns of 14 to 35 pixels (2 to 5 per
// module, where runs rounded to whole pixels need it), the module
// m = (r0 + ... + r4) / 7 from the whole pattern with half a pixel of
// slack: each outer run (not empty) within m +- (m / 2 + 1/2) and the
// middle one within 3 m +- (3 m / 4 + 1/2).
bool qr_slack_runs_match(const int32_t runs[5]);

// The robust finder scan over every other row of the binary map: like
// qr_scan_finders, but a horizontal match must pass the robust run test and
// show the pattern again down the column through its middle and back across
// the row through the middle found there (each of a length within half to
// twice the first) before regions are looked up; a candidate the region
// checks reject for a ring in pieces gets the broken-ring check
// (broken_ring.h), and a recorded one has its ring corners mended where its
// ring lacks a corner; when both checks reject it, the regions this
// candidate created are painted back to plain dark and their ids reused,
// until the pass has painted back as many pixels as the map holds.
//
// The scan spends `budget`: a candidate that passed the run test uses one
// line check, and the pixels the region checks paint are spent from the
// paint allowance; the runs its run test judged, its line checks and its
// paint are charged to the work allowance at their weights (budget.h),
// the runs at each candidate and at the end; the scan ends at the next
// candidate once any of the three is used up.
// `slack`: qr_slack_runs_match in place of the robust run test (more
// candidates in texture, so one pass uses it).
void qr_robust_scan_finders(const detect::WorkArea &work, ScanBudget &budget, bool slack = false);

}  // namespace ivsqr::robust
