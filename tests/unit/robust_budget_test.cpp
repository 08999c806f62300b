// The robust mode's frame budget, through the driver: on frames made to
// spend it (fake finders, speckle) the work stays within every limit and
// reaches the limits such frames run into; a limit cut short is reached and
// kept; and the triple budget is what lets grid assembly reach a symbol
// behind a dozen decoy triples.
// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ivs_qr.h"
#include "robust/budget.h"
#include "robust/driver.h"
#include "robust/finders/broken_ring.h"
#include "support/frames.h"
#include "support/hostile_scenes.h"

namespace ivsqr::robust {
namespace {

using test::Frame;

// Every allowance of the record, by name.
std::vector<std::pair<std::string, Allowance>> allowances(const FrameBudget &b) {
    return {{"scan.lines", b.scan.lines},
            {"scan.paint", b.scan.paint},
            {"quarter_scan.lines", b.quarter_scan.lines},
            {"quarter_scan.paint", b.quarter_scan.paint},
            {"look_lines", b.look_lines},
            {"assembly_triples", b.assembly_triples},
            {"assembly_decodes", b.assembly_decodes},
            {"align_probes", b.align_probes},
            {"refined_decodes", b.refined_decodes},
            {"grey_triples", b.grey_triples},
            {"grey_reads", b.grey_reads},
            {"grey_refits", b.grey_refits},
            {"work", b.work}};
}

// The robust detection of the frame within `budget`; what it spent.
FrameBudget detect_within(const Frame &frame, FrameBudget budget, qr_info_t &info) {
    test::Scratch scratch = test::make_scratch(frame.width, frame.height);
    (void)qr_robust_detect(frame.image(), scratch.work(), info, budget);
    return budget;
}

// The most work that may be under way when the work allowance runs out and
// still finish: the rest of a scan's rows (every run of every other row,
// and the candidate being checked, painting at most the frame), a grey
// fit's triple with its reads, or one grid triple's fitting and the
// largest refined decode the robust grids set up (85 modules a side).
int64_t work_under_way(const Frame &frame) {
    const int64_t pixels = int64_t{frame.width} * frame.height;
    const int64_t scan = pixels / 2 * kRunUnits + kLineUnits + (pixels + 2 * kMaxBrokenRingCore) * kPaintUnits;
    const int64_t grey = kGreyTripleUnits + 6 * kGreyReadUnits;
    const int64_t grid = kTripleUnits + 85 * 85 * kRefinedModuleUnits;
    return std::max({scan, grey, grid});
}

// Every allowance spent within its limit; a scan's paint may go past its
// limit by the candidate being checked when the last pixel went: its new
// regions (at most the frame) and the broken-ring check's two fills of a
// centre square.
void expect_within(const FrameBudget &b, const Frame &frame) {
    const int64_t candidate = int64_t{frame.width} * frame.height + 2 * kMaxBrokenRingCore;
    for (const auto &[name, a] : allowances(b)) {
        EXPECT_GE(a.spent, 0) << name;
        const bool paint = name.ends_with(".paint");
        if (name != "work") {
            EXPECT_LE(int64_t{a.spent}, paint ? a.limit + candidate : int64_t{a.limit}) << name;
        }
    }
    EXPECT_LE(int64_t{b.work.spent}, int64_t{b.work.limit} + work_under_way(frame)) << "work";
    EXPECT_LE(b.looks, 3) << "two looks of the passes and the quarter-scale pass's";
}

// One allowance of the record, to cut.
using Pick = std::function<Allowance &(FrameBudget &)>;
struct Cut {
    const char *name;
    Pick pick;
    int32_t limit;
};

// The frame within the budget, then within each cut alone: the cut limit
// is reached and kept.
void expect_cuts_reached(const Frame &frame, const std::vector<Cut> &cuts) {
    for (const Cut &c : cuts) {
        FrameBudget budget{};
        c.pick(budget).limit = c.limit;
        qr_info_t info{};
        FrameBudget spent = detect_within(frame, budget, info);
        expect_within(spent, frame);
        EXPECT_EQ(c.pick(spent).spent, c.limit) << c.name << " cut to " << c.limit;
    }
}

// Twelve finder patterns on a lattice, no symbol: the exact detection
// records all twelve and grid assembly forms triple after triple.
Frame fake_finders() {
    Frame frame = test::make_frame(640, 240);
    EXPECT_EQ(fuzz::finder_field(frame, 4, 70, 70, 140, 4), 12);
    return frame;
}

TEST(FrameBudget, BoundsTheWorkOnFakeFinders) {
    const Frame frame = fake_finders();
    qr_info_t info{};
    const FrameBudget b = detect_within(frame, FrameBudget{}, info);
    EXPECT_NE(info.status, 0);
    expect_within(b, frame);
    // Every pass runs on the recorded finders; grid assembly stops at the
    // frame's triple budget.
    EXPECT_EQ(b.assembly_triples.spent, b.assembly_triples.limit);
    EXPECT_GT(b.scan.lines.spent, 0);
    EXPECT_GT(b.assembly_decodes.spent, 0);
    EXPECT_GT(b.grey_triples.spent, 0);
    EXPECT_GT(b.grey_reads.spent, 0);
    EXPECT_GT(b.refined_decodes.spent, 0);
    // Every pass records the same twelve finders: the passes end after
    // the third, two in a row having met what the pass before met.
    EXPECT_EQ(b.passes, 3);
    expect_cuts_reached(frame,
                        {
                            {"scan.lines", [](FrameBudget &x) -> Allowance & { return x.scan.lines; }, 100},
                            {"assembly_triples", [](FrameBudget &x) -> Allowance & { return x.assembly_triples; }, 3},
                            {"assembly_decodes", [](FrameBudget &x) -> Allowance & { return x.assembly_decodes; }, 5},
                            {"grey_triples", [](FrameBudget &x) -> Allowance & { return x.grey_triples; }, 2},
                            {"grey_reads", [](FrameBudget &x) -> Allowance & { return x.grey_reads; }, 3},
                            {"refined_decodes", [](FrameBudget &x) -> Allowance & { return x.refined_decodes; }, 1},
                        });
}

// The limits that bound the costliest frames the search found
// (bench/costly_counts.sh, bench/data/costly): each is the smallest tried
// that kept every read of realqr-dev and of compare's seeds 1-3 (half the
// paint lost three uneven-light frames and a photo).  Moving one moves the
// README's cost table and the bound the public header states.
TEST(FrameBudget, TheTunedLimitsAreTheMeasuredOnes) {
    const FrameBudget b{};
    EXPECT_EQ(b.scan.paint.limit, 1 << 19);
    EXPECT_EQ(b.align_probes.limit, 1 << 17);
    EXPECT_EQ(kSearchProbes, 1 << 15);
    EXPECT_EQ(b.refined_decodes.limit, 8);
}

// The work allowance the public header states (80 units a window pixel, a
// window under 2^20 pixels counted as 2^20), and the weights measured by
// callgrind that make a unit about one instruction: moving one moves the
// bound the header states and the README's cost table.
TEST(FrameBudget, TheWorkAllowanceAndItsWeightsAreTheMeasuredOnes) {
    EXPECT_EQ(kWorkPerPixel, 80);
    EXPECT_EQ(kMinWorkPixels, 1 << 20);
    struct Weight {
        const char *name;
        int32_t units;
        int32_t measured;
    };
    for (const Weight &w :
         {Weight{"otsu pixel", kOtsuPixelUnits, 1}, Weight{"local-mean pixel", kLocalMeanPixelUnits, 3},
          Weight{"smoothed pixel", kSmoothedPixelUnits, 9}, Weight{"scan pixels", kScanPixelUnits, 5},
          Weight{"pixel outside the tiles", kLightPixelUnits, 2}, Weight{"run", kRunUnits, 50},
          Weight{"line check", kLineUnits, 1750}, Weight{"painted pixel", kPaintUnits, 90},
          Weight{"alignment probe", kProbeUnits, 120}, Weight{"triple", kTripleUnits, 1500000},
          Weight{"module", kDecodeModuleUnits, 150}, Weight{"refined module", kRefinedModuleUnits, 6000},
          Weight{"grey triple", kGreyTripleUnits, 1000000}, Weight{"grey read", kGreyReadUnits, 300000}}) {
        EXPECT_EQ(w.units, w.measured) << w.name;
    }
}

// The allowance follows the window: 80 units a pixel, the floor below
// 2^20 pixels, saturated where it would not fit; the driver sets it from
// the frame's search window (the middle two thirds of the columns).
TEST(FrameBudget, TheWorkAllowanceIsAMultipleOfTheWindow) {
    struct Case {
        int64_t pixels;
        int32_t limit;
    };
    for (const Case &c : {Case{1280 * 1080, 110592000}, Case{2048 * 2048, 335544320}, Case{1 << 20, 83886080},
                          Case{640 * 480, 83886080}, Case{1, 83886080}, Case{int64_t{1} << 40, INT32_MAX}}) {
        FrameBudget b{};
        b.for_window(c.pixels);
        EXPECT_EQ(b.work.limit, c.limit) << c.pixels;
        EXPECT_EQ(b.work_left(), c.limit) << c.pixels;
    }
    const Frame frame = test::make_frame(1920, 1080);
    qr_info_t info{};
    const FrameBudget b = detect_within(frame, FrameBudget{}, info);
    EXPECT_EQ(b.work.limit, 1280 * 1080 * kWorkPerPixel);
}

// The work allowance cut short ends the passes where it runs out: on the
// fake finders (every pass records the same twelve, three passes run), an
// allowance of a few units a pixel holds the first pass and its grids but
// not a second; the work spent stays within what was under way, and less
// is done than with the full allowance.
TEST(FrameBudget, ACutWorkAllowanceEndsThePasses) {
    const Frame frame = fake_finders();
    qr_info_t info{};
    const FrameBudget full = detect_within(frame, FrameBudget{}, info);
    ASSERT_EQ(full.passes, 3);
    FrameBudget cut{};
    // 2^20 pixels at 4 units: the first (Otsu) pass's 1.5 units a window
    // pixel fit, the grids of a triple or two, then nothing more.
    cut.work_per_pixel = 4;
    qr_info_t cut_info{};
    const FrameBudget b = detect_within(frame, cut, cut_info);
    expect_within(b, frame);
    EXPECT_NE(cut_info.status, 0);
    EXPECT_EQ(b.work.limit, (1 << 20) * 4);
    EXPECT_GE(b.work.spent, b.work.limit) << "the cut allowance is reached";
    EXPECT_LT(b.passes, full.passes);
    EXPECT_LT(b.assembly_triples.spent, full.assembly_triples.spent);
    // No allowance at all: not one pass starts, no grid is fitted.
    FrameBudget none{};
    none.work_per_pixel = 0;
    const FrameBudget z = detect_within(frame, none, cut_info);
    EXPECT_EQ(z.passes, 0);
    EXPECT_EQ(z.assembly_triples.spent, 0);
    EXPECT_EQ(z.grey_triples.spent, 0);
    EXPECT_EQ(z.work.spent, 0);
}

// Speckle below a light band with one finder, which the exact detection
// records: every pass then scans the speckle, candidate after candidate.
Frame speckle_under_a_finder() {
    Frame frame = test::make_frame(1280, 720);
    fuzz::noise(frame, 12345, 40, 1);
    fuzz::rect(frame, 0, 0, 1280, 180, fuzz::kPaper);
    fuzz::finder_pattern(frame, 600, 130, 5);
    return frame;
}

// Speckle alone over a large frame: no finder, and the evidence look meets
// more finder-like runs than it is given line checks.
Frame speckle() {
    Frame frame = test::make_frame(1920, 1080);
    fuzz::noise(frame, 12345, 40, 1);
    return frame;
}

TEST(FrameBudget, BoundsTheWorkOnSpeckle) {
    {
        const Frame frame = speckle_under_a_finder();
        qr_info_t info{};
        const FrameBudget b = detect_within(frame, FrameBudget{}, info);
        EXPECT_NE(info.status, 0);
        expect_within(b, frame);
        // The two full-window passes spend most of the scan budget on the
        // speckle; the third scans only the tiles around the finder, and the
        // passes end there (three in a row met the same finder).
        EXPECT_GT(b.scan.lines.spent, b.scan.lines.limit / 2);
        EXPECT_LT(b.scan.lines.spent, b.scan.lines.limit) << "the speckle beyond the tiles is not scanned again";
        EXPECT_EQ(b.passes, 3);
        expect_cuts_reached(frame, {{"scan.lines", [](FrameBudget &x) -> Allowance & { return x.scan.lines; }, 300}});
        // A paint budget cut short ends the scans within a candidate of it.
        FrameBudget cut{};
        cut.scan.paint.limit = 1000;
        const FrameBudget p = detect_within(frame, cut, info);
        expect_within(p, frame);
        EXPECT_GE(p.scan.paint.spent, 1000);
        EXPECT_LT(p.scan.lines.spent, b.scan.lines.spent);
    }
    {
        const Frame frame = speckle();
        qr_info_t info{};
        const FrameBudget b = detect_within(frame, FrameBudget{}, info);
        EXPECT_NE(info.status, 0);
        expect_within(b, frame);
        // Otsu's look gives up; no pass runs and no other look follows.
        EXPECT_EQ(b.looks, 1);
        EXPECT_EQ(b.look_lines.spent, b.look_lines.limit);
        EXPECT_EQ(b.scan.lines.spent, 0);
        expect_cuts_reached(frame, {{"look_lines", [](FrameBudget &x) -> Allowance & { return x.look_lines; }, 100}});
    }
}

// A symbol whose finder rings are broken into bars (the exact detection
// does not see them) below twelve intact decoy finders on a lattice: grid
// assembly meets the decoys' twelve triples first, and the symbol's is the
// thirteenth.  The frame's triple budget reaches it; a budget one short of
// it leaves the frame unread, the grey fits, which take the best-formed
// triples, reading nothing either.
TEST(FrameBudget, TheTripleBudgetReachesASymbolBehindTwelveDecoyTriples) {
    const std::string payload = "ROBUST MODE 0123456789";
    const auto sym = test::encode_bytes(payload, 2, QR_ECLEVEL_M);
    ASSERT_TRUE(sym.has_value());
    test::Symbol drawn = *sym;
    test::break_finder_rings(drawn);
    Frame frame = test::make_frame(640, 480);
    test::RenderOptions o;
    o.module_px = 4.0;
    o.noise_sigma = 3;
    o.seed = 5;
    o.center_y = 290;
    test::render_symbol(frame, drawn, o);
    for (int32_t k = 0; k < 12; ++k) fuzz::finder_pattern(frame, 120 + (k / 2) * 60, 88 + (k % 2) * 60, 3);

    test::Scratch scratch = test::make_scratch(frame.width, frame.height);
    const qr_image_t image = frame.image();
    qr_info_t exact{};
    (void)ivs_qr_detect(&image, scratch.work(), &exact);
    EXPECT_FALSE(exact.status == 0 && exact.payload_len > 0) << "the exact detection reads this frame";

    qr_info_t info{};
    const FrameBudget b = detect_within(frame, FrameBudget{}, info);
    expect_within(b, frame);
    EXPECT_EQ(info.status, 0) << "assembly_triples " << b.assembly_triples.limit;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.payload),
                          static_cast<size_t>(info.payload_len > 0 ? info.payload_len : 0)),
              payload);
    EXPECT_EQ(b.assembly_triples.spent, 13);

    FrameBudget short_of_it{};
    short_of_it.assembly_triples.limit = 12;
    qr_info_t unread{};
    const FrameBudget s = detect_within(frame, short_of_it, unread);
    EXPECT_NE(unread.status, 0);
    EXPECT_EQ(s.assembly_triples.spent, 12);
}

// Three finder patterns placed like a symbol's with nothing between them:
// every pass records the same three and grid assembly sets up no grid for
// them.  Each candidate is fitted once a frame, not again by the passes
// that meet it again whole.
TEST(FrameBudget, ACandidateWithoutGridsIsFittedOncePerFrame) {
    Frame frame = test::make_frame(640, 480);
    fuzz::fill(frame, fuzz::kPaper);
    constexpr int32_t kModule = 4;
    constexpr int32_t kApart = 30 * kModule;
    fuzz::finder_pattern(frame, 200, 100, kModule);
    fuzz::finder_pattern(frame, 200 + kApart, 100, kModule);
    fuzz::finder_pattern(frame, 200, 100 + kApart, kModule);
    qr_info_t info{};
    const FrameBudget b = detect_within(frame, FrameBudget{}, info);
    EXPECT_NE(info.status, 0);
    EXPECT_EQ(b.passes, 3);
    EXPECT_EQ(b.assembly_decodes.spent, 0);
    EXPECT_EQ(b.assembly_triples.spent, 1);
}

// Thirty finder patterns with the corners of their rings cut off, no
// symbol: the exact detection rejects them, the first pass records a full
// finder table of them and reads nothing, which ends the passes (the next
// ones meet the same field).
TEST(FrameBudget, APassThatFillsTheFinderTableEndsThePasses) {
    Frame frame = test::make_frame(640, 480);
    fuzz::fill(frame, fuzz::kPaper);
    constexpr int32_t kModule = 4;
    for (int32_t k = 0; k < 30; ++k) {
        const int32_t x0 = 30 + (k % 6) * 100;
        const int32_t y0 = 20 + (k / 6) * 90;
        fuzz::finder_pattern(frame, x0, y0, kModule);
        for (const int32_t dy : {0, 6 * kModule}) {
            for (const int32_t dx : {0, 6 * kModule})
                fuzz::rect(frame, x0 + dx, y0 + dy, kModule, kModule, fuzz::kPaper);
        }
    }
    test::Scratch scratch = test::make_scratch(frame.width, frame.height);
    const qr_image_t image = frame.image();
    qr_info_t exact{};
    (void)ivs_qr_detect(&image, scratch.work(), &exact);
    ASSERT_EQ(scratch.work()->finder_count, 0) << "the exact detection records these finders";
    qr_info_t info{};
    FrameBudget b{};
    (void)qr_robust_detect(image, scratch.work(), info, b);
    EXPECT_NE(info.status, 0);
    EXPECT_EQ(scratch.work()->finder_count, QR_FINDER_TABLE_SIZE);
    EXPECT_EQ(b.passes, 1);
}

}  // namespace
}  // namespace ivsqr::robust
