// Finder-pattern scan: 1:1:3:1:1 runs along each row, checked against the
// regions of the map, and the finder records made from them.
#include "finder_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "flood_fill.h"
#include "perspective.h"

namespace ivsqr::detect {

namespace {

constexpr double kFinderModules = 7.0;  // a finder is 7 x 7 modules
constexpr double kFinderCentre = 3.5;
constexpr int32_t kMinCoreShare = 10;  // centre-square area, in % of the ring's
constexpr int32_t kMaxCoreShare = 70;

// First column in [x, w) whose pixel is light (value 0); w when none.
int32_t next_light(const uint8_t *row, int32_t x, int32_t w) {
    const void *hit = std::memchr(row + x, 0, static_cast<size_t>(w - x));
    return hit == nullptr ? w : static_cast<int32_t>(static_cast<const uint8_t *>(hit) - row);
}

// First column in [x, w) whose pixel is dark (any non-zero value); w when
// none.  Light stretches are skipped eight bytes at a time.
int32_t next_dark(const uint8_t *row, int32_t x, int32_t w) {
    while (x + 8 <= w) {
        uint64_t word;
        std::memcpy(&word, row + x, sizeof word);
        if (word != 0) {
            break;
        }
        x += 8;
    }
    while (x < w && row[x] == 0) {
        ++x;
    }
    return x;
}

// The five runs dark, light, dark, light, dark (oldest first) against the
// ratios 1:1:3:1:1, with a tolerance of three quarters of a module.
bool runs_match(const int32_t runs[5]) {
    const int32_t avg = (runs[0] + runs[1] + runs[3] + runs[4]) / 4;
    const int32_t tol = (3 * avg) / 4;
    for (size_t i = 0; i < 5; ++i) {
        const int32_t expected = qr_finder_ratios[i] * avg;
        if (runs[i] < expected - tol || runs[i] > expected + tol) {
            return false;
        }
    }
    return true;
}

enum class Candidate { kRejected, kRecorded, kTableFull };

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

// Scans one row; false when the finder table overflowed and the scan ends.
bool scan_row(const WorkArea &work, const PixelMap &map, int32_t y) {
    const uint8_t *row = map.row(y);
    int32_t runs[5] = {0, 0, 0, 0, 0};
    int32_t changes = 0;
    bool dark = row[0] != 0;
    int32_t run_start = 0;
    int32_t x = 1;
    for (;;) {
        x = dark ? next_light(row, x, map.w) : next_dark(row, x, map.w);
        if (x >= map.w) {
            return true;  // the run in progress is never completed
        }
        ++changes;
        runs[0] = runs[1];
        runs[1] = runs[2];
        runs[2] = runs[3];
        runs[3] = runs[4];
        runs[4] = x - run_start;
        run_start = x;
        dark = !dark;
        // A dark run just ended and at least five runs are complete.
        if (!dark && changes > 4 && runs_match(runs) &&
            check_candidate(work, runs, x, y) == Candidate::kTableFull) {
            return false;
        }
        ++x;
    }
}

}  // namespace

void qr_scan_finders(const WorkArea &work) {
    const PixelMap map = work.map();
    if (map.w <= 0) {
        return;
    }
    for (int32_t y = 0; y < map.h; ++y) {
        if (!scan_row(work, map, y)) {
            return;
        }
    }
}

void qr_record_finder(const WorkArea &work, int32_t ring, int32_t core) {
    const int32_t index = work.finder_count();
    work.set_finder_count(index + 1);
    qr_finder f{};
    f.ring_region = ring;
    f.core_region = core;
    f.grid_index = -1;
    work.set_region_finder(ring, index);
    work.set_region_finder(core, index);

    const qr_region ring_reg = work.region(ring);
    const qr_region core_reg = work.region(core);
    const int32_t sx = ring_reg.seed_x;
    const int32_t sy = ring_reg.seed_y;

    // The ring pixel farthest from the centre square's seed; the fill
    // paints the ring plain dark.
    qr_point_search s{};
    s.anchor = qr_point{core_reg.seed_x, core_reg.seed_y};
    s.best[0] = -1;
    s.found = f.corners;
    qr_flood_fill(work, sx, sy, ring, 1, qr_farthest_point, &s);

    // The four extremes along that direction and its three quarter turns,
    // starting from the ring's seed; the fill paints the ring's id back.
    const int32_t dx = f.corners[0].x - core_reg.seed_x;
    const int32_t dy = f.corners[0].y - core_reg.seed_y;
    s.anchor = qr_point{dx, dy};
    for (qr_point &corner : f.corners) {
        corner = qr_point{sx, sy};
    }
    const int32_t b0 = dx * sx + dy * sy;
    const int32_t a0 = dx * sy - dy * sx;
    s.best[0] = b0;
    s.best[1] = a0;
    s.best[2] = -b0;
    s.best[3] = -a0;
    qr_flood_fill(work, sx, sy, 1, ring, qr_four_extremes, &s);

    work.set_finder(index, f);
}

void qr_setup_finders(const WorkArea &work) {
    const int32_t count = work.finder_count();
    for (int32_t i = 0; i < count; ++i) {
        qr_finder f = work.finder(i);
        qr_persp_from_corners(f.persp, f.corners, kFinderModules, kFinderModules);
        qr_persp_to_pixel(f.persp, kFinderCentre, kFinderCentre, f.center);
        work.set_finder(i, f);
    }
}

}  // namespace ivsqr::detect
