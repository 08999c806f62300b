// Which of the robust passes run on a frame: rules over a small record of
// what the frame showed and what the passes have met so far, apart from the
// passes themselves so that each rule can be looked at alone.
#pragma once

#include <cstdint>

#include "robust/threshold/block_means.h"

namespace ivsqr::robust {

enum class Binarisation { kLocalMean, kOtsu };

// One row of the pass table.
struct RobustPass {
    Binarisation kind = Binarisation::kOtsu;
    AdaptiveThreshold local{};  // for kLocalMean
    // With no finder seen on the frame, the pass runs only when an evidence
    // look with its own threshold finds finders.
    bool evidence_look = false;
    // Runs also when an evidence look found finders that no pass then
    // recorded (a pass without either otherwise needs a recorded finder).
    bool after_evidence = false;
};

// What the gates know of a frame.
struct GateState {
    // Measured before the passes (Otsu's split and the noise level).
    bool faint = false;           // Otsu's classes lie within kFaintGapNoise noise deviations
    bool otsu_separates = false;  // ... at least kOtsuGapNoise deviations and kMinContrast levels apart
    bool two_level = false;       // a window of two grey levels
    // Met by the exact detection and the passes so far.
    bool finder_seen = false;    // a finder passed the region checks
    bool evidence_seen = false;  // an evidence look found finders
    bool otsu_looked = false;    // an evidence look with Otsu's threshold ran
    bool speckle = false;        // an evidence look gave up on speckle all over the window
    bool spent = false;          // the frame's scan budget is used up
    int32_t empty_passes = 0;    // passes in a row, the last ones run, that recorded no finder
    // For the passes as a whole and the quarter-scale pass.
    bool finder_field = false;  // the exact detection filled its finder table
    bool flat = false;          // the window too flat to show a symbol at any scale
    bool too_long = false;      // a symbol was met whose data does not fit the payload
    // At least kQuarterScaleEvidence long dark runs on the exact map: the
    // local-mean look then makes the pass's block sums, which the
    // quarter-scale pass takes.
    bool long_dark_runs = false;
};

// Passes in a row that recorded no finder after which the passes not
// smoothed are left out: the finder that let them run (the exact
// detection's, or an earlier pass's) is not met again.  Reads of the real
// photos and of compare came after three such passes at most (the
// smoothed passes of faint frames after five: they are not left out).
inline constexpr int32_t kEmptyPassesEnd = 4;

// What the driver does with a pass.
enum class PassGate {
    kLeftOut,    // not run on this frame
    kLookFirst,  // its evidence look first, on the grey window, when look_runs lets it;
                 // the pass then as pass_gate decides with `looked` when the look found finders
    kRuns,
    kEnd,  // neither it nor any later pass runs: a scan would end at its first candidate
};

// Smoothed passes run on faint frames only; a pass runs on a finder seen,
// an after_evidence pass also on evidence seen, a pass with an evidence
// look on what its look finds; every other is left out.  A pass that would
// run on a spent scan budget ends the passes.  `looked`: the pass's own
// look has found finders.  After kEmptyPassesEnd passes in a row that
// recorded no finder, a pass not smoothed is left out.
constexpr PassGate pass_gate(const RobustPass &pass, const GateState &s, bool looked = false) {
    if (pass.local.smoothed ? !s.faint : s.empty_passes >= kEmptyPassesEnd) {
        return PassGate::kLeftOut;
    }
    if (!s.finder_seen && !(pass.after_evidence && s.evidence_seen) && !looked) {
        return pass.evidence_look ? PassGate::kLookFirst : PassGate::kLeftOut;
    }
    return s.spent ? PassGate::kEnd : PassGate::kRuns;
}

// Whether a pass's evidence look runs: not after a look that met speckle;
// with Otsu's threshold only where its classes lie apart; with the local
// means not after Otsu's look over a window of two grey levels, which the
// local means split the same way.
constexpr bool look_runs(const RobustPass &pass, const GateState &s) {
    if (s.speckle) {
        return false;
    }
    if (pass.kind == Binarisation::kOtsu) {
        return s.otsu_separates;
    }
    return !(s.two_level && s.otsu_looked);
}

// Long dark runs (qr_find_light_finders) that call for the pass at a
// quarter of the scale: a version 1 symbol of 8-pixel modules shows about
// sixty on the rows looked at; blank frames, sensor noise and text none.
inline constexpr int32_t kQuarterScaleEvidence = 32;

// The passes run unless the exact detection met a field of finder-like
// patterns, which their scans, accepting more, meet no later.
constexpr bool passes_run(const GateState &s) { return !s.finder_field; }

// The quarter-scale pass runs on long dark runs, not on a flat window, not
// in speckle all over the window (on the frames it read, Otsu's look never
// gave up) and not after a symbol whose data does not fit.
constexpr bool quarter_scale_runs(const GateState &s) {
    return s.long_dark_runs && !s.flat && !s.speckle && !s.too_long;
}

}  // namespace ivsqr::robust
