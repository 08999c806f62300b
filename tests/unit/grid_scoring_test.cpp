// Grid scoring, acceptance, decode attempts and refinement.
#include "support/qr_symbols.h"  // first: libqrencode's mode names clash with the public header's macros

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "decode/codewords.h"
#include "decode/galois.h"
#include "detect/cell_extract.h"
#include "detect/grid_scoring.h"
#include "detect/projective.h"
#include "ivs_qr.h"
#include "support/work_fixture.h"

namespace ivsqr::detect {
namespace {

using test::Symbol;

// A work area whose pixel map is w x h, three bytes past the start of its
// store.
struct MapFixture : test::WorkFixture {
    MapFixture(int32_t w, int32_t h) : WorkFixture(w, h, {.misalign = 3}) {}

    // Dark modules of the symbol as 1, light as 0, `px` pixels a module,
    // module (0, 0) at pixel (ox, oy).
    void paint(const Symbol &s, int32_t px, int32_t ox, int32_t oy) const {
        const PixelMap m = map();
        for (int32_t y = 0; y < s.size * px; ++y)
            for (int32_t x = 0; x < s.size * px; ++x) m.at(ox + x, oy + y) = s.dark(x / px, y / px) ? 1 : 0;
    }
};

perspective axis_grid(double module_px, double ox, double oy) {
    perspective p{};
    p.c[0] = module_px;
    p.c[2] = ox;
    p.c[4] = module_px;
    p.c[5] = oy;
    return p;
}

Symbol symbol(int version, const std::string &text = "luma", QRecLevel level = QR_ECLEVEL_M) {
    const auto s = test::encode_bytes(text, version, level);
    EXPECT_TRUE(s.has_value());
    return *s;
}

// A grid exactly on a clean symbol reaches the largest possible score,
// 18 (size - 14) + 1107 + 225 (n^2 - 3): every fixed module is sampled, with
// the right colour expected, and no other module is.
struct PerfectCase {
    int version;
    int32_t score;
};
class PerfectGrid : public ::testing::TestWithParam<PerfectCase> {};

TEST_P(PerfectGrid, ScoresTheMaximum) {
    const PerfectCase c = GetParam();
    const Symbol s = symbol(c.version);
    MapFixture f(360, 360);
    f.paint(s, 4, 6, 9);
    f.set_grid(s.size, axis_grid(4.0, 6.0, 9.0));
    EXPECT_EQ(qr_score_grid(f.work()), c.score);
    EXPECT_TRUE(qr_grid_accepted(s.size, c.score));
}

INSTANTIATE_TEST_SUITE_P(Versions, PerfectGrid,
                         ::testing::Values(PerfectCase{1, 1233}, PerfectCase{2, 1530}, PerfectCase{6, 1818},
                                           PerfectCase{7, 3015}, PerfectCase{14, 5094}, PerfectCase{17, 5310}));

// The same grid on its mirror image (dark and light swapped) scores the
// exact negative: signs are per pattern, not per grid.
TEST(Score, InvertedSymbolScoresTheNegative) {
    const Symbol s = symbol(7);
    MapFixture f(200, 200);
    f.paint(s, 4, 5, 5);
    const PixelMap m = f.map();
    for (int32_t i = 0; i < m.w * m.h; ++i) m.data[i] = m.data[i] != 0 ? 0 : 9;
    f.set_grid(s.size, axis_grid(4.0, 5.0, 5.0));
    EXPECT_EQ(qr_score_grid(f.work()), -3015);
}

// One module's nine samples at 0.3 / 0.5 / 0.7 of a 10-pixel module at
// pixel offset ox: inside ones count +1 dark and -1 light, outside none.
struct CellCase {
    const char *name;
    double ox;      // grid point (0, 0) at pixel (ox, 0)
    uint8_t value;  // the whole map holds this value
    int32_t score;
};
class CellScore : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellScore, CountsSamplesInsideTheMap) {
    const CellCase c = GetParam();
    MapFixture f(40, 40);
    std::memset(f.map().data, c.value, 40 * 40);
    f.set_grid(21, axis_grid(10.0, c.ox, 0.0));
    EXPECT_EQ(qr_score_cell(f.work(), 0, 1), c.score) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Samples, CellScore,
                         ::testing::Values(CellCase{"dark", 0.0, 1, 9}, CellCase{"labelled", 0.0, 100, 9},
                                           CellCase{"light", 0.0, 0, -9},
                                           // samples at x = -1, 1, 3: the first column is off the map
                                           CellCase{"one column off", -4.0, 1, 6},
                                           // x = -3, -1, 1 -> only the last column is on the map
                                           CellCase{"two columns off", -6.0, 0, -3}, CellCase{"all off", -100.0, 1, 0},
                                           CellCase{"all off right", 45.0, 1, 0}));

// The outer ring of a finder (r = 3) is sampled on 16 of its 24 modules:
// four from one corner on each side.  Dark only on the eight others, it
// scores as all light.
TEST(Score, OuterRingSamplesFourModulesPerSide) {
    const int32_t cx = 5, cy = 5;
    const int32_t skipped[8][2] = {{cx + 1, cy - 3}, {cx + 2, cy - 3}, {cx - 3, cy - 1}, {cx - 3, cy - 2},
                                   {cx + 3, cy + 1}, {cx + 3, cy + 2}, {cx - 1, cy + 3}, {cx - 2, cy + 3}};
    MapFixture f(60, 60);
    f.set_grid(21, axis_grid(5.0, 0.0, 0.0));
    const PixelMap m = f.map();
    const auto paint_module = [&](int32_t mx, int32_t my) {
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 5; ++x) m.at(5 * mx + x, 5 * my + y) = 1;
    };
    for (const auto &mod : skipped) paint_module(mod[0], mod[1]);
    EXPECT_EQ(qr_score_ring(f.work(), cx, cy, 3), -144);
    for (int32_t i = -3; i <= 3; ++i) {
        paint_module(cx + i, cy - 3);
        paint_module(cx + i, cy + 3);
        paint_module(cx - 3, cy + i);
        paint_module(cx + 3, cy + i);
    }
    EXPECT_EQ(qr_score_ring(f.work(), cx, cy, 3), 144);
    EXPECT_EQ(qr_score_ring(f.work(), cx, cy, 2), -144);  // the ring inside stays light: 16 modules
    EXPECT_EQ(qr_score_ring(f.work(), cx, cy, 1), -72);
    EXPECT_EQ(qr_score_finder(f.work(), cx - 3, cy - 3), -9 - 72 + 144 + 144);
    EXPECT_EQ(qr_score_align(f.work(), cx, cy), -9 + 72 - 144);
}

struct ThresholdCase {
    int32_t size;
    int32_t threshold;
};
class Threshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(Threshold, GrowsWithSizeAndAlignmentPatterns) {
    const ThresholdCase c = GetParam();
    EXPECT_EQ(qr_accept_threshold(c.size), c.threshold);
    // Accepted from the first score whose four-fold reaches T.
    const int32_t lowest = (c.threshold + 3) / 4;
    EXPECT_TRUE(qr_grid_accepted(c.size, lowest));
    EXPECT_FALSE(qr_grid_accepted(c.size, lowest - 1));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Threshold,
                         ::testing::Values(ThresholdCase{17, 1161}, ThresholdCase{21, 1233}, ThresholdCase{25, 1755},
                                           ThresholdCase{41, 2043}, ThresholdCase{45, 3015}, ThresholdCase{69, 3447},
                                           ThresholdCase{73, 4419}, ThresholdCase{85, 4635}));

TEST(Threshold, Version1AcceptsFrom309) {
    EXPECT_TRUE(qr_grid_accepted(21, 309));
    EXPECT_FALSE(qr_grid_accepted(21, 308));
}

// qr_grid_decode on a symbol painted into the map.
struct DecodeFixture {
    MapFixture f{200, 200};
    qr_code code{};
    qr_info_t info{};

    DecodeFixture() {
        info.status = 2;
        info.payload_len = -1;
    }
};

TEST(GridDecode, FirstAttemptDecodesWithoutRefining) {
    DecodeFixture d;
    const Symbol s = symbol(2, "first attempt");
    d.f.paint(s, 4, 20, 24);
    const perspective grid = axis_grid(4.0, 20.0, 24.0);
    d.f.set_grid(s.size, grid);
    EXPECT_EQ(qr_grid_decode(d.f.work(), d.code, d.info), GridOutcome::kReturnMinusOne);
    EXPECT_EQ(d.info.status, 0);
    ASSERT_EQ(d.info.payload_len, 13);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.info.payload), 13), "first attempt");
    EXPECT_EQ(d.info.version, 2);
    const perspective after = d.f.work().grid_persp();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(after.c[k], grid.c[k]) << "coefficient " << k;
    EXPECT_EQ(d.code.size, s.size);
}

TEST(GridDecode, RejectedGridLeavesTheResultAlone) {
    DecodeFixture d;
    d.f.set_grid(21, axis_grid(4.0, 20.0, 24.0));  // nothing painted: all light
    EXPECT_EQ(qr_grid_decode(d.f.work(), d.code, d.info), GridOutcome::kNextCandidate);
    EXPECT_EQ(d.info.status, 2);
    EXPECT_EQ(d.info.payload_len, -1);
}

// A grid whose modules are 2 % too wide: the far columns are sampled a
// module off and the first decode fails; the coordinate search pulls the
// scale back until a later attempt decodes.  Coefficients that are exactly
// zero have step zero and stay zero.
TEST(GridDecode, RefinementRecoversAMisfitGrid) {
    DecodeFixture d;
    const std::string text = "refined after the first attempt";
    const Symbol s = symbol(2, text, QR_ECLEVEL_L);
    d.f.paint(s, 5, 12, 14);
    const perspective off = axis_grid(5.0 * 1.02, 12.0, 14.0);
    d.f.set_grid(s.size, off);
    const int32_t before = qr_score_grid(d.f.work());
    {  // the grid as built does not decode
        qr_info_t probe{};
        qr_extract(d.f.work(), d.code);
        decode::gf_tables_build();
        ASSERT_NE(decode::qr_decode(d.code, probe), decode::QR_DEC_OK);
    }

    EXPECT_EQ(qr_grid_decode(d.f.work(), d.code, d.info), GridOutcome::kReturnZero);
    EXPECT_EQ(d.info.status, 0);
    ASSERT_EQ(d.info.payload_len, static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.info.payload), text.size()), text);
    const perspective after = d.f.work().grid_persp();
    EXPECT_LT(after.c[0], off.c[0]);
    for (const int k : {1, 3, 6, 7}) EXPECT_EQ(after.c[k], 0.0) << "coefficient " << k;
    EXPECT_GT(qr_score_grid(d.f.work()), before);
}

// A grid already at the largest score cannot be improved, so refinement
// leaves it exactly as built; after the three further attempts fail (the
// data is damaged beyond correction) the next candidate is tried.
TEST(GridDecode, BestGridIsLeftAsBuiltAndDamagedDataGivesUp) {
    DecodeFixture d;
    Symbol s = symbol(1, "damaged", QR_ECLEVEL_L);
    for (int y = 9; y < 21; ++y)
        for (int x = 9; x < 21; ++x) s.set(x, y, ((x * 7 + y * 3) % 5) < 2);  // data area only
    d.f.paint(s, 4, 30, 30);
    const perspective grid = axis_grid(4.0, 30.0, 30.0);
    d.f.set_grid(s.size, grid);
    ASSERT_EQ(qr_score_grid(d.f.work()), 1233);

    EXPECT_EQ(qr_grid_decode(d.f.work(), d.code, d.info), GridOutcome::kNextCandidate);
    EXPECT_NE(d.info.status, 2);  // the decoder ran and rewrote the record
    EXPECT_LE(d.info.payload_len, 0);
    const perspective after = d.f.work().grid_persp();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(after.c[k], grid.c[k]) << "coefficient " << k;
}

// The coordinate search as described, every trial scored: each of the
// eight coefficients lowered, then raised from where that left it, a trial
// kept only when it raises the best score; the steps halve after a pass.
perspective plain_search(const WorkArea &work) {
    perspective persp = work.grid_persp();
    double step[8];
    for (int k = 0; k < 8; ++k) step[k] = persp.c[k] * 0.005;
    int32_t best = qr_score_grid(work);
    for (int pass = 0; pass < 3; ++pass) {
        for (int t = 0; t < 16; ++t) {
            const int k = t / 2;
            const double old = persp.c[k];
            persp.c[k] = (t & 1) == 0 ? old - step[k] : old + step[k];
            work.set_grid_persp(persp);
            const int32_t s = qr_score_grid(work);
            if (s > best) {
                best = s;
            } else {
                persp.c[k] = old;
                work.set_grid_persp(persp);
            }
        }
        for (double &v : step) v *= 0.5;
    }
    return persp;
}

// Refinement leaves the grid the plain search leaves, bit for bit, though
// it scores no trial whose grid it has scored already: grids near a
// damaged symbol (no attempt decodes, so all three passes run), off in
// scale, position and perspective.
TEST(GridDecode, RefinementEndsWhereThePlainSearchEnds) {
    Symbol s = symbol(3, "refinement shortcuts", QR_ECLEVEL_L);
    for (int y = 10; y < 28; ++y)
        for (int x = 10; x < 28; ++x) s.set(x, y, ((x * 5 + y * 11) % 7) < 3);  // data area only
    const std::array<perspective, 4> grids = {
        axis_grid(4.0 * 1.008, 20.4, 18.0),
        axis_grid(4.0 * 0.992, 20.3, 18.6),
        perspective{{4.01, 0.02, 20.3, -0.02, 3.99, 18.4, 1.0e-4, -0.8e-4}},
        perspective{{3.99, -0.03, 20.6, 0.03, 4.01, 17.8, -1.2e-4, 1.0e-4}},
    };
    int32_t refined = 0;
    for (const perspective &grid : grids) {
        DecodeFixture d;
        d.f.paint(s, 4, 20, 18);
        d.f.set_grid(s.size, grid);
        ASSERT_TRUE(qr_grid_accepted(s.size, qr_score_grid(d.f.work())))
            << qr_score_grid(d.f.work()) << " of " << qr_accept_threshold(s.size) << " grid " << refined;
        const perspective want = plain_search(d.f.work());
        d.f.set_grid(s.size, grid);
        EXPECT_EQ(qr_grid_decode(d.f.work(), d.code, d.info), GridOutcome::kNextCandidate);
        const perspective got = d.f.work().grid_persp();
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
        refined += std::memcmp(&want, &grid, sizeof want) != 0 ? 1 : 0;
    }
    EXPECT_EQ(refined, 4);  // every grid moved: the search had work to do
}

}  // namespace
}  // namespace ivsqr::detect
