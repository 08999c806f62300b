// The alignment pattern on the grey frame: a probe of its rings at one
// point, and the search for the best-confirmed one near a prediction.
#pragma once

#include <cstdint>

#include "robust/finders/subpixel.h"
#include "robust/point.h"

namespace ivsqr::robust {

// What the alignment-pattern probe saw at one point: the pattern's centre
// module dark, its ring of eight light and its outer ring of sixteen dark,
// each against the threshold, and the contrast between the light ring and
// the dark parts.
struct AlignProbe {
    bool confirmed;
    float contrast;
};

// Modules of the light ring (of 8) and of the dark outer ring (of 16) that
// must show their colour for a pattern to be confirmed: the outer ring
// may lose three modules to blur or a data module's edge.
inline constexpr int32_t kProbeLightModules = 8;
inline constexpr int32_t kProbeDarkModules = 13;

// Probes for an alignment pattern centred at q, with eu and ev one module
// along the grid's columns and rows, against grey threshold t: confirmed
// when the centre is dark, all kProbeLightModules (8) modules around it
// light and at least kProbeDarkModules of the 16 modules around those
// dark.
AlignProbe qr_alignment_probe(const GreyWindow &grey, Vec q, Vec eu, Vec ev, float t);

// The best-confirmed alignment pattern within `radius` modules of the
// predicted centre, on a half-module lattice, then placed to an eighth of
// a module by its contrast; false (q untouched) when none is confirmed.
bool qr_find_alignment(const GreyWindow &grey, Vec &q, Vec eu, Vec ev, float t, float radius);

// Steps of the climb that places a found pattern (in modules), and the
// rounds of four moves each may take: a quarter module twice, then an
// eighth twice, so the climb reaches as far as qr_find_alignment's fine
// search (half a module along each axis) at a fifth of its probes.  The
// quarter step is not there for show: eighth steps alone (reaching a
// quarter module) leave a tilted version-28 symbol at 3.2 pixels a module
// read but with corners four modules off.
inline constexpr float kAlignClimbSteps[] = {0.25f, 0.125f};
inline constexpr int32_t kAlignClimbRounds = 2;
inline constexpr float kAlignClimbReach = 0.5f;

// Modules around the prediction searched first: the lattice walk predicts
// most patterns from their neighbours to well within this, and the rest
// of the radius is searched only when nothing here is confirmed.
inline constexpr float kAlignNearRadius = 1.0f;

// qr_find_alignment's search on the same half-module lattice, first within
// kAlignNearRadius, then out to `radius` when nothing nearer is confirmed;
// the pattern then placed by climbing its contrast (kAlignClimbSteps)
// instead of probing every eighth of a module around it; false (q
// untouched) when none is confirmed.
bool qr_find_alignment_climbed(const GreyWindow &grey, Vec &q, Vec eu, Vec ev, float t, float radius);

}  // namespace ivsqr::robust
