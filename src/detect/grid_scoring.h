// Grid scoring against the fixed patterns, acceptance, decode attempts and
// the three refinement passes.
#pragma once

#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

int32_t qr_score_cell(const WorkArea &work, int32_t x, int32_t y);
int32_t qr_score_ring(const WorkArea &work, int32_t cx, int32_t cy, int32_t r);
int32_t qr_score_finder(const WorkArea &work, int32_t x, int32_t y);
int32_t qr_score_align(const WorkArea &work, int32_t cx, int32_t cy);
int32_t qr_score_grid(const WorkArea &work);

// Outcome of the scoring-and-decoding tail of grid assembly for one grid.
enum class GridOutcome {
    kNextCandidate,  // rejected, or no payload: try the next finder
    kReturnZero,     // qr_assemble_grid returns 0
    kReturnMinusOne  // first attempt decoded: qr_assemble_grid returns -1
};

// Acceptance test, first decode, refinement passes with their decodes.
GridOutcome qr_grid_decode(const WorkArea &work, qr_code &code, qr_info_t &info);

}  // namespace ivsqr::detect
