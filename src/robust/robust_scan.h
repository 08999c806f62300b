// The finder scan of the robust passes: the finder stage's row scan with a
// judgement of its own, a run test suited to small modules, a vertical 1:1:3:1:1 check before
// any region is created, and region ids handed back when a candidate fails.
#pragma once

#include <cstdint>

#include "../detect/work_area.h"
#include "adaptive_threshold.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// Run test on five runs dark, light, dark, light, dark (oldest first),
// without truncation: with avg = (r0 + r1 + r3 + r4) / 4 taken exactly, each
// outer run must lie within avg +- avg / 2 and the middle one within
// 3 avg +- 3 avg / 4.
bool qr_robust_runs_match(const int32_t runs[5]);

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
// pixels as the map holds.
//
// The scan spends `budget`: a candidate that passed the run test uses one
// line check, and the pixels the region checks paint come off the paint
// budget; the scan ends when either is used up.
struct ScanBudget {
    int32_t lines;
    int32_t paint;
};
void qr_robust_scan_finders(const detect::WorkArea &work, ScanBudget &budget);

// Where a pixel of the still grey map counts as dark for the evidence look:
// below one level for the whole map, or below its block's threshold (one per
// kThresholdBlock x kThresholdBlock pixels, blocks_w per block row).
struct DarkField {
    const uint8_t *block = nullptr;
    int32_t blocks_w = 0;
    int32_t level = 0;  // when block is null
};

// Cheap evidence of a finder, for deciding whether a pass is worth its
// cost: every `row_step`-th row of the grey map (from row row_step / 2)
// taken dark or light against the field, the robust run test, then the
// pattern down the column and back across the row through the centre as
// qr_robust_scan_finders checks it; no region is made and the map is not
// written.  True at the first candidate that passes, and when more than
// `line_checks` candidates passed the run test: a frame that busy cannot be
// told apart cheaply, and the passes' own budget bounds what it costs.
// `row` and `levels` are scratch rows of map width.
bool qr_finder_evidence(const detect::PixelMap &grey, const DarkField &field, int32_t row_step, int32_t line_checks,
                        uint8_t *row, uint8_t *levels);

}  // namespace ivsqr::robust
