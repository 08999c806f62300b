// Locally adaptive binarisation by block sums, for the robust passes.
#include "robust/threshold/block_means.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/bounded_mem.h"
#include "robust/threshold/smoothing.h"

namespace ivsqr::robust {

using detect::kFillStackBytes;
using detect::kPixelMapOffset;
using detect::load_at;
using detect::PixelMap;
using detect::store_at;
using detect::WorkArea;

namespace {

constexpr size_t kScratchBytes = 2u * kFillStackBytes;  // both fill stacks
// The widest search window: the central two thirds of the widest frame.
constexpr int32_t kMaxWindowWidth = static_cast<int32_t>(detect::qr_window_width(IVS_QR_MAX_WIDTH));
constexpr int32_t kMaxBlocksWide = (kMaxWindowWidth + kThresholdBlock - 1) / kThresholdBlock;

static_assert(kThresholdBlock == 4, "the block sums below add up four columns of four rows");

// The scratch of one binarisation, in the fill-stack zone (which may sit at
// any address, so the integers in it are reached by memcpy loads and
// stores): the integral image of the block sums, one threshold per block,
// a spare row of map width, the thresholds of a block row spread out to
// one per pixel, and the row above as it was for a smoothed pass.
class Scratch {
public:
    Scratch(uint8_t *base, int32_t w, int32_t h)
        : w_(w), bw_((w + kThresholdBlock - 1) / kThresholdBlock), bh_((h + kThresholdBlock - 1) / kThresholdBlock),
          base_(base) {}

    int32_t blocks_w() const { return bw_; }
    int32_t blocks_h() const { return bh_; }

    size_t bytes() const { return integral_bytes() + threshold_bytes() + 3 * static_cast<size_t>(w_); }

    // Integral entry (i, j): the grey sum of blocks [0, i) x [0, j)
    // (block columns, block rows).
    int32_t integral(int32_t i, int32_t j) const { return load_at<int32_t>(base_ + integral_index(i, j)); }
    // Row j of the integral image: entry i at 4 i bytes from it.
    uint8_t *integral_row(int32_t j) const { return base_ + integral_index(0, j); }
    void set_integral(int32_t i, int32_t j, int32_t v) const { store_at<int32_t>(base_ + integral_index(i, j), v); }

    uint8_t *thresholds(int32_t by) const {
        return base_ + integral_bytes() + static_cast<size_t>(by) * static_cast<size_t>(bw_);
    }
    uint8_t *spare() const { return base_ + integral_bytes() + threshold_bytes(); }
    uint8_t *spread() const { return spare() + static_cast<size_t>(w_); }
    uint8_t *above() const { return spread() + static_cast<size_t>(w_); }

private:
    size_t integral_bytes() const { return 4 * static_cast<size_t>(bw_ + 1) * static_cast<size_t>(bh_ + 1); }
    size_t threshold_bytes() const { return static_cast<size_t>(bw_) * static_cast<size_t>(bh_); }
    size_t integral_index(int32_t i, int32_t j) const {
        return 4 * (static_cast<size_t>(j) * static_cast<size_t>(bw_ + 1) + static_cast<size_t>(i));
    }

    int32_t w_;
    int32_t bw_;
    int32_t bh_;
    uint8_t *base_;
};

// A map whose scratch fits the zone has more than 4 bytes of scratch per
// block, so fewer than 720000 / 4 blocks of 16 pixels: its grey sum stays
// below 2^31 and the integral image can be signed 32-bit.
static_assert(kScratchBytes / 4 * kThresholdBlock * kThresholdBlock * 255 <= INT32_MAX);

// The grey sums of the blocks of one block row (map rows y0 to y1 - 1):
// the column sums of its rows first, in 16-bit lanes (at most 4 x 255),
// then four columns a block; fixed-length inner loops, which the compiler
// turns into vector additions.
void block_row_sums(const Scratch &s, const GreyView &map, int32_t y0, int32_t y1, int32_t *sums) {
    uint16_t columns[kMaxWindowWidth];
    const int32_t w = map.w;
    if (y1 - y0 == kThresholdBlock) {  // every block row but perhaps the last
        const uint8_t *__restrict r0 = map.row(y0);
        const uint8_t *__restrict r1 = map.row(y0 + 1);
        const uint8_t *__restrict r2 = map.row(y0 + 2);
        const uint8_t *__restrict r3 = map.row(y0 + 3);
        int32_t x = 0;
        for (; x + kLane <= w; x += kLane) {
            for (int32_t k = 0; k < kLane; ++k) {
                columns[x + k] = static_cast<uint16_t>(r0[x + k] + r1[x + k] + r2[x + k] + r3[x + k]);
            }
        }
        for (; x < w; ++x) {
            columns[x] = static_cast<uint16_t>(r0[x] + r1[x] + r2[x] + r3[x]);
        }
    } else {
        for (int32_t x = 0; x < w; ++x) {
            columns[x] = 0;
        }
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t *__restrict row = map.row(y);
            for (int32_t x = 0; x < w; ++x) {
                columns[x] = static_cast<uint16_t>(columns[x] + row[x]);
            }
        }
    }
    // Four neighbouring column sums (one block) as one 64-bit word: its
    // 16-bit lanes added pairwise into two 32-bit lanes, then those two (the
    // sum of all four lanes, whatever the byte order).
    const int32_t whole = w / kThresholdBlock;
    int32_t bx = 0;
    for (; bx + kLane <= whole; bx += kLane) {
        constexpr uint64_t kLow16 = 0x0000FFFF0000FFFFull;
        uint64_t v[kLane];
        std::memcpy(v, columns + kThresholdBlock * bx, sizeof v);
        for (int32_t k = 0; k < kLane; ++k) {
            const uint64_t pairs = (v[k] & kLow16) + ((v[k] >> 16) & kLow16);
            sums[bx + k] = static_cast<int32_t>((pairs & 0xFFFFFFFFu) + (pairs >> 32));
        }
    }
    for (; bx < whole; ++bx) {
        const uint16_t *c = columns + kThresholdBlock * bx;
        sums[bx] = c[0] + c[1] + c[2] + c[3];
    }
    // The last block, narrower.
    if (whole < s.blocks_w()) {
        int32_t sum = 0;
        for (int32_t x = whole * kThresholdBlock; x < w; ++x) {
            sum += columns[x];
        }
        sums[whole] = sum;
    }
}

int32_t block_end(int32_t b, int32_t limit) {
    const int32_t end = (b + 1) * kThresholdBlock;
    return end < limit ? end : limit;
}

}  // namespace

namespace {

// band[i] = bottom[i] - top[i] for i in [0, n), the entries of two rows of
// the integral image.  Fixed-length inner loops, which the compiler turns
// into vector subtractions.
void band_sums(const uint8_t *top, const uint8_t *bottom, int32_t n, int32_t *__restrict band) {
    int32_t i = 0;
    for (; i + kLane <= n; i += kLane) {
        int32_t t[kLane];
        int32_t b[kLane];
        std::memcpy(t, top + 4 * static_cast<size_t>(i), sizeof t);
        std::memcpy(b, bottom + 4 * static_cast<size_t>(i), sizeof b);
        for (int32_t k = 0; k < kLane; ++k) {
            band[i + k] = b[k] - t[k];
        }
    }
    for (; i < n; ++i) {
        const size_t at = 4 * static_cast<size_t>(i);
        band[i] = load_at<int32_t>(bottom + at) - load_at<int32_t>(top + at);
    }
}

// Threshold of every block: the smallest grey level t with
// (t + offset) * A >= S, so that v < t exactly when (v + offset) * A < S.
// With a non-negative offset t never exceeds 255.  One block row, `by`:
// it needs the rows of the integral image from by - r to by + r + 1
// (clipped to the map) and `band` of kMaxBlocksWide + 1 entries.
void threshold_row(const Scratch &s, const GreyView &map, int32_t r, int32_t offset, int32_t by,
                   int32_t *__restrict band) {
    const int32_t bw = s.blocks_w();
    const int32_t bh = s.blocks_h();
    // Blocks whose window lies inside the map across and ends before the
    // last (possibly narrower) block column: their window has 2r + 1 whole
    // blocks across.
    const int32_t inner_from = r < bw ? r : bw;
    const int32_t inner_to = bw - r - 1 > inner_from ? bw - r - 1 : inner_from;
    const int32_t j0 = by - r > 0 ? by - r : 0;
    const int32_t j1 = by + r + 1 < bh ? by + r + 1 : bh;
    const int32_t rows = block_end(j1 - 1, map.h) - j0 * kThresholdBlock;
    uint8_t *out = s.thresholds(by);
    const auto edge_block = [&](int32_t bx) {
        const int32_t i0 = bx - r > 0 ? bx - r : 0;
        const int32_t i1 = bx + r + 1 < bw ? bx + r + 1 : bw;
        const int32_t area = rows * (block_end(i1 - 1, map.w) - i0 * kThresholdBlock);
        const int32_t sum = s.integral(i1, j1) - s.integral(i0, j1) - s.integral(i1, j0) + s.integral(i0, j0);
        const int32_t t = BlockDivider(area).ceil(sum) - offset;
        out[bx] = static_cast<uint8_t>(t < 0 ? 0 : t);
    };
    for (int32_t bx = 0; bx < inner_from; ++bx) {
        edge_block(bx);
    }
    const int32_t area = rows * (2 * r + 1) * kThresholdBlock;
    const uint8_t *top = s.integral_row(j0);
    const uint8_t *bottom = s.integral_row(j1);
    const BlockDivider inner(area);
    // The grey sums of the band of block rows j0 .. j1 - 1 from the left
    // edge to each block column; a window's sum is the difference of two.
    if (inner_from < inner_to) {
        band_sums(top, bottom, bw + 1, band);
    }
    int32_t bx = inner_from;
    for (; bx + kLane <= inner_to; bx += kLane) {
        for (int32_t k = 0; k < kLane; ++k) {
            const int32_t t = inner.ceil(band[bx + k + r + 1] - band[bx + k - r]) - offset;
            out[bx + k] = static_cast<uint8_t>(t < 0 ? 0 : t);
        }
    }
    for (; bx < inner_to; ++bx) {
        const int32_t t = inner.ceil(band[bx + r + 1] - band[bx - r]) - offset;
        out[bx] = static_cast<uint8_t>(t < 0 ? 0 : t);
    }
    for (bx = inner_to; bx < bw; ++bx) {
        edge_block(bx);
    }
}

void block_thresholds(const Scratch &s, const GreyView &map, int32_t r, int32_t offset) {
    int32_t band[kMaxBlocksWide + 1];
    for (int32_t by = 0; by < s.blocks_h(); ++by) {
        threshold_row(s, map, r, offset, by, band);
    }
}

// Which block thresholds to make while the integral image is built: with
// radius r and the offset (both clamped), or none.
struct ThresholdsAlong {
    bool make = false;
    int32_t r = 0;
    int32_t offset = 0;
};

// The integral image of the block sums, block row by block row; with
// `along`, each block row's thresholds as soon as the integral rows they
// need are made, while those rows are still cached (the same thresholds
// block_thresholds makes afterwards).
void build_integral(const Scratch &s, const GreyView &map, const ThresholdsAlong &along) {
    const int32_t bw = s.blocks_w();
    const int32_t bh = s.blocks_h();
    for (int32_t i = 0; i <= bw; ++i) {
        s.set_integral(i, 0, 0);
    }
    int32_t sums[kMaxBlocksWide];
    int32_t band[kMaxBlocksWide + 1];
    for (int32_t by = 0; by < bh; ++by) {
        block_row_sums(s, map, by * kThresholdBlock, block_end(by, map.h), sums);
        int32_t run = 0;
        const uint8_t *above = s.integral_row(by);
        uint8_t *row = s.integral_row(by + 1);
        store_at<int32_t>(row, 0);
        for (int32_t bx = 0; bx < bw; ++bx) {
            run += sums[bx];
            const size_t at = 4 * static_cast<size_t>(bx + 1);
            store_at<int32_t>(row + at, load_at<int32_t>(above + at) + run);
        }
        // Block row by - r reaches down to integral row by + 1, just made.
        if (along.make && by - along.r >= 0) {
            threshold_row(s, map, along.r, along.offset, by - along.r, band);
        }
    }
    // The last r block rows reach the bottom of the map.
    for (int32_t by = along.make ? (bh - along.r > 0 ? bh - along.r : 0) : bh; by < bh; ++by) {
        threshold_row(s, map, along.r, along.offset, by, band);
    }
}

// The offset of every block tied to the local contrast: max(floor,
// min(offset, range / 4)) with the block's local range (the spread of the
// whole blocks' means among the 3 x 3 around it), taken off the block
// means the thresholds hold (made with offset 0), 0 at the least.  The
// spread of the block sums over 64 is a quarter of the spread of the
// means, rounded down.
constexpr uint32_t kRangeToQuarterMean = 4 * kThresholdBlock * kThresholdBlock;

void contrast_offsets(const Scratch &s, const PixelMap &map, int32_t offset, int32_t floor) {
    const int32_t bw = s.blocks_w();
    const int32_t bh = s.blocks_h();
    const int32_t whole_w = map.w / kThresholdBlock;
    const int32_t whole_h = map.h / kThresholdBlock;
    // The sums of the whole blocks of three block rows (at most 16 x 255
    // each), row j in sums[j % 3]; then the least and greatest of each
    // column over the whole rows among those around a block row.
    uint16_t sums[3][kMaxBlocksWide];
    uint16_t low[kMaxBlocksWide];
    uint16_t high[kMaxBlocksWide];
    uint16_t range[kMaxBlocksWide];  // of the block sums around each block of the row
    const auto load_row = [&s, &sums, whole_w](int32_t j) {
        const uint8_t *top = s.integral_row(j);
        const uint8_t *bottom = s.integral_row(j + 1);
        uint16_t *out = sums[j % 3];
        int32_t left = load_at<int32_t>(bottom) - load_at<int32_t>(top);
        for (int32_t i = 0; i < whole_w; ++i) {
            const size_t at = 4 * static_cast<size_t>(i + 1);
            const int32_t right = load_at<int32_t>(bottom + at) - load_at<int32_t>(top + at);
            out[i] = static_cast<uint16_t>(right - left);
            left = right;
        }
    };
    if (whole_h > 0) {
        load_row(0);
    }
    for (int32_t by = 0; by < bh; ++by) {
        if (by + 1 < whole_h) {
            load_row(by + 1);
        }
        const int32_t j0 = by > 0 ? by - 1 : 0;
        const int32_t j1 = by + 2 < whole_h ? by + 2 : whole_h;
        uint8_t *out = s.thresholds(by);
        if (j0 >= j1 || whole_w == 0) {
            // No whole block around: no contrast seen.
            for (int32_t bx = 0; bx < bw; ++bx) {
                const int32_t t = out[bx] - floor;
                out[bx] = static_cast<uint8_t>(t < 0 ? 0 : t);
            }
            continue;
        }
        // Rows j0 .. j1 - 1 (one to three), the last repeated.
        const uint16_t *r0 = sums[j0 % 3];
        const uint16_t *r1 = j1 - j0 > 1 ? sums[(j0 + 1) % 3] : r0;
        const uint16_t *r2 = j1 - j0 > 2 ? sums[(j0 + 2) % 3] : r1;
        for (int32_t i = 0; i < whole_w; ++i) {
            const uint16_t lo = r0[i] < r1[i] ? r0[i] : r1[i];
            const uint16_t hi = r0[i] > r1[i] ? r0[i] : r1[i];
            low[i] = lo < r2[i] ? lo : r2[i];
            high[i] = hi > r2[i] ? hi : r2[i];
        }
        // Across: the columns i0 .. i1 - 1 around each block (1 to 3), the
        // blocks with whole blocks on both sides first.
        for (int32_t bx = 1; bx + 1 < whole_w; ++bx) {
            const uint16_t lo = low[bx - 1] < low[bx] ? low[bx - 1] : low[bx];
            const uint16_t hi = high[bx - 1] > high[bx] ? high[bx - 1] : high[bx];
            range[bx] = static_cast<uint16_t>((hi > high[bx + 1] ? hi : high[bx + 1]) -
                                              (lo < low[bx + 1] ? lo : low[bx + 1]));
        }
        for (int32_t bx = 0; bx < bw; bx = bx == 0 && whole_w > 2 ? whole_w - 1 : bx + 1) {
            const int32_t i0 = bx > 0 ? bx - 1 : 0;
            const int32_t i1 = bx + 2 < whole_w ? bx + 2 : whole_w;
            int32_t lo = INT32_MAX;
            int32_t hi = 0;
            for (int32_t i = i0; i < i1; ++i) {
                lo = low[i] < lo ? low[i] : lo;
                hi = high[i] > hi ? high[i] : hi;
            }
            range[bx] = static_cast<uint16_t>(i0 < i1 ? hi - lo : 0);
        }
        for (int32_t bx = 0; bx < bw; ++bx) {
            const int32_t quarter = static_cast<int32_t>(range[bx] / kRangeToQuarterMean);
            const int32_t capped = quarter < offset ? quarter : offset;
            const int32_t t = out[bx] - (capped > floor ? capped : floor);
            out[bx] = static_cast<uint8_t>(t < 0 ? 0 : t);
        }
    }
}

}  // namespace

AdaptiveBinarizer::AdaptiveBinarizer(const WorkArea &work) : work_(work) {}

AdaptiveBinarizer::AdaptiveBinarizer(const WorkArea &work, const GreyView &grey) : work_(work), grey_(grey) {}

uint8_t *AdaptiveBinarizer::scratch_base() const {
    const PixelMap map = work_.map();
    const size_t window_bytes = static_cast<size_t>(map.w) * static_cast<size_t>(map.h);
    return keep_ ? work_.base() + kPixelMapOffset + window_bytes : work_.base() + work_.fill_stack_offset();
}

bool AdaptiveBinarizer::prepare(AdaptiveThreshold params) {
    prepared_ = false;
    const PixelMap map = work_.map();
    if (map.w <= 0 || map.h <= 0 || map.w > kMaxWindowWidth) {
        return false;
    }
    // The pixel map zone is sized for the whole frame, the search window
    // fills only part of it; the rest holds the sums from one pass to the
    // next when they fit there.  Otherwise they go into the fill stacks,
    // which every pass overwrites, and are made again each time.
    const size_t window_bytes = static_cast<size_t>(map.w) * static_cast<size_t>(map.h);
    const size_t zone_bytes = static_cast<size_t>(work_.frame_width()) * work_.frame_height();
    const size_t tail_bytes = zone_bytes > window_bytes ? zone_bytes - window_bytes : 0;
    const size_t needed = Scratch(nullptr, map.w, map.h).bytes();
    keep_ = needed <= tail_bytes;
    if (!keep_ && needed > kScratchBytes) {
        return false;
    }
    const Scratch s(scratch_base(), map.w, map.h);
    const int32_t r = params.block_radius < 0
                          ? 0
                          : (params.block_radius > kMaxBlockRadius ? kMaxBlockRadius : params.block_radius);
    const int32_t offset = params.offset < 0 ? 0 : (params.offset > 255 ? 255 : params.offset);
    const int32_t floor = params.contrast_floor < 0 ? -1 : (params.contrast_floor > 255 ? 255 : params.contrast_floor);
    if (!in_place() && (grey_.w != map.w || grey_.h != map.h)) {
        return false;
    }
    const bool table_made = table_kept_ && table_for_.block_radius == r && table_for_.offset == offset &&
                            table_for_.contrast_floor == floor;
    // Plain thresholds made along with the sums when both are due.
    bool made_along = false;
    if (!sums_kept_) {
        made_along = !table_made && floor < 0;
        build_integral(s, in_place() ? GreyView(map) : grey_, ThresholdsAlong{made_along, r, offset});
        sums_kept_ = keep_;
    }
    if (!table_made) {
        if (floor >= 0) {
            block_thresholds(s, map, r, 0);
            contrast_offsets(s, map, offset, floor);
        } else if (!made_along) {
            block_thresholds(s, map, r, offset);
        }
        table_kept_ = keep_;
        table_for_ = AdaptiveThreshold{r, offset, false, floor};
    }
    smoothed_ = params.smoothed;
    prepared_ = true;
    return true;
}

AdaptiveBinarizer::Thresholds AdaptiveBinarizer::thresholds() const {
    const PixelMap map = work_.map();
    const Scratch s(scratch_base(), map.w, map.h);
    return Thresholds{s.thresholds(0), s.blocks_w(), s.spare(), s.spread()};
}

bool AdaptiveBinarizer::block_means(uint8_t *out, int32_t stride) const {
    if (!sums_kept_) {
        return false;
    }
    const PixelMap map = work_.map();
    const Scratch s(scratch_base(), map.w, map.h);
    const int32_t w = map.w / kThresholdBlock;
    const int32_t h = map.h / kThresholdBlock;
    constexpr int32_t kPixels = kThresholdBlock * kThresholdBlock;
    int32_t band[kMaxBlocksWide + 1];
    for (int32_t by = 0; by < h; ++by) {
        // Row by + 1 of the integral image less row by: the sums of the
        // blocks of block row by from the left edge on; their differences,
        // the blocks' own sums.
        band_sums(s.integral_row(by), s.integral_row(by + 1), w + 1, band);
        uint8_t *row = out + static_cast<size_t>(by) * static_cast<size_t>(stride);
        int32_t bx = 0;
        for (; bx + kLane <= w; bx += kLane) {
            for (int32_t k = 0; k < kLane; ++k) {
                row[bx + k] = static_cast<uint8_t>(
                    static_cast<uint32_t>(band[bx + k + 1] - band[bx + k] + kPixels / 2) / kPixels);
            }
        }
        for (; bx < w; ++bx) {
            row[bx] = static_cast<uint8_t>(static_cast<uint32_t>(band[bx + 1] - band[bx] + kPixels / 2) / kPixels);
        }
    }
    return true;
}

void AdaptiveBinarizer::apply(const PassTiles *tiles) {
    if (!prepared_) {
        return;
    }
    prepared_ = false;
    const PixelMap map = work_.map();
    const Scratch s(scratch_base(), map.w, map.h);
    uint8_t *spread = s.spread();
    uint8_t *above = s.above();
    if (in_place()) {
        // Top down: a smoothed row needs the one above it as it was.
        for (int32_t by = 0; by < s.blocks_h(); ++by) {
            qr_spread_levels(s.thresholds(by), map.w, spread);
            for (int32_t y = by * kThresholdBlock; y < block_end(by, map.h); ++y) {
                if (smoothed_) {
                    qr_smooth_row_in_place(map, y, above);
                }
                qr_dark_below(map.row(y), spread, map.row(y), map.w);
            }
        }
        return;
    }
    // From the grey view, bottom up: the scan that follows starts at the top
    // rows, still cached, and the pass before it ended at the bottom ones.
    const bool tiled = tiles != nullptr && tiles->width() == map.w && tiles->height() == map.h;
    for (int32_t by = s.blocks_h() - 1; by >= 0; --by) {
        qr_spread_levels(s.thresholds(by), map.w, spread);
        for (int32_t y = block_end(by, map.h) - 1; y >= by * kThresholdBlock; --y) {
            if (tiled) {
                apply_spans(*tiles, y, spread, above);
                continue;
            }
            const uint8_t *grey = grey_.row(y);
            if (smoothed_) {
                qr_smooth_row(grey_, y, above);  // a spare row here
                grey = above;
            }
            qr_dark_below(grey, spread, map.row(y), map.w);
        }
    }
}

void AdaptiveBinarizer::apply_spans(const PassTiles &tiles, int32_t y, const uint8_t *spread, uint8_t *spare) const {
    const PixelMap map = work_.map();
    uint8_t *out = map.row(y);
    int32_t x = 0;
    int32_t x0 = 0;
    int32_t x1 = 0;
    int32_t light_from = 0;
    while (tiles.next_span(y, x, x0, x1)) {
        (void)platform::memset_s(out + light_from, static_cast<size_t>(x0 - light_from), 0,
                                 static_cast<size_t>(x0 - light_from));
        const uint8_t *grey = grey_.row(y) + x0;
        if (smoothed_) {
            // The span and a pixel either side where the window has one, so
            // that the span's pixels smooth as they do across the whole row.
            const int32_t from = x0 > 0 ? x0 - 1 : 0;
            const int32_t to = x1 < map.w ? x1 + 1 : x1;
            qr_smooth_row(GreyView(grey_.data + from, to - from, grey_.h, grey_.stride), y, spare);
            grey = spare + (x0 - from);
        }
        qr_dark_below(grey, spread + x0, out + x0, x1 - x0);
        light_from = x1;
    }
    (void)platform::memset_s(out + light_from, static_cast<size_t>(map.w - light_from), 0,
                             static_cast<size_t>(map.w - light_from));
}

void AdaptiveBinarizer::binarize(AdaptiveThreshold params, const PassTiles *tiles) {
    if (prepare(params)) {
        apply(tiles);
    }
}

}  // namespace ivsqr::robust
