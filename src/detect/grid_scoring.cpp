#include "grid_scoring.h"

#include <bit>

#include "../decode/codewords.h"
#include "../decode/decode_result.h"
#include "../decode/galois.h"
#include "cell_extract.h"

namespace ivsqr::detect {

namespace {

constexpr int32_t kHighestVersion = 17;
constexpr int32_t kAlignSlots = 7;
constexpr int32_t kRefinePasses = 3;  // after a first decode attempt that failed
constexpr int32_t kPerspCoefficients = 8;
constexpr double kFirstStepFraction = 0.005;  // of each coefficient's value

// Scores modules of the grid as it stands in the work area.  The grid
// perspective is loaded once per score.  A module's nine samples take the
// terms of its three sample columns and its three sample rows; a pattern
// forms the terms of each of its module columns and rows once and every
// module on that column or row shares them.
class GridScorer {
public:
    explicit GridScorer(const WorkArea &work) : sampler_(work), size_(work.grid_size()) {}

    // The terms of the three sample points across one module column or row.
    struct Axis {
        GridSampler::Terms t[3];
    };
    Axis column(int32_t x) const {
        return Axis{{sampler_.column(x + qr_sample_offsets[0]), sampler_.column(x + qr_sample_offsets[1]),
                     sampler_.column(x + qr_sample_offsets[2])}};
    }
    Axis row(int32_t y) const {
        return Axis{{sampler_.row(y + qr_sample_offsets[0]), sampler_.row(y + qr_sample_offsets[1]),
                     sampler_.row(y + qr_sample_offsets[2])}};
    }

    // The module on column col and row row.
    int32_t cell(const Axis &col, const Axis &row) const {
        int32_t score = 0;
        for (const GridSampler::Terms &r : row.t) {
            score += sampler_.sample(col.t[0], r);
            score += sampler_.sample(col.t[1], r);
            score += sampler_.sample(col.t[2], r);
        }
        return score;
    }
    int32_t cell(int32_t x, int32_t y) const { return cell(column(x), row(y)); }

    // The module columns and rows cx - 3 .. cx + 3 and cy - 3 .. cy + 3 of
    // a pattern centred on (cx, cy), those within `reach` of the centre
    // formed.
    struct Pattern {
        Axis cols[7];
        Axis rows[7];
    };
    void load(Pattern &p, int32_t cx, int32_t cy, int32_t reach) const {
        for (int32_t d = -reach; d <= reach; ++d) {
            p.cols[3 + d] = column(cx + d);
            p.rows[3 + d] = row(cy + d);
        }
    }
    // Module (3 + dx, 3 + dy) of a loaded pattern: dx, dy within its reach.
    int32_t at(const Pattern &p, int32_t dx, int32_t dy) const { return cell(p.cols[3 + dx], p.rows[3 + dy]); }

    // r = 1 and 2 cover the whole ring; r = 3 covers four modules from one
    // corner on each side, 16 of its 24.
    int32_t ring(const Pattern &p, int32_t r) const {
        const int32_t n = 2 * r < 4 ? 2 * r : 4;
        int32_t score = 0;
        for (int32_t i = 0; i < n; ++i) {
            score += at(p, -r + i, -r);
            score += at(p, -r, r - i);
            score += at(p, r, -r + i);
            score += at(p, r - i, r);
        }
        return score;
    }
    int32_t ring(int32_t cx, int32_t cy, int32_t r) const {
        Pattern p;
        load(p, cx, cy, r);
        return ring(p, r);
    }

    // Dark 3 x 3 core, light ring, dark outer ring.
    int32_t finder(int32_t x, int32_t y) const {
        Pattern p;
        load(p, x + 3, y + 3, 3);
        return at(p, 0, 0) + ring(p, 1) - ring(p, 2) + ring(p, 3);
    }

    // Dark centre, light ring, dark outer ring.
    int32_t align(int32_t cx, int32_t cy) const {
        Pattern p;
        load(p, cx, cy, 2);
        return at(p, 0, 0) - ring(p, 1) + ring(p, 2);
    }

    int32_t grid() const {
        const int32_t size = size_;
        if (size < 0 || size > kMaxGridSize) {
            return 0;  // grid assembly builds no such grid
        }
        int32_t score = 0;
        // Row 6 and column 6 from module 7 to size - 8: light separator
        // modules at the ends, dark timing modules at even positions.
        const Axis line_col = column(6);
        const Axis line_row = row(6);
        for (int32_t k = 0; k < size - 14; ++k) {
            const int32_t p = 7 + k;
            const int32_t sign = (k & 1) == 0 ? -1 : 1;
            score += sign * cell(column(p), line_row) + sign * cell(line_col, row(p));
        }
        score += finder(0, 0) + finder(size - 7, 0) + finder(0, size - 7);

        const int32_t n = qr_align_count(size);
        if (n <= 1) {
            return score;
        }
        const int32_t *pos = g_qr_version_db[version_index(size)].align_pos;
        // Patterns on the timing lines, then the full lattice away from the
        // finders: n * n - 3 patterns in all.
        for (int32_t j = 1; j + 1 < n; ++j) {
            score += align(6, pos[j]) + align(pos[j], 6);
        }
        for (int32_t a = 1; a < n; ++a) {
            for (int32_t b = 1; b < n; ++b) {
                score += align(pos[a], pos[b]);
            }
        }
        return score;
    }

    static int32_t version_index(int32_t size) { return (size - 21) / 4 + 1; }

private:
    GridSampler sampler_;
    int32_t size_;
};

}  // namespace

int32_t qr_score_cell(const WorkArea &work, int32_t x, int32_t y) { return GridScorer(work).cell(x, y); }

int32_t qr_score_ring(const WorkArea &work, int32_t cx, int32_t cy, int32_t r) {
    return GridScorer(work).ring(cx, cy, r);
}

int32_t qr_score_finder(const WorkArea &work, int32_t x, int32_t y) { return GridScorer(work).finder(x, y); }

int32_t qr_score_align(const WorkArea &work, int32_t cx, int32_t cy) { return GridScorer(work).align(cx, cy); }

int32_t qr_score_grid(const WorkArea &work) { return GridScorer(work).grid(); }

int32_t qr_align_count(int32_t size) {
    const int32_t v = GridScorer::version_index(size);
    if (v < 0 || v > kHighestVersion) {
        return 0;
    }
    const int32_t *pos = g_qr_version_db[v].align_pos;
    int32_t n = 0;
    while (n < kAlignSlots && pos[n] != 0) {
        ++n;
    }
    return n;
}

int32_t qr_accept_threshold(int32_t size) {
    const int32_t n = qr_align_count(size);
    const int64_t align_term = n <= 1 ? 0 : 450 * (2 * n - 3);
    // Timing lines' maximum, the three finders' maximum (3 x 369), and
    // twice the alignment patterns' share.
    const int64_t t = 18 * (static_cast<int64_t>(size) - 14) + 1107 + align_term;
    if (t > INT32_MAX) {
        return INT32_MAX;
    }
    if (t < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(t);
}

bool qr_decode_attempt(const WorkArea &work, qr_code &code, qr_info_t &info) {
    (void)qr_extract(work, code);
    decode::gf_tables_build();
    if ((code.size - 21) % 4 != 0) {
        return false;
    }
    return decode::qr_decode(code, info) == decode::QR_DEC_OK;
}

bool qr_grid_accepted(int32_t size, int32_t score) {
    return 4 * static_cast<int64_t>(score) >= qr_accept_threshold(size);
}

RefineEnd qr_refine_grid(const WorkArea &work, const GridAttempt &attempt) {
    const int32_t accepted_score = qr_score_grid(work);
    if (!qr_grid_accepted(work.grid_size(), accepted_score)) {
        return RefineEnd::kRejected;
    }
    if (attempt()) {
        return RefineEnd::kFirst;
    }

    // Coordinate search over the eight coefficients: each is tried lowered,
    // then raised from wherever the first trial left it; a trial is kept
    // only when it raises the best score.  A coefficient of 0 has step 0.
    perspective persp = work.grid_persp();
    double step[kPerspCoefficients];
    for (int32_t k = 0; k < kPerspCoefficients; ++k) {
        step[k] = persp.c[k] * kFirstStepFraction;
    }
    // A trial grid whose score is known to be below the best is not
    // scored: the current grid (step 0), and, after a lowering that was
    // kept, a raising that gives back the grid from before it.
    int32_t best = accepted_score;
    for (int32_t pass = 0; pass < kRefinePasses; ++pass) {
        uint64_t unlowered = 0;  // c[k]'s bits before a kept lowering
        bool lowered = false;
        for (int32_t t = 0; t < 2 * kPerspCoefficients; ++t) {
            const int32_t k = t / 2;
            const bool raising = (t & 1) != 0;
            if (step[k] == 0.0) {
                continue;
            }
            const double old = persp.c[k];
            const double trial = raising ? old + step[k] : old - step[k];
            if (raising && lowered && std::bit_cast<uint64_t>(trial) == unlowered) {
                lowered = false;
                continue;
            }
            persp.c[k] = trial;
            work.set_grid_persp(persp);
            const int32_t s = qr_score_grid(work);
            lowered = !raising && s > best;
            unlowered = std::bit_cast<uint64_t>(old);
            if (s > best) {
                best = s;
            } else {
                persp.c[k] = old;
                work.set_grid_persp(persp);
            }
        }
        if (attempt()) {
            return RefineEnd::kRefined;
        }
        for (double &s : step) {
            s *= 0.5;
        }
    }
    return RefineEnd::kFailed;
}

GridOutcome qr_grid_decode(const WorkArea &work, qr_code &code, qr_info_t &info) {
    const auto decode = [&] { return qr_decode_attempt(work, code, info); };
    switch (qr_refine_grid(work, decode)) {
        case RefineEnd::kRejected: return GridOutcome::kNextCandidate;
        case RefineEnd::kFirst: info.status = decode::kStatusDecoded; return GridOutcome::kReturnMinusOne;
        case RefineEnd::kRefined: info.status = decode::kStatusDecoded; break;
        case RefineEnd::kFailed: break;
    }
    return info.payload_len > 0 ? GridOutcome::kReturnZero : GridOutcome::kNextCandidate;
}

}  // namespace ivsqr::detect
