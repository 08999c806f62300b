// Finder-pattern scan: 1:1:3:1:1 runs along each row, checked against the
// regions of the map, and the finder records made from them.
#include "finder_scan.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "flood_fill.h"
#include "projective.h"

namespace ivsqr::detect {

namespace {

constexpr double kFinderModules = 7.0;  // a finder is 7 x 7 modules
constexpr double kFinderCentre = 3.5;
constexpr int32_t kMinCoreShare = 10;  // centre-square area, in % of the ring's
constexpr int32_t kMaxCoreShare = 70;

// The row scan looks at eight pixels at a time: a mask of their colours
// gives the colour changes among them, so a pixel costs no branch of its
// own.  Long light stretches are skipped 32 bytes at a time.
constexpr int32_t kWordPixels = 8;
constexpr int32_t kLightBlock = 32;

// True when the 32 bytes at p are all light.
bool light_block(const uint8_t *p) {
    uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) == 0;
}

// Bit i set when pixel p[i] is dark (non-zero), for i = 0..7.
uint32_t dark_mask(const uint8_t *p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        // The top bit of each byte is set exactly when the byte is non-zero;
        // the multiply gathers the eight top bits into the top byte.
        const uint64_t high = (((v & kLow7) + kLow7) | v) & ~kLow7;
        return static_cast<uint32_t>(((high >> 7) * 0x0102040810204080ULL) >> 56);
    } else {
        uint32_t m = 0;
        for (int32_t i = 0; i < kWordPixels; ++i) {
            m |= static_cast<uint32_t>(p[i] != 0) << i;
        }
        return m;
    }
}

// The five runs dark, light, dark, light, dark (oldest first) against the
// ratios 1:1:3:1:1, with a tolerance of three quarters of a module.  Every
// bound is tested and the results combined without branches: in noise this
// runs at nearly every colour change and mostly fails.
inline bool runs_match(const int32_t runs[5]) {
    const int32_t avg = (runs[0] + runs[1] + runs[3] + runs[4]) / 4;
    const int32_t tol = (3 * avg) / 4;
    const auto width = static_cast<uint32_t>(2 * tol);
    bool ok = true;
    for (size_t i = 0; i < 5; ++i) {
        const int32_t low = qr_finder_ratios[i] * avg - tol;
        ok &= static_cast<uint32_t>(runs[i] - low) <= width;  // low <= run <= low + 2 tol
    }
    return ok;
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

// The exact scan's judgement of the five runs before a light pixel: the run
// test, then the region checks (written out in RowScan::change).
struct ExactJudge {};

// A judge supplied by the caller of qr_scan_finder_rows.
struct CallerJudge {
    qr_run_judge judge;
    void *user;
    bool keeps_going(const WorkArea &, const int32_t runs[5], int32_t x, int32_t y) const {
        return judge(user, runs, x, y) != Candidate::kTableFull;
    }
};

// The scan state of one row: the last five completed runs (oldest first),
// the start of the run in progress and the number of colour changes.
template <class Judge>
class RowScan {
public:
    RowScan(const WorkArea &work, int32_t y, Judge judge) : work_(work), y_(y), judge_(judge) {}

    // A run ended at x - 1 and pixel x has the other colour; false when the
    // finder table overflowed and the scan ends.
    bool change(int32_t x, bool now_dark) {
        ++changes_;
        runs_[0] = runs_[1];
        runs_[1] = runs_[2];
        runs_[2] = runs_[3];
        runs_[3] = runs_[4];
        runs_[4] = x - run_start_;
        run_start_ = x;
        // A dark run just ended and at least five runs are complete.
        // The exact scan's test is spelled out as it stands: the compiler
        // keeps the five runs in registers for it.
        if constexpr (std::is_same_v<Judge, ExactJudge>) {
            return now_dark || changes_ <= 4 || !runs_match(runs_) ||
                   check_candidate(work_, runs_, x, y_) != Candidate::kTableFull;
        } else {
            return now_dark || changes_ <= 4 || judge_.keeps_going(work_, runs_, x, y_);
        }
    }

private:
    const WorkArea &work_;
    int32_t y_;
    [[no_unique_address]] Judge judge_;  // takes no room when it holds nothing
    int32_t runs_[5] = {0, 0, 0, 0, 0};
    int32_t changes_ = 0;
    int32_t run_start_ = 0;
};

// Scans one row; false when the finder table overflowed and the scan ends.
// The run still in progress at the end of the row is never completed.
// Region fills started from here only repaint dark pixels with other dark
// values, so the colours already read stay valid.
template <class Judge>
bool scan_row(const WorkArea &work, const PixelMap &map, int32_t y, Judge judge) {
    const uint8_t *row = map.row(y);
    const int32_t w = map.w;
    RowScan<Judge> scan(work, y, judge);
    bool dark = row[0] != 0;
    int32_t x = 1;
    while (w - x >= kWordPixels) {
        if (!dark && w - x >= kLightBlock && light_block(row + x)) {
            x += kLightBlock;
            continue;
        }
        const uint32_t colours = dark_mask(row + x);
        // Bit i: pixel x + i differs from pixel x + i - 1.
        uint32_t changes = (colours ^ ((colours << 1) | (dark ? 1u : 0u))) & 0xFFu;
        while (changes != 0) {
            const int32_t i = std::countr_zero(changes);
            changes &= changes - 1;
            if (!scan.change(x + i, ((colours >> i) & 1u) != 0)) {
                return false;
            }
        }
        dark = (colours >> (kWordPixels - 1)) != 0;
        x += kWordPixels;
    }
    for (; x < w; ++x) {
        const bool now_dark = row[x] != 0;
        if (now_dark != dark) {
            dark = now_dark;
            if (!scan.change(x, now_dark)) {
                return false;
            }
        }
    }
    return true;
}

template <class Judge>
void scan_rows(const WorkArea &work, Judge judge, int32_t row_step) {
    const PixelMap map = work.map();
    if (map.w <= 0) {
        return;
    }
    for (int32_t y = 0; y < map.h; y += row_step) {
        if (!scan_row(work, map, y, judge)) {
            return;
        }
    }
}

}  // namespace

void qr_scan_finders(const WorkArea &work) { scan_rows(work, ExactJudge{}, 1); }

void qr_scan_finder_rows(const WorkArea &work, qr_run_judge judge, void *user, int32_t row_step) {
    scan_rows(work, CallerJudge{judge, user}, row_step > 1 ? row_step : 1);
}

FinderCandidate qr_check_candidate(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y) {
    return check_candidate(work, runs, x, y);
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
