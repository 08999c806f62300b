// Grid sizes from the finder spacing, and the sampling shift, for grid
// assembly in the robust passes.
#include "robust_grid.h"

#include "grid_scoring.h"
#include "perspective.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ivsqr::detect {

namespace {

constexpr int32_t kMinSize = 21;
constexpr int32_t kMaxSize = 85;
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
    const double steps = ((across + down) / 2.0 - 17.0) / 4.0;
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
        const int32_t size = 17 + 4 * step;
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

// A grid whose best score stays below this share of the acceptance
// threshold is not searched further.
constexpr int64_t kHopeless = 3;  // in quarters: 4 * score < 3 / 4 * T

}  // namespace

int32_t qr_fit_fourth_point(const WorkArea &work, qr_grid &grid, const qr_finder f[3]) {
    const qr_point found = grid.align_point;
    const qr_point parallelogram{f[2].corners[0].x + f[0].corners[0].x - f[1].corners[0].x,
                                 f[2].corners[0].y + f[0].corners[0].y - f[1].corners[0].y};
    qr_point best = found;
    int32_t best_score = score_with(work, grid, f, found);
    if (parallelogram.x != found.x || parallelogram.y != found.y) {
        const int32_t s = score_with(work, grid, f, parallelogram);
        if (s > best_score) {
            best_score = s;
            best = parallelogram;
        }
    }
    if (16 * static_cast<int64_t>(best_score) >= kHopeless * qr_accept_threshold(grid.size)) {
        const qr_point centre = best;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) {
                    continue;
                }
                const qr_point q{centre.x + dx, centre.y + dy};
                const int32_t s = score_with(work, grid, f, q);
                if (s > best_score) {
                    best_score = s;
                    best = q;
                }
            }
        }
    }
    best_score = score_with(work, grid, f, best);
    return best_score;
}

int32_t qr_robust_grids(const WorkArea &work, const qr_grid &grid, const qr_finder f[3], qr_grid *grids) {
    int32_t sizes[kMaxGridsPerTriple] = {grid.size};
    const int32_t size_count = 1 + qr_spacing_sizes(f, grid.size, sizes + 1);
    // The accepted grids, best first by the share of the threshold reached.
    int64_t merit_num[kMaxGridsPerTriple] = {};
    int64_t merit_den[kMaxGridsPerTriple] = {};
    int32_t n = 0;
    for (int32_t k = 0; k < size_count; ++k) {
        qr_grid g = grid;
        g.size = sizes[k];
        const int32_t score = qr_fit_fourth_point(work, g, f);
        const int64_t threshold = qr_accept_threshold(g.size);
        if (4 * static_cast<int64_t>(score) < threshold || threshold <= 0) {
            continue;
        }
        int32_t at = n;
        while (at > 0 && score * merit_den[at - 1] > merit_num[at - 1] * threshold) {
            grids[at] = grids[at - 1];
            merit_num[at] = merit_num[at - 1];
            merit_den[at] = merit_den[at - 1];
            --at;
        }
        grids[at] = g;
        merit_num[at] = score;
        merit_den[at] = threshold;
        ++n;
    }
    return n;
}

}  // namespace ivsqr::detect
