// Light-on-dark symbols (screens, engraving, inverted prints): light
// finder patterns on dark, seen on a sparse set of rows of a binary map.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// Rows looked at: a finder's centre square of three modules of 3 pixels or
// more meets one of every eighth row.
inline constexpr int32_t kFinderCrossingRowStep = 8;
// Dark runs of these lengths on the rows looked at are counted too: the
// modules of symbols the robust mode also reads at a quarter of the scale
// (8 to 32 pixels, up to eight of them in a row); not a dark background.
inline constexpr int32_t kLongDarkRun = 24;
inline constexpr int32_t kLongestDarkRun = 256;
// The search stops at this many.
inline constexpr int32_t kMaxFinderCrossings = 16;

// Light 1:1:3:1:1 patterns (light, dark, light, dark, light runs passing
// the robust run test) on every kFinderCrossingRowStep-th row of a
// binarised map (0 light, anything else dark) that show the same pattern,
// of a length within half to twice, down the column through their middle,
// at distinct places (a pattern's length apart), at most
// kMaxFinderCrossings; and whether three of them could be a symbol's
// finders (lengths within twice each other, sides meeting at 45 to 135
// degrees, within twice each other's length, 10 to 96 modules long).
struct LightFinders {
    int32_t count;
    bool triple;
    int32_t long_dark_runs;             // dark runs of kLongDarkRun to kLongestDarkRun pixels on those rows
    qr_point at[kMaxFinderCrossings];   // middles
    int32_t span[kMaxFinderCrossings];  // lengths along the row
};
LightFinders qr_find_light_finders(const detect::PixelMap &map);

}  // namespace ivsqr::robust
