// The finder scan of the robust passes.  It runs the finder stage's row scan
// and region checks with a judgement of its own, which puts two cheap tests in front of the region
// lookups: a run test that does not truncate the module size, and the same
// pattern along the column through the candidate's centre.  A locally
// thresholded map is full of crisp texture whose rows pass the horizontal
// test; without the vertical one, its regions would use up the 126 ids long
// before the third finder is reached.
#include "robust_scan.h"

#include <cstdint>
#include <initializer_list>

#include "../detect/finder_scan.h"
#include "../detect/flood_fill.h"
#include "../detect/row_scan.h"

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

// The vertical line through a candidate may be at most this many times
// longer or shorter than the horizontal one (foreshortening, rotation).
constexpr int32_t kLengthRatio = 2;

// Every other row: a finder is at least seven modules tall, and the checks
// across it find its middle from any row through its centre square.
constexpr int32_t kRowStep = 2;

// Pixels of one colour from (x, y) on, stepping (dx, dy), at most `limit`.
// Sets `edge` when the walk ran into the border of the map.
int32_t walk(const PixelMap &map, int32_t x, int32_t y, int32_t dx, int32_t dy, bool dark, int32_t limit, bool &edge) {
    int32_t n = 0;
    while (n < limit) {
        if (!map.inside(x, y)) {
            edge = true;
            return n;
        }
        if ((map.at(x, y) != 0) != dark) {
            return n;
        }
        ++n;
        x += dx;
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

bool qr_robust_runs_match(const int32_t runs[5]) {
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
    return (bit(static_cast<uint32_t>(t - kMinSlackPattern) <= static_cast<uint32_t>(kMaxSlackPattern - kMinSlackPattern)) &
            slack(runs[0]) & slack(runs[1]) & slack(runs[3]) & slack(runs[4]) &
            bit(static_cast<uint32_t>(28 * runs[2] - 12 * t + 3 * t + 14) <= static_cast<uint32_t>(6 * t + 28))) != 0;
}

bool qr_line_runs(const PixelMap &map, qr_point p, qr_point step, int32_t reach, int32_t runs[5], qr_point &centre) {
    if (!map.inside(p.x, p.y) || map.at(p.x, p.y) == 0 || reach <= 0) {
        return false;
    }
    const int32_t sx = step.x;
    const int32_t sy = step.y;
    bool edge = false;
    // Backwards from p: the rest of the middle run, then light, then dark.
    const int32_t mid_back = walk(map, p.x, p.y, -sx, -sy, true, reach, edge);
    int32_t at = mid_back;
    const int32_t light_back = walk(map, p.x - at * sx, p.y - at * sy, -sx, -sy, false, reach, edge);
    at += light_back;
    const int32_t dark_back = walk(map, p.x - at * sx, p.y - at * sy, -sx, -sy, true, reach, edge);
    // Forwards from the pixel after p.
    const int32_t mid_fwd = walk(map, p.x + sx, p.y + sy, sx, sy, true, reach, edge);
    at = 1 + mid_fwd;
    const int32_t light_fwd = walk(map, p.x + at * sx, p.y + at * sy, sx, sy, false, reach, edge);
    at += light_fwd;
    const int32_t dark_fwd = walk(map, p.x + at * sx, p.y + at * sy, sx, sy, true, reach, edge);
    if (edge) {
        return false;
    }
    for (const int32_t n : {mid_back, light_back, dark_back, mid_fwd, light_fwd, dark_fwd}) {
        if (n >= reach) {
            return false;
        }
    }
    runs[0] = dark_back;
    runs[1] = light_back;
    runs[2] = mid_back + mid_fwd;
    runs[3] = light_fwd;
    runs[4] = dark_fwd;
    // The middle run covers offsets -(mid_back - 1) .. mid_fwd from p.
    const int32_t middle = (mid_fwd - (mid_back - 1)) / 2;
    centre = qr_point{p.x + middle * sx, p.y + middle * sy};
    return true;
}

namespace {

// State of one robust scan.
struct RobustScan {
    PixelMap map;
    int32_t recycle_budget;  // pixels that may still be painted back
    bool slack;              // the run test with half a pixel of slack
};

bool runs_match(const RobustScan &scan, const int32_t runs[5]) {
    return scan.slack ? qr_slack_runs_match(runs) : qr_robust_runs_match(runs);
}

int32_t total(const int32_t runs[5]) { return runs[0] + runs[1] + runs[2] + runs[3] + runs[4]; }

// The same pattern along another line through `centre`, of a length
// within kLengthRatio of `across`; moves `centre` to that line's middle.
bool crosses(const RobustScan &scan, qr_point &centre, qr_point step, int32_t across) {
    int32_t runs[5];
    qr_point middle{};
    if (!qr_line_runs(scan.map, centre, step, kLengthRatio * across, runs, middle) || !runs_match(scan, runs)) {
        return false;
    }
    const int32_t length = total(runs);
    if (kLengthRatio * length < across || length > kLengthRatio * across) {
        return false;
    }
    centre = middle;
    return true;
}

// The judgement of the robust scan in the finder stage's row scan; Slack:
// the run test with half a pixel of slack.
template <bool Slack>
struct RobustJudge {
    RobustScan &scan;

    bool matches(const int32_t runs[5]) const {
        return Slack ? qr_slack_runs_match(runs) : qr_robust_runs_match(runs);
    }

    // Down the column through the middle run, then back across the row
    // through the middle found there: a finder shows the pattern along
    // every line through its centre.  (A diagonal as well costs finders of
    // small modules, whose diagonals the threshold breaks up.)  Then the
    // finder stage's region checks; false when the finder table is full.
    bool candidate(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y) const {
        const int32_t across = total(runs);
        qr_point centre{x - runs[4] - runs[3] - runs[2] + runs[2] / 2, y};
        if (!crosses(scan, centre, qr_point{0, 1}, across) || !crosses(scan, centre, qr_point{1, 0}, across)) {
            return true;
        }
        const int32_t first_new = work.region_count();
        const FinderCandidate verdict = detect::qr_check_candidate(work, runs, x, y);
        if (verdict == FinderCandidate::kRejected && scan.recycle_budget > 0) {
            hand_back_regions(work, first_new, scan.recycle_budget);
        }
        return verdict != FinderCandidate::kTableFull;
    }
};

}  // namespace

void qr_robust_scan_finders(const WorkArea &work, bool slack) {
    const PixelMap map = work.map();
    RobustScan scan{map, map.w * map.h, slack};
    if (slack) {
        detect::qr_scan_rows(work, kRowStep, RobustJudge<true>{scan});
    } else {
        detect::qr_scan_rows(work, kRowStep, RobustJudge<false>{scan});
    }
}

}  // namespace ivsqr::robust
