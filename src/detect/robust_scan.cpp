// The finder scan of the robust passes.  It runs the finder stage's row scan
// and region checks, and puts two cheap tests in front of the region
// lookups: a run test that does not truncate the module size, and the same
// pattern along the column through the candidate's centre.  A locally
// thresholded map is full of crisp texture whose rows pass the horizontal
// test; without the vertical one, its regions would use up the 126 ids long
// before the third finder is reached.
#include "robust_scan.h"

#include <cstdint>

#include "finder_scan.h"
#include "flood_fill.h"

namespace ivsqr::detect {

namespace {

// A region is handed back only when one fill is sure to repaint all of it:
// each painted pixel pushes at most two positions, and a fill stops at
// kFillStackSize counted pushes.
constexpr int32_t kMaxRecycledArea = (kFillStackSize - 2) / 2 - 1;

// The vertical line through a candidate may be at most this many times
// longer or shorter than the horizontal one (foreshortening, rotation).
constexpr int32_t kLengthRatio = 2;

// Pixels of one colour from (x, y) on, stepping dy, at most `limit`.  Sets
// `edge` when the walk ran into the top or bottom of the map.
int32_t walk(const PixelMap &map, int32_t x, int32_t y, int32_t dy, bool dark, int32_t limit, bool &edge) {
    int32_t n = 0;
    while (n < limit) {
        if (y < 0 || y >= map.h) {
            edge = true;
            return n;
        }
        if ((map.at(x, y) != 0) != dark) {
            return n;
        }
        ++n;
        y += dy;
    }
    return n;
}

// Paints the regions created since `first_id` back to plain dark, newest
// first, and lowers region_count to match; stops at a region too large to
// repaint for sure, or when `budget` pixels have been repainted.
void hand_back_regions(const WorkArea &work, int32_t first_id, int32_t &budget) {
    for (int32_t id = work.region_count() - 1; id >= first_id; --id) {
        const qr_region r = work.region(id);
        if (r.area > kMaxRecycledArea || r.area > budget) {
            return;
        }
        qr_flood_fill(work, r.seed_x, r.seed_y, id, 1, nullptr, nullptr);
        budget -= r.area;
        work.set_region_count(id);
    }
}

}  // namespace

bool qr_robust_runs_match(const int32_t runs[5]) {
    // With s = r0 + r1 + r3 + r4 = 4 avg: |ri - avg| <= avg / 2 is
    // |8 ri - 2 s| <= s, and |r2 - 3 avg| <= 3 avg / 4 is |16 r2 - 12 s| <= 3 s.
    const int64_t s = static_cast<int64_t>(runs[0]) + runs[1] + runs[3] + runs[4];
    if (s < 4) {
        return false;
    }
    for (const int32_t i : {0, 1, 3, 4}) {
        const int64_t d = 8 * static_cast<int64_t>(runs[i]) - 2 * s;
        if (d > s || -d > s) {
            return false;
        }
    }
    const int64_t d = 16 * static_cast<int64_t>(runs[2]) - 12 * s;
    return d <= 3 * s && -d <= 3 * s;
}

bool qr_vertical_runs(const PixelMap &map, int32_t x, int32_t y, int32_t reach, int32_t runs[5], int32_t &centre_y) {
    if (!map.inside(x, y) || map.at(x, y) == 0 || reach <= 0) {
        return false;
    }
    bool edge = false;
    const int32_t centre_up = walk(map, x, y, -1, true, reach, edge);
    const int32_t light_up = walk(map, x, y - centre_up, -1, false, reach, edge);
    const int32_t dark_up = walk(map, x, y - centre_up - light_up, -1, true, reach, edge);
    const int32_t centre_down = walk(map, x, y + 1, 1, true, reach, edge);
    const int32_t light_down = walk(map, x, y + 1 + centre_down, 1, false, reach, edge);
    const int32_t dark_down = walk(map, x, y + 1 + centre_down + light_down, 1, true, reach, edge);
    if (edge) {
        return false;
    }
    const int32_t lengths[6] = {centre_up, light_up, dark_up, centre_down, light_down, dark_down};
    for (const int32_t n : lengths) {
        if (n >= reach) {
            return false;
        }
    }
    runs[0] = dark_up;
    runs[1] = light_up;
    runs[2] = centre_up + centre_down;
    runs[3] = light_down;
    runs[4] = dark_down;
    centre_y = ((y - centre_up + 1) + (y + centre_down)) / 2;
    return true;
}

namespace {

// State of one robust scan, the user record of its judgement.
struct RobustScan {
    const WorkArea &work;
    PixelMap map;
    int32_t recycle_budget;  // pixels that may still be painted back
};

FinderCandidate judge_runs(void *user, const int32_t runs[5], int32_t x, int32_t y) {
    RobustScan &scan = *static_cast<RobustScan *>(user);
    if (!qr_robust_runs_match(runs)) {
        return FinderCandidate::kRejected;
    }
    const int32_t across = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    const int32_t centre_x = x - runs[4] - runs[3] - runs[2] + runs[2] / 2;
    int32_t down[5];
    int32_t centre_y = 0;
    if (!qr_vertical_runs(scan.map, centre_x, y, kLengthRatio * across, down, centre_y)) {
        return FinderCandidate::kRejected;
    }
    const int32_t along = down[0] + down[1] + down[2] + down[3] + down[4];
    if (kLengthRatio * along < across || along > kLengthRatio * across || !qr_robust_runs_match(down)) {
        return FinderCandidate::kRejected;
    }
    const int32_t first_new = scan.work.region_count();
    const FinderCandidate verdict = qr_check_candidate(scan.work, runs, x, y);
    if (verdict == FinderCandidate::kRejected && scan.recycle_budget > 0) {
        hand_back_regions(scan.work, first_new, scan.recycle_budget);
    }
    return verdict;
}

}  // namespace

void qr_robust_scan_finders(const WorkArea &work) {
    const PixelMap map = work.map();
    RobustScan scan{work, map, map.w * map.h};
    qr_scan_finder_rows(work, judge_runs, &scan);
}

}  // namespace ivsqr::detect
