// Light finder patterns on dark, on a sparse set of rows.
#include "robust/finders/light_finders.h"

#include <cstdint>
#include <cstring>

#include "detect/row_scan.h"
#include "robust/finders/scan.h"
#include "robust/row_kernels.h"

namespace ivsqr::robust {

using detect::PixelMap;

namespace {

bool dark_at(const PixelMap &map, int32_t x, int32_t y) { return map.at(x, y) != 0; }

// Pixels of one colour from (x, y) on down or up the column, at most
// `limit`; -1 when the walk leaves the map.
int32_t column_run(const PixelMap &map, int32_t x, int32_t y, int32_t dy, bool dark, int32_t limit) {
    int32_t n = 0;
    while (n < limit) {
        if (y < 0 || y >= map.h) {
            return -1;
        }
        if (dark_at(map, x, y) != dark) {
            return n;
        }
        ++n;
        y += dy;
    }
    return n;
}

// The 1:1:3:1:1 pattern whose middle run has the colour of (x, y) down the
// column through it, each run shorter than `limit` and the whole between
// half and twice `limit` long.
bool column_shows_pattern(const PixelMap &map, int32_t x, int32_t y, int32_t limit) {
    const bool mid = dark_at(map, x, y);
    const int32_t up_mid = column_run(map, x, y, -1, mid, limit);
    const int32_t down_mid = column_run(map, x, y + 1, 1, mid, limit);
    if (up_mid <= 0 || down_mid < 0) {
        return false;
    }
    const int32_t up_gap = column_run(map, x, y - up_mid, -1, !mid, limit);
    const int32_t down_gap = column_run(map, x, y + 1 + down_mid, 1, !mid, limit);
    if (up_gap <= 0 || down_gap <= 0 || up_gap >= limit || down_gap >= limit) {
        return false;
    }
    const int32_t up_ring = column_run(map, x, y - up_mid - up_gap, -1, mid, limit);
    const int32_t down_ring = column_run(map, x, y + 1 + down_mid + down_gap, 1, mid, limit);
    if (up_ring <= 0 || down_ring <= 0 || up_ring >= limit || down_ring >= limit) {
        return false;
    }
    const int32_t runs[5] = {up_ring, up_gap, up_mid + down_mid, down_gap, down_ring};
    const int32_t length = up_ring + up_gap + up_mid + down_mid + down_gap + down_ring;
    return 2 * length >= limit && length <= 2 * limit && qr_robust_runs_match(runs);
}

// Crossings of one colour at distinct places: one within a pattern's
// length of another counted one is the same pattern met again.
struct Places {
    qr_point at[kMaxFinderCrossings];
    int32_t span[kMaxFinderCrossings];  // the pattern's length along the row
    int32_t count = 0;

    // False when p lies within `length` of a place already counted.
    bool add(qr_point p, int32_t length) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t dx = at[k].x - p.x;
            const int32_t dy = at[k].y - p.y;
            if ((dx < 0 ? -dx : dx) < length && (dy < 0 ? -dy : dy) < length) {
                return false;
            }
        }
        at[count] = p;
        span[count] = length;
        ++count;
        return true;
    }
};

// Three places that could be a symbol's finders: of lengths within twice
// each other, and the sides from one of them meeting at 45 to 135 degrees,
// within twice each other's length and 10 to 96 modules long (a pattern is
// seven modules).
bool finder_like_triple(const Places &p, int32_t i, int32_t j, int32_t k) {
    const auto within = [](int64_t a, int64_t b) { return a <= 2 * b && b <= 2 * a; };
    if (!within(p.span[i], p.span[j]) || !within(p.span[i], p.span[k]) || !within(p.span[j], p.span[k])) {
        return false;
    }
    const int64_t ax = p.at[j].x - p.at[i].x;
    const int64_t ay = p.at[j].y - p.at[i].y;
    const int64_t bx = p.at[k].x - p.at[i].x;
    const int64_t by = p.at[k].y - p.at[i].y;
    const int64_t aa = ax * ax + ay * ay;
    const int64_t bb = bx * bx + by * by;
    const int64_t ab = ax * bx + ay * by;
    // |cos| < 0.7: ab^2 < 0.49 aa bb; lengths within twice: squares within 4 times.
    if (aa <= 0 || bb <= 0 || 100 * ab * ab >= 49 * aa * bb || aa > 4 * bb || bb > 4 * aa) {
        return false;
    }
    // Module m = span / 7: 10 m <= |a| <= 96 m, in squares times 49.
    const int64_t m2 = static_cast<int64_t>(p.span[i]) * p.span[i];
    return 49 * aa >= 100 * m2 && 49 * aa <= 9216 * m2;
}

// True when some three of the places could be a symbol's finders.
bool has_finder_triple(const Places &p) {
    for (int32_t i = 0; i < p.count; ++i) {
        for (int32_t j = 0; j < p.count; ++j) {
            for (int32_t k = j + 1; k < p.count; ++k) {
                if (i != j && i != k && finder_like_triple(p, i, j, k)) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

LightFinders qr_find_light_finders(const PixelMap &map) {
    Places places;
    int32_t long_dark = 0;
    for (int32_t y = 0; y < map.h && places.count < kMaxFinderCrossings; y += kFinderCrossingRowStep) {
        const uint8_t *row = map.row(y);
        // The last five completed runs, oldest first.
        detect::RunWindow window;
        const int32_t *runs = window.runs;
        int32_t completed = 0;
        int32_t start = 0;
        bool dark = row[0] != 0;
        // Each change of colour, and the end of the row as one.
        for (int32_t x = qr_next_change<RowColours::kNonZero>(row, 1, map.w, dark); x <= map.w;
             x = qr_next_change<RowColours::kNonZero>(row, x + 1, map.w, dark)) {
            const bool now = !dark;
            window.push(x - start);
            start = x;
            ++completed;
            long_dark += !now && runs[4] >= kLongDarkRun && runs[4] <= kLongestDarkRun ? 1 : 0;
            dark = now;
            // A light run just ended: light, dark, light, dark, light, of
            // at least one pixel per module.
            if (!now || completed < 5) {
                continue;
            }
            const int32_t total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
            if (total < 7 || !qr_robust_runs_match(runs)) {
                continue;
            }
            const int32_t middle = x - runs[4] - runs[3] - runs[2] / 2 - 1;
            if (column_shows_pattern(map, middle, y, total) && places.add(qr_point{middle, y}, total) &&
                places.count >= kMaxFinderCrossings) {
                break;
            }
        }
    }
    LightFinders out{};
    out.count = places.count;
    out.long_dark_runs = long_dark;
    out.triple = has_finder_triple(places);
    for (int32_t k = 0; k < places.count; ++k) {
        out.at[k] = places.at[k];
        out.span[k] = places.span[k];
    }
    return out;
}

}  // namespace ivsqr::robust
