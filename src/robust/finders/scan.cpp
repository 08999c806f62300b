// The finder scan of the robust passes.  It runs the finder stage's row scan
// and region checks with a judgement of its own, which puts two cheap tests
// in front of the region lookups: a run test that does not truncate the module size, and the same
// pattern along the column through the candidate's centre.  A locally
// thresholded map is full of crisp texture whose rows pass the horizontal
// test; without the vertical one, its regions would use up the 126 ids long
// before the third finder is reached.
#include "robust/finders/scan.h"

#include <cstdint>

#include "detect/finder_scan.h"
#include "detect/flood_fill.h"
#include "detect/row_scan.h"
#include "robust/finders/broken_ring.h"
#include "robust/finders/crossings.h"

namespace ivsqr::robust {

using detect::FinderCandidate;
using detect::kFillStackSize;
using detect::PixelMap;
using detect::WorkArea;

namespace {

// A region is handed back only when one fill is sure to repaint all of it:
// each painted pixel pushes at most two positions, and a fill stops at
// kFillStackSize counted pushes.
constexpr int32_t kMaxRecycledArea = (kFillStackSize - 2) / 2 - 1;

// Every other row: a finder is at least seven modules tall, and the checks
// across it find its middle from any row through its centre square.
constexpr int32_t kRowStep = 2;

// Paints the regions created since `first_id` back to plain dark, newest
// first, and lowers region_count to match; stops at a region too large to
// repaint for sure, or when `budget` pixels have been repainted.
void hand_back_regions(const WorkArea &work, int32_t first_id, int32_t &budget) {
    for (int32_t id = work.region_count() - 1; id >= first_id; --id) {
        const qr_region r = work.region(id);
        if (r.area > kMaxRecycledArea || r.area > budget) {
            return;
        }
        detect::qr_flood_fill(work, r.seed_x, r.seed_y, id, 1, nullptr, nullptr);
        budget -= r.area;
        work.set_region_count(id);
    }
}

// The test with half a pixel of slack takes patterns of two to five pixels
// per module, where whole-pixel runs need it: below, it passes most of the
// speckle of noise, above, only texture gains from it.
constexpr int32_t kMinSlackPattern = 14;
constexpr int32_t kMaxSlackPattern = 35;

}  // namespace

bool qr_slack_runs_match(const int32_t runs[5]) {
    if (qr_robust_runs_match(runs)) {
        return true;
    }
    // With t = r0 + ... + r4 = 7 m: |ri - m| <= m / 2 + 1/2 is
    // |14 ri - 2 t| <= t + 7, and |r2 - 3 m| <= 3 m / 4 + 1/2 is
    // |28 r2 - 12 t| <= 3 t + 14.
    const int32_t t = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    const auto bit = [](bool b) { return static_cast<uint32_t>(b); };
    const auto slack = [t, bit](int32_t r) {
        return bit(r > 0) & bit(static_cast<uint32_t>(14 * r - 2 * t + t + 7) <= static_cast<uint32_t>(2 * t + 14));
    };
    return (bit(static_cast<uint32_t>(t - kMinSlackPattern) <=
                static_cast<uint32_t>(kMaxSlackPattern - kMinSlackPattern)) &
            slack(runs[0]) & slack(runs[1]) & slack(runs[3]) & slack(runs[4]) &
            bit(static_cast<uint32_t>(28 * runs[2] - 12 * t + 3 * t + 14) <= static_cast<uint32_t>(6 * t + 28))) != 0;
}

namespace {

// State of one robust scan.
struct RobustScan {
    PixelMap map;
    int32_t recycle_budget;  // pixels that may still be painted back
    ScanBudget &budget;
    int32_t runs = 0;  // runs judged and not yet charged to the budget's work

    // The runs judged since the last charge, as work.
    void charge_runs() {
        budget.work.spend(runs * kRunUnits);
        runs = 0;
    }
};

// The judgement of the robust scan in the finder stage's row scan; Slack:
// the run test with half a pixel of slack.
template <bool Slack>
struct RobustJudge {
    RobustScan &scan;

    static bool run_test(const int32_t runs[5]) {
        return Slack ? qr_slack_runs_match(runs) : qr_robust_runs_match(runs);
    }
    bool matches(const int32_t runs[5]) const {
        ++scan.runs;
        return run_test(runs);
    }

    // The pattern down the column and back across the row through the
    // centre, then the finder stage's region checks, or the check of a
    // ring broken into pieces when they refuse it; false when the finder
    // table is full or the budget spent.
    bool candidate(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y) const {
        ScanBudget &budget = scan.budget;
        scan.charge_runs();
        if (!budget.left()) {
            return false;
        }
        (void)budget.lines.take();
        budget.work.spend(kLineUnits);
        const PixelMap &map = scan.map;
        const auto dark = [&map](int32_t px, int32_t py) { return map.at(px, py) != 0; };
        FinderCrossing found{};
        if (!crosses_both_ways(dark, run_test, map.w, map.h, runs, x, y, found)) {
            return true;
        }
        const int32_t first_new = work.region_count();
        const int32_t index = work.finder_count();
        FinderCandidate verdict = detect::qr_check_candidate(work, runs, x, y);
        int32_t painted = 0;
        if (verdict == FinderCandidate::kRecorded) {
            qr_mend_ring_corners(work, index, found, painted);
        } else if (verdict == FinderCandidate::kRejected) {
            verdict = qr_check_broken_ring(work, runs, x, y, found, painted);
        }
        for (int32_t id = first_new; id < work.region_count(); ++id) {
            painted += work.region_area(id);
        }
        budget.paint.spend(painted);
        budget.work.spend(painted * kPaintUnits);
        if (verdict == FinderCandidate::kRejected && scan.recycle_budget > 0) {
            hand_back_regions(work, first_new, scan.recycle_budget);
        }
        return verdict != FinderCandidate::kTableFull;
    }
};

}  // namespace

void qr_robust_scan_finders(const WorkArea &work, ScanBudget &budget, bool slack) {
    const PixelMap map = work.map();
    RobustScan scan{map, map.w * map.h, budget};
    if (slack) {
        detect::qr_scan_rows(work, kRowStep, RobustJudge<true>{scan});
    } else {
        detect::qr_scan_rows(work, kRowStep, RobustJudge<false>{scan});
    }
    scan.charge_runs();
}

}  // namespace ivsqr::robust
