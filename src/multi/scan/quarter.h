// The multi-symbol reader's last search, where the frame read nothing:
// the frame (or rectangle) at a quarter of the scale, for symbols of large
// modules whose light parts carry fine texture (a screen's pixel grid,
// printed cloth or crumpled paper) that breaks every full-size
// binarisation into speckle, so that no finder's rings hold together.
// Gated as the robust passes gate their own pass at that scale: by long
// dark runs on a sparse set of rows.
#pragma once

#include <cstdint>

#include "ivs_qr.h"
#include "multi/scan/locate.h"

namespace ivsqr::multi {

// Whether the rectangle shows at least robust::kQuarterScaleEvidence dark
// runs of robust::kLongDarkRun to robust::kLongestDarkRun pixels, dark
// below Otsu's threshold of the rectangle, on every
// robust::kFinderCrossingRowStep-th row.
bool qr_quarter_wanted(const qr_image_t &image, const Rect &rect);

// The rectangle scaled down four times (each pixel the mean of a 4 x 4
// block) into `out`, rows of its width back to back, as `scaled`; false,
// writing nothing, when the scaled sides would be under kMinFrameSide.
bool qr_quarter_image(const qr_image_t &image, const Rect &rect, uint8_t *out, qr_image_t &scaled);

// A point of the scaled image (pixel centres) in frame pixels.
inline constexpr float kQuarterCentre = 1.5f;  // pixel 0's centre: the middle of frame pixels 0..3

}  // namespace ivsqr::multi
