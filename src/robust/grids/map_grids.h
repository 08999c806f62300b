// Grid assembly as the robust passes use it: further grid sizes from the
// finder spacing, and module sampling at the pixel that holds each
// sample point.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// Most grids one finder triple is tried with.
inline constexpr int32_t kMaxGridsPerTriple = 4;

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

// Sets up grid.persp (with centre sampling) for grid.size from the three
// finders' outer corners and the better-scoring fourth point of two: the
// one grid assembly found (grid.align_point) and the corner of the
// parallelogram on the three finder corners.  Leaves that point in
// grid.align_point and returns the grid's score.
int32_t qr_first_fourth_point(const detect::WorkArea &work, qr_grid &grid, const qr_finder f[3]);

// Moves the fourth point (grid.align_point) a pixel at a time to the
// neighbour that raises the score most, while one does, for a few steps;
// keeps the best grid (grid.persp and grid.align_point); `score` is the
// grid's score on entry.  Returns the score kept.
int32_t qr_refit_fourth_point(const detect::WorkArea &work, qr_grid &grid, const qr_finder f[3], int32_t score);

// The grids of one finder triple for the robust passes: the timing count's
// size (and, unless its grid passes the acceptance test, the spacing
// sizes), each with its first fourth point; the one nearest to a perfect
// score (relative to its acceptance threshold) refitted around it when it
// reaches half the perfect score; those that then pass the acceptance test
// and reach 60 % of a perfect score, best first.  A version 1 grid, which
// has no alignment pattern to place its fourth point, comes with variants
// of that point for the decoder to judge.  `grid` is the grid stage's
// candidate (qr_grid_candidate), f its finders; writes at most
// kMaxGridsPerTriple grids, each with its size and perspective, in the order
// to try, and returns how many (0 passes the triple over).
int32_t qr_robust_grids(const detect::WorkArea &work, const qr_grid &grid, const qr_finder f[3], qr_grid *grids);

}  // namespace ivsqr::robust
