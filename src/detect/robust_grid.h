// Grid assembly as the robust passes use it: further grid sizes from the
// finder spacing, and module sampling at the pixel that holds each
// sample point.
#pragma once

#include <cstdint>

#include "grid_assembly.h"
#include "ivs_qr.h"
#include "work_area.h"

namespace ivsqr::detect {

// Grid sizes suggested by the spacing of the finder centres, measured in
// the modules of the finders themselves: the nearest size 17 + 4k (21 to
// 85) and, when the estimate lies near the middle between two sizes, the
// other one too; sizes equal to timing_size are left out.  f holds the
// bottom-left, top-left and top-right finder.  Returns how many were
// written (at most kMaxGridSizesPerTriple - 1).
int32_t qr_spacing_sizes(const WorkArea &work, const qr_finder f[3], int32_t timing_size, int32_t *sizes);

// Moves the grid perspective so that the rounding of the forward map picks
// the pixel that contains each module-space point.  The perspective is set
// up from corner pixels, whose centres lie half a pixel inside the symbol's
// true outline, and the forward map rounds up; both shifts depend on how
// the symbol's axes lie in the picture.
void qr_centre_sampling(perspective &persp);

// The grid's fourth reference point reconsidered: besides the one grid
// assembly found, the corner of the parallelogram on the three finder
// corners, and the pixels around the better of the two; the perspective
// (with centre sampling) that scores best is kept.
void qr_fit_fourth_point(const WorkArea &work, qr_grid &grid, const qr_finder f[3]);

inline constexpr GridOptions kRobustGrid{qr_spacing_sizes, qr_fit_fourth_point};

}  // namespace ivsqr::detect
