// Binarisation: one histogram threshold for the whole search window.
#pragma once

#include <cstdint>

#include "ivs_qr.h"
#include "work_area.h"

namespace ivsqr::detect {

// Threshold grey level chosen from the sampled histogram of the (still grey)
// pixel map; a byte strictly below it is dark.
int32_t qr_threshold(const PixelMap &map);

// The threshold for a histogram valley bin (-1..31): 8 x bin, raised in dark
// scenes and lowered in bright ones.
int32_t qr_valley_threshold(int32_t valley);

// Turns every byte of the map into 1 (below t) or 0, in place.
void qr_binarize_map(const PixelMap &map, int32_t t);

// qr_threshold followed by qr_binarize_map.
void qr_binarize(const WorkArea &work);

// The window copy and qr_binarize in one pass: the threshold taken from the
// search window in the frame, then each window row of `image` written into
// the pixel map already binarised.  The map ends as qr_load_window followed
// by qr_binarize leaves it; roi_w and roi_h must be set.
void qr_binarize_window(const WorkArea &work, const qr_image_t &image);

}  // namespace ivsqr::detect
