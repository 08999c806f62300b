// Light-on-dark symbols (screens, engraving, inverted prints): the evidence
// that a frame shows light finder patterns on dark, and the inverted window
// the robust pass for them binarises.
#pragma once

#include <cstdint>

#include "detect/work_area.h"

namespace ivsqr::robust {

// Rows looked at for light finders, and the crossings that make evidence:
// a finder's centre square of three modules of 3 pixels or more meets one
// of every eighth row; two finders of a symbol make two crossings.
inline constexpr int32_t kLightFinderRowStep = 8;
inline constexpr int32_t kLightFinderEvidence = 2;

// Counts light 1:1:3:1:1 patterns (light, dark, light, dark, light runs
// passing the robust run test) on every kLightFinderRowStep-th row of a
// binarised map (0 light, anything else dark) that show the same pattern
// down the column through their middle; stops at `enough`.
int32_t qr_count_light_finders(const detect::PixelMap &map, int32_t enough);

// Replaces every grey value v of the (still grey) map by 255 - v.
void qr_invert_map(const detect::PixelMap &map);

}  // namespace ivsqr::robust
