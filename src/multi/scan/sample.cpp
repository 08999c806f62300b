// Grids fitted to finder triples and the alignment-pattern lattice.
#include "multi/scan/sample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "robust/grids/alignment.h"
#include "robust/grids/climb.h"
#include "robust/grids/grey_fit.h"
#include "robust/grids/grid_cells.h"

namespace ivsqr::multi {

using robust::add;
using robust::GreyWindow;
using robust::ModuleMap;
using robust::norm;
using robust::scale;
using robust::sub;
using robust::Vec;

namespace {

// Modules around its predicted centre the bottom-right alignment pattern is
// searched, more in larger symbols (perspective moves the far corner most);
// and around a lattice point predicted from its neighbours.
float far_radius(int32_t size) {
    const float r = 4.0f + static_cast<float>(size - 25) / 8.0f;
    return r > 10.0f ? 10.0f : r;
}
constexpr float kLatticeRadius = 2.5f;

// The row and column of the timing patterns.
constexpr int32_t kTimingLine = 6;

// Interpolation weight of position x between a and b; past the outer
// lattice points (the 6.5 modules to the symbol's edge) the corrections
// are carried on along their slope.
float between(float x, float a, float b) { return (x - a) / (b - a); }

// The lattice cell index k with pos[k] <= x < pos[k + 1], held at the ends.
int32_t cell_of(const FittedGrid &g, float x) {
    int32_t k = 0;
    while (k + 2 < g.lattice && x >= g.pos[k + 1]) {
        ++k;
    }
    return k;
}

// Corrections found at the lattice points through the map: each lattice
// point searched near the map's point moved by the mean correction of its
// neighbours above and to the left (already walked).  The three lattice
// points under the finders keep no correction.
void walk_lattice(const GreyWindow &grey, const TripleGuess &t, FittedGrid &g) {
    const int32_t n = g.lattice;
    const int32_t last = n - 1;
    g.found = 0;
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            g.shift[r][c] = Vec{0.0f, 0.0f};
            if ((r == 0 && c == 0) || (r == 0 && c == last) || (r == last && c == 0)) {
                continue;
            }
            Vec guess{0.0f, 0.0f};
            int32_t around = 0;
            if (c > 0) {
                guess = add(guess, g.shift[r][c - 1]);
                ++around;
            }
            if (r > 0) {
                guess = add(guess, g.shift[r - 1][c]);
                ++around;
            }
            if (around == 2) {
                guess = scale(guess, 0.5f);
            }
            const float u = g.pos[c];
            const float v = g.pos[r];
            const Vec at = g.map.at(u, v);
            Vec q = add(at, guess);
            const Vec eu = sub(g.map.at(u + 1.0f, v), at);
            const Vec ev = sub(g.map.at(u, v + 1.0f), at);
            if (robust::qr_find_alignment_climbed(grey, q, eu, ev, qr_grid_threshold(t, g.size, u, v),
                                                  kLatticeRadius)) {
                ++g.found;
                g.shift[r][c] = sub(q, at);
            } else {
                g.shift[r][c] = guess;
            }
        }
    }
}

// How clearly the grid's module centres fall on dark or light against the
// threshold plane (robust::qr_grid_clarity).
float clarity(const GreyWindow &grey, const TripleGuess &t, int32_t size, const ModuleMap &map) {
    return robust::qr_grid_clarity(grey, size, map,
                                   [&t, size](float u, float v) { return qr_grid_threshold(t, size, u, v); });
}

// The fourth point pix[2] moved uphill in clarity, along the grid's axes,
// by a module, half and a quarter, at most two modules each way: the
// perspective a parallelogram or an unconfirmed alignment pattern misses.
// One round per step size, so at most one move each: on the real photos
// further rounds (as the grey fit climbs) lose blurred and curved symbols
// to clearer-looking but wrong fourth points.
constexpr float kClimbSteps[] = {1.0f, 0.5f, 0.25f};
constexpr int32_t kClimbRounds = 1;
constexpr float kMaxClimb = 2.0f;

void climb_fourth_point(const GreyWindow &grey, const TripleGuess &t, int32_t size, Vec eu, Vec ev, const Vec mod[4],
                        Vec pix[4], ModuleMap &map, int32_t rounds = kClimbRounds) {
    float best = clarity(grey, t, size, map);
    const Vec start = pix[2];
    robust::qr_climb_offset(kClimbSteps, rounds, kMaxClimb, [&](float u, float v) {
        Vec trial[4] = {pix[0], pix[1], add(start, add(scale(eu, u), scale(ev, v))), pix[3]};
        ModuleMap m{};
        if (!robust::qr_module_map(mod, trial, m)) {
            return false;
        }
        const float c = clarity(grey, t, size, m);
        if (!(c > best)) {
            return false;
        }
        best = c;
        pix[2] = trial[2];
        map = m;
        return true;
    });
}

// The map through the three finder centres and grid point (size - 7,
// size - 7) where the finders' inner edges meet; false when the edges give
// nothing within kEdgeReach modules of the affine guess.
constexpr float kEdgeReach = 8.0f;
bool edge_map(const TripleGuess &t, int32_t size, Vec affine_corner, float module, ModuleMap &map) {
    const float s = static_cast<float>(size);
    Vec corner{};
    if (!robust::lines_meet(t.bl_edge[0], t.bl_edge[1], t.tr_edge[0], t.tr_edge[1], corner) ||
        !(norm(sub(corner, affine_corner)) < kEdgeReach * module)) {
        return false;
    }
    const Vec mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {s - 7.0f, s - 7.0f}, {3.5f, s - 3.5f}};
    const Vec pix[4] = {t.tl, t.tr, corner, t.bl};
    return robust::qr_module_map(mod, pix, map);
}

// How far the light ring's mean grey stands above the mean of the centre
// module and the outer ring, for a pattern centred at q.
float ring_contrast(const GreyWindow &grey, Vec q, Vec eu, Vec ev) {
    const auto at = [&](float du, float dv) {
        const Vec p = add(q, add(scale(eu, du), scale(ev, dv)));
        return grey.sample(p.x, p.y);
    };
    float light = 0.0f;
    float dark = 0.0f;
    for (int32_t j = -2; j <= 2; ++j) {
        for (int32_t i = -2; i <= 2; ++i) {
            const int32_t ring = std::max(std::abs(i), std::abs(j));
            const float g = at(static_cast<float>(i), static_cast<float>(j));
            if (ring == 1) {
                light += g;
            } else if (ring == 2) {
                dark += g;
            }
        }
    }
    const float centre = at(0.0f, 0.0f);
    return light / 8.0f - 0.5f * (centre + dark / 16.0f);
}

}  // namespace

bool qr_find_blurred_alignment(const GreyWindow &grey, Vec &q, Vec eu, Vec ev, float radius) {
    float best = -1.0e9f;
    Vec at = q;
    const int32_t steps = static_cast<int32_t>(radius * 2.0f);
    for (int32_t j = -steps; j <= steps; ++j) {
        for (int32_t i = -steps; i <= steps; ++i) {
            const Vec p = add(q, add(scale(eu, 0.5f * static_cast<float>(i)), scale(ev, 0.5f * static_cast<float>(j))));
            const float c = ring_contrast(grey, p, eu, ev);
            if (c > best) {
                best = c;
                at = p;
            }
        }
    }
    for (const float step : {0.25f, 0.125f}) {
        const Vec around = at;
        for (int32_t j = -1; j <= 1; ++j) {
            for (int32_t i = -1; i <= 1; ++i) {
                const Vec p = add(
                    around, add(scale(eu, step * static_cast<float>(i)), scale(ev, step * static_cast<float>(j))));
                const float c = ring_contrast(grey, p, eu, ev);
                if (c > best) {
                    best = c;
                    at = p;
                }
            }
        }
    }
    float lo = 255.0f;
    float hi = 0.0f;
    for (int32_t j = -2; j <= 2; ++j) {
        for (int32_t i = -2; i <= 2; ++i) {
            const Vec p = add(at, add(scale(eu, static_cast<float>(i)), scale(ev, static_cast<float>(j))));
            const float g = grey.sample(p.x, p.y);
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
    }
    if (!(best >= kBlurredAlignContrast * (hi - lo)) || !(best >= kBlurredAlignLevels)) {
        return false;
    }
    q = at;
    return true;
}

Vec FittedGrid::at(float u, float v) const {
    const Vec p = map.at(u, v);
    if (lattice < 2) {
        return p;
    }
    const int32_t i = cell_of(*this, u);
    const int32_t j = cell_of(*this, v);
    const float a = between(u, pos[i], pos[i + 1]);
    const float b = between(v, pos[j], pos[j + 1]);
    const Vec top = add(scale(shift[j][i], 1.0f - a), scale(shift[j][i + 1], a));
    const Vec bottom = add(scale(shift[j + 1][i], 1.0f - a), scale(shift[j + 1][i + 1], a));
    return add(p, add(scale(top, 1.0f - b), scale(bottom, b)));
}

float qr_grid_threshold(const TripleGuess &t, int32_t size, float u, float v) {
    const float span = static_cast<float>(size - 7);
    return t.t_tl + (t.t_tr - t.t_tl) * (u - 3.5f) / span + (t.t_bl - t.t_tl) * (v - 3.5f) / span;
}

bool qr_fit_grid(const GreyWindow &grey, const TripleGuess &t, int32_t size, FittedGrid &out) {
    out = FittedGrid{};
    out.size = size;
    const float s = static_cast<float>(size);
    const float span = s - 7.0f;
    const Vec eu = scale(sub(t.tr, t.tl), 1.0f / span);
    const Vec ev = scale(sub(t.bl, t.tl), 1.0f / span);
    const auto affine = [&](float u, float v) { return add(t.tl, add(scale(eu, u - 3.5f), scale(ev, v - 3.5f))); };
    Vec mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {s - 6.5f, s - 6.5f}, {3.5f, s - 3.5f}};
    Vec pix[4] = {t.tl, t.tr, affine(s - 6.5f, s - 6.5f), t.bl};
    const int32_t version = qr_version_of_size(size);
    const float module = 0.5f * (norm(eu) + norm(ev));
    ModuleMap edges{};
    const bool has_edges = t.use_rings ? qr_ring_map(t.rings[0], t.rings[1], t.rings[2], size, edges)
                                       : t.use_edges && edge_map(t, size, affine(s - 7.0f, s - 7.0f), module, edges);
    if (version == 1) {
        // No alignment pattern: the fourth point where the finders' inner
        // edges meet, else the parallelogram's fourth finder point.
        mod[2] = Vec{s - 3.5f, s - 3.5f};
        pix[2] = has_edges ? edges.at(s - 3.5f, s - 3.5f) : add(t.tr, sub(t.bl, t.tl));
        if (!robust::qr_module_map(mod, pix, out.map)) {
            return false;
        }
        climb_fourth_point(grey, t, size, eu, ev, mod, pix, out.map);
        return true;
    }
    const int32_t n = qr_align_count(version);
    if (n <= 2) {
        // The alignment pattern searched around the affine prediction, then
        // around the one through the edges; without one confirmed, the
        // fourth point climbs from the edges' prediction.
        const float th = qr_grid_threshold(t, size, s - 6.5f, s - 6.5f);
        Vec q = pix[2];
        if (robust::qr_find_alignment(grey, q, eu, ev, th, far_radius(size))) {
            pix[2] = q;
            out.found = 1;
        } else if (has_edges) {
            q = edges.at(s - 6.5f, s - 6.5f);
            const Vec qe = sub(edges.at(s - 5.5f, s - 6.5f), q);
            const Vec qv = sub(edges.at(s - 6.5f, s - 5.5f), q);
            pix[2] = q;
            if (robust::qr_find_alignment(grey, q, qe, qv, th, far_radius(size))) {
                pix[2] = q;
                out.found = 1;
            }
        }
        if (out.found == 0) {
            // Blur greys the light ring out against the threshold: by the
            // pattern's shape, around where the searches left the point.
            q = pix[2];
            if (qr_find_blurred_alignment(grey, q, eu, ev, kBlurredAlignRadius)) {
                pix[2] = q;
                out.found = 1;
            }
        }
        if (!robust::qr_module_map(mod, pix, out.map)) {
            return false;
        }
        if (out.found == 0) {
            climb_fourth_point(grey, t, size, eu, ev, mod, pix, out.map);
        }
        return true;
    }
    // The lattice walked first over the map through the finders' edges (the
    // affine one without them), whose far corner perspective moves most:
    // the corrections carry the drift from the finders outwards.  Then the map through the bottom-right pattern as
    // found, and the lattice walked again over it.
    const VersionLayout &layout = qr_version(version);
    out.lattice = n;
    for (int32_t k = 0; k < n; ++k) {
        out.pos[k] = static_cast<float>(layout.align[static_cast<size_t>(k)]) + 0.5f;
    }
    const Vec affine_mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {s - 3.5f, s - 3.5f}, {3.5f, s - 3.5f}};
    const Vec affine_pix[4] = {t.tl, t.tr, affine(s - 3.5f, s - 3.5f), t.bl};
    if (has_edges) {
        out.map = edges;
    } else if (!robust::qr_module_map(affine_mod, affine_pix, out.map)) {
        return false;
    }
    walk_lattice(grey, t, out);
    pix[2] = add(out.map.at(s - 6.5f, s - 6.5f), out.shift[n - 1][n - 1]);
    if (!robust::qr_module_map(mod, pix, out.map)) {
        return false;
    }
    walk_lattice(grey, t, out);
    return true;
}

bool qr_refit_fourth_point(const GreyWindow &grey, const TripleGuess &t, FittedGrid &g) {
    if (g.lattice != 0) {
        return false;
    }
    const int32_t size = g.size;
    const float s = static_cast<float>(size);
    const float span = s - 7.0f;
    const Vec eu = scale(sub(t.tr, t.tl), 1.0f / span);
    const Vec ev = scale(sub(t.bl, t.tl), 1.0f / span);
    const float corner = size == qr_size(1) ? s - 3.5f : s - 6.5f;
    const Vec mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {corner, corner}, {3.5f, s - 3.5f}};
    Vec pix[4] = {t.tl, t.tr, g.map.at(corner, corner), t.bl};
    const Vec start = pix[2];
    ModuleMap map = g.map;
    climb_fourth_point(grey, t, size, eu, ev, mod, pix, map, kRefitRounds);
    if (std::fabs(pix[2].x - start.x) < 0.05f && std::fabs(pix[2].y - start.y) < 0.05f) {
        return false;
    }
    g.map = map;
    return true;
}

bool qr_affine_fourth_point(const TripleGuess &t, FittedGrid &g) {
    if (g.lattice != 0) {
        return false;
    }
    const float s = static_cast<float>(g.size);
    const float corner = g.size == qr_size(1) ? s - 3.5f : s - 6.5f;
    const float span = s - 7.0f;
    const Vec eu = scale(sub(t.tr, t.tl), 1.0f / span);
    const Vec ev = scale(sub(t.bl, t.tl), 1.0f / span);
    const Vec to = add(t.tl, add(scale(eu, corner - 3.5f), scale(ev, corner - 3.5f)));
    const Vec was = g.map.at(corner, corner);
    if (std::fabs(to.x - was.x) < 0.05f && std::fabs(to.y - was.y) < 0.05f) {
        return false;
    }
    const Vec mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {corner, corner}, {3.5f, s - 3.5f}};
    const Vec pix[4] = {t.tl, t.tr, to, t.bl};
    return robust::qr_module_map(mod, pix, g.map);
}

bool qr_sample_grid(const GreyWindow &grey, const TripleGuess &t, const FittedGrid &g, uint8_t *scratch,
                    TimingTest timing) {
    const int32_t size = g.size;
    const auto at = [&](int32_t x, int32_t y) {
        const Vec p = g.at(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        return grey.sample(p.x, p.y);
    };
    const auto dark = [&](int32_t x, int32_t y) {
        return at(x, y) < qr_grid_threshold(t, size, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    };
    const auto darker = [&](int32_t x, int32_t y) {
        const bool along_row = y == kTimingLine;
        const float before = along_row ? at(x - 1, y) : at(x, y - 1);
        const float after = along_row ? at(x + 1, y) : at(x, y + 1);
        return at(x, y) < 0.5f * (before + after);
    };
    if (timing == TimingTest::kPlane ? !robust::qr_timing_alternates(size, dark)
                                     : !robust::qr_timing_alternates(size, darker)) {
        return false;
    }
    robust::qr_sample_cells(grey, g, size, scratch);
    return true;
}

void qr_threshold_grid(const TripleGuess &t, int32_t size, ModuleThreshold how, uint8_t *scratch, ModuleMatrix &m) {
    m.size = size;
    const uint8_t *cells = scratch;
    if (how == ModuleThreshold::kPlane) {
        for (int32_t y = 0; y < size; ++y) {
            for (int32_t x = 0; x < size; ++x) {
                const float th = qr_grid_threshold(t, size, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                m.set(y, x, static_cast<float>(cells[y * size + x]) < th);
            }
        }
        return;
    }
    const robust::CellMeans means(cells, size, scratch + kMaxQrSize * kMaxQrSize);
    const int32_t half = how == ModuleThreshold::kNear ? kNearCells : robust::kLocalCells;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            m.set(y, x, means.dark(x, y, half));
        }
    }
}

}  // namespace ivsqr::multi
