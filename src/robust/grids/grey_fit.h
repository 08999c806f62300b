// Grids fitted on the grey frame from finder centres measured to a fraction
// of a pixel: triples formed from pixel distances and module sizes, the grid
// size from the finder spacing and the timing lines, the alignment pattern
// confirmed by its own rings near the predicted point, modules sampled in
// grey against a threshold of their own, and the cell bitmap read mirrored
// when its format information fails.  The robust driver runs this on the
// finders a pass recorded when that pass read nothing.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"
#include "robust/budget.h"
#include "robust/finders/light_finders.h"
#include "robust/finders/subpixel.h"

namespace ivsqr::robust {

// Share of the timing modules that must alternate for a grid to be
// decoded: sampled at a true symbol's grid it is 0.7 to 1, at finder-like
// triples in scenes without a symbol 0.5 +- 0.1.
inline constexpr float kTimingShare = 0.65f;

// Whether the timing modules of a grid of `size` modules a side (row 6 and
// column 6 between the separators) alternate as a symbol's do: at least
// kTimingShare of them show the alternation; `dark(x, y)` gives module
// (x, y)'s colour.
template <class Dark>
bool qr_timing_alternates(int32_t size, Dark dark) {
    int32_t agree = 0;
    for (int32_t k = 8; k <= size - 9; ++k) {
        const bool dark_expected = (k & 1) == 0;
        agree += dark(k, 6) == dark_expected ? 1 : 0;
        agree += dark(6, k) == dark_expected ? 1 : 0;
    }
    return static_cast<float>(agree) / static_cast<float>(2 * (size - 16)) >= kTimingShare;
}

// Triples fitted per call, the best-formed first.
inline constexpr int32_t kMaxTriplesPerCall = 4;

// What the grey fits of one frame have tried, and the frame's budget they
// spend (its grey_triples, grey_reads and grey_refits).
struct GreyFitState {
    FrameBudget &budget;
    // The triples fitted so far, so that a triple that later passes find
    // again is not fitted twice.
    Vec centre[kMaxTriedTriples][3]{};
    int32_t count = 0;
    // How the grey the fits run on maps to the search window: window pixel
    // = window_scale * grey pixel + window_offset (a scaled window), and
    // whether the finders are the work area's own table.
    float window_scale = 1.0f;
    float window_offset = 0.0f;
    bool table_finders = true;
};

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
// when the centre is dark, at least kProbeLightModules of the 8 modules
// around it light and at least kProbeDarkModules of the 16 modules around
// those dark.
AlignProbe qr_alignment_probe(const GreyWindow &grey, Vec q, Vec eu, Vec ev, float t);

// The best-confirmed alignment pattern within `radius` modules of the
// predicted centre, on a half-module lattice, then placed to an eighth of
// a module by its contrast; false (q untouched) when none is confirmed.
bool qr_find_alignment(const GreyWindow &grey, Vec &q, Vec eu, Vec ev, float t, float radius);

// A projective map from module coordinates to window pixels.
struct ModuleMap {
    float m[9];  // x = (m0 u + m3 v + m6) / w, y = (m1 u + m4 v + m7) / w, w = m2 u + m5 v + m8
    Vec at(float u, float v) const;
};

// The map taking module points mod[k] to pixel points pix[k], k = 0..3 (no
// three of either on one line); false when degenerate.
bool qr_module_map(const Vec mod[4], const Vec pix[4], ModuleMap &out);

// Fits grids to the best-formed finder triples among the finders in the
// work area (set up by a pass over this frame) and decodes them; true, with
// info filled and the grid that read left in the work area (its size, its
// map to window pixels, its fourth point), when one reads a payload.  On
// false, info is as it was.  Works in the second fill stack, which must be
// free.
bool qr_read_finder_triples(const detect::WorkArea &work, const qr_image_t &image, GreyFitState &tried,
                            qr_info_t &info);

// The same with the grey read from `grey`, a window of the map's size
// (a scaled copy of the search window).
bool qr_read_finder_triples_on(const detect::WorkArea &work, const GreyWindow &grey, GreyFitState &state,
                               qr_info_t &info);

// The same for a light-on-dark symbol, from the light finder patterns
// found on the binary map in the work area, with grey and map read
// inverted; nothing unless they hold a finder-like triple.
bool qr_read_light_triples(const detect::WorkArea &work, const qr_image_t &image, const LightFinders &light,
                           GreyFitState &tried, qr_info_t &info);

}  // namespace ivsqr::robust
