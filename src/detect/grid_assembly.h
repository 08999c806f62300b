// Grid assembly: finder triples, orientation, timing count, alignment point
// and the grid perspective.
#pragma once

#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

// Tries each finder as the top-left one; scores, decodes and refines the
// grids it builds.  Returns 0 or -1; the outcome is in info->status.
int32_t qr_assemble_grid(const WorkArea &work, qr_code &code, qr_info_t &info);

// Dark runs counted along the digital line from `from` to `to`, or -1 when
// either end lies outside the pixel map.
int32_t qr_timing_scan(const WorkArea &work, qr_point from, qr_point to);

}  // namespace ivsqr::detect
