// The finder scan of the robust passes.  It runs the finder stage's row scan
// and region checks with a judgement of its own, which puts two cheap tests
// in front of the region lookups: a run test that does not truncate the module size, and the same
// pattern along the column through the candidate's centre.  A locally
// thresholded map is full of crisp texture whose rows pass the horizontal
// test; without the vertical one, its regions would use up the 126 ids long
// before the third finder is reached.
#include "robust/finders/scan.h"

#include <bit>
#include <cstdlib>
#include <cstdint>
#include <initializer_list>

#include "detect/finder_scan.h"
#include "detect/flood_fill.h"
#include "detect/row_scan.h"
#include "robust/finders/broken_ring.h"

namespace ivsqr::robust {

using detect::FinderCandidate;
using detect::kFillStackSize;
using detect::load_at;
using detect::PixelMap;
using detect::store_at;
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

// Pixels of one colour from (x, y) on, stepping (dx, dy), at most `limit`;
// dark(x, y) tells the colour.  Sets `edge` when the walk ran into the
// border of the w x h map.
template <class Dark>
int32_t walk(const Dark &is_dark, int32_t w, int32_t h, int32_t x, int32_t y, int32_t dx, int32_t dy, bool dark,
             int32_t limit, bool &edge) {
    int32_t n = 0;
    while (n < limit) {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            edge = true;
            return n;
        }
        if (is_dark(x, y) != dark) {
            return n;
        }
        ++n;
        x += dx;
        y += dy;
    }
    return n;
}

// qr_line_runs over any map whose colours dark(x, y) tells.
template <class Dark>
bool line_runs(const Dark &dark, int32_t w, int32_t h, qr_point p, qr_point step, int32_t reach, int32_t runs[5],
               qr_point &centre) {
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h || !dark(p.x, p.y) || reach <= 0) {
        return false;
    }
    const int32_t sx = step.x;
    const int32_t sy = step.y;
    bool edge = false;
    // Backwards from p: the rest of the middle run, then light, then dark.
    const int32_t mid_back = walk(dark, w, h, p.x, p.y, -sx, -sy, true, reach, edge);
    int32_t at = mid_back;
    const int32_t light_back = walk(dark, w, h, p.x - at * sx, p.y - at * sy, -sx, -sy, false, reach, edge);
    at += light_back;
    const int32_t dark_back = walk(dark, w, h, p.x - at * sx, p.y - at * sy, -sx, -sy, true, reach, edge);
    // Forwards from the pixel after p.
    const int32_t mid_fwd = walk(dark, w, h, p.x + sx, p.y + sy, sx, sy, true, reach, edge);
    at = 1 + mid_fwd;
    const int32_t light_fwd = walk(dark, w, h, p.x + at * sx, p.y + at * sy, sx, sy, false, reach, edge);
    at += light_fwd;
    const int32_t dark_fwd = walk(dark, w, h, p.x + at * sx, p.y + at * sy, sx, sy, true, reach, edge);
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

int32_t total(const int32_t runs[5]) { return runs[0] + runs[1] + runs[2] + runs[3] + runs[4]; }

// The same pattern along another line through `centre`, of a length
// within kLengthRatio of `across`; moves `centre` to that line's middle
// and sets `length` to the pattern's length along it.
template <class Dark, class Match>
bool crosses(const Dark &dark, const Match &match, int32_t w, int32_t h, qr_point &centre, qr_point step,
             int32_t across, int32_t &length) {
    int32_t runs[5];
    qr_point middle{};
    if (!line_runs(dark, w, h, centre, step, kLengthRatio * across, runs, middle) || !match(runs)) {
        return false;
    }
    length = total(runs);
    if (kLengthRatio * length < across || length > kLengthRatio * across) {
        return false;
    }
    centre = middle;
    return true;
}

// Down the column through the middle run of the runs that end at (x, y),
// then back across the row through the middle found there: a finder shows
// the pattern along every line through its centre.  (A diagonal as well
// costs finders of small modules, whose diagonals the threshold breaks up.)
// out[x] = 1 where grey[x] < levels[x], else 0, for x in [0, n): fixed-length
// inner loops, which the compiler turns into vector compares.
void dark_row(const uint8_t *__restrict grey, const uint8_t *__restrict levels, uint8_t *__restrict out, int32_t n) {
    constexpr int32_t kLane = 16;
    int32_t x = 0;
    for (; x + kLane <= n; x += kLane) {
        for (int32_t k = 0; k < kLane; ++k) {
            out[x + k] = static_cast<uint8_t>(grey[x + k] < levels[x + k]);
        }
    }
    for (; x < n; ++x) {
        out[x] = static_cast<uint8_t>(grey[x] < levels[x]);
    }
}

// The first pixel from x on (x < n) of the 0/1 row that is not `colour`,
// or n: eight pixels at a time.
int32_t next_change(const uint8_t *row, int32_t x, int32_t n, uint8_t colour) {
    const uint64_t same = colour == 0 ? 0 : 0x0101010101010101ull;
    for (; x + 8 <= n; x += 8) {
        const uint64_t diff = load_at<uint64_t>(row + x) ^ same;
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return x + std::countr_zero(diff) / 8;
            } else {
                return x + std::countl_zero(diff) / 8;
            }
        }
    }
    while (x < n && row[x] == colour) {
        ++x;
    }
    return x;
}

// `match` is the run test of the crossing lines; `found` holds what they
// found.
template <class Dark, class Match>
bool crosses_both_ways(const Dark &dark, const Match &match, int32_t w, int32_t h, const int32_t runs[5], int32_t x,
                       int32_t y, FinderCrossing &found) {
    const int32_t across = total(runs);
    found.centre = qr_point{x - runs[4] - runs[3] - runs[2] + runs[2] / 2, y};
    return crosses(dark, match, w, h, found.centre, qr_point{0, 1}, across, found.down) &&
           crosses(dark, match, w, h, found.centre, qr_point{1, 0}, across, found.across);
}

// The four points a module diagonally off `centre` (at least a pixel), for a
// pattern `across` pixels wide: inside a finder's centre square, which is
// three modules wide, they are dark wherever its row and column are; in
// speckle that crosses like a finder along the row and the column, each one
// is as likely light.
template <class Dark>
bool centre_square_dark(const Dark &dark, int32_t w, int32_t h, qr_point centre, int32_t across) {
    const int32_t d = across / 7 > 1 ? across / 7 : 1;
    for (const qr_point o : {qr_point{-d, -d}, qr_point{d, -d}, qr_point{-d, d}, qr_point{d, d}}) {
        const int32_t px = centre.x + o.x;
        const int32_t py = centre.y + o.y;
        if (px < 0 || py < 0 || px >= w || py >= h || !dark(px, py)) {
            return false;
        }
    }
    return true;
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
    const auto dark = [&map](int32_t x, int32_t y) { return map.at(x, y) != 0; };
    return line_runs(dark, map.w, map.h, p, step, reach, runs, centre);
}

namespace {

// State of one robust scan.
struct RobustScan {
    PixelMap map;
    int32_t recycle_budget;  // pixels that may still be painted back
    ScanBudget &budget;
};

// The judgement of the robust scan in the finder stage's row scan; Slack:
// the run test with half a pixel of slack.
template <bool Slack>
struct RobustJudge {
    RobustScan &scan;

    static bool run_test(const int32_t runs[5]) {
        return Slack ? qr_slack_runs_match(runs) : qr_robust_runs_match(runs);
    }
    bool matches(const int32_t runs[5]) const { return run_test(runs); }

    // The pattern down the column and back across the row through the
    // centre, then the finder stage's region checks, or the check of a
    // ring broken into pieces when they refuse it; false when the finder
    // table is full or the budget spent.
    bool candidate(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y) const {
        ScanBudget &budget = scan.budget;
        if (!budget.left()) {
            return false;
        }
        (void)budget.lines.take();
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
        budget.paint.spend(painted);
        for (int32_t id = first_new; id < work.region_count(); ++id) {
            budget.paint.spend(work.region_area(id));
        }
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
}

FinderEvidence qr_finder_evidence(const PixelMap &grey, const DarkField &field, bool strict, int32_t row_step,
                                  Allowance &line_checks, uint8_t *row, uint8_t *levels) {
    const int32_t w = grey.w;
    const int32_t h = grey.h;
    if (w <= 0 || h <= 0) {
        return FinderEvidence::kNone;
    }
    row_step = row_step > 1 ? row_step : 1;
    const uint8_t *block = field.block;
    const int32_t bw = field.blocks_w;
    const auto dark = [&grey, block, bw, &field](int32_t x, int32_t y) {
        const int32_t t = block != nullptr
                              ? block[static_cast<size_t>(y / kThresholdBlock) * static_cast<size_t>(bw) +
                                      static_cast<size_t>(x / kThresholdBlock)]
                              : field.level;
        return grey.at(x, y) < t;
    };
    if (block == nullptr) {
        const auto level = static_cast<uint8_t>(field.level < 0 ? 0 : (field.level > 255 ? 255 : field.level));
        for (int32_t x = 0; x < w; ++x) {
            levels[x] = level;
        }
    }
    const int32_t whole = w / kThresholdBlock;
    bool seen = false;  // a pattern found, centred at first
    qr_point first{};
    for (int32_t y = row_step / 2; y < h; y += row_step) {
        if (block != nullptr) {
            const uint8_t *t = block + static_cast<size_t>(y / kThresholdBlock) * static_cast<size_t>(bw);
            for (int32_t bx = 0; bx < whole; ++bx) {
                store_at<uint32_t>(levels + kThresholdBlock * static_cast<size_t>(bx), t[bx] * 0x01010101u);
            }
            for (int32_t x = whole * kThresholdBlock; x < w; ++x) {
                levels[x] = t[whole];
            }
        }
        dark_row(grey.row(y), levels, row, w);
        // The runs of the row, as the finder scan takes them.
        int32_t runs[5] = {0, 0, 0, 0, 0};
        int32_t changes = 0;
        int32_t start = 0;
        uint8_t colour = row[0];
        for (int32_t x = next_change(row, 1, w, colour); x < w; x = next_change(row, x + 1, w, colour)) {
            runs[0] = runs[1];
            runs[1] = runs[2];
            runs[2] = runs[3];
            runs[3] = runs[4];
            runs[4] = x - start;
            start = x;
            colour = row[x];
            ++changes;
            if (colour == 0 && changes > 4 && qr_robust_runs_match(runs)) {
                if (!line_checks.take()) {
                    return FinderEvidence::kGaveUp;
                }
                FinderCrossing found{};
                const int32_t across = total(runs);
                if (!crosses_both_ways(dark, qr_robust_runs_match, w, h, runs, x, y, found) ||
                    (strict && !centre_square_dark(dark, w, h, found.centre, across))) {
                    continue;
                }
                const qr_point centre = found.centre;
                // A second pattern more than its own width from the first.
                if (!strict ||
                    (seen && (std::abs(centre.x - first.x) > across || std::abs(centre.y - first.y) > across))) {
                    return FinderEvidence::kSeen;
                }
                if (!seen) {
                    seen = true;
                    first = centre;
                }
            }
        }
    }
    return FinderEvidence::kNone;
}

}  // namespace ivsqr::robust
