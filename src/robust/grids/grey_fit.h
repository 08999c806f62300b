// Grids fitted on the grey frame from finder centres measured to a fraction
// of a pixel (finders/subpixel): for each of the best-formed triples
// (grids/triples), the grid size from the finder spacing and the timing
// lines, the alignment pattern confirmed by its own rings near the
// predicted point (grids/alignment), the module map through the four
// points (grids/module_map) with its fourth point climbed uphill
// (grids/climb.h), modules sampled in grey against a threshold of their
// own, and the cell bitmap read mirrored when its format information
// fails.  The robust driver runs this on the finders the exact detection
// or a pass recorded when that read nothing, and on light finders.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"
#include "robust/budget.h"
#include "robust/finders/light_finders.h"
#include "robust/finders/subpixel.h"
#include "robust/point.h"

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
