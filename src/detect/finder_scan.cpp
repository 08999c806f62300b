// Finder-pattern scan: 1:1:3:1:1 runs along each row, checked against the
// regions of the map, and the finder records made from them.
#include "finder_scan.h"

#include <cstdint>

#include "flood_fill.h"
#include "projective.h"
#include "row_scan.h"

namespace ivsqr::detect {

namespace {

constexpr double kFinderModules = 7.0;  // a finder is 7 x 7 modules
constexpr double kFinderCentre = 3.5;
constexpr int32_t kMinCoreShare = 10;  // centre-square area, in % of the ring's
constexpr int32_t kMaxCoreShare = 70;

static_assert(qr_finder_ratios[0] == 1 && qr_finder_ratios[1] == 1 && qr_finder_ratios[2] == 3 &&
              qr_finder_ratios[3] == 1 && qr_finder_ratios[4] == 1);

// Runs are at least one pixel long, so the module and the tolerance are
// taken unsigned (plain shifts) and no bound lies below zero.  In noise this
// runs at nearly every colour change and mostly fails, so one cheap
// necessary condition comes first: the middle run, at least 2.25 modules,
// is longer than both light runs, each at most 1.75 modules.  The bounds
// themselves are tested together, without a branch each.
[[gnu::always_inline]] inline bool runs_match(const int32_t runs[5]) {
    const auto r0 = static_cast<uint32_t>(runs[0]);
    const auto r1 = static_cast<uint32_t>(runs[1]);
    const auto r2 = static_cast<uint32_t>(runs[2]);
    const auto r3 = static_cast<uint32_t>(runs[3]);
    const auto r4 = static_cast<uint32_t>(runs[4]);
    if (r2 <= r1 || r2 <= r3) {
        return false;
    }
    const uint32_t avg = (r0 + r1 + r3 + r4) / 4;
    const uint32_t tol = (3 * avg) / 4;
    const uint32_t width = 2 * tol;
    const uint32_t low_outer = avg - tol;       // 1 module
    const uint32_t low_middle = 3 * avg - tol;  // 3 modules
    // low <= run <= low + 2 tol, each as one unsigned comparison
    return static_cast<bool>(static_cast<int>(r0 - low_outer <= width) & static_cast<int>(r1 - low_outer <= width) &
                             static_cast<int>(r2 - low_middle <= width) & static_cast<int>(r3 - low_outer <= width) &
                             static_cast<int>(r4 - low_outer <= width));
}

using Candidate = FinderCandidate;

// Region checks of a run match ending at the light pixel (x, y): the outer
// runs must be one ring region, the middle run another region, neither yet
// in a finder, and the centre's area 10 % to 70 % of the ring's.
Candidate check_candidate(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y) {
    const int32_t right_start = x - runs[4];
    const int32_t middle_start = right_start - runs[3] - runs[2];
    const int32_t left_start = middle_start - runs[1] - runs[0];
    const int32_t a = qr_region_at(work, right_start, y);
    const int32_t b = qr_region_at(work, middle_start, y);
    const int32_t c = qr_region_at(work, left_start, y);
    if (a < 0 || b < 0 || c < 0 || a != c || b == c) {
        return Candidate::kRejected;
    }
    if (work.region_finder(b) >= 0 || work.region_finder(c) >= 0) {
        return Candidate::kRejected;
    }
    const int32_t ring_area = work.region_area(c);
    if (ring_area <= 0) {
        return Candidate::kRejected;
    }
    const int32_t share = (100 * work.region_area(b)) / ring_area;
    if (share < kMinCoreShare || share > kMaxCoreShare) {
        return Candidate::kRejected;
    }
    if (work.finder_count() >= kFinderTableSize) {
        return Candidate::kTableFull;
    }
    qr_record_finder(work, c, b);
    return Candidate::kRecorded;
}

// The finder stage's judgement in the row scan: the run test, then the
// region checks; the scan ends when the finder table overflows.
struct ExactJudge {
    bool matches(const int32_t runs[5]) const { return runs_match(runs); }
    bool candidate(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y) const {
        return check_candidate(work, runs, x, y) != Candidate::kTableFull;
    }
};

}  // namespace

void qr_scan_finders(const WorkArea &work) { qr_scan_rows(work, 1, ExactJudge{}); }

bool qr_runs_match(const int32_t runs[5]) { return runs_match(runs); }

FinderCandidate qr_check_candidate(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y) {
    return check_candidate(work, runs, x, y);
}

int32_t qr_add_finder(const WorkArea &work, int32_t ring, int32_t core, const qr_point corners[4]) {
    const int32_t index = work.finder_count();
    work.set_finder_count(index + 1);
    qr_finder f{};
    f.ring_region = ring;
    f.core_region = core;
    f.grid_index = -1;
    for (int32_t k = 0; k < 4; ++k) {
        f.corners[k] = corners[k];
    }
    work.set_region_finder(ring, index);
    work.set_region_finder(core, index);
    work.set_finder(index, f);
    return index;
}

void qr_record_finder(const WorkArea &work, int32_t ring, int32_t core) {
    const qr_region ring_reg = work.region(ring);
    const qr_region core_reg = work.region(core);
    const int32_t sx = ring_reg.seed_x;
    const int32_t sy = ring_reg.seed_y;

    // The ring pixel farthest from the centre square's seed; the fill
    // paints the ring plain dark.
    qr_point corners[4] = {};
    qr_point_search s{};
    s.anchor = qr_point{core_reg.seed_x, core_reg.seed_y};
    s.best[0] = -1;
    s.found = corners;
    qr_flood_fill(work, sx, sy, ring, 1, qr_farthest_point, &s);

    // The four extremes along that direction and its three quarter turns,
    // starting from the ring's seed; the fill paints the ring's id back.
    const int32_t dx = corners[0].x - core_reg.seed_x;
    const int32_t dy = corners[0].y - core_reg.seed_y;
    s.anchor = qr_point{dx, dy};
    for (qr_point &corner : corners) {
        corner = qr_point{sx, sy};
    }
    const int32_t b0 = dx * sx + dy * sy;
    const int32_t a0 = dx * sy - dy * sx;
    s.best[0] = b0;
    s.best[1] = a0;
    s.best[2] = -b0;
    s.best[3] = -a0;
    qr_flood_fill(work, sx, sy, 1, ring, qr_four_extremes, &s);

    (void)qr_add_finder(work, ring, core, corners);
}

void qr_setup_finders(const WorkArea &work) {
    const int32_t recorded = work.finder_count();
    const int32_t count = recorded < kFinderTableSize ? recorded : kFinderTableSize;
    for (int32_t i = 0; i < count; ++i) {
        qr_finder f = work.finder(i);
        qr_persp_from_corners(f.persp, f.corners, kFinderModules, kFinderModules);
        qr_persp_to_pixel(f.persp, kFinderCentre, kFinderCentre, f.center);
        work.set_finder(i, f);
    }
}

}  // namespace ivsqr::detect
