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
#include "robust/finders/light_finders.h"
#include "robust/finders/subpixel.h"
#include "robust/point.h"

namespace ivsqr::robust {

// Finder triples fitted so far on one frame, so that a triple that later
// passes find again is not fitted twice; when it is full, no more triples
// are fitted on the frame.
inline constexpr int32_t kMaxTriedTriples = 24;
// Triples fitted per call, the best-formed first.
inline constexpr int32_t kMaxTriplesPerCall = 4;
// Work per frame: grids read (each sampled and decoded at most six ways),
// and fourth-point searches.
inline constexpr int32_t kMaxGridReads = 32;
inline constexpr int32_t kMaxRefits = 8;

// What the grey fits of one frame have tried and spent.
struct GreyFitState {
    Vec centre[kMaxTriedTriples][3];
    int32_t count = 0;
    int32_t grid_reads = 0;
    int32_t refits = 0;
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
