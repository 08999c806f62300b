// Grid sizes from the finder spacing, and the sampling shift, for grid
// assembly in the robust passes.
#include "robust/grids/map_grids.h"

#include "decode/version_table.h"
#include "detect/grid_scoring.h"
#include "detect/projective.h"
#include "robust/grids/climb.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace ivsqr::robust {

using detect::qr_accept_threshold;
using detect::qr_align_count;
using detect::qr_persp_from_corners;
using detect::qr_persp_to_pixel;
using detect::qr_score_grid;
using detect::WorkArea;

namespace {

using decode::kMaxSize;
using decode::kMinSize;
double distance(qr_point a, qr_point b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Module size of a finder in pixels: its sides run between corner pixels,
// one pixel short of the outline.
double module_of(const qr_finder &f) {
    return (distance(f.corners[0], f.corners[1]) + distance(f.corners[0], f.corners[3]) + 2.0) / 14.0;
}

bool valid(int32_t size) { return size >= kMinSize && size <= kMaxSize; }

constexpr double kHalfwayDodge = 1.0 / 1024.0;  // exact in binary

}  // namespace

int32_t qr_spacing_sizes(const qr_finder f[3], int32_t timing_size, int32_t *sizes) {
    const double module = (module_of(f[0]) + module_of(f[1]) + module_of(f[2])) / 3.0;
    if (!(module > 0.0)) {
        return 0;
    }
    // Finder centres are 3.5 modules in from the outline on each side.
    const double across = distance(f[1].center, f[2].center) / module + 7.0;
    const double down = distance(f[1].center, f[0].center) / module + 7.0;
    const double steps = ((across + down) / 2.0 - decode::kSizeBeforeFirst) / decode::kSizeStep;
    if (!(steps > 0.0 && steps < 32.0)) {
        return 0;
    }
    // The nearest size first, then its neighbours, the nearer one first.
    const double nearest = std::floor(steps + 0.5);
    const auto k = static_cast<int32_t>(nearest);
    const int32_t side = steps > nearest ? 1 : -1;
    const int32_t order[3] = {k, k + side, k - side};
    int32_t n = 0;
    for (const int32_t step : order) {
        const int32_t size = decode::qr_version_size(step);
        if (valid(size) && size != timing_size) {
            sizes[n++] = size;
        }
    }
    return n;
}

void qr_centre_sampling(perspective &persp) {
    double *c = persp.c;
    // Directions of the module axes in the picture, at the grid origin.
    const double den_u = c[6] + 1.0;
    const double den_v = c[7] + 1.0;
    const double ux = (c[0] + c[2]) / den_u - c[2];
    const double uy = (c[3] + c[5]) / den_u - c[5];
    const double vx = (c[1] + c[2]) / den_v - c[2];
    const double vy = (c[4] + c[5]) / den_v - c[5];
    const double lu = std::sqrt(ux * ux + uy * uy);
    const double lv = std::sqrt(vx * vx + vy * vy);
    if (!(lu > 0.0 && lv > 0.0)) {
        return;
    }
    // The symbol's inward diagonal, scaled so that its larger component is
    // 1: a corner pixel's centre lies half a pixel along it inside the
    // outline, per axis.
    const double dx = ux / lu + vx / lv;
    const double dy = uy / lu + vy / lv;
    const double big = std::fabs(dx) > std::fabs(dy) ? std::fabs(dx) : std::fabs(dy);
    if (!(big > 0.0)) {
        return;
    }
    // Outline = corner pixel + 1/2 - t/2 per axis; the pixel holding a point
    // is its floor, which the rounding up gives for the point moved by -1.
    // The move falls short of that by 1/1024 of a pixel, so that a point
    // in the middle of a pixel never lands exactly half way between two,
    // where the rounding goes to the lower neighbour of an odd ceiling.
    const double sx = -0.5 * (1.0 + dx / big) + kHalfwayDodge;
    const double sy = -0.5 * (1.0 + dy / big) + kHalfwayDodge;
    // x + sx = (c0 u + c1 v + c2 + sx (c6 u + c7 v + 1)) / (c6 u + c7 v + 1).
    c[0] += sx * c[6];
    c[1] += sx * c[7];
    c[2] += sx;
    c[3] += sy * c[6];
    c[4] += sy * c[7];
    c[5] += sy;
}

namespace {

// Score of the grid whose fourth point is `q`; the grid in the work area is
// set to it.
int32_t score_with(const WorkArea &work, qr_grid &grid, const qr_finder f[3], qr_point q) {
    const qr_point quad[4] = {f[1].corners[0], f[2].corners[0], q, f[0].corners[0]};
    const double span = grid.size - 7;
    qr_persp_from_corners(grid.persp, quad, span, span);
    qr_centre_sampling(grid.persp);
    grid.align_point = q;
    work.set_grid(grid);
    return qr_score_grid(work);
}

// A grid that scores below this share of its acceptance threshold is not
// searched further: 4 * score < 3 / 4 * T.
bool hopeless(int32_t score, int32_t size) {
    return 16 * static_cast<int64_t>(score) < 3 * int64_t{qr_accept_threshold(size)};
}

// The score of a perfect grid of `size` modules: both timing lines, three
// finders and every alignment pattern.
int64_t largest_score(int32_t size) {
    const int64_t n = qr_align_count(size);
    return 18 * (static_cast<int64_t>(size) - 14) + 1107 + (n >= 2 ? 225 * (n * n - 3) : 0);
}

// The corner of the parallelogram on the three finders' outer corners.
qr_point parallelogram_point(const qr_finder f[3]) {
    return qr_point{f[2].corners[0].x + f[0].corners[0].x - f[1].corners[0].x,
                    f[2].corners[0].y + f[0].corners[0].y - f[1].corners[0].y};
}

// Grid point (14, 14) of a version 1 symbol from the finders' outer edges:
// the bottom edge of the bottom-left finder (corners 3 to 2) and the right
// edge of the top-right one (corners 1 to 2) meet at the symbol's corner
// (21, 21); the grid over (0, 0), (21, 0), that corner and (0, 21) gives the
// point.  False when the edges are parallel.
bool outer_edges_point(const qr_finder f[3], qr_point &out) {
    const qr_point a0 = f[0].corners[3], a1 = f[0].corners[2];
    const qr_point c0 = f[2].corners[1], c1 = f[2].corners[2];
    const double ax = a1.x - a0.x, ay = a1.y - a0.y;
    const double cx = c1.x - c0.x, cy = c1.y - c0.y;
    const double det = ax * cy - ay * cx;
    if (!(std::fabs(det) > 1e-9)) {
        return false;
    }
    const double t = ((c0.x - a0.x) * cy - (c0.y - a0.y) * cx) / det;
    const double px = a0.x + t * ax, py = a0.y + t * ay;
    if (!(std::fabs(px) < 1e6 && std::fabs(py) < 1e6)) {
        return false;
    }
    const qr_point corner{static_cast<int32_t>(std::lround(px)), static_cast<int32_t>(std::lround(py))};
    const qr_point quad[4] = {f[1].corners[0], f[2].corners[1], corner, f[0].corners[3]};
    perspective outline{};
    qr_persp_from_corners(outline, quad, 21.0, 21.0);
    qr_persp_to_pixel(outline, 14.0, 14.0, out);
    return true;
}

// One size's grid as far as it has been fitted.
struct Fitted {
    qr_grid grid;
    int32_t score;
    int64_t threshold;
};

// a before b: the larger share of its threshold reached.
bool better(const Fitted &a, const Fitted &b) {
    return static_cast<int64_t>(a.score) * b.threshold > static_cast<int64_t>(b.score) * a.threshold;
}

// Share of a perfect score, in per cent, a grid must reach to be handed on
// for decoding.
constexpr int64_t kDecodablePercent = 60;

// Moves of the fourth point in the refit, and the sizes refitted per
// triple (the best one): the other sizes keep the better of the first two
// points.
constexpr int32_t kRefitSteps = 3;
constexpr int32_t kRefitted = 1;

}  // namespace

int32_t qr_first_fourth_point(const WorkArea &work, qr_grid &grid, const qr_finder f[3]) {
    const qr_point found = grid.align_point;
    const qr_point parallelogram = parallelogram_point(f);
    qr_grid other = grid;
    const int32_t at_found = score_with(work, grid, f, found);
    if (parallelogram.x == found.x && parallelogram.y == found.y) {
        return at_found;
    }
    const int32_t at_parallelogram = score_with(work, other, f, parallelogram);
    if (at_parallelogram > at_found) {
        grid = other;
        return at_parallelogram;
    }
    return at_found;
}

int32_t qr_refit_fourth_point(const WorkArea &work, qr_grid &grid, const qr_finder f[3], int32_t score) {
    // Uphill over the four neighbours of the point, a few steps at most.
    constexpr qr_point kMoves[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    qr_grid best = grid;
    qr_climb_four_moves(
        kRefitSteps,
        [&](int32_t k) {
            const qr_point centre = grid.align_point;
            qr_grid trial = grid;
            const int32_t s = score_with(work, trial, f, qr_point{centre.x + kMoves[k].x, centre.y + kMoves[k].y});
            if (s > score) {
                score = s;
                best = trial;
                return true;
            }
            return false;
        },
        [&] { grid = best; });
    return score;
}

int32_t qr_robust_grids(const WorkArea &work, const qr_grid &grid, const qr_finder f[3], qr_grid *grids) {
    int32_t sizes[kMaxGridsPerTriple] = {grid.size};
    const int32_t size_count = 1 + qr_spacing_sizes(f, grid.size, sizes + 1);
    // Every size with its first fourth point, best first.  When the timing
    // count's size already passes the acceptance test the count was right,
    // and the spacing's sizes are not tried.
    Fitted fitted[kMaxGridsPerTriple];
    int32_t n = 0;
    for (int32_t k = 0; k < size_count; ++k) {
        Fitted c{grid, 0, 0};
        c.grid.size = sizes[k];
        c.score = qr_first_fourth_point(work, c.grid, f);
        c.threshold = qr_accept_threshold(c.grid.size);
        if (c.threshold <= 0 || hopeless(c.score, c.grid.size)) {
            continue;
        }
        const bool accepted = 4 * static_cast<int64_t>(c.score) >= c.threshold;
        int32_t at = n++;
        while (at > 0 && better(c, fitted[at - 1])) {
            fitted[at] = fitted[at - 1];
            --at;
        }
        fitted[at] = c;
        if (k == 0 && accepted) {
            break;
        }
    }
    // The best one searched around its fourth point, then the accepted ones
    // handed on, best first.
    for (int32_t k = 0; k < n && k < kRefitted; ++k) {
        if (2 * static_cast<int64_t>(fitted[k].score) < largest_score(fitted[k].grid.size)) {
            continue;  // too far off for a pixel to matter
        }
        fitted[k].score = qr_refit_fourth_point(work, fitted[k].grid, f, fitted[k].score);
    }
    Fitted accepted[kMaxGridsPerTriple];
    int32_t out = 0;
    for (int32_t k = 0; k < n; ++k) {
        // Below the acceptance test, or too far from a perfect score for the
        // data to decode: a decode attempt and its refinement would be spent
        // for nothing.
        if (4 * static_cast<int64_t>(fitted[k].score) < fitted[k].threshold ||
            100 * static_cast<int64_t>(fitted[k].score) < kDecodablePercent * largest_score(fitted[k].grid.size)) {
            continue;
        }
        int32_t at = out++;
        while (at > 0 && better(fitted[k], accepted[at - 1])) {
            accepted[at] = accepted[at - 1];
            --at;
        }
        accepted[at] = fitted[k];
    }
    for (int32_t k = 0; k < out; ++k) {
        grids[k] = accepted[k].grid;
    }
    // A version 1 grid has no alignment pattern, and its score does not see
    // where the fourth point puts the bottom-right data: the decoder judges
    // the other first point and the one half way between as well.
    if (out > 0 && grids[0].size == kMinSize) {
        const qr_point chosen = grids[0].align_point;
        const qr_point found = grid.align_point;
        const qr_point parallelogram = parallelogram_point(f);
        const qr_point other = chosen.x == found.x && chosen.y == found.y ? parallelogram : found;
        const qr_point between{(found.x + parallelogram.x) / 2, (found.y + parallelogram.y) / 2};
        qr_point outer = chosen;
        (void)outer_edges_point(f, outer);
        for (const qr_point q : {other, between, outer}) {
            if (out >= kMaxGridsPerTriple || (q.x == chosen.x && q.y == chosen.y)) {
                continue;
            }
            qr_grid g = grids[0];
            const int32_t score = score_with(work, g, f, q);
            if (4 * static_cast<int64_t>(score) >= qr_accept_threshold(kMinSize)) {
                grids[out++] = g;
            }
        }
    }
    return out;
}

}  // namespace ivsqr::robust
