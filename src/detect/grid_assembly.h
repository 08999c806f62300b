// Grid assembly: finder triples, orientation, timing count, alignment point
// and the grid perspective.
#pragma once

#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

// Most grid sizes one finder triple is tried with.
inline constexpr int32_t kMaxGridSizesPerTriple = 3;

// Variants of grid assembly for passes beyond the exact detection; the
// default, kExactGrid, is the stage as it stands.
struct GridOptions {
    // Further sizes to try for a triple after the one from the timing
    // count: writes at most kMaxGridSizesPerTriple - 1 sizes (each 17 + 4k,
    // at most 85, none equal to timing_size) and returns their number.  f
    // holds the triple's finders: bottom-left, top-left, top-right.
    int32_t (*extra_sizes)(const WorkArea &work, const qr_finder f[3], int32_t timing_size, int32_t *sizes) = nullptr;
    // Called once the grid perspective has been set up from the finder
    // corners and the alignment point, before scoring; may replace
    // grid.persp and grid.align_point.  f as for extra_sizes.
    void (*adjust_grid)(const WorkArea &work, qr_grid &grid, const qr_finder f[3]) = nullptr;
};
inline constexpr GridOptions kExactGrid{};

// Tries each finder as the top-left one; scores, decodes and refines the
// grids it builds.  Returns 0 or -1; the outcome is in info.status.
int32_t qr_assemble_grid(const WorkArea &work, qr_code &code, qr_info_t &info,
                         const GridOptions &options = kExactGrid);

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
