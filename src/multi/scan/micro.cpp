// A left-over finder read as a Micro QR finder.
#include "multi/scan/micro.h"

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
        for (const int32_t size : kMicroSizes) {
            if (size > run + kTimingSlack) {
                continue;
            }
            ModuleMap fitted = map;
            climb_corners(grey, size, f.threshold, map.at(0.0f, 0.0f), fitted);
            robust::qr_sample_cells(grey, fitted, size, sample);
            for (const ModuleThreshold how : {ModuleThreshold::kPlane, ModuleThreshold::kLocal}) {
                qr_threshold_grid(t, size, how, sample, matrix);
                const Status st = decode_matrix(matrix, bytes, got.r, decode);
                if ((st == Status::Ok || st == Status::BufferTooSmall) && got.r.kind == SymbolKind::Micro) {
                    got.read = true;
                    got.size = size;
                    got.map = fitted;
                    return got;
                }
            }
        }
    }
    return got;
}

}  // namespace ivsqr::multi
