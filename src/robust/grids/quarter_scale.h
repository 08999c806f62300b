// The robust mode's pass over the search window scaled down four times:
// symbols of large modules whose light parts carry fine texture (a screen's
// pixel grid, printed paper) that every full-size threshold breaks into
// speckle, so that no finder's rings hold together.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"
#include "robust/grids/grey_fit.h"
#include "robust/threshold/block_means.h"

namespace ivsqr::robust {

// Each pixel of the scaled window is the mean of a 4 x 4 block.
inline constexpr int32_t kQuarterScale = 4;

// The frame's columns x0 .. x0 + 4 w - 1 of rows 0 .. 4 h - 1 scaled down
// into the rows of `out` (`w` bytes each, `h` of them), each byte the
// rounded mean of its block.
void qr_scale_quarter(const qr_image_t &image, int32_t x0, int32_t w, int32_t h, uint8_t *out);

// Scales the search window down into the pixel map (and a copy of it, for
// the grid fits, into the pixel-map zone behind the window): from the block
// sums `kept` holds behind the window when it holds them (kept may be
// null), else from the frame.  Then binarises it
// with Otsu's threshold, runs the robust finder scan over it and reads the
// finder triples found with grids fitted on the scaled grey; true, with
// info filled, on a payload.  Its evidence look, its scan (quarter_scan)
// and its grey fits spend the frame's budget the state holds.  The work area then describes the search
// window again, its map starting with the scaled one and its finders in
// scaled coordinates.  The last pass of a frame: the block sums an
// adaptive pass keeps behind the window are overwritten.
bool qr_read_quarter_scale(const detect::WorkArea &work, const qr_image_t &image, const AdaptiveBinarizer *kept,
                           GreyFitState &state, qr_info_t &info);

}  // namespace ivsqr::robust
