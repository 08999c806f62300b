// Finder patterns over the whole frame, window by window.
#include "multi/scan/locate.h"

#include <cmath>
#include <cstring>

#include "detect/binarize.h"
#include "detect/detect_driver.h"
#include "detect/finder_scan.h"
#include "robust/budget.h"
#include "robust/evidence/finder_look.h"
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

// The grey map inverted in place (255 - v is v ^ 255), eight pixels a
// word; the map's rows lie back to back.
void invert_grey(const detect::PixelMap &map) {
    uint8_t *p = map.data;
    const size_t n = static_cast<size_t>(map.w) * static_cast<size_t>(map.h);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, sizeof v);
        v = ~v;
        std::memcpy(p + i, &v, sizeof v);
    }
    for (; i < n; ++i) {
        p[i] = static_cast<uint8_t>(~p[i]);
    }
}

// One window: copied into the work area (inverted for light finders),
// binarised with the window's own histogram threshold or the level's local
// means, the level's finder scan, and each finder measured on the window's
// grey.
// True when the window was binarised and scanned: when its look showed a
// finder, or without a look when `searched` (a window the look would
// refuse is searched all the same).
// `gate` holds the two-levels gate's outcome for the window, made at the
// first call.
bool search_window(const qr_image_t &image, const detect::WorkArea &work, int32_t x0, int32_t y0, int32_t w, int32_t h,
                   const SearchLevel &level, bool light, bool searched, const ReadSymbols &read, WindowGate &gate,
                   FrameFinders &out) {
    // The gates read the window where it lies in the frame: a window they
    // refuse is never copied.
    const robust::GreyView in_frame(image.data + static_cast<size_t>(y0) * image.stride + static_cast<size_t>(x0), w, h,
                                    image.stride);
    if (gate.state == WindowGate::kUnknown) {
        int32_t otsu = 0;
        gate.state = qr_window_shows_two_levels(in_frame, otsu) ? WindowGate::kTwoLevels : WindowGate::kFlat;
        gate.otsu = static_cast<int16_t>(otsu);
    }
    if (gate.state == WindowGate::kFlat || (level.faint_only && !qr_window_is_faint(in_frame))) {
        return false;
    }
    detect::qr_prepare_work_area(work, image);
    work.set_roi_x0(x0);
    work.set_roi_x1(x0 + w - 1);
    work.set_roi_y0(y0);
    work.set_roi_y1(y0 + h - 1);
    detect::qr_load_window(work, image);
    const detect::PixelMap map = work.map();
    int32_t otsu = gate.otsu;
    if (light) {
        invert_grey(map);
        otsu = 256 - otsu;  // the same split of the inverted grey
    }
    if (level.threshold == WindowThreshold::kHistogram) {
        // The look against the very threshold the window is binarised with,
        // then (where it lies apart) against Otsu's, which shows finders of
        // print under a bright ground that the other breaks up.
        const int32_t t = detect::qr_threshold(map);
        uint8_t *rows = work.base() + work.fill_stack_offset();
        const auto shows = [&](int32_t threshold) {
            return qr_window_shows_finder(map, robust::DarkField{nullptr, 0, threshold}, rows, rows + map.w);
        };
        if (!searched && !shows(t) && (otsu == t || !shows(otsu))) {
            return false;
        }
        detect::qr_binarize_map(map, t);
    } else {
        robust::AdaptiveBinarizer binarizer(work);
        if (!binarizer.prepare(level.local)) {
            return false;  // nothing lies below its local threshold
        }
        const robust::AdaptiveBinarizer::Thresholds t = binarizer.thresholds();
        if (!searched && !qr_window_shows_finder(map, robust::DarkField{t.block, t.blocks_w, 0}, t.row_a, t.row_b)) {
            return false;
        }
        binarizer.apply();
    }
    qr_mask_symbols(map, x0, y0, read);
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
        if (robust::qr_fit_finder(map, grey, f, fit) ||
            robust::qr_fit_finder(map, grey, f, fit, robust::kOffCentreModules)) {
            keep(out, fit, f, static_cast<float>(x0), static_cast<float>(y0), light);
        }
    }
    return true;
}

// Whether a small window that showed finder evidence (of this kind) overlaps
// the window x0..x0+w-1, y0..y0+h-1.
bool near_evidence(const Rect &rect, const WindowEvidence &evidence, bool light, int32_t x0, int32_t y0, int32_t w,
                   int32_t h) {
    const SearchLevel &small = kLevels[0];
    const int32_t sw = rect.w < small.side ? rect.w : small.side;
    const int32_t sh = rect.h < small.side ? rect.h : small.side;
    const int32_t nx = window_count(small, rect.w);
    const int32_t ny = window_count(small, rect.h);
    for (int32_t j = 0; j < ny; ++j) {
        const int32_t sy0 = window_start(small, rect.y0, rect.h, j, ny);
        if (sy0 >= y0 + h || sy0 + sh <= y0) {
            continue;
        }
        for (int32_t i = 0; i < nx; ++i) {
            const int32_t sx0 = window_start(small, rect.x0, rect.w, i, nx);
            if (sx0 < x0 + w && sx0 + sw > x0 && evidence.seen(light, j * nx + i)) {
                return true;
            }
        }
    }
    return false;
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

void qr_mask_symbols(const detect::PixelMap &map, int32_t x0, int32_t y0, const ReadSymbols &read) {
    for (uint32_t q = 0; q < read.count; ++q) {
        if (read.quads[q].clean == 0) {
            continue;  // something may be drawn over it
        }
        const Vec *p = read.quads[q].p;
        float top = p[0].y;
        float bottom = p[0].y;
        for (int32_t k = 1; k < 4; ++k) {
            top = p[k].y < top ? p[k].y : top;
            bottom = p[k].y > bottom ? p[k].y : bottom;
        }
        const float wy0 = static_cast<float>(y0);
        const float wy1 = static_cast<float>(y0 + map.h - 1);
        if (!(bottom >= wy0 && top <= wy1)) {
            continue;  // (also a quad of non-finite corners)
        }
        const auto first = static_cast<int32_t>(std::ceil(top > wy0 ? top : wy0));
        const auto last = static_cast<int32_t>(std::floor(bottom < wy1 ? bottom : wy1));
        for (int32_t yf = first; yf <= last; ++yf) {
            const float y = static_cast<float>(yf);
            float lo = 0.0f;
            float hi = 0.0f;
            bool met = false;
            for (int32_t k = 0; k < 4; ++k) {
                const Vec a = p[k];
                const Vec b = p[(k + 1) & 3];
                if ((a.y <= y) == (b.y <= y)) {
                    continue;  // the edge does not cross the row (or lies along it)
                }
                const float x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                lo = met && lo < x ? lo : x;
                hi = met && hi > x ? hi : x;
                met = true;
            }
            const float wx0 = static_cast<float>(x0);
            const float wx1 = static_cast<float>(x0 + map.w - 1);
            if (!met || hi < wx0 || lo > wx1) {
                continue;
            }
            const auto from = static_cast<int32_t>(std::ceil(lo > wx0 ? lo : wx0)) - x0;
            const auto to = static_cast<int32_t>(std::floor(hi < wx1 ? hi : wx1)) - x0;
            if (to >= from) {
                std::memset(map.row(yf - y0) + from, 0, static_cast<size_t>(to - from + 1));
            }
        }
    }
}

bool qr_window_is_faint(const robust::GreyView &grey) {
    const robust::OtsuSplit split = robust::qr_otsu_split(grey, kOtsuStep);
    return split.mean_above - split.mean_below < kFaintWindowNoise * robust::qr_noise_level(grey, kNoiseStep);
}

bool qr_window_shows_two_levels(const robust::GreyView &grey, int32_t &otsu) {
    const robust::OtsuSplit split = robust::qr_otsu_split(grey, kOtsuStep);
    const int32_t gap = split.mean_above - split.mean_below;
    otsu = split.threshold;
    return gap >= kMinWindowGap && gap >= kWindowGapNoise * robust::qr_noise_level(grey, kNoiseStep);
}

bool qr_window_shows_finder(const detect::PixelMap &grey, const robust::DarkField &field, uint8_t *row,
                            uint8_t *levels) {
    robust::Allowance lines{.limit = kWindowLookLines};
    return robust::qr_finder_evidence(grey, field, false, kWindowLookRowStep, lines, row, levels) !=
           robust::FinderEvidence::kNone;
}

void qr_locate_finders(const qr_image_t &image, const Rect &rect, const SearchLevel &level, uint8_t *work_bytes,
                       bool light, bool near_finders, const ReadSymbols &read, WindowEvidence &evidence,
                       FrameFinders &out) {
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
            const int32_t k = j * nx + i;
            const bool holds = (near_finders || level.near_finders) && holds_finder(out, x0, y0, ww, wh);
            if ((near_finders || level.near_finders) && !holds) {
                continue;
            }
            ++out.windows;
            if (!level.near_finders && !evidence.hit(level.exact_scan, light, k)) {
                continue;  // the frame look saw no finder-like pattern in it
            }
            WindowGate &gate = evidence.gate(level.exact_scan, k);
            if (gate.state == WindowGate::kFlat) {
                continue;  // found flat at a level before, or for the other kind
            }
            // A window that holds a finder a level before found, or whose
            // small window passed the look at a level before, needs no look
            // of its own (faint print the local means break up less than the
            // look's plain threshold does).
            const bool near = holds || (level.exact_scan ? near_evidence(rect, evidence, light, x0, y0, ww, wh)
                                                         : evidence.seen(light, k));
            if (level.fallback && !near) {
                continue;
            }
            // The first large windows where the frame look met two patterns
            // apart take that as their look: print washed out by light, which
            // the window's one threshold breaks up.
            const bool looked = near || (level.exact_scan && !level.fallback && evidence.paired(light, k));
            if (search_window(image, work, x0, y0, ww, wh, level, light, looked, read, gate, out) &&
                !level.exact_scan) {
                evidence.mark(light, k);
            }
        }
    }
}

}  // namespace ivsqr::multi
