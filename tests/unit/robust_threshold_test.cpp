// Binarisation of the robust passes: the block-mean threshold against a
// direct evaluation of its rule (plain, smoothed, with the offset tied to
// the local contrast), with the block sums kept between passes or made
// again; the smoothing against its kernel.
#include "robust/threshold/block_means.h"
#include "robust/threshold/smoothing.h"
#include "robust/threshold/tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "support/work_fixture.h"

namespace ivsqr::robust {
namespace {

using namespace detect;

using test::WorkFixture;
using test::WorkLayout;

// The whole map smoothed in place, top down, row by row as a smoothed pass
// does it; `above` is a row of map width.
void smooth_map(const PixelMap &map, uint8_t *above) {
    for (int32_t y = 0; y < map.h; ++y) qr_smooth_row_in_place(map, y, above);
}

std::vector<uint8_t> random_grey(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (uint8_t &b : v) b = static_cast<uint8_t>(gen() % 256);
    return v;
}

void load(const PixelMap &map, const std::vector<uint8_t> &grey) {
    for (size_t i = 0; i < grey.size(); ++i) map.data[i] = grey[i];
}

// The smoothing, pixel by pixel: weights 1 2 1 / 2 4 2 / 1 2 1 over the
// 3 x 3 neighbours with the edge pixels repeated, over 16, halves up.
std::vector<uint8_t> smoothed(const std::vector<uint8_t> &grey, int32_t w, int32_t h) {
    std::vector<uint8_t> out(grey.size());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            int32_t sum = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
                    sum += (2 - std::abs(dx)) * (2 - std::abs(dy)) * grey[static_cast<size_t>(yy) * w + xx];
                }
            }
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::floor(sum / 16.0 + 0.5));
        }
    }
    return out;
}

// The offset of block (i, j) tied to the local contrast: the means of the
// whole 4 x 4 blocks among the 3 x 3 around it, their spread over 4 rounded
// down, within floor .. offset (floor winning).
int32_t tied_offset(const std::vector<uint8_t> &grey, int32_t w, int32_t h, int32_t i, int32_t j, int32_t offset,
                    int32_t floor) {
    const int32_t b = kThresholdBlock;
    double lo = 1e9, hi = -1;
    for (int32_t jj = j - 1; jj <= j + 1; ++jj) {
        for (int32_t ii = i - 1; ii <= i + 1; ++ii) {
            if (ii < 0 || jj < 0 || (ii + 1) * b > w || (jj + 1) * b > h) continue;
            double sum = 0;
            for (int32_t y = jj * b; y < (jj + 1) * b; ++y)
                for (int32_t x = ii * b; x < (ii + 1) * b; ++x) sum += grey[static_cast<size_t>(y) * w + x];
            lo = std::min(lo, sum / (b * b));
            hi = std::max(hi, sum / (b * b));
        }
    }
    const int32_t quarter = hi < 0 ? 0 : static_cast<int32_t>(std::floor((hi - lo) / 4));
    return std::max(floor, std::min(offset, quarter));
}

// The rule, pixel by pixel: the blocks within r of the pixel's block, the
// pixels of those blocks inside the map, and (v + offset) * A < S, with v
// smoothed for a smoothed pass and the offset of the pixel's block tied to
// the contrast when the pass has a floor.
std::vector<uint8_t> reference(const std::vector<uint8_t> &grey, int32_t w, int32_t h, int32_t r, int32_t offset,
                               bool smooth = false, int32_t floor = -1) {
    const int32_t b = kThresholdBlock;
    const int32_t bw = (w + b - 1) / b;
    const int32_t bh = (h + b - 1) / b;
    const std::vector<uint8_t> values = smooth ? smoothed(grey, w, h) : grey;
    std::vector<uint8_t> out(grey.size());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int64_t o = floor < 0 ? offset : tied_offset(grey, w, h, x / b, y / b, offset, floor);
            const int32_t i0 = std::max(0, x / b - r), i1 = std::min(bw - 1, x / b + r);
            const int32_t j0 = std::max(0, y / b - r), j1 = std::min(bh - 1, y / b + r);
            int64_t sum = 0, area = 0;
            for (int32_t yy = j0 * b; yy < std::min(h, (j1 + 1) * b); ++yy) {
                for (int32_t xx = i0 * b; xx < std::min(w, (i1 + 1) * b); ++xx) {
                    sum += grey[static_cast<size_t>(yy) * w + xx];
                    ++area;
                }
            }
            const int64_t v = values[static_cast<size_t>(y) * w + x];
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((v + o) * area < sum);
        }
    }
    return out;
}

std::vector<uint8_t> bytes(const PixelMap &map) {
    return std::vector<uint8_t>(map.data, map.data + static_cast<size_t>(map.w) * static_cast<size_t>(map.h));
}

struct MapCase {
    const char *name;
    int32_t w, h;
    int32_t spare_rows;  // room behind the window: enough keeps the sums there
};

void PrintTo(const MapCase &c, std::ostream *os) { *os << c.name; }

class BlockMean : public testing::TestWithParam<MapCase> {};

// The grey rows in a frame of their own, `stride` bytes apart, the bytes
// past each row's end set apart so that a read of them would show.
struct StridedFrame {
    std::vector<uint8_t> bytes;
    size_t stride;
    StridedFrame(const std::vector<uint8_t> &grey, int32_t w, int32_t h, size_t pad)
        : bytes(static_cast<size_t>(h) * (static_cast<size_t>(w) + pad) + 1, 0xFF),
          stride(static_cast<size_t>(w) + pad) {
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(bytes.data() + static_cast<size_t>(y) * stride, grey.data() + static_cast<size_t>(y) * w,
                        static_cast<size_t>(w));
        }
    }
    GreyView view(int32_t w, int32_t h) const { return GreyView(bytes.data(), w, h, stride); }
};

// Several passes over the same frame, as the robust driver runs them, each
// on the window copied afresh into the map or read where it lies in the
// frame into a map holding anything: every one follows the rule exactly,
// whether the sums were kept from the first pass or made again, and the
// frame is left as it was.
TEST_P(BlockMean, EveryPassFollowsTheRule) {
    const MapCase &c = GetParam();
    for (const bool from_frame : {false, true}) {
        SCOPED_TRACE(from_frame ? "from the frame" : "in place");
        WorkFixture fx(c.w, c.h, WorkLayout{3, c.spare_rows});
        const std::vector<uint8_t> grey = random_grey(c.w, c.h, static_cast<uint32_t>(c.w * 131 + c.h));
        const StridedFrame frame(grey, c.w, c.h, 9);
        const std::vector<uint8_t> frame_before = frame.bytes;
        AdaptiveBinarizer binarizer = from_frame ? AdaptiveBinarizer(fx.work(), frame.view(c.w, c.h))
                                                 : AdaptiveBinarizer(fx.work());
        // Plain, smoothed and tied to the contrast, alone and together; the
        // same threshold table again for a smoothed pass; limits clamped.
        const AdaptiveThreshold passes[] = {{3, 8},
                                            {0, 0},
                                            {3, 8, true},
                                            {1, 40},
                                            {12, 30, false, 3},
                                            {12, 30, true, 3},
                                            {2, 12, true, 0},
                                            {kMaxBlockRadius + 5, 300},
                                            {-2, -9},
                                            {1, 255, true, 400}};
        for (const AdaptiveThreshold &p : passes) {
            SCOPED_TRACE("radius " + std::to_string(p.block_radius) + " offset " + std::to_string(p.offset) +
                         (p.smoothed ? " smoothed" : "") + " floor " + std::to_string(p.contrast_floor));
            if (from_frame) {
                std::memset(fx.map().data, 0xA7, static_cast<size_t>(c.w) * static_cast<size_t>(c.h));
            } else {
                load(fx.map(), grey);
            }
            binarizer.binarize(p);
            const int32_t r = std::clamp(p.block_radius, 0, kMaxBlockRadius);
            const int32_t offset = std::clamp(p.offset, 0, 255);
            const int32_t floor = p.contrast_floor < 0 ? -1 : std::min(p.contrast_floor, 255);
            EXPECT_EQ(bytes(fx.map()), reference(grey, c.w, c.h, r, offset, p.smoothed, floor));
            // The pass's region fills then write over the fill stacks.
            std::memset(fx.work().base() + fx.work().fill_stack_offset(), 0x5C, 2 * kFillStackBytes);
        }
        EXPECT_EQ(frame.bytes, frame_before);
    }
}

// A grey view of another size than the map's is refused, the map left as
// it is.
TEST(BlockMean, AViewOfAnotherSizeLeavesTheMapAlone) {
    WorkFixture fx(40, 24);
    fx.fill(0, 0, 39, 23, 77);
    const std::vector<uint8_t> grey = random_grey(40, 25, 5);
    const StridedFrame frame(grey, 40, 25, 0);
    AdaptiveBinarizer binarizer(fx.work(), frame.view(40, 25));
    EXPECT_FALSE(binarizer.prepare({3, 8}));
    binarizer.binarize({3, 8});
    EXPECT_EQ(fx.map().at(0, 0), 77);
    EXPECT_EQ(fx.map().at(39, 23), 77);
}

INSTANTIATE_TEST_SUITE_P(Maps, BlockMean,
                         testing::Values(MapCase{"whole_blocks_sums_kept", 64, 48, 48},
                                         MapCase{"partial_blocks_sums_kept", 37, 29, 40},
                                         MapCase{"partial_blocks_sums_made_again", 37, 29, 0},
                                         MapCase{"narrower_than_a_pair_word", 5, 3, 0}, MapCase{"one_pixel", 1, 1, 0}),
                         [](const testing::TestParamInfo<MapCase> &i) { return std::string(i.param.name); });

// Random grey is nearly all contrast; the tied offset matters where the
// contrast varies: a faint pattern beside a strong one.
TEST(BlockMean, TheTiedOffsetFollowsTheRuleOnFaintAndStrongPrint) {
    const int32_t w = 61, h = 45;
    WorkFixture fx(w, h);
    std::mt19937 gen(3);
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool dark = ((x / 5) + (y / 5)) % 2 == 0;
            const int32_t contrast = x < w / 2 ? 20 : 160;
            grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(120 + (dark ? -contrast / 2 : contrast / 2) +
                                                                        static_cast<int32_t>(gen() % 7) - 3);
        }
    }
    for (const AdaptiveThreshold p : {AdaptiveThreshold{4, 30, false, 2}, AdaptiveThreshold{4, 30, true, 6}}) {
        load(fx.map(), grey);
        AdaptiveBinarizer(fx.work()).binarize(p);
        EXPECT_EQ(bytes(fx.map()), reference(grey, w, h, 4, 30, p.smoothed, p.contrast_floor));
    }
    // The faint half keeps its dark squares under the tied offset (a
    // quarter of its contrast of 20), where the fixed offset of 30 leaves
    // none.
    load(fx.map(), grey);
    AdaptiveBinarizer(fx.work()).binarize({4, 30, false, 2});
    EXPECT_EQ(fx.map().at(12, 2), 1);
    load(fx.map(), grey);
    AdaptiveBinarizer(fx.work()).binarize({4, 30});
    EXPECT_EQ(fx.map().at(12, 2), 0);
}

TEST(Smoothing, IsTheBinomialKernelWithTheEdgesRepeated) {
    struct Size {
        int32_t w, h;
    };
    // One pixel, one row, one column, two by two, whole and partial lanes
    // of 16, and the widest map.
    const Size sizes[] = {{1, 1},  {7, 1},   {1, 6},
                          {2, 2},  {16, 3},  {17, 5},
                          {33, 9}, {50, 31}, {static_cast<int32_t>(IVS_QR_MAX_WIDTH), 3}};
    for (const Size &z : sizes) {
        for (const uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(z.w) + " x " + std::to_string(z.h) + " seed " + std::to_string(seed));
            WorkFixture fx(z.w, z.h);
            std::vector<uint8_t> grey = random_grey(z.w, z.h, seed * 977u + static_cast<uint32_t>(z.w));
            if (seed == 2) {
                // The extremes: sums of 16 x 255 and the rounding of halves.
                for (size_t i = 0; i < grey.size(); ++i) grey[i] = (i % 3) == 0 ? 0 : 255;
            }
            load(fx.map(), grey);
            std::vector<uint8_t> above(static_cast<size_t>(z.w), 0xA5);
            smooth_map(fx.map(), above.data());
            const std::vector<uint8_t> expected = smoothed(grey, z.w, z.h);
            EXPECT_EQ(bytes(fx.map()), expected);
            // Row by row from rows apart in a frame, the frame left as it is.
            const StridedFrame frame(grey, z.w, z.h, 5);
            std::vector<uint8_t> rows(grey.size(), 0xA5);
            for (int32_t y = 0; y < z.h; ++y) {
                qr_smooth_row(frame.view(z.w, z.h), y, rows.data() + static_cast<size_t>(y) * z.w);
            }
            EXPECT_EQ(rows, expected);
            EXPECT_EQ(frame.bytes, StridedFrame(grey, z.w, z.h, 5).bytes);
        }
    }
}

TEST(Smoothing, FlatGreyStaysAndNoiseFallsToThreeEighths) {
    WorkFixture fx(200, 100);
    fx.fill(0, 0, 199, 99, 77);
    std::vector<uint8_t> above(200);
    smooth_map(fx.map(), above.data());
    EXPECT_EQ(fx.map().at(0, 0), 77);
    EXPECT_EQ(fx.map().at(199, 99), 77);
    EXPECT_EQ(fx.map().at(100, 50), 77);
    // White noise of deviation 12: 12 x 3/8 = 4.5 after smoothing.
    std::mt19937 gen(11);
    std::normal_distribution<double> n(0.0, 12.0);
    std::vector<double> before(200 * 100);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) fx.map().at(x, y) = static_cast<uint8_t>(std::lround(128 + n(gen)));
    smooth_map(fx.map(), above.data());
    double sum = 0, sum2 = 0;
    for (int32_t y = 1; y < 99; ++y) {
        for (int32_t x = 1; x < 199; ++x) {
            sum += fx.map().at(x, y);
            sum2 += fx.map().at(x, y) * static_cast<double>(fx.map().at(x, y));
        }
    }
    const double count = 198.0 * 98.0;
    const double deviation = std::sqrt(sum2 / count - (sum / count) * (sum / count));
    EXPECT_NEAR(deviation, 4.5, 0.5);
}

TEST(BlockMean, FlatAreasStayLightAndAnEdgeSplitsWhereTheMeanDoes) {
    WorkFixture fx(48, 16);
    // Left half 40, right half 200.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 48; ++x) fx.map().at(x, y) = x < 24 ? 40 : 200;
    AdaptiveBinarizer(fx.work()).binarize({1, 8});
    for (int32_t y = 0; y < 16; ++y) {
        // Far from the edge every window is flat: nothing is 8 below its mean.
        EXPECT_EQ(fx.map().at(0, y), 0);
        EXPECT_EQ(fx.map().at(47, y), 0);
        // Next to the edge the windows mix both sides: the dark side is dark.
        EXPECT_EQ(fx.map().at(23, y), 1);
        EXPECT_EQ(fx.map().at(24, y), 0);
    }
}

TEST(BlockMean, AMapWiderThanAnySearchWindowIsLeftAlone) {
    WorkFixture fx(1282, 8);
    fx.fill(0, 0, 1281, 7, 77);
    AdaptiveBinarizer(fx.work()).binarize({3, 8});
    EXPECT_EQ(fx.map().at(0, 0), 77);
    EXPECT_EQ(fx.map().at(1281, 7), 77);
}

// The window scaled down four times from the sums a pass kept: the rounded
// mean of every whole 4 x 4 block, the narrower last column and row of
// blocks left out; nothing written when the sums were made in the fill
// stacks (and so are gone after the pass's fills).
TEST(BlockMean, MeansOfWholeBlocksComeFromTheKeptSums) {
    for (const MapCase &c : {MapCase{"kept", 37, 29, 40}, MapCase{"made_again", 37, 29, 0}}) {
        SCOPED_TRACE(c.name);
        WorkFixture fx(c.w, c.h, WorkLayout{3, c.spare_rows});
        const std::vector<uint8_t> grey = random_grey(c.w, c.h, 11);
        load(fx.map(), grey);
        AdaptiveBinarizer binarizer(fx.work());
        binarizer.binarize({3, 8});
        const int32_t w = c.w / kThresholdBlock, h = c.h / kThresholdBlock;
        std::vector<uint8_t> means(static_cast<size_t>(w) * static_cast<size_t>(h) + 1, 0xEE);
        const bool kept = binarizer.block_means(means.data(), w);
        EXPECT_EQ(kept, c.spare_rows > 0);
        std::vector<uint8_t> expected(means.size(), 0xEE);
        for (int32_t by = 0; kept && by < h; ++by) {
            for (int32_t bx = 0; bx < w; ++bx) {
                int32_t sum = 0;
                for (int32_t y = 4 * by; y < 4 * by + 4; ++y)
                    for (int32_t x = 4 * bx; x < 4 * bx + 4; ++x) sum += grey[static_cast<size_t>(y) * c.w + x];
                expected[static_cast<size_t>(by) * w + bx] = static_cast<uint8_t>((sum + 8) / 16);
            }
        }
        EXPECT_EQ(means, expected);
    }
}

// The per-block division against 64-bit arithmetic: whole quotients and
// their neighbours, the largest sums, small areas as at the map's corners
// and the largest a window can have.
TEST(BlockMean, TheIntegerDivisionIsTheExactCeiling) {
    const int64_t areas[] = {1, 2, 3, 7, 16, 48, 400, 1616, 4225 * 16, 65535, (1 << 24) - 1};
    const int64_t sums[] = {0, 1, 2, 255, 65535, 1 << 20, INT32_MAX / 3, INT32_MAX - 1, INT32_MAX};
    for (const int64_t a : areas) {
        const BlockDivider divide(static_cast<int32_t>(a));
        for (const int64_t s0 : sums) {
            for (const int64_t s : {s0, s0 / a * a, s0 / a * a + 1, s0 / a * a - 1}) {
                if (s < 0 || s > INT32_MAX) continue;
                EXPECT_EQ(divide.ceil(static_cast<int32_t>(s)), (s + a - 1) / a) << s << " / " << a;
            }
        }
    }
    std::mt19937 gen(7);
    for (int k = 0; k < 100000; ++k) {
        const int64_t a = 1 + static_cast<int64_t>(gen() % 70000);
        const int64_t s = gen() % (static_cast<uint32_t>(INT32_MAX) + 1u);
        ASSERT_EQ(BlockDivider(static_cast<int32_t>(a)).ceil(static_cast<int32_t>(s)), (s + a - 1) / a)
            << s << " / " << a;
    }
}

// A finder record with its ring corners on the square of `span` pixels
// (less one) from (x, y), as the scan records them (no centre yet).
qr_finder finder_at(int32_t x, int32_t y, int32_t span) {
    qr_finder f{};
    const int32_t e = span - 1;
    f.corners[0] = qr_point{x, y};
    f.corners[1] = qr_point{x + e, y};
    f.corners[2] = qr_point{x + e, y + e};
    f.corners[3] = qr_point{x, y + e};
    return f;
}

// The tiles lie within kTileReach (8) finder widths of the middle of a
// finder's ring corners, clipped to the window; a finder too large for a
// symbol three finders wide to fit the window marks nothing.  Moving the
// reach, the size bound or the tile size moves which symbols a later pass
// still sees whole.
TEST(PassTiles, MarkTheTilesWithinEightFinderWidths) {
    EXPECT_EQ(kTileSize, 32);
    EXPECT_EQ(kTileReach, 8);
    EXPECT_EQ(kMinSymbolFinders, 3);
    struct Case {
        const char *name;
        int32_t x, y, span;
        int32_t tx0, tx1, ty0, ty1;  // the tiles marked, -1: none
    };
    // 1280 x 1080: 40 x 34 tiles.
    for (const Case &c :
         {Case{"small, mid-window", 600, 500, 10, 16, 21, 13, 18}, Case{"at the corner, clipped", 0, 0, 7, 0, 1, 0, 1},
          Case{"at the far corner, clipped", 1270, 1070, 10, 37, 39, 31, 33},
          Case{"largest that marks", 300, 200, 426, 0, 39, 0, 33},
          Case{"too large for a symbol", 300, 200, 427, -1, -1, -1, -1}}) {
        SCOPED_TRACE(c.name);
        PassTiles tiles;
        tiles.reset(1280, 1080);
        ASSERT_EQ(tiles.cols(), 40);
        ASSERT_EQ(tiles.rows(), 34);
        tiles.mark(finder_at(c.x, c.y, c.span));
        EXPECT_EQ(tiles.any(), c.tx0 >= 0);
        int64_t pixels = 0;
        for (int32_t ty = 0; ty < tiles.rows(); ++ty) {
            for (int32_t tx = 0; tx < tiles.cols(); ++tx) {
                const bool inside = tx >= c.tx0 && tx <= c.tx1 && ty >= c.ty0 && ty <= c.ty1;
                EXPECT_EQ(tiles.marked(tx, ty), inside) << tx << "," << ty;
                pixels += inside ? int64_t{std::min(32, 1280 - 32 * tx)} * std::min(32, 1080 - 32 * ty) : 0;
            }
        }
        EXPECT_EQ(tiles.pixels(), pixels);
    }
}

// The spans of a row are the runs of marked tiles, left to right, the last
// clipped to the window; a fresh reset marks nothing.
TEST(PassTiles, SpansAreTheRunsOfMarkedTilesAlongARow) {
    PassTiles tiles;
    tiles.reset(200, 150);               // 7 x 5 tiles, the last column 8 pixels wide
    tiles.mark(finder_at(40, 40, 7));    // centre (43, 43), reach 56: tiles 0-3 across and down
    tiles.mark(finder_at(181, 60, 7));   // centre (184, 63): tiles 4-6 across, 0-3 down
    tiles.mark(finder_at(100, 140, 1));  // centre (100, 140), reach 8: tile 2-3 across, 4 down
    const auto spans = [&tiles](int32_t y) {
        std::vector<std::pair<int32_t, int32_t>> out;
        int32_t x = 0, x0 = 0, x1 = 0;
        while (tiles.next_span(y, x, x0, x1)) out.emplace_back(x0, x1);
        return out;
    };
    using Spans = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(spans(0), (Spans{{0, 200}}));
    EXPECT_EQ(spans(127), (Spans{{0, 200}}));
    EXPECT_EQ(spans(128), (Spans{{64, 128}}));
    EXPECT_EQ(spans(149), (Spans{{64, 128}}));
    EXPECT_EQ(spans(150), Spans{});
    tiles.reset(200, 150);
    EXPECT_FALSE(tiles.any());
    EXPECT_EQ(spans(0), Spans{});
    EXPECT_EQ(tiles.pixels(), 0);
}

// A later pass binarised within tiles: inside them every pixel is what the
// whole map's pass gives it (plain, smoothed and contrast-tied thresholds,
// the smoothing reading a pixel past each span), outside them the map is
// light.
TEST(BlockMean, ATiledPassIsTheWholePassInsideItsTilesAndLightOutside) {
    const int32_t w = 200, h = 150;
    const std::vector<uint8_t> grey = random_grey(w, h, 77);
    const StridedFrame frame(grey, w, h, 5);
    PassTiles tiles;
    tiles.reset(w, h);
    tiles.mark(finder_at(40, 40, 5));    // tiles 0-2 across and down
    tiles.mark(finder_at(150, 120, 3));  // tiles 4-5 across, 3-4 down
    ASSERT_TRUE(tiles.any());
    for (const AdaptiveThreshold &p :
         {AdaptiveThreshold{3, 8}, AdaptiveThreshold{2, 12, true, 0}, AdaptiveThreshold{12, 8, true}}) {
        SCOPED_TRACE("radius " + std::to_string(p.block_radius) + (p.smoothed ? " smoothed" : ""));
        WorkFixture whole_fx(w, h, WorkLayout{0, h});
        AdaptiveBinarizer whole(whole_fx.work(), frame.view(w, h));
        whole.binarize(p);
        WorkFixture fx(w, h, WorkLayout{0, h});
        std::memset(fx.map().data, 0xA7, static_cast<size_t>(w) * h);
        AdaptiveBinarizer tiled(fx.work(), frame.view(w, h));
        tiled.binarize(p, &tiles);
        int32_t inside = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const bool in = tiles.marked(x / kTileSize, y / kTileSize);
                inside += in ? 1 : 0;
                ASSERT_EQ(fx.map().at(x, y), in ? whole_fx.map().at(x, y) : 0) << x << "," << y;
            }
        }
        EXPECT_EQ(inside, tiles.pixels());
    }
}

}  // namespace
}  // namespace ivsqr::robust
