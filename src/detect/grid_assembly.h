// Grid assembly: finder triples, orientation, timing count, alignment point
// and the grid perspective.
#pragma once

#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

// Tries each finder as the top-left one; scores, decodes and refines the
// grids it builds.  Returns 0 or -1; the outcome is in info.status.
int32_t qr_assemble_grid(const WorkArea &work, qr_code &code, qr_info_t &info);

// Dark runs counted along the digital line from `from` to `to`, or -1 when
// either end lies outside the pixel map.  A dark pixel counts only after at
// least two light ones.
int32_t qr_timing_scan(const WorkArea &work, qr_point from, qr_point to);

// Square spiral of probes from b for the alignment pattern's centre module:
// the id of the first region met whose area is within [module_area / 2,
// 2 * module_area], or -1.  The spiral runs while leg length squared stays
// below 100 * module_area; probes off the pixel map find nothing, so only
// the stretches of the spiral that cross the map are walked.
int32_t qr_align_spiral(const WorkArea &work, qr_point b, int64_t module_area);

}  // namespace ivsqr::detect
