// Grid assembly: finder triples, orientation, timing count, alignment point
// and the grid perspective.
#pragma once

#include <cstdint>

#include "grid_scoring.h"
#include "work_area.h"

namespace ivsqr::detect {

// Tries each finder as the top-left one; scores, decodes and refines the
// grid each candidate gives.  Returns 0 or -1; the outcome is in info.status.
int32_t qr_assemble_grid(const WorkArea &work, qr_code &code, qr_info_t &info);

// The candidate of finder i as the top-left finder, up to its alignment
// point: the partners on its module column and row, the orientation, each
// finder's corners turned so that corner 0 is its top-left one (written back
// to the finder table), the timing counts and size, and the alignment point
// (the pattern's centre module when the search finds it, else the estimate
// from the finder edges).  The grid perspective is not set up.  f receives
// the three finders (bottom-left, top-left, top-right).  False when finder
// i gives no candidate; a candidate that fails after its finders were
// turned is written to the grid record with their marks cleared.
// `probes_left`, when given, caps the alignment search's probes
// (qr_align_spiral) and is charged with what it walked; none given, the
// search runs its full spiral.
bool qr_grid_candidate(const WorkArea &work, int32_t i, qr_grid &grid, qr_finder f[3], int32_t *probes_left = nullptr);

// The grid perspective over the whole symbol from the candidate's four
// points: the three finders' outer corners and the alignment point.
void qr_grid_perspective(qr_grid &grid, const qr_finder f[3]);

// Dark runs counted along the digital line from `from` to `to`, or -1 when
// either end lies outside the pixel map.  A dark pixel counts only after at
// least two light ones.
int32_t qr_timing_scan(const WorkArea &work, qr_point from, qr_point to);

// Square spiral of probes from b for the alignment pattern's centre module:
// the id of the first region met whose area is within [module_area / 2,
// 2 * module_area], or -1.  The spiral runs while leg length squared stays
// below 100 * module_area; probes off the pixel map find nothing, so only
// the stretches of the spiral that cross the map are walked.  With
// `probes_left` given the spiral also ends before a leg longer than the
// probes left, and each leg walked is charged to it whole.
int32_t qr_align_spiral(const WorkArea &work, qr_point b, int64_t module_area, int32_t *probes_left = nullptr);

}  // namespace ivsqr::detect
