// The finder scan of the robust passes: the finder stage's row scan with a
// judgement of its own, a run test suited to small modules, a vertical 1:1:3:1:1 check before
// any region is created, and region ids handed back when a candidate fails.
#pragma once

#include <cstdint>

#include "ivs_qr.h"
#include "../detect/work_area.h"

namespace ivsqr::robust {

// Run test on five runs dark, light, dark, light, dark (oldest first),
// without truncation: with avg = (r0 + r1 + r3 + r4) / 4 taken exactly, each
// outer run must lie within avg +- avg / 2 and the middle one within
// 3 avg +- 3 avg / 4.
bool qr_robust_runs_match(const int32_t runs[5]);

// The robust run test, or, for patterns of 14 to 35 pixels (2 to 5 per
// module, where runs rounded to whole pixels need it), the module
// m = (r0 + ... + r4) / 7 from the whole pattern with half a pixel of
// slack: each outer run (not empty) within m +- (m / 2 + 1/2) and the
// middle one within 3 m +- (3 m / 4 + 1/2).
bool qr_slack_runs_match(const int32_t runs[5]);

// The runs along the line through p in direction `step` (a unit step such
// as (0, 1) or (1, 1)), centred on the dark run that contains p: the rest of
// that run both ways, then a light and a dark run each way, every walk at
// most `reach` pixels.  Fills runs (in the direction of `step`) and the
// middle of the centre run; false when p is light, the line leaves the map
// or a walk reaches its limit.
bool qr_line_runs(const detect::PixelMap &map, qr_point p, qr_point step, int32_t reach, int32_t runs[5], qr_point &centre);

// The robust finder scan over every other row of the binary map: like
// qr_scan_finders, but a horizontal match must pass the robust run test and
// show the pattern again down the column through its middle and back across
// the row through the middle found there (each of a length within half to
// twice the first) before regions are looked up; and when the region
// checks reject it, the regions this candidate created are painted back to
// plain dark and their ids reused, until the pass has painted back as many
// pixels as the map holds.  `slack`: qr_slack_runs_match in place of the
// robust run test (more candidates in texture, so one pass uses it).
void qr_robust_scan_finders(const detect::WorkArea &work, bool slack = false);

}  // namespace ivsqr::robust
