// Smoothing of the grey pixel map before a local threshold: sensor noise
// averaged over each pixel's neighbours, so that low-contrast print under
// noise binarises into whole modules instead of speckle.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "robust/row_kernels.h"

namespace ivsqr::robust {

// The binomial kernel [1 2 1] / 4 down and across (3 x 3, weights 1 2 1,
// 2 4 2, 1 2 1 over 16), in integers, rounded to the nearest grey level
// (halves up), with the map's edge pixels repeated past its border.  It
// leaves the noise of a flat area at 3/8 of its deviation and blurs an
// edge by about 0.7 pixels.
//
// Row y of the map smoothed in place, the rows above it already smoothed:
// `above` holds row y - 1 as it was (ignored for y = 0) and receives row y
// as it was, for the next row.  Maps wider than IVS_QR_MAX_WIDTH are left
// as they are.
void qr_smooth_row_in_place(const detect::PixelMap &map, int32_t y, uint8_t *above);

// Row y of a grey view smoothed into `out` (w bytes, not inside the view),
// the view left as it is: the same values qr_smooth_row_in_place gives that
// row.  Views wider than IVS_QR_MAX_WIDTH leave `out` as it is.
void qr_smooth_row(const GreyView &grey, int32_t y, uint8_t *out);

}  // namespace ivsqr::robust
