// Grid assembly: finder triples, orientation, timing count, alignment point
// and the grid perspective.
#pragma once

#include <cstdint>

#include "grid_scoring.h"
#include "work_area.h"

namespace ivsqr::detect {

// Most grids one finder triple is tried with.
inline constexpr int32_t kMaxGridsPerTriple = 4;

// Variants of grid assembly for passes beyond the exact detection; the
// default, kExactGrid, is the stage as it stands.
struct GridOptions {
    // Sets up the grids to score and decode for one finder triple in place
    // of the single grid over the corner quad: `grid` holds the triple, the
    // size from the timing count and the alignment point (its perspective
    // not yet set up), f its finders (bottom-left, top-left, top-right).
    // Writes at most kMaxGridsPerTriple grids, each with its size and
    // perspective, in the order to try, and returns how many (0 passes the
    // triple over).
    int32_t (*make_grids)(const WorkArea &work, const qr_grid &grid, const qr_finder f[3], qr_grid *grids) = nullptr;
    // Refinement passes for an accepted grid whose first decode failed.
    int32_t refine_passes = kRefinementPasses;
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
