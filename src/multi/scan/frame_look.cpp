// The frame look: finder-like patterns over the whole frame, marked on the
// windows that hold them.
#include "multi/scan/frame_look.h"

#include <cstring>

#include "detect/row_scan.h"
#include "robust/budget.h"
#include "robust/evidence/noise_level.h"
#include "robust/finders/crossings.h"
#include "robust/finders/scan.h"
#include "robust/row_kernels.h"

namespace ivsqr::multi {

namespace {

// The windows of one grid that hold the frame point (x, y), marked.
void mark_point(const Rect &rect, const SearchLevel &level, bool light, int32_t x, int32_t y, WindowEvidence &e) {
    const int32_t ww = rect.w < level.side ? rect.w : level.side;
    const int32_t wh = rect.h < level.side ? rect.h : level.side;
    const int32_t nx = window_count(level, rect.w);
    const int32_t ny = window_count(level, rect.h);
    for (int32_t j = 0; j < ny; ++j) {
        const int32_t y0 = window_start(level, rect.y0, rect.h, j, ny);
        if (y < y0 || y >= y0 + wh) {
            continue;
        }
        for (int32_t i = 0; i < nx; ++i) {
            const int32_t x0 = window_start(level, rect.x0, rect.w, i, nx);
            if (x >= x0 && x < x0 + ww) {
                if (level.exact_scan) {
                    e.mark_large_hit(light, j * nx + i, x, y);
                } else {
                    e.mark_hit(false, light, j * nx + i);
                }
            }
        }
    }
}

// Every window of one grid whose rows reach frame row `from` or below,
// both kinds.
void mark_rows_from(const Rect &rect, const SearchLevel &level, int32_t from, WindowEvidence &e) {
    const int32_t wh = rect.h < level.side ? rect.h : level.side;
    const int32_t nx = window_count(level, rect.w);
    const int32_t ny = window_count(level, rect.h);
    for (int32_t j = 0; j < ny; ++j) {
        if (window_start(level, rect.y0, rect.h, j, ny) + wh <= from) {
            continue;
        }
        for (int32_t i = 0; i < nx; ++i) {
            e.mark_hit(level.exact_scan, false, j * nx + i);
            e.mark_hit(level.exact_scan, true, j * nx + i);
        }
    }
}

// Sliding minimum (or maximum) over 2 kFrameLookReach + 1 entries of one
// row of blocks, in place.
template <bool kMax>
void slide_row(uint8_t *v, int32_t n) {
    uint8_t copy[frame_look_blocks(kMaxFrameSide)];
    std::memcpy(copy, v, static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = i - kFrameLookReach > 0 ? i - kFrameLookReach : 0;
        const int32_t b = i + kFrameLookReach < n - 1 ? i + kFrameLookReach : n - 1;
        uint8_t m = copy[a];
        for (int32_t k = a + 1; k <= b; ++k) {
            m = kMax ? (copy[k] > m ? copy[k] : m) : (copy[k] < m ? copy[k] : m);
        }
        v[i] = m;
    }
}

// Whether the dark runs of the pattern that ends at x - 1 on `row` lie at
// least `gap` grey levels below its light runs, on average (above, for a
// light-on-dark pattern).
bool runs_apart(const uint8_t *row, const int32_t runs[5], int32_t x, bool light, int32_t gap) {
    int32_t sum[2] = {0, 0};  // dark runs, light runs (of the pattern's own colours)
    int32_t count[2] = {0, 0};
    int32_t at = x - robust::pattern_length(runs);
    for (int32_t k = 0; k < 5; ++k) {
        for (int32_t i = 0; i < runs[k]; ++i) {
            sum[k & 1] += row[at + i];
        }
        count[k & 1] += runs[k];
        at += runs[k];
    }
    // mean(light) - mean(dark) >= gap, without a division.
    const int32_t apart = sum[1] * count[0] - sum[0] * count[1];
    return (light ? -apart : apart) >= gap * count[0] * count[1];
}

// Whether hit a has a partner among the hits: another of its kind, of a
// size within kFrameLookPairSizes times, kFrameLookPairMin to
// kFrameLookPairMax modules (of the larger) away.
bool partnered(const WindowEvidence &e, int32_t a) {
    const WindowEvidence::LookHit &p = e.look[a];
    for (int32_t b = 0; b < e.look_count; ++b) {
        const WindowEvidence::LookHit &q = e.look[b];
        if (b == a || q.light != p.light || kFrameLookPairSizes * q.across < p.across ||
            kFrameLookPairSizes * p.across < q.across) {
            continue;
        }
        const int64_t across = p.across > q.across ? p.across : q.across;
        const int64_t dx = q.x - p.x;
        const int64_t dy = q.y - p.y;
        // d between min and max modules, module = across / 7, squared.
        const int64_t d2 = 49 * (dx * dx + dy * dy);
        if (d2 >= kFrameLookPairMin * kFrameLookPairMin * across * across &&
            d2 <= kFrameLookPairMax * kFrameLookPairMax * across * across) {
            return true;
        }
    }
    return false;
}

// The large windows that hold a hit with a partner (all hits once the list
// overflowed), marked.
void mark_large(const Rect &rect, bool overflowed, WindowEvidence &e) {
    for (int32_t a = 0; a < e.look_count; ++a) {
        if (overflowed || partnered(e, a)) {
            mark_point(rect, kLevels[2], e.look[a].light != 0, e.look[a].x, e.look[a].y, e);
        }
    }
}

// The crossing checks of the robust passes, and where they fail, the
// column once more as a finder seen nearly edge-on shows it: expected
// kFrameLookTallHalves / 2 times the row (so up to three times as long),
// then back across the row as before.
template <class Dark>
bool crosses_upright_or_tall(const Dark &dark, int32_t w, int32_t h, const int32_t runs[5], int32_t x, int32_t y,
                             robust::FinderCrossing &found) {
    if (robust::crosses_both_ways(dark, robust::qr_robust_runs_match, w, h, runs, x, y, found)) {
        return true;
    }
    const int32_t across = robust::pattern_length(runs);
    found.centre = qr_point{x - runs[4] - runs[3] - runs[2] + runs[2] / 2, y};
    return robust::crosses_along(dark, robust::qr_robust_runs_match, w, h, found.centre, qr_point{0, 1},
                                 across * kFrameLookTallHalves / 2, found.down) &&
           robust::crosses_along(dark, robust::qr_robust_runs_match, w, h, found.centre, qr_point{1, 0}, across,
                                 found.across);
}

}  // namespace

void qr_frame_look_levels(const robust::GreyView &grey, int32_t min_range, uint8_t *scratch) {
    const int32_t bw = frame_look_blocks(grey.w);
    const int32_t bh = frame_look_blocks(grey.h);
    const size_t blocks = static_cast<size_t>(bw) * static_cast<size_t>(bh);
    uint8_t *lo = scratch + kFrameLookLevels * blocks;
    uint8_t *hi = lo + blocks;
    uint8_t *mean = hi + blocks;
    // Each block's darkest, lightest and mean grey over the rows looked at;
    // a last block row without one takes the row above.  The rows of one
    // block row meet pixel by pixel first (the darkest and lightest grey of
    // each column, in the look's row space), then each block once: plain
    // loops over the row the compiler turns into vector code.
    uint8_t *col_lo = scratch + kFrameLookTables * blocks;
    uint8_t *col_hi = col_lo + grey.w;
    for (int32_t by = 0; by < bh; ++by) {
        const size_t at = static_cast<size_t>(by) * static_cast<size_t>(bw);
        int32_t sum[frame_look_blocks(kMaxFrameSide)] = {};
        int32_t rows = 0;
        for (int32_t y = by * kFrameLookBlock + kFrameLookRowStep / 2; y < (by + 1) * kFrameLookBlock && y < grey.h;
             y += kFrameLookRowStep, ++rows) {
            const uint8_t *row = grey.row(y);
            if (rows == 0) {
                std::memcpy(col_lo, row, static_cast<size_t>(grey.w));
                std::memcpy(col_hi, row, static_cast<size_t>(grey.w));
            }
            for (int32_t bx = 0; bx < bw; ++bx) {
                const int32_t x0 = bx * kFrameLookBlock;
                const int32_t x1 = x0 + kFrameLookBlock < grey.w ? x0 + kFrameLookBlock : grey.w;
                int32_t total = 0;
                if (x1 - x0 == kFrameLookBlock) {
                    // A whole block: a fixed-length loop over copies
                    // nothing else can alias, which the compiler turns
                    // into vector code.
                    const uint8_t *p = row + x0;
                    uint8_t l[kFrameLookBlock];
                    uint8_t u[kFrameLookBlock];
                    std::memcpy(l, col_lo + x0, sizeof l);
                    std::memcpy(u, col_hi + x0, sizeof u);
                    for (int32_t k = 0; k < kFrameLookBlock; ++k) {
                        l[k] = p[k] < l[k] ? p[k] : l[k];
                        u[k] = p[k] > u[k] ? p[k] : u[k];
                        total += p[k];
                    }
                    std::memcpy(col_lo + x0, l, sizeof l);
                    std::memcpy(col_hi + x0, u, sizeof u);
                } else {
                    for (int32_t x = x0; x < x1; ++x) {
                        col_lo[x] = row[x] < col_lo[x] ? row[x] : col_lo[x];
                        col_hi[x] = row[x] > col_hi[x] ? row[x] : col_hi[x];
                        total += row[x];
                    }
                }
                sum[bx] += total;
            }
        }
        if (rows == 0) {
            std::memcpy(lo + at, lo + at - static_cast<size_t>(bw), static_cast<size_t>(bw));
            std::memcpy(hi + at, hi + at - static_cast<size_t>(bw), static_cast<size_t>(bw));
            std::memcpy(mean + at, mean + at - static_cast<size_t>(bw), static_cast<size_t>(bw));
            continue;
        }
        for (int32_t bx = 0; bx < bw; ++bx) {
            const int32_t x0 = bx * kFrameLookBlock;
            const int32_t x1 = x0 + kFrameLookBlock < grey.w ? x0 + kFrameLookBlock : grey.w;
            uint8_t mn = 255;
            uint8_t mx = 0;
            if (x1 - x0 == kFrameLookBlock) {
                for (int32_t k = 0; k < kFrameLookBlock; ++k) {
                    mn = col_lo[x0 + k] < mn ? col_lo[x0 + k] : mn;
                    mx = col_hi[x0 + k] > mx ? col_hi[x0 + k] : mx;
                }
            } else {
                for (int32_t x = x0; x < x1; ++x) {
                    mn = col_lo[x] < mn ? col_lo[x] : mn;
                    mx = col_hi[x] > mx ? col_hi[x] : mx;
                }
            }
            lo[at + static_cast<size_t>(bx)] = mn;
            hi[at + static_cast<size_t>(bx)] = mx;
            mean[at + static_cast<size_t>(bx)] = static_cast<uint8_t>(sum[bx] / ((x1 - x0) * rows));
        }
    }
    for (int32_t by = 0; by < bh; ++by) {
        const size_t at = static_cast<size_t>(by) * static_cast<size_t>(bw);
        slide_row<false>(lo + at, bw);
        slide_row<true>(hi + at, bw);
    }
    for (int32_t by = 0; by < bh; ++by) {
        const int32_t a = by - kFrameLookReach > 0 ? by - kFrameLookReach : 0;
        const int32_t b = by + kFrameLookReach < bh - 1 ? by + kFrameLookReach : bh - 1;
        // The means of the block rows around, column by column.
        const int32_t k0 = by > 0 ? by - 1 : 0;
        const int32_t k1 = by + 1 < bh ? by + 1 : bh - 1;
        int32_t column[frame_look_blocks(kMaxFrameSide)] = {};
        for (int32_t k = k0; k <= k1; ++k) {
            for (int32_t bx = 0; bx < bw; ++bx) {
                column[bx] += mean[static_cast<size_t>(k) * static_cast<size_t>(bw) + static_cast<size_t>(bx)];
            }
        }
        for (int32_t bx = 0; bx < bw; ++bx) {
            int32_t mn = 255;
            int32_t mx = 0;
            for (int32_t k = a; k <= b; ++k) {
                const size_t at = static_cast<size_t>(k) * static_cast<size_t>(bw) + static_cast<size_t>(bx);
                mn = lo[at] < mn ? lo[at] : mn;
                mx = hi[at] > mx ? hi[at] : mx;
            }
            // The mean of the 3 x 3 blocks around.
            const int32_t i0 = bx > 0 ? bx - 1 : 0;
            const int32_t i1 = bx + 1 < bw ? bx + 1 : bw - 1;
            int32_t total = 0;
            for (int32_t i = i0; i <= i1; ++i) {
                total += column[i];
            }
            const int32_t n = (k1 - k0 + 1) * (i1 - i0 + 1);
            const bool contrast = mx - mn >= min_range;
            const size_t at = static_cast<size_t>(by) * static_cast<size_t>(bw) + static_cast<size_t>(bx);
            const int32_t mid = (mn + mx + 1) / 2;
            const int32_t local = (total + n / 2) / n;
            const int32_t off = local > mid ? local - mid : mid - local;
            scratch[kMidRange * blocks + at] = static_cast<uint8_t>(contrast ? mid : 0);
            scratch[kLocalMean * blocks + at] = static_cast<uint8_t>(
                contrast && kFrameLookMeanOff * off >= mx - mn ? local : 0);
        }
    }
}

void qr_look_frame(const qr_image_t &image, const Rect &rect, bool light_too, uint8_t *scratch,
                   WindowEvidence &evidence) {
    std::memset(evidence.hits, 0, sizeof evidence.hits);
    std::memset(evidence.pairs, 0, sizeof evidence.pairs);
    evidence.look_count = 0;
    bool overflowed = false;
    const robust::GreyView grey(image.data + static_cast<size_t>(rect.y0) * image.stride + static_cast<size_t>(rect.x0),
                                rect.w, rect.h, image.stride);
    const int32_t w = grey.w;
    const int32_t h = grey.h;
    const int32_t bw = frame_look_blocks(w);
    const size_t blocks = static_cast<size_t>(bw) * static_cast<size_t>(frame_look_blocks(h));
    uint8_t *levels = scratch + kFrameLookTables * blocks;
    uint8_t *mid_row = levels + w;  // the row against the mid-range threshold
    uint8_t *side_row = mid_row + w;
    const int32_t noise = robust::qr_noise_level(grey, kFrameLookNoiseStep);
    const int32_t gap = kFrameLookRunNoise * noise;
    qr_frame_look_levels(grey, frame_look_min_range(noise), scratch);
    robust::Allowance lines{.limit = kFrameLookLines};
    for (int32_t y = kFrameLookRowStep / 2; y < h; y += kFrameLookRowStep) {
        bool mid_seen = false;
        for (int32_t table = 0; table < kFrameLookLevels; ++table) {
            const size_t block_row = static_cast<size_t>(y / kFrameLookBlock) * static_cast<size_t>(bw);
            const uint8_t *mid = scratch + block_row;
            const uint8_t *block = scratch + static_cast<size_t>(table) * blocks + block_row;
            // The local mean where it is set, the mid-range threshold
            // elsewhere (runs go on across the blocks).
            bool any = false;
            for (int32_t bx = 0; bx < bw; ++bx) {
                const int32_t x0 = bx * kFrameLookBlock;
                const int32_t n = x0 + kFrameLookBlock < w ? kFrameLookBlock : w - x0;
                const uint8_t t = block[bx] != 0 ? block[bx] : mid[bx];
                if (n == kFrameLookBlock) {
                    for (int32_t k = 0; k < kFrameLookBlock; ++k) {
                        levels[x0 + k] = t;  // a fixed length: a vector store, no call
                    }
                } else {
                    std::memset(levels + x0, t, static_cast<size_t>(n));
                }
                any = any || block[bx] != 0;
            }
            if (!any) {
                continue;  // no contrast along the row
            }
            uint8_t *row = table == kMidRange ? mid_row : side_row;
            robust::qr_dark_below(grey.row(y), levels, row, w);
            if (table == kMidRange) {
                mid_seen = true;
            } else if (mid_seen && std::memcmp(row, mid_row, static_cast<size_t>(w)) == 0) {
                continue;  // the same runs as against the mid-range threshold
            }
            detect::RunWindow window;
            const int32_t *runs = window.runs;
            int32_t changes = 0;
            int32_t start = 0;
            bool colour = row[0] != 0;
            for (int32_t x = robust::qr_next_change<robust::RowColours::kZeroOne>(row, 1, w, colour); x < w;
                 x = robust::qr_next_change<robust::RowColours::kZeroOne>(row, x + 1, w, colour)) {
                window.push(x - start);
                start = x;
                colour = row[x] != 0;
                ++changes;
                // The run that just ended was light when the new one is dark:
                // a light-on-dark pattern.
                const bool light = colour;
                if (changes <= 4 || (light && !light_too) || !robust::qr_robust_runs_match(runs)) {
                    continue;
                }
                const int32_t cx = x - runs[4] - runs[3] - runs[2] + runs[2] / 2;
                const int32_t t = block[cx / kFrameLookBlock];
                if (t == 0) {
                    continue;  // nothing dark there, or (the local mean) the mid-range pass took it
                }
                if (!lines.take()) {
                    for (const SearchLevel &l : {kLevels[0], kLevels[2]}) {
                        mark_rows_from(rect, l, rect.y0 + y - kFrameLookSpentMargin, evidence);
                    }
                    mark_large(rect, true, evidence);
                    return;
                }
                const auto dark = [&grey, t, light](int32_t px, int32_t py) { return (grey.at(px, py) < t) != light; };
                robust::FinderCrossing found{};
                if (!runs_apart(grey.row(y), runs, x, light, gap) ||
                    !crosses_upright_or_tall(dark, w, h, runs, x, y, found)) {
                    continue;
                }
                const int32_t fx = rect.x0 + found.centre.x;
                const int32_t fy = rect.y0 + found.centre.y;
                mark_point(rect, kLevels[0], light, fx, fy, evidence);
                if (found.across >= kFrameLookDiagonalFrom) {
                    // Large enough that its diagonals hold whole modules: for
                    // the large windows, the pattern along one of them too.
                    qr_point middle = found.centre;
                    qr_point other = found.centre;
                    int32_t length = 0;
                    if (!robust::crosses_along(dark, robust::qr_robust_runs_match, w, h, middle, qr_point{1, 1},
                                               found.across, length) &&
                        !robust::crosses_along(dark, robust::qr_robust_runs_match, w, h, other, qr_point{1, -1},
                                               found.across, length)) {
                        continue;
                    }
                }
                if (evidence.look_count < WindowEvidence::kMaxLookHits) {
                    evidence.look[evidence.look_count++] = WindowEvidence::LookHit{
                        static_cast<int16_t>(fx), static_cast<int16_t>(fy),
                        static_cast<int16_t>(robust::pattern_length(runs)), static_cast<int16_t>(light ? 1 : 0)};
                } else {
                    overflowed = true;
                    mark_point(rect, kLevels[2], light, fx, fy, evidence);
                }
            }
        }
    }
    mark_large(rect, overflowed, evidence);
}

}  // namespace ivsqr::multi
