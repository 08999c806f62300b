// The finder scan of the robust passes: the finder stage's row scan with a
// judgement of its own, a run test suited to small modules, a vertical 1:1:3:1:1 check before
// any region is created, and region ids handed back when a candidate fails.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "robust/budget.h"
#include "robust/threshold/block_means.h"
#include "ivs_qr.h"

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
// twice the first) before regions are looked up; a candidate the region
// checks reject for a ring in pieces gets the broken-ring check
// (broken_ring.h), and a recorded one has its ring corners mended where its
// ring lacks a corner; when both checks reject it, the regions this
// candidate created are painted back to plain dark and their ids reused,
// until the pass has painted back as many pixels as the map holds.
//
// The scan spends `budget`: a candidate that passed the run test uses one
// line check, and the pixels the region checks paint are spent from the
// paint allowance; the scan ends when either is used up.
// `slack`: qr_slack_runs_match in place of the robust run test (more
// candidates in texture, so one pass uses it).
void qr_robust_scan_finders(const detect::WorkArea &work, ScanBudget &budget, bool slack = false);

// Where a pixel of the still grey map counts as dark for the evidence look:
// below one level for the whole map, or below its block's threshold (one per
// kThresholdBlock x kThresholdBlock pixels, blocks_w per block row).
struct DarkField {
    const uint8_t *block = nullptr;
    int32_t blocks_w = 0;
    int32_t level = 0;  // when block is null
};

// Cheap evidence of finders, for deciding whether a pass is worth its
// cost: every `row_step`-th row of the grey map (from row row_step / 2)
// taken dark or light against the field, the robust run test, then the
// pattern down the column and back across the row through the centre as
// qr_robust_scan_finders checks it, and the centre square dark a module
// diagonally off the centre; no region is made and the map is not written.
// kSeen at the second candidate that passes more than its own width from
// the first (a symbol shows three finders; the speckle of noise and texture
// that passes comes one at a time); unless `strict` is false: then at the
// first candidate whose row and column cross like a finder's, with no look
// at its centre square (on faint print under noise, where the threshold
// breaks up the centre squares and often all but one finder).  Each
// candidate that passed the run test takes one of `line_checks`; kGaveUp
// when one finds none left (the look has then covered as much of the map
// as a pass's scan covers with twice as many line checks on twice as many
// rows, or met speckle all over); kNone otherwise.  `row` and `levels` are
// scratch rows of map width.
enum class FinderEvidence { kNone, kSeen, kGaveUp };
FinderEvidence qr_finder_evidence(const detect::PixelMap &grey, const DarkField &field, bool strict, int32_t row_step,
                                  Allowance &line_checks, uint8_t *row, uint8_t *levels);

}  // namespace ivsqr::robust
