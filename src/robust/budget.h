// The work the robust mode may do on one frame, and what it did: every
// per-frame limit in one record, which the driver owns and hands to every
// pass, with what the frame spent of each beside it.
#pragma once

#include <cstdint>

namespace ivsqr::robust {

// One limit of a frame's work and what the frame has spent of it.
struct Allowance {
    int32_t limit = 0;
    int32_t spent = 0;

    bool left() const { return spent < limit; }
    // One unit when one is left; false, spending nothing, when none is.
    bool take() {
        if (spent >= limit) {
            return false;
        }
        ++spent;
        return true;
    }
    // n units (n >= 0) whether or not they are left: work already done.
    void spend(int32_t n) { spent = n < INT32_MAX - spent ? spent + n : INT32_MAX; }
};

// The work of the robust passes, counted in units that track its cost: each
// kind of work is charged by what it visits (pixels binarised, pixels and
// runs the row scans see, pixels painted, alignment probes, grid modules
// decoded, triples fitted), weighted so that a unit is about one
// instruction of this work on the build machine (weights measured by
// callgrind on the costliest frames found, bench/data/costly).  One
// allowance in these units is shared by every pass of a frame and checked
// where the work is done: before a pass binarises the window (the whole
// binarisation and scan must still fit), at each scan candidate, before
// each triple and each decode of grid assembly, before each grey fit.
//
// A frame may spend kWorkPerPixel units per pixel of its search window; a
// window smaller than kMinWorkPixels counts as that size, since the grid
// work of one symbol does not shrink with the frame.  Both are the
// smallest tried that kept every read of realqr-dev, of compare's seeds 1-3
// and of the robust digest frames: 29 units (40 M at 1080p) lost 22 frames
// of compare; 80 units with a floor of 2^19 pixels lost a blurred photo and
// a seed-2 frame, and 100 with that floor two screen-grid frames, whose
// scans paint all of their 2^19 pixels before the symbol's finders.
inline constexpr int32_t kWorkPerPixel = 80;
inline constexpr int32_t kMinWorkPixels = 1 << 20;
// The weights were measured by callgrind (inclusive counts of each site's
// functions against what it charged, over the costliest frames and a dozen
// real photos): per window pixel Otsu's pass 0.6 and a local-mean pass 2.5
// (its block thresholds included), a smoothed one 9; the scan 4 per two
// pixels, 114 per run judged (the row scan's colour changes with it), 1750
// per line check, 70 per pixel painted; 17 to 490 per alignment probe (a
// probe that flood-fills a region costs the most), 1.3 M to 1.7 M per
// triple, 3600 to 6500 per module of a refined decode.  The run stays at 50
// and the probe at 120: at their measured figures the allowance no longer
// holds the screen-grid frame of the digest table (runs) or a blurred photo
// (probes), which it reads.
//
// Copying the window again and binarising it, per window pixel: Otsu's
// threshold, the local means, the smoothed local means.
inline constexpr int32_t kOtsuPixelUnits = 1;
inline constexpr int32_t kLocalMeanPixelUnits = 3;
inline constexpr int32_t kSmoothedPixelUnits = 9;
// The finder scan: per two window pixels (it visits every other row), per
// run its run test judges, per line check, per pixel its region checks
// paint.
inline constexpr int32_t kScanPixelUnits = 5;
// A pixel of a later pass's map outside its tiles: its block threshold is
// still made with the window's, and the row is written light and crossed
// by the scan 32 pixels a step.
inline constexpr int32_t kLightPixelUnits = 2;
inline constexpr int32_t kRunUnits = 50;
inline constexpr int32_t kLineUnits = 1750;
inline constexpr int32_t kPaintUnits = 90;
// Grid assembly: per alignment probe, per finder triple whose grids are
// fitted and scored, per module of a grid decoded as fitted, and per module
// again when it fails so and is decoded with the refinement passes; the
// grey fits: per finder triple fitted and per grid read.
inline constexpr int32_t kProbeUnits = 120;
inline constexpr int32_t kTripleUnits = 1500000;
inline constexpr int32_t kDecodeModuleUnits = 150;
inline constexpr int32_t kRefinedModuleUnits = 6000;
inline constexpr int32_t kGreyTripleUnits = 1000000;
inline constexpr int32_t kGreyReadUnits = 300000;

// What a finder scan may do: the candidates whose crossing lines it walks,
// and the pixels their region checks paint (a count of pixels, not a share
// of the window: speckle on a small frame paints several windows' worth
// before the finders of a symbol are reached).  A scan stops when either
// is spent; the candidate it is checking when the last pixel goes is
// painted whole, so paint may end up one candidate's regions beyond its
// limit.
//
// A scan also spends work units (runs judged, lines and paint, weighted as
// above) from `work`, whose limit the driver sets to what the frame's work
// allowance has left; it stops at the next candidate once they are spent.
struct ScanBudget {
    Allowance lines;
    Allowance paint;
    Allowance work{.limit = INT32_MAX};

    bool left() const { return lines.left() && paint.left() && work.left(); }
};

// Finder triples the grey fits of a frame remember, so that a triple that
// later passes find again is not fitted twice; no more are fitted on the
// frame than that.
inline constexpr int32_t kMaxTriedTriples = 24;

// No limit of its own: the work is bounded by what it works on.
inline constexpr int32_t kUnlimited = INT32_MAX;

// Probes of the alignment searches of one frame's passes, and of one
// search: 256 x 256 pixels, a spiral of ten modules' radius up to modules
// of 12 pixels.  A search that finds its pattern mostly stops within two
// modules of the estimate; the probes go to searches that find nothing.
inline constexpr int32_t kFrameAlignProbes = 1 << 17;
inline constexpr int32_t kSearchProbes = 1 << 15;

// Refined decodes of grid assembly in one frame's passes.
inline constexpr int32_t kRefinedDecodes = 8;

struct FrameBudget {
    // The work units of the passes and grey fits, all together (the limit
    // set from the window by for_window, at work_per_pixel units a pixel).
    int32_t work_per_pixel = kWorkPerPixel;
    Allowance work{};
    // The finder scans of the full-size passes, all of them together.
    ScanBudget scan{.lines = {.limit = 2048}, .paint = {.limit = 1 << 19}};
    // The quarter-scale pass's scan: a map a sixteenth of the window's
    // size, scanned once a frame at most.  (It does not share the passes'
    // scan budget: photos it reads come after passes that spent all of it.)
    ScanBudget quarter_scan{.lines = {.limit = kUnlimited}, .paint = {.limit = kUnlimited}};
    // The line checks of one evidence look (the limit is each look's, spent
    // the most one look spent), and the looks taken.  The frames read on
    // evidence had seen their second finder within 217; a page of text
    // takes up to 200 without one.
    Allowance look_lines{.limit = 512};
    int32_t looks = 0;
    // The full-size passes run (each binarises the window and scans it).
    int32_t passes = 0;
    // Grid assembly of the passes: the finder triples whose grids are set
    // up and scored, and the grids decoded (the frames read needed at most
    // 14 and 14: real photos and generated frames).
    Allowance assembly_triples{.limit = 24};
    Allowance assembly_decodes{.limit = 32};
    // The probes of the alignment searches of grid assembly, all passes
    // together, and at most kSearchProbes of them in one search (a
    // search cut short leaves the alignment point at its estimate).
    Allowance align_probes{.limit = kFrameAlignProbes};
    // The decodes of those grids refined the way the exact detection
    // refines its own (forty-odd grid samplings each, against one for a
    // grid decoded as fitted), spent only by a grid that failed as fitted;
    // once they are spent, the grids are decoded as fitted only.
    Allowance refined_decodes{.limit = kRefinedDecodes};
    // The grids fitted on the grey: the finder triples fitted (each at
    // most once a frame), the grids read (each sampled and decoded at most
    // six ways; a fourth-point search reads one more), and the
    // fourth-point searches.
    Allowance grey_triples{.limit = kMaxTriedTriples};
    Allowance grey_reads{.limit = 32};
    Allowance grey_refits{.limit = 8};

    // The work allowance of a window of `pixels` pixels.
    void for_window(int64_t pixels) {
        const int64_t units = (pixels > kMinWorkPixels ? pixels : kMinWorkPixels) * work_per_pixel;
        work.limit = units < INT32_MAX ? static_cast<int32_t>(units) : INT32_MAX;
    }
    // The units left of the work allowance.
    int32_t work_left() const { return work.spent < work.limit ? work.limit - work.spent : 0; }

    // An evidence look's allowance, fresh, and what it spent once it is done.
    Allowance look() const { return Allowance{.limit = look_lines.limit}; }
    void looked(const Allowance &look) {
        ++looks;
        look_lines.spent = look.spent > look_lines.spent ? look.spent : look_lines.spent;
    }
};

}  // namespace ivsqr::robust
