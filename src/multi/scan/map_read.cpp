// A finder triple's window read as the robust passes read a binary map.
#include "multi/scan/map_read.h"

#include <cmath>
#include <cstring>

#include "detect/binarize.h"
#include "detect/cell_extract.h"
#include "detect/detect_driver.h"
#include "detect/finder_scan.h"
#include "detect/grid_assembly.h"
#include "detect/grid_scoring.h"
#include "robust/budget.h"
#include "robust/evidence/noise_level.h"
#include "robust/evidence/otsu_split.h"
#include "robust/finders/scan.h"
#include "robust/grids/map_grids.h"

namespace ivsqr::multi {

using robust::Vec;

namespace {

constexpr int32_t kOtsuStep = 4;   // every fourth row and column, as the robust passes take it
constexpr int32_t kNoiseStep = 8;  // every eighth row

// The window copied from the frame into the work area's map (inverted for
// a light-on-dark symbol), as the frame's window search loads it.
void load_window(const qr_image_t &image, const detect::WorkArea &work, const Rect &win, bool light) {
    // The four edges are set after the preparation and before the load. The right and bottom edges
    // are inclusive, hence the - 1: a window at x0 100 and 512 wide ends at column 611.
    detect::qr_prepare_work_area(work, image);
    work.set_roi_x0(win.x0);
    work.set_roi_x1(win.x0 + win.w - 1);
    work.set_roi_y0(win.y0);
    work.set_roi_y1(win.y0 + win.h - 1);
    detect::qr_load_window(work, image);
    if (light) {
        // Only the work area's copy is inverted, never the frame, so a light module of grey 225
        // becomes 30 and the later steps need no light-on-dark case of their own.
        const detect::PixelMap map = work.map();
        for (int32_t y = 0; y < map.h; ++y) {
            uint8_t *row = map.row(y);
            for (int32_t x = 0; x < map.w; ++x) {
                row[x] = static_cast<uint8_t>(255 - row[x]);
            }
        }
    }
}

// The map, still grey, binarised the way `how` says.
void binarise(const detect::WorkArea &work, const MapThreshold &how) {
    const detect::PixelMap map = work.map();
    const robust::GreyView grey(map.data, map.w, map.h, static_cast<size_t>(map.w));
    // The `local` of an Otsu entry is not looked at.
    if (how.otsu) {
        detect::qr_binarize_map(map, robust::qr_otsu_split(grey, kOtsuStep).threshold);
        return;
    }
    robust::AdaptiveThreshold local = how.local;
    // The offset is raised on a copy, the table being constant. With a noise level of 6 the floor
    // is 12, so an offset of 8 becomes 12; with a level of 3 the floor is 6 and 8 stays, while the
    // last entry's 0 becomes 6.
    const int32_t floor = kMapNoiseFactor * robust::qr_noise_level(grey, kNoiseStep);
    local.offset = local.offset > floor ? local.offset : floor;
    robust::AdaptiveBinarizer(work).binarize(local);
}

}  // namespace

Rect qr_map_window(const Rect &rect, Vec tl, Vec tr, Vec bl, float module) {
    // The fourth corner closes a parallelogram: (100, 100), (200, 110) and (90, 200) put it at
    // (190, 210). Perspective moves the true one, which the margin has to take up.
    const Vec br{tr.x + bl.x - tl.x, tr.y + bl.y - tl.y};
    float lo_x = tl.x;
    float hi_x = tl.x;
    float lo_y = tl.y;
    float hi_y = tl.y;
    for (const Vec &p : {tr, bl, br}) {
        lo_x = std::fmin(lo_x, p.x);
        hi_x = std::fmax(hi_x, p.x);
        lo_y = std::fmin(lo_y, p.y);
        hi_y = std::fmax(hi_y, p.y);
    }
    const float margin = kMapWindowMargin * module;
    // Centres spanning 100 pixels at 5 pixels a module have a margin of 40, but 206 is needed to
    // reach kMinMapWindow, so 206 is taken. Past a span of 512 the second term is negative and the
    // margin decides. Clipping below can still leave less, as the window is not shifted.
    const float grow_x = std::fmax(margin, 0.5f * (kMinMapWindow - (hi_x - lo_x)));
    const float grow_y = std::fmax(margin, 0.5f * (kMinMapWindow - (hi_y - lo_y)));
    const float x0 = std::fmax(lo_x - grow_x, static_cast<float>(rect.x0));
    const float y0 = std::fmax(lo_y - grow_y, static_cast<float>(rect.y0));
    const float x1 = std::fmin(hi_x + grow_x, static_cast<float>(rect.x0 + rect.w - 1));
    const float y1 = std::fmin(hi_y + grow_y, static_cast<float>(rect.y0 + rect.h - 1));
    const float side = static_cast<float>(kWindowSide);
    // (NaN fails too.)
    if (!(x1 - x0 + 1.0f <= side && y1 - y0 + 1.0f <= side && x1 > x0 && y1 > y0)) {
        return Rect{0, 0, 0, 0};
    }
    const auto ix0 = static_cast<int32_t>(std::floor(x0));
    const auto iy0 = static_cast<int32_t>(std::floor(y0));
    const auto ix1 = static_cast<int32_t>(std::ceil(x1));
    const auto iy1 = static_cast<int32_t>(std::ceil(y1));
    // Rounding outwards can add a pixel to a span that just passed: 10.5 to 1033.5 is 1024 wide,
    // but 10 to 1034 is 1025. The cut keeps the window within the largest work area.
    const int32_t w = ix1 - ix0 + 1 < kWindowSide ? ix1 - ix0 + 1 : kWindowSide;
    const int32_t h = iy1 - iy0 + 1 < kWindowSide ? iy1 - iy0 + 1 : kWindowSide;
    return Rect{ix0, iy0, w, h};
}

MapRead qr_read_on_map(const qr_image_t &image, const Rect &win, bool light, uint8_t *work_bytes, ModuleMatrix &m,
                       DecodeScratch &d, ByteBuffer &bytes) {
    MapRead got;
    if (win.w < kMinFrameSide || win.h < kMinFrameSide) {
        return got;
    }
    const detect::WorkArea work(work_bytes, static_cast<uint32_t>(win.w), static_cast<uint32_t>(win.h));
    // Counted over all the binarisations, so a threshold that yields many false grids leaves fewer
    // for those after it.
    int32_t grids_left = kMaxMapGrids;
    qr_code code;
    // Run by qr_refine_grid on the grid set in `work`. `code` lives outside it because the corners
    // are taken from it after a success. A result too large for the buffer counts as read too,
    // which ends the search.
    const auto attempt = [&] {
        (void)detect::qr_extract(work, code);
        m.size = code.size;
        std::memcpy(m.bits.data(), code.cells, sizeof code.cells);
        const Status st = decode_matrix(m, bytes, got.r, d);
        return st == Status::Ok || st == Status::BufferTooSmall;
    };
    for (const MapThreshold &how : kMapThresholds) {
        // Binarising overwrites the grey in the map, so each threshold needs the window loaded
        // afresh.
        load_window(image, work, win, light);
        binarise(work, how);
        robust::ScanBudget budget = robust::FrameBudget{}.scan;
        robust::qr_robust_scan_finders(work, budget);
        detect::qr_setup_finders(work);
        for (int32_t i = 0; i < work.finder_count() && i < detect::kFinderTableSize; ++i) {
            qr_grid candidate;
            qr_finder f[3];
            // Renewed for each candidate, so a costly one takes no probes from the next.
            int32_t probes = robust::kSearchProbes;
            if (!detect::qr_grid_candidate(work, i, candidate, f, &probes)) {
                continue;
            }
            qr_grid grids[robust::kMaxGridsPerTriple];
            const int32_t n = robust::qr_robust_grids(work, candidate, f, grids);
            for (int32_t k = 0; k < n && k < robust::kMaxGridsPerTriple; ++k) {
                // Leaves the function, not just this loop: after 48 grids no further threshold is
                // tried.
                if (grids_left-- <= 0) {
                    return got;
                }
                work.set_grid(grids[k]);
                const detect::RefineEnd end = detect::qr_refine_grid(work, attempt);
                if (end != detect::RefineEnd::kFirst && end != detect::RefineEnd::kRefined) {
                    continue;
                }
                got.read = true;
                // The corners are in window pixels, so the window's origin is added to place them
                // in the frame.
                for (int32_t c = 0; c < 4; ++c) {
                    got.quad.p[c] = Vec{static_cast<float>(code.corners[c].x + win.x0),
                                        static_cast<float>(code.corners[c].y + win.y0)};
                }
                if (got.r.mirrored != 0) {
                    // The symbol's own top-right corner is the grid's bottom-left.
                    const Vec t = got.quad.p[1];
                    // Corners 0 and 2 lie on the diagonal the mirroring keeps, so swapping 1 and 3
                    // is enough.
                    got.quad.p[1] = got.quad.p[3];
                    got.quad.p[3] = t;
                }
                return got;
            }
        }
    }
    // Failed attempts were handed `got.r` as well, so its content means nothing unless `read` is
    // set.
    return got;
}

}  // namespace ivsqr::multi
