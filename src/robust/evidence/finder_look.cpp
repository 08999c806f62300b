// The evidence look over the grey window: the finder scan's run test and
// crossing checks on rows taken dark against a threshold, without a region
// or a write to the map.
#include "robust/evidence/finder_look.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "detect/row_scan.h"
#include "robust/finders/crossings.h"
#include "robust/finders/scan.h"
#include "robust/row_kernels.h"
#include "robust/threshold/block_means.h"

namespace ivsqr::robust {

namespace {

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

// The grey sums of the four-pixel blocks of one row: sixteen pixels (four
// blocks) at a time in two words, neighbouring bytes summed in 16-bit
// lanes and the lanes of each block added; the last, narrower block on its
// own.  (Byte order does not matter within a block.)
void block_row_samples(const uint8_t *px, int32_t w, uint16_t *sums) {
    constexpr uint64_t kEven = 0x00FF00FF00FF00FFull;
    const int32_t whole = w / kThresholdBlock;
    int32_t bx = 0;
    for (; bx + 2 <= whole; bx += 2) {
        uint64_t v;
        std::memcpy(&v, px + kThresholdBlock * bx, sizeof v);
        const uint64_t lanes = (v & kEven) + ((v >> 8) & kEven);  // four 16-bit pair sums
        const uint64_t pairs = lanes + (lanes >> 16);             // lanes 0 and 2: a block each
        const auto low = static_cast<uint16_t>(pairs & 0xFFFFu);
        const auto high = static_cast<uint16_t>((pairs >> 32) & 0xFFFFu);
        sums[bx] = std::endian::native == std::endian::little ? low : high;
        sums[bx + 1] = std::endian::native == std::endian::little ? high : low;
    }
    for (; bx < whole; ++bx) {
        const uint8_t *p = px + kThresholdBlock * bx;
        sums[bx] = static_cast<uint16_t>(p[0] + p[1] + p[2] + p[3]);
    }
    if (whole * kThresholdBlock < w) {
        uint32_t sum = 0;
        for (int32_t x = whole * kThresholdBlock; x < w; ++x) {
            sum += px[x];
        }
        sums[whole] = static_cast<uint16_t>(sum);
    }
}

// column[i] += add[i] - sub[i] over n entries (sub may be null), in
// fixed-length loops the compiler turns into vector code.
void move_columns(int32_t *__restrict column, const uint8_t *add, const uint8_t *sub, int32_t n) {
    int32_t i = 0;
    for (; i + kLane <= n; i += kLane) {
        uint16_t a[kLane];
        uint16_t b[kLane] = {};
        std::memcpy(a, add + 2 * static_cast<size_t>(i), sizeof a);
        if (sub != nullptr) {
            std::memcpy(b, sub + 2 * static_cast<size_t>(i), sizeof b);
        }
        for (int32_t k = 0; k < kLane; ++k) {
            column[i + k] += static_cast<int32_t>(a[k]) - static_cast<int32_t>(b[k]);
        }
    }
    for (; i < n; ++i) {
        column[i] += detect::load_at<uint16_t>(add + 2 * static_cast<size_t>(i)) -
                     (sub != nullptr ? detect::load_at<uint16_t>(sub + 2 * static_cast<size_t>(i)) : 0);
    }
}

// Sums below this (S + A - 1 at most 2^16 - 1) take the 16-bit divider.
constexpr int32_t kShortSums = 65535;

// ceil(n / area) for 0 <= n and n + area - 1 <= kShortSums, in 32-bit lanes
// without a division: a quotient from a 16-bit reciprocal, then corrected
// by one either way.
class ShortDivider {
public:
    explicit ShortDivider(int32_t area)
        : area_(static_cast<uint32_t>(area)), inverse_((65536u + static_cast<uint32_t>(area) - 1) / area_) {}
    int32_t ceil(int32_t sum) const {
        const uint32_t n = static_cast<uint32_t>(sum) + area_ - 1;  // below 2^16
        uint32_t q = (n * inverse_) >> 16;                          // n * inverse below 2^32
        q -= q * area_ > n ? 1u : 0u;
        q += (q + 1) * area_ <= n ? 1u : 0u;
        return static_cast<int32_t>(q);
    }

private:
    uint32_t area_;
    uint32_t inverse_;  // ceil(2^16 / area)
};

}  // namespace

void qr_sampled_block_thresholds(const GreyView &grey, int32_t radius, int32_t offset, uint8_t *table,
                                 uint8_t *scratch) {
    const int32_t w = grey.w;
    const int32_t h = grey.h;
    if (w <= 0 || h <= 0) {
        return;
    }
    const int32_t bw = (w + kThresholdBlock - 1) / kThresholdBlock;
    const int32_t bh = (h + kThresholdBlock - 1) / kThresholdBlock;
    if (bw > kMaxLookBlocksWide) {
        std::memset(table, 0, static_cast<size_t>(bw) * static_cast<size_t>(bh));
        return;
    }
    const int32_t r = radius < 0 ? 0 : (radius > kMaxBlockRadius ? kMaxBlockRadius : radius);
    offset = offset < 0 ? 0 : (offset > 255 ? 255 : offset);
    static_assert(kThresholdBlock == 4, "two blocks' samples are one word");
    // The sample sums of every block row, 16 bits each, in the scratch
    // (which may sit at any address): made in a row of this frame's stack
    // and copied there.
    const size_t row_bytes = 2 * static_cast<size_t>(bw);
    uint16_t sums[kMaxLookBlocksWide];
    for (int32_t by = 0; by < bh; ++by) {
        const int32_t y = kThresholdBlock * by + kThresholdBlock / 2 < h ? kThresholdBlock * by + kThresholdBlock / 2
                                                                         : h - 1;
        block_row_samples(grey.row(y), w, sums);
        std::memcpy(scratch + static_cast<size_t>(by) * row_bytes, sums, row_bytes);
    }
    // Block row by - r takes its thresholds once the rows up to by have
    // entered the running column totals, and row by - 2 r then leaves them.
    int32_t column[kMaxLookBlocksWide] = {};
    int32_t prefix[kMaxLookBlocksWide + 1];
    const int32_t whole = w / kThresholdBlock;
    for (int32_t by = 0; by < bh + r; ++by) {
        const int32_t cy = by - r;
        if (by < bh) {
            const uint8_t *leaving = cy - r - 1 >= 0 ? scratch + static_cast<size_t>(cy - r - 1) * row_bytes : nullptr;
            move_columns(column, scratch + static_cast<size_t>(by) * row_bytes, leaving, bw);
        } else if (cy - r - 1 >= 0) {
            // No row enters: the leaving one subtracted alone.
            const uint8_t *leaving = scratch + static_cast<size_t>(cy - r - 1) * row_bytes;
            for (int32_t bx = 0; bx < bw; ++bx) {
                column[bx] -= detect::load_at<uint16_t>(leaving + 2 * static_cast<size_t>(bx));
            }
        }
        if (cy < 0) {
            continue;
        }
        prefix[0] = 0;
        for (int32_t bx = 0; bx < bw; ++bx) {
            prefix[bx + 1] = prefix[bx] + column[bx];
        }
        const int32_t rows = (cy + r < bh - 1 ? cy + r : bh - 1) - (cy - r > 0 ? cy - r : 0) + 1;
        uint8_t *out = table + static_cast<size_t>(cy) * static_cast<size_t>(bw);
        // ceil(S / A) less the offset, clamped: the least t with
        // (t + offset) * A >= S.  The blocks whose square lies whole inside
        // the window across share one area and one divider.
        const int32_t inner_to = whole - r > r ? whole - r : r;
        const auto level = [offset](int32_t mean) {
            const int32_t t = mean - offset;
            return static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
        };
        const int32_t inner_area = rows * (2 * r + 1) * kThresholdBlock;
        if (inner_area * 256 <= kShortSums) {
            // Every S + A - 1 below 2^16: ceil(S / A) in 32-bit lanes.
            const ShortDivider short_inner(inner_area);
            int32_t bx = r;
            for (; bx + kLane <= inner_to; bx += kLane) {
                for (int32_t k = 0; k < kLane; ++k) {
                    const int32_t mean = short_inner.ceil(prefix[bx + k + r + 1] - prefix[bx + k - r]);
                    const int32_t t = mean - offset;
                    out[bx + k] = static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
                }
            }
            for (; bx < inner_to; ++bx) {
                out[bx] = level(short_inner.ceil(prefix[bx + r + 1] - prefix[bx - r]));
            }
        } else {
            const BlockDivider inner(inner_area);  // sums of 2^16 and more
            for (int32_t bx = r; bx < inner_to; ++bx) {
                out[bx] = level(inner.ceil(prefix[bx + r + 1] - prefix[bx - r]));
            }
        }
        const auto edge = [&](int32_t bx) {
            const int32_t lo = bx - r > 0 ? bx - r : 0;
            const int32_t hi = bx + r + 1 < bw ? bx + r + 1 : bw;
            const int32_t x1 = kThresholdBlock * hi < w ? kThresholdBlock * hi : w;
            const int32_t area = rows * (x1 - kThresholdBlock * lo);
            out[bx] = level((prefix[hi] - prefix[lo] + area - 1) / area);
        };
        for (int32_t bx = 0; bx < r && bx < bw; ++bx) {
            edge(bx);
        }
        for (int32_t bx = inner_to; bx < bw; ++bx) {
            edge(bx);
        }
    }
}

FinderEvidence qr_finder_evidence(const GreyView &grey, const DarkField &field, bool strict, int32_t row_step,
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
        const int32_t t = block != nullptr ? block[static_cast<size_t>(y / kThresholdBlock) * static_cast<size_t>(bw) +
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
    bool seen = false;  // a pattern found, centred at first
    qr_point first{};
    for (int32_t y = row_step / 2; y < h; y += row_step) {
        if (block != nullptr) {
            qr_spread_levels(block + static_cast<size_t>(y / kThresholdBlock) * static_cast<size_t>(bw), w, levels);
        }
        qr_dark_below(grey.row(y), levels, row, w);
        // The runs of the row, as the finder scan takes them.
        detect::RunWindow window;
        const int32_t *runs = window.runs;
        int32_t changes = 0;
        int32_t start = 0;
        bool colour = row[0] != 0;
        for (int32_t x = qr_next_change<RowColours::kZeroOne>(row, 1, w, colour); x < w;
             x = qr_next_change<RowColours::kZeroOne>(row, x + 1, w, colour)) {
            window.push(x - start);
            start = x;
            colour = row[x] != 0;
            ++changes;
            if (!colour && changes > 4 && qr_robust_runs_match(runs)) {
                if (!line_checks.take()) {
                    return FinderEvidence::kGaveUp;
                }
                FinderCrossing found{};
                const int32_t across = pattern_length(runs);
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
