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
// 85), then the sizes one step above and below it, the nearer to the
// estimate first; sizes equal to timing_size are left out.  f holds the
// bottom-left, top-left and top-right finder.  Returns how many were
// written (0 to 3).
int32_t qr_spacing_sizes(const qr_finder f[3], int32_t timing_size, int32_t *sizes);

// Moves the grid perspective so that the rounding of the forward map picks
// the pixel that contains each module-space point.  The perspective is set
// up from corner pixels, whose centres lie half a pixel inside the symbol's
// true outline, and the forward map rounds up; both shifts depend on how
// the symbol's axes lie in the picture.
void qr_centre_sampling(perspective &persp);

// Sets up grid.persp (with centre sampling) for grid.size from the finder
// corners and the best fourth point: the one grid assembly found in
// grid.align_point, the corner of the parallelogram on the three finder
// corners, and, unless both score far below acceptance, the pixels around
// the better of the two.  Leaves that grid in the work area and its point
// in grid.align_point; returns its score.
int32_t qr_fit_fourth_point(const WorkArea &work, qr_grid &grid, const qr_finder f[3]);

// The grids of one finder triple for the robust passes: the timing count's
// size and the spacing sizes, each fitted; those that pass the acceptance
// test, the one nearest to a perfect score (relative to its threshold)
// first.  A GridOptions::make_grids.
int32_t qr_robust_grids(const WorkArea &work, const qr_grid &grid, const qr_finder f[3], qr_grid *grids);

// One refinement pass: the robust passes fit the fourth point themselves and
// may meet the same undecodable grid in every pass.
inline constexpr GridOptions kRobustGrid{qr_robust_grids, 1};

}  // namespace ivsqr::detect
