// One finder triple's grid fitted and read on the grey frame, and the
// entry points that choose the triples.
#include "robust/grids/grey_fit.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/galois.h"
#include "decode/version_table.h"
#include "detect/cell_extract.h"
#include "platform/bounded_mem.h"
#include "robust/data/full_redecode.h"
#include "robust/grids/alignment.h"
#include "robust/grids/climb.h"
#include "robust/grids/grid_cells.h"
#include "robust/grids/module_map.h"
#include "robust/grids/triples.h"

namespace ivsqr::robust {

using detect::PixelMap;
using detect::WorkArea;

namespace {

using decode::kMaxSize;
using decode::kMinSize;

bool same_point(Vec a, Vec b) {
    constexpr float kSame = 1.5f;  // pixels
    return std::fabs(a.x - b.x) < kSame && std::fabs(a.y - b.y) < kSame;
}

// True when the triple was fitted before on this frame; otherwise records
// it (false also when there is no room left: nothing more is fitted).
bool seen_before(GreyFitState &tried, const Vec c[3], bool &full) {
    for (int32_t t = 0; t < tried.count; ++t) {
        if (same_point(tried.centre[t][0], c[0]) && same_point(tried.centre[t][1], c[1]) &&
            same_point(tried.centre[t][2], c[2])) {
            return true;
        }
    }
    if (tried.count >= kMaxTriedTriples || !tried.budget.work.left() || !tried.budget.grey_triples.take()) {
        full = true;
        return true;
    }
    tried.budget.work.spend(kGreyTripleUnits);
    for (int32_t k = 0; k < 3; ++k) {
        tried.centre[tried.count][k] = c[k];
    }
    ++tried.count;
    return false;
}

// ---------------------------------------------------------------------------
// The grid of one triple.

// The module size along unit direction d at finder f: its profile along d
// over seven; `fallback` when the profile is not a finder's.
float module_along(const PixelMap &map, const GreyWindow &grey, const qr_finder &f, const FinderFit &fit, Vec d,
                   float fallback) {
    Chord c{};
    if (!qr_line_chord(map, grey, fit.centre, d, qr_finder_reach(f), c)) {
        return fallback;
    }
    return c.length() / 7.0f;
}

// The two ring corners of f nearest to p (as pixel centres).
void nearest_corners(const qr_finder &f, Vec p, Vec out[2]) {
    float d[4];
    for (int32_t k = 0; k < 4; ++k) {
        d[k] = norm(sub(pixel_centre(f.corners[k]), p));
    }
    int32_t first = 0;
    for (int32_t k = 1; k < 4; ++k) {
        first = d[k] < d[first] ? k : first;
    }
    int32_t second = first == 0 ? 1 : 0;
    for (int32_t k = 0; k < 4; ++k) {
        second = k != first && d[k] < d[second] ? k : second;
    }
    out[0] = pixel_centre(f.corners[first]);
    out[1] = pixel_centre(f.corners[second]);
}

// The three finders of a triple and what is known of its grid so far.
struct TripleGrid {
    Vec tl, tr, bl;
    float t_tl, t_tr, t_bl;  // grey thresholds at the finders
    int32_t size;
    int32_t finder_index[3];  // bottom-left, top-left, top-right in the finder table, or -1
    Vec eu, ev;               // one module along the columns and rows, from the finder spacing
    // The ring corners of the top-right and bottom-left finders nearest the
    // top-left one: the top-right finder's left edge and the bottom-left
    // finder's top edge, which meet at grid point (size - 7, size - 7).
    Vec tr_edge[2], bl_edge[2];

    // Threshold at module (u, v): the plane through the finders' thresholds.
    float threshold(float u, float v) const {
        const float span = static_cast<float>(size - 7);
        return t_tl + (t_tr - t_tl) * (u - 3.5f) / span + (t_bl - t_tl) * (v - 3.5f) / span;
    }
    // The affine guess of module point (u, v) from the three centres.
    Vec affine(float u, float v) const { return add(tl, add(scale(eu, u - 3.5f), scale(ev, v - 3.5f))); }
};

// Share of the timing modules (row 6 and column 6 between the finders)
// that show the alternation at `size`, on the affine guess; 0 to 1.
float timing_agreement(const GreyWindow &grey, const TripleGrid &g) {
    int32_t agree = 0;
    int32_t total = 0;
    for (int32_t k = 8; k <= g.size - 9; ++k) {
        const bool dark_expected = (k & 1) == 0;
        const float uk = static_cast<float>(k) + 0.5f;
        const Vec a = g.affine(uk, 6.5f);
        const Vec b = g.affine(6.5f, uk);
        agree += (grey.sample(a.x, a.y) < g.threshold(uk, 6.5f)) == dark_expected ? 1 : 0;
        agree += (grey.sample(b.x, b.y) < g.threshold(6.5f, uk)) == dark_expected ? 1 : 0;
        total += 2;
    }
    return total > 0 ? static_cast<float>(agree) / static_cast<float>(total) : 0.0f;
}

int32_t nearest_size(float estimate) {
    constexpr auto kBefore = static_cast<float>(decode::kSizeBeforeFirst);
    constexpr auto kStep = static_cast<float>(decode::kSizeStep);
    constexpr auto kLast = static_cast<float>(decode::kMaxVersion);
    const float steps = std::floor((estimate - kBefore) / kStep + 0.5f);
    const float clamped = steps < 1.0f ? 1.0f : (steps > kLast ? kLast : steps);
    return decode::qr_version_size(static_cast<int32_t>(clamped));
}

// The code record of `size` modules whose module (x, y) is dark when
// dark(x, y) (transposed: when dark(y, x)).
template <class Dark>
void fill_code(qr_code &code, int32_t size, bool transposed, Dark dark) {
    (void)platform::memset_s(&code, sizeof code, 0, sizeof code);
    code.size = size;
    int32_t bit = 0;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x, ++bit) {
            const bool d = transposed ? dark(y, x) : dark(x, y);
            code.cells[bit >> 3] = static_cast<uint8_t>(code.cells[bit >> 3] | (static_cast<uint32_t>(d) << (bit & 7)));
        }
    }
}

// Decodes the cells as given, then mirrored (rows and columns swapped)
// when that fails: a mirrored symbol's format bits read as noise, or now
// and then as another valid format whose blocks then fail.  True on a
// payload, decoded again with the full set of data modes (FNC1, structured
// append, Hanzi) when the exact decoder stopped at one; the payload may be
// one only that set reads.
template <class Dark>
bool decode_cells(int32_t size, Dark dark, qr_info_t &info) {
    qr_code code;
    for (const bool transposed : {false, true}) {
        fill_code(code, size, transposed, dark);
        const int32_t r = decode::qr_decode(code, info);
        if (r == decode::QR_DEC_OK) {
            // Data that starts with such an indicator (GS1, structured
            // append) leaves the exact record empty.
            info.status = decode::kStatusDecoded;
            (void)qr_redecode_full(code, info);
            return info.payload_len > 0;
        }
        if (r != decode::QR_DEC_FORMAT_UNCORRECTABLE && r != decode::QR_DEC_BLOCK_UNCORRECTABLE) {
            return false;
        }
    }
    return false;
}

// What reading a grid came to.
enum class GridRead {
    kRead,      // a payload
    kFailed,    // the timing lines show a symbol, no reading decoded
    kNoSymbol,  // the timing lines do not alternate: no symbol at this grid
};

// Reads the grid through `map` three ways: module greys against the plane
// of the finders' thresholds, against the mean of the modules around each
// (uneven light the finders do not see), and the pass's binary map at the
// module centres; none of them when the timing lines do not alternate.
GridRead read_grid(const WorkArea &work, const GreyWindow &grey, const TripleGrid &g, const ModuleMap &map,
                   qr_info_t &info) {
    const int32_t size = g.size;
    // The timing modules first, sampled alone: most grids of finder-like
    // triples in scenes end here.
    const auto sampled_dark = [&](int32_t x, int32_t y) {
        const float u = static_cast<float>(x) + 0.5f;
        const float v = static_cast<float>(y) + 0.5f;
        const Vec p = map.at(u, v);
        return grey.sample(p.x, p.y) < g.threshold(u, v);
    };
    if (!qr_timing_alternates(size, sampled_dark)) {
        return GridRead::kNoSymbol;
    }
    uint8_t *scratch = work.base() + work.fill_stack_offset() + detect::kFillStackBytes;
    uint8_t *cells = scratch;
    qr_sample_cells(grey, map, size, cells);
    const auto plane = [&](int32_t x, int32_t y) {
        return static_cast<float>(cells[y * size + x]) <
               g.threshold(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    };
    if (decode_cells(size, plane, info)) {
        return GridRead::kRead;
    }
    const CellMeans means(cells, size, scratch + kMaxSize * kMaxSize);
    const auto local = [&](int32_t x, int32_t y) { return means.dark(x, y); };
    if (decode_cells(size, local, info)) {
        return GridRead::kRead;
    }
    const PixelMap pixels = work.map();
    const auto binary = [&](int32_t x, int32_t y) {
        const Vec p = map.at(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        if (!(p.x > -1.0f && p.y > -1.0f && p.x < static_cast<float>(pixels.w) && p.y < static_cast<float>(pixels.h))) {
            return false;
        }
        const int32_t px = nearest_whole(p.x);
        const int32_t py = nearest_whole(p.y);
        return pixels.inside(px, py) && (pixels.at(px, py) != 0) != (grey.flip != 0);
    };
    return decode_cells(size, binary, info) ? GridRead::kRead : GridRead::kFailed;
}

// How clearly the grid's module centres fall on dark or light against the
// threshold plane (qr_grid_clarity).
float clarity(const GreyWindow &grey, const TripleGrid &g, const ModuleMap &map) {
    return qr_grid_clarity(grey, g.size, map, [&g](float u, float v) { return g.threshold(u, v); });
}

// Steps of the fourth point's search, in modules: each is tried along both
// grid axes both ways until no move gains, then the next smaller one.
constexpr float kRefineSteps[] = {1.0f, 0.5f, 0.25f};
constexpr int32_t kMovesPerStep = 4;
constexpr float kMaxRefineMove = 2.0f;  // modules from the first guess, along each axis

// Moves the fourth point pix[2] uphill in clarity; map is left at the best.
// False when no map could be made.
bool refine_fourth_point(const GreyWindow &grey, const TripleGrid &g, const Vec mod[4], Vec pix[4], ModuleMap &map) {
    float best = clarity(grey, g, map);
    const Vec start = pix[2];
    qr_climb_offset(kRefineSteps, kMovesPerStep, kMaxRefineMove, [&](float u, float v) {
        Vec trial[4] = {pix[0], pix[1], add(start, add(scale(g.eu, u), scale(g.ev, v))), pix[3]};
        ModuleMap t{};
        if (!qr_module_map(mod, trial, t)) {
            return false;
        }
        const float c = clarity(grey, g, t);
        if (!(c > best)) {
            return false;
        }
        best = c;
        pix[2] = trial[2];
        map = t;
        return true;
    });
    return true;
}

// Alignment patterns are searched this many modules around the predicted
// centre, more in larger symbols, whose far corner perspective moves most.
float alignment_radius(int32_t size) {
    const float r = 4.0f + static_cast<float>(size - 25) / 8.0f;
    return r > 8.0f ? 8.0f : r;
}

// The alignment pattern's predicted centre and the module steps there:
// through the map that puts grid point (size - 7, size - 7) where the
// finders' inner edges meet, which follows the perspective that the
// spacing of the finder centres alone does not show; false when the edges
// give nothing sensible.
bool predict_alignment(const TripleGrid &g, Vec &q, Vec &eu, Vec &ev) {
    const float s = static_cast<float>(g.size);
    Vec corner{};
    if (!lines_meet(g.bl_edge[0], g.bl_edge[1], g.tr_edge[0], g.tr_edge[1], corner)) {
        return false;
    }
    const Vec guess = g.affine(s - 7.0f, s - 7.0f);
    const float module = 0.5f * (norm(g.eu) + norm(g.ev));
    if (!(norm(sub(corner, guess)) < 8.0f * module)) {
        return false;
    }
    const Vec mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {s - 7.0f, s - 7.0f}, {3.5f, s - 3.5f}};
    const Vec pix[4] = {g.tl, g.tr, corner, g.bl};
    ModuleMap map{};
    if (!qr_module_map(mod, pix, map)) {
        return false;
    }
    q = map.at(s - 6.5f, s - 6.5f);
    eu = sub(map.at(s - 5.5f, s - 6.5f), q);
    ev = sub(map.at(s - 6.5f, s - 5.5f), q);
    return true;
}

// Reads the grid with its fourth point (module mod[2]) at pix[2]; when
// that fails, moves the point to where the modules sample clearest and
// reads again.
// Leaves the grid that read in the work area, as grid assembly leaves the
// one that decodes: its size, its map to window pixels (from the scaled
// window's pixels when the state says so) and its fourth point.
void keep_grid(const WorkArea &work, const TripleGrid &g, const ModuleMap &map, Vec fourth, const GreyFitState &state) {
    qr_grid grid{};
    for (int32_t k = 0; k < 3; ++k) {
        grid.finder_index[k] = g.finder_index[k];
    }
    grid.align_region_id = -1;
    grid.size = g.size;
    // Window pixel = scale * grey pixel + offset, on every coefficient of
    // the numerators: x = (m0 u + m3 v + m6) / w.
    const double k = state.window_scale;
    const double o = state.window_offset;
    grid.persp.c[0] = k * map.m[0] + o * map.m[2];
    grid.persp.c[1] = k * map.m[3] + o * map.m[5];
    grid.persp.c[2] = k * map.m[6] + o * map.m[8];
    grid.persp.c[3] = k * map.m[1] + o * map.m[2];
    grid.persp.c[4] = k * map.m[4] + o * map.m[5];
    grid.persp.c[5] = k * map.m[7] + o * map.m[8];
    grid.persp.c[6] = map.m[2];
    grid.persp.c[7] = map.m[5];
    const float fx = static_cast<float>(k) * fourth.x + static_cast<float>(o);
    const float fy = static_cast<float>(k) * fourth.y + static_cast<float>(o);
    if (std::fabs(fx) < 1.0e5f && std::fabs(fy) < 1.0e5f) {
        grid.align_point = nearest_pixel(Vec{fx, fy});
    }
    work.set_grid(grid);
}

bool read_with_fourth(const WorkArea &work, const GreyWindow &grey, const TripleGrid &g, const Vec mod[4], Vec pix[4],
                      GreyFitState &state, qr_info_t &info) {
    ModuleMap map{};
    Allowance &reads = state.budget.grey_reads;
    Allowance &refits = state.budget.grey_refits;
    if (!reads.left() || !qr_module_map(mod, pix, map)) {
        return false;
    }
    (void)reads.take();
    state.budget.work.spend(kGreyReadUnits);
    const GridRead first = read_grid(work, grey, g, map, info);
    if (first == GridRead::kRead) {
        keep_grid(work, g, map, pix[2], state);
        return true;
    }
    if (first != GridRead::kFailed || !refits.left() || !reads.left()) {
        return false;
    }
    (void)refits.take();
    (void)reads.take();
    state.budget.work.spend(kGreyReadUnits);
    const Vec start = pix[2];
    if (!refine_fourth_point(grey, g, mod, pix, map) ||
        (std::fabs(pix[2].x - start.x) < 0.05f && std::fabs(pix[2].y - start.y) < 0.05f)) {
        return false;
    }
    if (read_grid(work, grey, g, map, info) != GridRead::kRead) {
        return false;
    }
    keep_grid(work, g, map, pix[2], state);
    return true;
}

// Fits and reads the grid of one triple at one size.  The alignment
// pattern is searched around two predictions, the affine one from the
// finder centres and the one through the finders' inner edges (when it
// lies apart); the confirmed patterns are tried first, then the affine
// prediction itself.
bool read_size(const WorkArea &work, const GreyWindow &grey, TripleGrid g, GreyFitState &state, qr_info_t &info) {
    const float s = static_cast<float>(g.size);
    Vec mod[4] = {{3.5f, 3.5f}, {s - 3.5f, 3.5f}, {s - 6.5f, s - 6.5f}, {3.5f, s - 3.5f}};
    Vec pix[4] = {g.tl, g.tr, g.affine(s - 6.5f, s - 6.5f), g.bl};
    if (g.size == kMinSize) {
        // No alignment pattern: the fourth finder-like point of the
        // parallelogram.
        mod[2] = Vec{s - 3.5f, s - 3.5f};
        pix[2] = add(g.tr, sub(g.bl, g.tl));
        return read_with_fourth(work, grey, g, mod, pix, state, info);
    }
    const float t = g.threshold(s - 6.5f, s - 6.5f);
    const float radius = alignment_radius(g.size);
    const float module = 0.5f * (norm(g.eu) + norm(g.ev));
    const Vec affine = pix[2];
    Vec points[3];
    int32_t n = 0;
    Vec q = affine;
    if (qr_find_alignment(grey, q, g.eu, g.ev, t, radius)) {
        points[n++] = q;
    }
    Vec eu{};
    Vec ev{};
    Vec edges{};
    if (predict_alignment(g, edges, eu, ev) && norm(sub(edges, affine)) > 0.75f * module) {
        q = edges;
        if (qr_find_alignment(grey, q, eu, ev, t, radius)) {
            points[n++] = q;
        }
    }
    points[n++] = affine;
    for (int32_t k = 0; k < n; ++k) {
        bool repeated = false;
        for (int32_t j = 0; j < k; ++j) {
            repeated = repeated || norm(sub(points[j], points[k])) < 0.5f * module;
        }
        if (repeated) {
            continue;
        }
        Vec trial[4] = {pix[0], pix[1], points[k], pix[3]};
        if (read_with_fourth(work, grey, g, mod, trial, state, info)) {
            return true;
        }
    }
    return false;
}

// Sizes tried per triple: the one nearest to the spacing's estimate and
// the next nearer one, in the order of their timing lines' agreement.
constexpr int32_t kSizesPerTriple = 2;

bool read_triple(const WorkArea &work, const GreyWindow &grey, const qr_finder *finders, const FinderFit *fit,
                 const Triple &t, GreyFitState &state, qr_info_t &info) {
    const PixelMap map = work.map();
    TripleGrid g{};
    g.finder_index[0] = state.table_finders ? t.bl : -1;
    g.finder_index[1] = state.table_finders ? t.tl : -1;
    g.finder_index[2] = state.table_finders ? t.tr : -1;
    g.tl = fit[t.tl].centre;
    g.tr = fit[t.tr].centre;
    g.bl = fit[t.bl].centre;
    g.t_tl = fit[t.tl].threshold;
    g.t_tr = fit[t.tr].threshold;
    g.t_bl = fit[t.bl].threshold;
    const Vec a = sub(g.tr, g.tl);
    const Vec b = sub(g.bl, g.tl);
    const float la = norm(a);
    const float lb = norm(b);
    const Vec ua = scale(a, 1.0f / la);
    const Vec ub = scale(b, 1.0f / lb);
    const qr_finder &f_tl = finders[t.tl];
    const qr_finder &f_tr = finders[t.tr];
    const qr_finder &f_bl = finders[t.bl];
    nearest_corners(f_tr, g.tl, g.tr_edge);
    nearest_corners(f_bl, g.tl, g.bl_edge);
    // Module sizes along the symbol's rows and columns, each from the two
    // finders on that side.
    const float mu = 0.5f * (module_along(map, grey, f_tl, fit[t.tl], ua, fit[t.tl].module) +
                             module_along(map, grey, f_tr, fit[t.tr], ua, fit[t.tr].module));
    const float mv = 0.5f * (module_along(map, grey, f_tl, fit[t.tl], ub, fit[t.tl].module) +
                             module_along(map, grey, f_bl, fit[t.bl], ub, fit[t.bl].module));
    if (!(mu > 0.0f && mv > 0.0f)) {
        return false;
    }
    const float estimate = 0.5f * (la / mu + lb / mv) + 7.0f;
    const int32_t first = nearest_size(estimate);
    constexpr auto kStep = static_cast<float>(decode::kSizeStep);
    const int32_t second = nearest_size(estimate + (estimate > static_cast<float>(first) ? kStep : -kStep));
    int32_t sizes[kSizesPerTriple] = {first, second};
    float agreement[kSizesPerTriple] = {};
    int32_t n = first == second ? 1 : 2;
    for (int32_t k = 0; k < n; ++k) {
        g.size = sizes[k];
        const float span = static_cast<float>(g.size - 7);
        g.eu = scale(a, 1.0f / span);
        g.ev = scale(b, 1.0f / span);
        agreement[k] = timing_agreement(grey, g);
    }
    if (n == 2 && agreement[1] > agreement[0]) {
        sizes[0] = second;
        sizes[1] = first;
    }
    for (int32_t k = 0; k < n; ++k) {
        g.size = sizes[k];
        const float span = static_cast<float>(g.size - 7);
        g.eu = scale(a, 1.0f / span);
        g.ev = scale(b, 1.0f / span);
        if (read_size(work, grey, g, state, info)) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// Forms the best triples among the fitted finders and reads them, each
// triple once per frame.
bool read_fitted(const WorkArea &work, const GreyWindow &grey, const qr_finder *finders, const FinderFit *fit,
                 const bool *ok, int32_t n, GreyFitState &tried, qr_info_t &info) {
    Triple triples[kMaxTriplesPerCall];
    const int32_t count = qr_best_triples(fit, ok, n, triples, kMaxTriplesPerCall);
    if (count == 0) {
        return false;
    }
    decode::gf_tables_build();
    const qr_info_t before = info;
    for (int32_t k = 0; k < count; ++k) {
        const Triple &t = triples[k];
        const Vec c[3] = {fit[t.tl].centre, fit[t.tr].centre, fit[t.bl].centre};
        bool full = false;
        if (seen_before(tried, c, full)) {
            if (full) {
                break;
            }
            continue;
        }
        if (read_triple(work, grey, finders, fit, t, tried, info)) {
            return true;
        }
    }
    info = before;
    return false;
}

}  // namespace

bool qr_read_finder_triples(const WorkArea &work, const qr_image_t &image, GreyFitState &tried, qr_info_t &info) {
    return qr_read_finder_triples_on(work, GreyWindow::of(work, image), tried, info);
}

bool qr_read_finder_triples_on(const WorkArea &work, const GreyWindow &grey, GreyFitState &tried, qr_info_t &info) {
    const int32_t recorded = work.finder_count();
    const int32_t n = recorded < detect::kFinderTableSize ? recorded : detect::kFinderTableSize;
    if (n < 3 || tried.count >= kMaxTriedTriples || !tried.budget.grey_triples.left()) {
        return false;
    }
    const PixelMap map = work.map();
    qr_finder finders[detect::kFinderTableSize] = {};
    FinderFit fit[detect::kFinderTableSize] = {};
    bool ok[detect::kFinderTableSize] = {};
    int32_t fitted = 0;
    for (int32_t i = 0; i < n; ++i) {
        finders[i] = work.finder(i);
        ok[i] = qr_fit_finder(map, grey, finders[i], fit[i]);
        fitted += ok[i] ? 1 : 0;
    }
    return fitted >= 3 && read_fitted(work, grey, finders, fit, ok, n, tried, info);
}

bool qr_read_light_triples(const WorkArea &work, const qr_image_t &image, const LightFinders &light,
                           GreyFitState &tried, qr_info_t &info) {
    const int32_t n = light.count < kMaxFinderCrossings ? light.count : kMaxFinderCrossings;
    if (!light.triple || n < 3 || tried.count >= kMaxTriedTriples || !tried.budget.grey_triples.left()) {
        return false;
    }
    // The grey and the map read inverted: light finders become dark ones.
    // They are not in the work area's finder table.
    const GreyWindow grey = GreyWindow::of(work, image, true);
    tried.table_finders = false;
    const PixelMap map = work.map();
    qr_finder finders[kMaxFinderCrossings] = {};
    FinderFit fit[kMaxFinderCrossings] = {};
    bool ok[kMaxFinderCrossings] = {};
    int32_t fitted = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A square of the crossing's length around it stands for the ring.
        const qr_point c = light.at[i];
        const int32_t h = light.span[i] / 2;
        finders[i].center = c;
        finders[i].corners[0] = qr_point{c.x - h, c.y - h};
        finders[i].corners[1] = qr_point{c.x + h, c.y - h};
        finders[i].corners[2] = qr_point{c.x + h, c.y + h};
        finders[i].corners[3] = qr_point{c.x - h, c.y + h};
        ok[i] = qr_fit_finder(map, grey, finders[i], fit[i]);
        fitted += ok[i] ? 1 : 0;
    }
    const bool read = fitted >= 3 && read_fitted(work, grey, finders, fit, ok, n, tried, info);
    tried.table_finders = true;
    return read;
}

}  // namespace ivsqr::robust
