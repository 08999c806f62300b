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

// What a finder scan may do: the candidates whose crossing lines it walks,
// and the pixels their region checks paint (a count of pixels, not a share
// of the window: speckle on a small frame paints several windows' worth
// before the finders of a symbol are reached).  A scan stops when either
// is spent; the candidate it is checking when the last pixel goes is
// painted whole, so paint may end up one candidate's regions beyond its
// limit.
struct ScanBudget {
    Allowance lines;
    Allowance paint;

    bool left() const { return lines.left() && paint.left(); }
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
    // grid decoded as fitted); the grids after them are decoded as fitted.
    Allowance refined_decodes{.limit = kRefinedDecodes};
    // The grids fitted on the grey: the finder triples fitted (each at
    // most once a frame), the grids read (each sampled and decoded at most
    // six ways; a fourth-point search reads one more), and the
    // fourth-point searches.
    Allowance grey_triples{.limit = kMaxTriedTriples};
    Allowance grey_reads{.limit = 32};
    Allowance grey_refits{.limit = 8};

    // An evidence look's allowance, fresh, and what it spent once it is done.
    Allowance look() const { return Allowance{.limit = look_lines.limit}; }
    void looked(const Allowance &look) {
        ++looks;
        look_lines.spent = look.spent > look_lines.spent ? look.spent : look_lines.spent;
    }
};

}  // namespace ivsqr::robust
