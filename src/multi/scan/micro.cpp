// A left-over finder read as a Micro QR finder.
#include "multi/scan/micro.h"

#include <cmath>

#include "multi/format_info.h"
#include "multi/scan/sample.h"
#include "robust/grids/climb.h"
#include "robust/grids/grid_cells.h"

namespace ivsqr::multi {

using robust::add;
using robust::GreyWindow;
using robust::ModuleMap;
using robust::scale;
using robust::sub;
using robust::Vec;

namespace {

constexpr int32_t kMicroSizes[] = {17, 15, 13, 11};  // largest first
constexpr int32_t kMicroSizeCount = 4;
constexpr int32_t kMaxMicroSize = 17;

// Modules from the symbol's edge along the finder's two edges at corner k
// that are as a Micro QR symbol has them: the separator light at 7, then
// dark on even and light on odd modules.  The symbol's side is at most the
// first module past the run.
int32_t timing_run(const GreyWindow &grey, const ModuleMap &map, float threshold) {
    const auto dark = [&](int32_t x, int32_t y) {
        const Vec p = map.at(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        return grey.sample(p.x, p.y) < threshold;
    };
    if (dark(7, 0) || dark(0, 7) || dark(7, 7)) {
        return 0;
    }
    int32_t i = 8;
    for (; i <= kMaxMicroSize; ++i) {
        const bool want = i % 2 == 0;
        if (dark(i, 0) != want || dark(0, i) != want) {
            break;
        }
    }
    return i;
}

// The side a matrix's format information names when it reads as another
// size's symbol (as sampled or transposed, the nearer word within the
// code's correction), 0 when it reads as none.
int32_t named_side(const ModuleMatrix &m) {
    int32_t best = kMaxBitErrors + 1;
    int32_t side = 0;
    for (const bool transposed : {false, true}) {
        const MicroFormat f = read_micro_format(MatrixView(m, transposed));
        if (f.errors < best) {
            best = f.errors;
            side = micro_size(kMicroSymbols[static_cast<size_t>(f.symbol_number)].m);
        }
    }
    return side;
}

// The finder's map carried out to the symbol's far corners is coarse: each
// of the three corners away from the finder moved uphill in clarity along
// the grid's axes, by a module, half and a quarter, at most two modules.
constexpr float kClimbSteps[] = {1.0f, 0.5f, 0.25f};
constexpr int32_t kClimbRounds = 1;
constexpr float kMaxClimb = 2.0f;

void climb_corners(const GreyWindow &grey, int32_t size, float threshold, Vec corner, ModuleMap &map) {
    const float s = static_cast<float>(size);
    const Vec mod[4] = {{0.0f, 0.0f}, {s, 0.0f}, {s, s}, {0.0f, s}};
    Vec pix[4] = {corner, map.at(s, 0.0f), map.at(s, s), map.at(0.0f, s)};
    const auto clarity = [&](const ModuleMap &m) {
        return robust::qr_grid_clarity(grey, size, m, [threshold](float, float) { return threshold; });
    };
    float best = clarity(map);
    for (const int32_t j : {1, 3, 2}) {
        const Vec start = pix[j];
        const Vec eu = sub(map.at(mod[j].x + 1.0f, mod[j].y), start);
        const Vec ev = sub(map.at(mod[j].x, mod[j].y + 1.0f), start);
        robust::qr_climb_offset(kClimbSteps, kClimbRounds, kMaxClimb, [&](float u, float v) {
            Vec trial[4] = {pix[0], pix[1], pix[2], pix[3]};
            trial[j] = add(start, add(scale(eu, u), scale(ev, v)));
            ModuleMap m{};
            if (!robust::qr_module_map(mod, trial, m)) {
                return false;
            }
            const float c = clarity(m);
            if (!(c > best)) {
                return false;
            }
            best = c;
            pix[j] = trial[j];
            map = m;
            return true;
        });
    }
}

// The symbol's outline on the grey: each side's edge found across its dark
// modules (as the matrix read them), from the module's centre outwards in
// steps of kEdgeStep module to where the grey first crosses the threshold
// within kEdgeReach modules past the side, linearly between the two
// samples; or, without the matrix, across every module from kEdgeInside
// modules inside to the last such crossing (the quiet zone beyond is
// light, so the outermost edge is the side's wherever its module is
// dark, and lies inside it elsewhere); the line through a side's points (at least kMinEdgePoints),
// and the corners where adjacent sides meet.  A projective map keeps the
// sides straight, so the corners follow from the lines wherever the map
// through the finder was off.  Fitted twice (the probes square to the
// sides of the first fit), and kept when every corner lies within
// kMaxOutlineMove modules of the map's (micro.h).
constexpr float kEdgeStep = 0.125f;
constexpr float kEdgeReach = 1.5f;
constexpr float kEdgeInside = 2.0f;
constexpr int32_t kMinEdgePoints = 3;
constexpr float kMaxEdgeResidual = 0.3f;
constexpr int32_t kOutlineFits = 2;
constexpr int32_t kOutlinePasses = 3;

bool fit_side(const GreyWindow &grey, const ModuleMatrix &matrix, bool by_matrix, const ModuleMap &map, float threshold,
              int32_t side, Vec &at, Vec &dir) {
    const int32_t size = matrix.size;
    const float s = static_cast<float>(size);
    Vec points[kMaxMicroSize];
    int32_t count = 0;
    for (int32_t i = 0; i < size; ++i) {
        // The line square to the side through module i's centre, walked
        // outwards (du, dv a step): top, right, bottom, left.  By the
        // matrix, from the centre of a module it reads dark to the first
        // crossing; else from kEdgeInside modules inside to the last.
        const int32_t col = side == 1 ? size - 1 : (side == 3 ? 0 : i);
        const int32_t row = side == 2 ? size - 1 : (side == 0 ? 0 : i);
        if (by_matrix && !matrix.dark(row, col)) {
            continue;
        }
        const float du = side == 1 ? kEdgeStep : (side == 3 ? -kEdgeStep : 0.0f);
        const float dv = side == 2 ? kEdgeStep : (side == 0 ? -kEdgeStep : 0.0f);
        const float inside = by_matrix ? 0.5f : kEdgeInside;
        float u = side == 1 ? s - inside : (side == 3 ? inside : static_cast<float>(col) + 0.5f);
        float v = side == 2 ? s - inside : (side == 0 ? inside : static_cast<float>(row) + 0.5f);
        Vec prev = map.at(u, v);
        float g_prev = grey.sample(prev.x, prev.y);
        if (by_matrix && !(g_prev < threshold)) {
            continue;
        }
        bool found = false;
        Vec last{};
        const auto steps = static_cast<int32_t>((inside + kEdgeReach) / kEdgeStep);
        for (int32_t k = 0; k < steps && !(by_matrix && found); ++k) {
            u += du;
            v += dv;
            const Vec p = map.at(u, v);
            const float g = grey.sample(p.x, p.y);
            if (g_prev < threshold && g >= threshold) {
                const float w = (threshold - g_prev) / (g - g_prev);
                last = add(prev, scale(sub(p, prev), w));
                found = true;
            }
            prev = p;
            g_prev = g;
        }
        if (found) {
            points[count++] = last;
        }
    }
    if (count < kMinEdgePoints) {
        return false;
    }
    const Vec a = map.at(side == 1 ? s : 0.0f, side == 2 ? s : 0.0f);
    const Vec b = map.at(side == 3 ? 0.0f : s, side == 0 ? 0.0f : s);
    const Vec t = sub(b, a);
    const float len = robust::norm(t);
    if (!(len > 0.0f)) {
        return false;
    }
    const Vec unit = scale(t, 1.0f / len);
    const float allowed = kMaxEdgeResidual * len / s;
    // The line through two of the points that most of the others lie
    // within kMaxEdgeResidual modules of, then the least-squares line
    // through those: a module the matrix has wrong (the decoder corrected
    // it) finds another edge than the side's, and a run of them near a
    // corner the finder's map missed would pull a plain fit off.
    const auto near_line = [&](Vec p0, Vec p1, Vec *kept) {
        const Vec d = sub(p1, p0);
        const float dl = robust::norm(d);
        int32_t n = 0;
        for (int32_t k = 0; k < count; ++k) {
            if (std::fabs(robust::cross(d, sub(points[k], p0))) <= allowed * dl) {
                if (kept != nullptr) {
                    kept[n] = points[k];
                }
                ++n;
            }
        }
        return n;
    };
    int32_t best = 0;
    int32_t best_i = 0;
    int32_t best_j = 1;
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = i + 1; j < count; ++j) {
            if (!(robust::norm(sub(points[j], points[i])) > 0.0f)) {
                continue;
            }
            const int32_t n = near_line(points[i], points[j], nullptr);
            if (n > best) {
                best = n;
                best_i = i;
                best_j = j;
            }
        }
    }
    if (best < kMinEdgePoints) {
        return false;
    }
    Vec kept[kMaxMicroSize];
    const int32_t n = near_line(points[best_i], points[best_j], kept);
    return robust::fit_line(kept, n, unit, at, dir);
}

bool fit_outline(const GreyWindow &grey, const ModuleMatrix &matrix, bool by_matrix, float threshold, ModuleMap &map) {
    const float s = static_cast<float>(matrix.size);
    const Vec mod[4] = {{0.0f, 0.0f}, {s, 0.0f}, {s, s}, {0.0f, s}};
    for (int32_t round = 0; round < kOutlineFits; ++round) {
        Vec at[4];
        Vec dir[4];
        for (int32_t side = 0; side < 4; ++side) {
            if (!fit_side(grey, matrix, by_matrix, map, threshold, side, at[side], dir[side])) {
                return round > 0;
            }
        }
        const float module = robust::norm(sub(map.at(1.0f, 0.0f), map.at(0.0f, 0.0f)));
        Vec pix[4];
        for (int32_t k = 0; k < 4; ++k) {
            // Corner k where side k - 1 (left of it, going round) meets side k.
            const int32_t before = (k + 3) & 3;
            if (!robust::lines_meet(at[before], add(at[before], dir[before]), at[k], add(at[k], dir[k]), pix[k]) ||
                !(robust::norm(sub(pix[k], map.at(mod[k].x, mod[k].y))) < kMaxOutlineMove * module)) {
                return round > 0;
            }
        }
        ModuleMap fitted{};
        if (!robust::qr_module_map(mod, pix, fitted)) {
            return round > 0;
        }
        map = fitted;
    }
    return true;
}

}  // namespace

MicroRead qr_read_micro(const GreyWindow &grey, const FrameFinder &f, uint8_t *sample, ModuleMatrix &matrix,
                        DecodeScratch &decode, ByteBuffer &bytes) {
    MicroRead got;
    // The ring corners are the centres of the ring's outermost pixels: half
    // a pixel inside the finder's true corners.
    const float in = f.module > 0.0f ? 0.5f / f.module : 0.0f;
    const Vec mod[4] = {{in, in}, {7.0f - in, in}, {7.0f - in, 7.0f - in}, {in, 7.0f - in}};
    TripleGuess t{f.centre, f.centre, f.centre, f.threshold, f.threshold, f.threshold, {}, {}, false};
    for (int32_t k = 0; k < 4; ++k) {
        // Corner k as the symbol's top-left corner; the other way round the
        // ring is the mirrored symbol, which the decoder reads transposed.
        const Vec pix[4] = {f.ring[k], f.ring[(k + 1) & 3], f.ring[(k + 2) & 3], f.ring[(k + 3) & 3]};
        ModuleMap map{};
        if (!robust::qr_module_map(mod, pix, map)) {
            continue;
        }
        const int32_t run = timing_run(grey, map, f.threshold);
        got.timing = got.timing || run >= kMicroTimingSeen;
        int32_t sizes[kMicroSizeCount + 1];
        int32_t n = 0;
        for (const int32_t size : kMicroSizes) {
            if (size <= run + kTimingSlack) {
                sizes[n++] = size;
            }
        }
        bool named = false;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t size = sizes[i];
            ModuleMap fitted = map;
            climb_corners(grey, size, f.threshold, map.at(0.0f, 0.0f), fitted);
            const ModuleMap climbed = fitted;
            // A matrix that does not decode still shows the outline where
            // its sides' dark modules lie: sampled once more through it.
            int32_t side = 0;
            for (int32_t pass = 0; pass < kOutlinePasses; ++pass) {
                // Pass 1 from the dark modules of the matrix that did not
                // decode, pass 2 from the outermost edges the grey shows
                // (where the matrix has the sides' modules wrong), both
                // over the map the climb left.
                if (pass == 2) {
                    fitted = climbed;
                }
                if (pass > 0 && !fit_outline(grey, matrix, pass == 1, f.threshold, fitted)) {
                    continue;
                }
                robust::qr_sample_cells(grey, fitted, size, sample);
                for (const ModuleThreshold how : {ModuleThreshold::kPlane, ModuleThreshold::kLocal}) {
                    qr_threshold_grid(t, size, how, sample, matrix);
                    const Status st = decode_matrix(matrix, bytes, got.r, decode);
                    if ((st == Status::Ok || st == Status::BufferTooSmall) && got.r.kind == SymbolKind::Micro) {
                        got.read = true;
                        got.size = size;
                        fit_outline(grey, matrix, true, f.threshold, fitted);
                        got.map = fitted;
                        return got;
                    }
                }
                // The format information, beside the finder where its map
                // is good, names the side where the timing run fell short:
                // tried next, once.
                side = pass == 0 ? named_side(matrix) : side;
            }
            bool tried = side == 0;
            for (int32_t j = 0; j <= i && !tried; ++j) {
                tried = sizes[j] == side;
            }
            if (named || tried) {
                continue;
            }
            named = true;
            int32_t m = i + 1;
            for (int32_t j = i + 1; j < n; ++j) {
                if (sizes[j] != side) {
                    sizes[m++] = sizes[j];
                }
            }
            n = m;
            for (int32_t j = n; j > i + 1; --j) {
                sizes[j] = sizes[j - 1];
            }
            sizes[i + 1] = side;
            ++n;
        }
    }
    return got;
}

}  // namespace ivsqr::multi
