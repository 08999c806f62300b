// Finder patterns over the whole frame, window by window.
#include "multi/scan/locate.h"

#include <cmath>

#include "detect/binarize.h"
#include "detect/detect_driver.h"
#include "detect/finder_scan.h"
#include "robust/budget.h"
#include "robust/evidence/noise_level.h"
#include "robust/evidence/otsu_split.h"
#include "robust/finders/scan.h"
#include "robust/finders/subpixel.h"
#include "robust/threshold/block_means.h"

namespace ivsqr::multi {

using robust::FinderFit;
using robust::GreyWindow;
using robust::Vec;

namespace {

// A finder this close to one kept (in its modules) is the same pattern
// seen from two overlapping windows.
constexpr float kSameFinderModules = 1.5f;

void keep(FrameFinders &out, const FinderFit &fit, const qr_finder &f, float dx, float dy, bool light) {
    const Vec c{fit.centre.x + dx, fit.centre.y + dy};
    for (int32_t i = 0; i < out.count; ++i) {
        const FrameFinder &k = out.at[i];
        const float reach = kSameFinderModules * (k.module > fit.module ? k.module : fit.module);
        if ((k.light != 0) == light && std::fabs(k.centre.x - c.x) < reach && std::fabs(k.centre.y - c.y) < reach) {
            return;
        }
    }
    if (out.count >= kMaxFrameFinders) {
        ++out.dropped;
        return;
    }
    FrameFinder &kept = out.at[out.count++];
    kept = FrameFinder{};
    kept.centre = c;
    for (int32_t k = 0; k < 4; ++k) {
        const Vec corner = robust::pixel_centre(f.corners[k]);
        kept.ring[k] = Vec{corner.x + dx, corner.y + dy};
    }
    kept.module = fit.module;
    kept.threshold = fit.threshold;  // on the grey as the finder was found (inverted for light ones)
    kept.light = light ? 1 : 0;
}

constexpr int32_t kOtsuStep = 4;
constexpr int32_t kNoiseStep = 8;

// One window: copied into the work area (inverted for light finders),
// binarised with the window's own histogram threshold or the level's local
// means, the level's finder scan, and each finder measured on the window's
// grey.

void search_window(const qr_image_t &image, const detect::WorkArea &work, int32_t x0, int32_t y0, int32_t w, int32_t h,
                   const SearchLevel &level, bool light, FrameFinders &out) {
    detect::qr_prepare_work_area(work, image);
    work.set_roi_x0(x0);
    work.set_roi_x1(x0 + w - 1);
    work.set_roi_y0(y0);
    work.set_roi_y1(y0 + h - 1);
    detect::qr_load_window(work, image);
    const detect::PixelMap map = work.map();
    if (!qr_window_shows_two_levels(map) || (level.faint_only && !qr_window_is_faint(map))) {
        return;
    }
    if (light) {
        for (int32_t y = 0; y < map.h; ++y) {
            uint8_t *row = map.row(y);
            for (int32_t x = 0; x < map.w; ++x) {
                row[x] = static_cast<uint8_t>(255 - row[x]);
            }
        }
    }
    if (level.threshold == WindowThreshold::kHistogram) {
        detect::qr_binarize(work);
    } else {
        robust::AdaptiveBinarizer(work).binarize(level.local);
    }
    if (level.exact_scan) {
        detect::qr_scan_finders(work);
    } else {
        robust::ScanBudget budget = robust::FrameBudget{}.scan;
        robust::qr_robust_scan_finders(work, budget);
    }
    detect::qr_setup_finders(work);
    if (light) {
        // The fits swap the map's colours themselves on an inverted grey:
        // the map back to the frame's own colours (region ids dropped).
        for (int32_t y = 0; y < map.h; ++y) {
            uint8_t *row = map.row(y);
            for (int32_t x = 0; x < map.w; ++x) {
                row[x] = row[x] == 0 ? 1 : 0;
            }
        }
    }
    const GreyWindow grey{image.data + static_cast<size_t>(y0) * image.stride + static_cast<size_t>(x0), image.stride,
                          w, h, light ? 255 : 0};
    const int32_t n = work.finder_count() < detect::kFinderTableSize ? work.finder_count() : detect::kFinderTableSize;
    for (int32_t i = 0; i < n; ++i) {
        FinderFit fit{};
        const qr_finder f = work.finder(i);
        if (robust::qr_fit_finder(map, grey, f, fit)) {
            keep(out, fit, f, static_cast<float>(x0), static_cast<float>(y0), light);
        }
    }
}

// Whether a finder of the list that no symbol took lies in the window or
// within half its side of it (a symbol it holds in part).
bool holds_finder(const FrameFinders &f, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    const float mx = 0.5f * static_cast<float>(w);
    const float my = 0.5f * static_cast<float>(h);
    for (int32_t i = 0; i < f.count; ++i) {
        const Vec c = f.at[i].centre;
        if (f.at[i].used == 0 && c.x >= static_cast<float>(x0) - mx && c.y >= static_cast<float>(y0) - my &&
            c.x < static_cast<float>(x0 + w) + mx && c.y < static_cast<float>(y0 + h) + my) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool qr_window_shows_two_levels(const detect::PixelMap &map) {
    const robust::OtsuSplit split = robust::qr_otsu_split(map, kOtsuStep);
    const int32_t gap = split.mean_above - split.mean_below;
    return gap >= kMinWindowGap && gap >= kWindowGapNoise * robust::qr_noise_level(map, kNoiseStep);
}

bool qr_window_is_faint(const detect::PixelMap &map) {
    const robust::OtsuSplit split = robust::qr_otsu_split(map, kOtsuStep);
    return split.mean_above - split.mean_below < kFaintWindowNoise * robust::qr_noise_level(map, kNoiseStep);
}

void qr_locate_finders(const qr_image_t &image, const Rect &rect, const SearchLevel &level, uint8_t *work_bytes,
                       bool light, bool near, FrameFinders &out) {
    const int32_t ww = rect.w < level.side ? rect.w : level.side;
    const int32_t wh = rect.h < level.side ? rect.h : level.side;
    // The work area is laid out for a frame of the largest window; the
    // image's own size only places the window, which the roi counters
    // override.
    const detect::WorkArea work(work_bytes, static_cast<uint32_t>(rect.w < kWindowSide ? rect.w : kWindowSide),
                                static_cast<uint32_t>(rect.h < kWindowSide ? rect.h : kWindowSide));
    const int32_t nx = window_count(level, rect.w);
    const int32_t ny = window_count(level, rect.h);
    for (int32_t j = 0; j < ny; ++j) {
        const int32_t y0 = window_start(level, rect.y0, rect.h, j, ny);
        for (int32_t i = 0; i < nx; ++i) {
            const int32_t x0 = window_start(level, rect.x0, rect.w, i, nx);
            if ((near || level.near_finders) && !holds_finder(out, x0, y0, ww, wh)) {
                continue;
            }
            search_window(image, work, x0, y0, ww, wh, level, light, out);
            ++out.windows;
        }
    }
}

}  // namespace ivsqr::multi
