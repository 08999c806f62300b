// Grid scoring against the fixed patterns, acceptance, decode attempts and
// the three refinement passes.
#pragma once

#include <array>
#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

// A module is sampled at the nine points (x + du, y + dv), du and dv from
// this table.
inline constexpr std::array<double, 3> qr_sample_offsets{0.3, 0.5, 0.7};

// Scores in grid module coordinates (x column, y row), through the grid's
// perspective; a sample scores +1 on a dark pixel, -1 on a light one and 0
// outside the pixel map.
int32_t qr_score_cell(const WorkArea &work, int32_t x, int32_t y);               // -9..9
int32_t qr_score_ring(const WorkArea &work, int32_t cx, int32_t cy, int32_t r);  // r = 1, 2, 3
int32_t qr_score_finder(const WorkArea &work, int32_t x, int32_t y);             // top-left module
int32_t qr_score_align(const WorkArea &work, int32_t cx, int32_t cy);            // centre module
int32_t qr_score_grid(const WorkArea &work);

// Alignment-pattern centres per side of the grid (leading nonzero entries of
// the version's align_pos); 0 for a size that gives no version 1..17.
int32_t qr_align_count(int32_t size);

// Acceptance threshold T of a grid: a grid is accepted when 4 * score >= T.
int32_t qr_accept_threshold(int32_t size);
bool qr_grid_accepted(int32_t size, int32_t score);

// Outcome of the scoring-and-decoding tail of grid assembly for one grid.
enum class GridOutcome {
    kNextCandidate,  // rejected, or no payload: try the next finder
    kReturnZero,     // qr_assemble_grid returns 0
    kReturnMinusOne  // first attempt decoded: qr_assemble_grid returns -1
};

// One decode attempt on the grid as it stands: cell extraction, then the
// decoder when the size is 21 + 4k.  True when it decoded.
bool qr_decode_attempt(const WorkArea &work, qr_code &code, qr_info_t &info);

// Acceptance test, first decode, then the three refinement passes of the
// grid perspective, each followed by a decode attempt.
GridOutcome qr_grid_decode(const WorkArea &work, qr_code &code, qr_info_t &info);

// A decode attempt on the grid as it stands in the work area, true when it
// decoded: a reference to the caller's callable, which must outlive it.
class GridAttempt {
public:
    template <class F>
    GridAttempt(const F &f)  // NOLINT(google-explicit-constructor): a lambda passed as is
        : ctx_(&f), fn_([](const void *c) { return (*static_cast<const F *>(c))(); }) {}
    bool operator()() const { return fn_(ctx_); }

private:
    const void *ctx_;
    bool (*fn_)(const void *);
};

// How qr_refine_grid ended.
enum class RefineEnd {
    kRejected,  // the grid failed the acceptance test; no attempt made
    kFirst,     // the first attempt, on the grid as it stood, decoded
    kRefined,   // an attempt after a refinement pass decoded
    kFailed,    // no attempt decoded
};

// qr_grid_decode's search with any decode attempt: the acceptance test, the
// attempt, then the three refinement passes of the grid perspective (by
// the grid's score), each followed by the attempt.  The work area's grid
// perspective is left as the last attempt saw it.
RefineEnd qr_refine_grid(const WorkArea &work, const GridAttempt &attempt);

}  // namespace ivsqr::detect
