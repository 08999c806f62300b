// The multi-symbol reader's first stage: finder patterns over the whole
// frame (or the caller's rectangle), found window by window with the
// detection's building blocks and measured on the grey frame, into one list
// in frame coordinates.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"
#include "robust/evidence/finder_look.h"
#include "robust/point.h"
#include "robust/threshold/block_means.h"

namespace ivsqr::multi {

// The windows the search is cut into, level by level: squares of `side`
// pixels (fewer at a frame or rectangle smaller than that), `step` apart,
// the last of a row or column flush with the rectangle's edge.  Windows
// overlap by side - step pixels, so every finder pattern up to that size
// lies whole in some window of the level.  Each window's work area takes
// the exact stages' limits: 126 regions, 16 finders.
enum class WindowThreshold {
    kHistogram,  // the exact stage's one threshold for the window
    kLocalMean,  // the robust passes' block means (uneven light, screens)
};
struct SearchLevel {
    int32_t side;
    int32_t step;
    WindowThreshold threshold;
    bool exact_scan = false;  // the exact stage's finder scan, not the robust one
    bool fallback = false;    // searched only when the other levels led to no symbol
    // With the fallback levels, after them, and only windows that hold a
    // finder no symbol took (or lie within half their side of one).
    bool near_finders = false;
    bool faint_only = false;  // only windows of faint print (qr_window_is_faint)
    // kLocalMean's threshold: by default the robust passes' second (blocks
    // of 4 pixels, the mean over 7 x 7 blocks, 8 grey levels below it).
    robust::AdaptiveThreshold local{.block_radius = 3, .offset = 8};
};
// Small windows with both thresholds and the robust finder scan (finders
// up to 128 pixels, 18 a module), then large ones with the exact stage's
// scan, which takes large finders that the robust crossing checks refuse
// on screens and under glare (finders up to 256 pixels); with the local
// means too only on frames where the others read nothing.  Last, near
// the finders those found when they read nothing, the robust passes' wide
// local means (12 blocks around), smoothed with the offset tied to the
// local contrast in small windows of faint print and plain in large ones
// (screens, glare): they find the finders the others break up.
inline constexpr SearchLevel kLevels[] = {
    {.side = 512, .step = 384, .threshold = WindowThreshold::kHistogram},
    {.side = 512, .step = 384, .threshold = WindowThreshold::kLocalMean},
    {.side = 1024, .step = 768, .threshold = WindowThreshold::kHistogram, .exact_scan = true},
    {.side = 1024, .step = 768, .threshold = WindowThreshold::kLocalMean, .exact_scan = true, .fallback = true},
    {.side = 512,
     .step = 384,
     .threshold = WindowThreshold::kLocalMean,
     .fallback = true,
     .near_finders = true,
     .faint_only = true,
     .local = {.block_radius = 12, .offset = 8, .smoothed = true, .contrast_floor = 2}},
    {.side = 1024,
     .step = 768,
     .threshold = WindowThreshold::kLocalMean,
     .exact_scan = true,
     .fallback = true,
     .near_finders = true,
     .local = {.block_radius = 12, .offset = 8}},
};
inline constexpr int32_t kWindowSide = 1024;  // the largest level's

// Frame limits of the reader (inclusive).
inline constexpr int32_t kMinFrameSide = IVS_QR_SCAN_MIN_SIDE;
inline constexpr int32_t kMaxFrameSide = IVS_QR_SCAN_MAX_SIDE;

// Windows along one side of n pixels: 1 + ceil((n - side) / step).
constexpr int32_t window_count(const SearchLevel &l, int32_t n) {
    return n <= l.side ? 1 : 1 + (n - l.side + l.step - 1) / l.step;
}
// Start of window k of `count` along a side of n pixels from `origin`.
constexpr int32_t window_start(const SearchLevel &l, int32_t origin, int32_t n, int32_t k, int32_t count) {
    return k + 1 < count ? origin + k * l.step : origin + (n > l.side ? n - l.side : 0);
}
constexpr int32_t max_windows() {
    int32_t n = 0;
    for (const SearchLevel &l : kLevels) n += window_count(l, kMaxFrameSide) * window_count(l, kMaxFrameSide);
    return n;
}
inline constexpr int32_t kMaxWindows = max_windows();  // 121 + 121 + 25 + 25 + 121 + 25 at 4096 x 4096
static_assert(kMaxWindows == 438);

// The finders one frame keeps: beyond this, finders are not recorded.
inline constexpr int32_t kMaxFrameFinders = 128;

// A finder measured on the grey frame, in frame pixels (pixel (x, y)
// centred on the point (x, y), as robust/point.h places pixels).
struct FrameFinder {
    robust::Vec centre;
    robust::Vec ring[4];  // the outer ring's corners (as pixel centres), cyclic
    float module;         // pixels per module
    float threshold;      // half way between its dark and light grey
    uint8_t light;        // found on the inverted grey: light on dark
    uint8_t used;         // one of a symbol read
    uint8_t in_grid;      // one of a triple whose grid showed timing patterns
    uint8_t reserved;
};
static_assert(sizeof(FrameFinder) == 52);

struct FrameFinders {
    FrameFinder at[kMaxFrameFinders];
    int32_t count;
    int32_t windows;  // windows searched
    int32_t dropped;  // finders met with the list full
};

// The searched rectangle, clipped to the frame.
struct Rect {
    int32_t x0, y0, w, h;
};

// Bytes of the window's work area for a rectangle of w x h pixels.
constexpr uint32_t window_work_bytes(int32_t w, int32_t h) {
    const int32_t ww = w < kWindowSide ? w : kWindowSide;
    const int32_t wh = h < kWindowSide ? h : kWindowSide;
    return detect::buffer_size(static_cast<uint32_t>(ww), static_cast<uint32_t>(wh));
}

// A window is searched only where its grey shows two levels apart: Otsu's
// classes (every fourth row and column) at least kMinWindowGap grey levels
// and kWindowGapNoise noise deviations (every eighth row) apart, as the
// robust passes' evidence look asks.  Plain sensor noise splits into
// classes 1.6 deviations apart; print on paper, however faint, far more.
// `grey` is the window where it lies in the frame (no copy is made for a
// window the gate refuses).  `otsu` is set to Otsu's threshold.
inline constexpr int32_t kMinWindowGap = 8;
inline constexpr int32_t kWindowGapNoise = 2;
bool qr_window_shows_two_levels(const robust::GreyView &grey, int32_t &otsu);
// Faint print under noise, where smoothing is what turns its modules
// whole: Otsu's classes less than kFaintWindowNoise noise deviations apart
// (the robust passes' gate of their smoothed passes).
inline constexpr int32_t kFaintWindowNoise = 6;
bool qr_window_is_faint(const robust::GreyView &grey);

// Then a window is binarised and scanned only where its grey, taken dark
// against the threshold the window is to be binarised with, shows a
// finder: the evidence look of the robust passes over every
// kWindowLookRowStep-th row, not strict (a symbol larger than the window leaves one finder in
// it), at the first pattern whose row and column cross like a finder's.
// A look that spends kWindowLookLines line checks without one (speckle all
// over) lets the window through.  `row` and `levels` are scratch rows of
// map width.  Every fourth row, as the robust passes' look: some row of
// them crosses the centre square of a finder of 1.5 pixels a module.
inline constexpr int32_t kWindowLookRowStep = 4;
inline constexpr int32_t kWindowLookLines = 512;
bool qr_window_shows_finder(const detect::PixelMap &grey, const robust::DarkField &field, uint8_t *row,
                            uint8_t *levels);

// The levels with the robust finder scan share one grid of windows (the
// first level's), whose windows a look lets through are marked here, dark
// and light apart.  The levels with the exact stage's scan search only
// their windows that overlap a marked one of the same kind: a symbol whose
// finders no small window's look sees is not searched for in large ones.
inline constexpr int32_t kMaxSmallWindows = window_count(kLevels[0], kMaxFrameSide) *
                                            window_count(kLevels[0], kMaxFrameSide);
static_assert(kMaxSmallWindows == 121);
constexpr bool small_levels_share_a_grid() {
    for (const SearchLevel &l : kLevels) {
        if (!l.exact_scan && (l.side != kLevels[0].side || l.step != kLevels[0].step)) return false;
    }
    return !kLevels[0].exact_scan;
}
static_assert(small_levels_share_a_grid());
// The large levels share one grid too; the two-levels gate of a window is
// made once for all the levels of its grid and both kinds (it depends on
// neither: inverted, the grey splits the same), and a window it refuses is
// not copied again.
inline constexpr int32_t kMaxLargeWindows = window_count(kLevels[2], kMaxFrameSide) *
                                            window_count(kLevels[2], kMaxFrameSide);
static_assert(kMaxLargeWindows == 25);
constexpr bool large_levels_share_a_grid() {
    for (const SearchLevel &l : kLevels) {
        if (l.exact_scan && (l.side != kLevels[2].side || l.step != kLevels[2].step)) return false;
    }
    return kLevels[2].exact_scan;
}
static_assert(large_levels_share_a_grid());
struct WindowGate {
    enum State : uint8_t { kUnknown, kFlat, kTwoLevels };
    State state = kUnknown;
    uint8_t reserved = 0;
    int16_t otsu = 0;  // Otsu's threshold of the grey (not inverted)
};
static_assert(sizeof(WindowGate) == 4);
// Before them all, the frame look (frame_look.h) marks the windows of both
// grids that hold a finder-like pattern, dark and light apart (`hits`):
// a window without a mark of its kind is not searched at any level.
struct WindowEvidence {
    static constexpr int32_t kWords = (kMaxSmallWindows + 31) / 32;
    uint32_t bits[2][kWords] = {};
    uint32_t hits[2][2][kWords] = {};  // [large][light]
    WindowGate small[kMaxSmallWindows];
    WindowGate large[kMaxLargeWindows];
    void mark(bool light, int32_t k) { bits[light ? 1 : 0][k / 32] |= 1u << (k % 32); }
    bool seen(bool light, int32_t k) const { return (bits[light ? 1 : 0][k / 32] >> (k % 32) & 1u) != 0; }
    void mark_hit(bool is_large, bool light, int32_t k) {
        hits[is_large ? 1 : 0][light ? 1 : 0][k / 32] |= 1u << (k % 32);
    }
    bool hit(bool is_large, bool light, int32_t k) const {
        return (hits[is_large ? 1 : 0][light ? 1 : 0][k / 32] >> (k % 32) & 1u) != 0;
    }
    WindowGate &gate(bool is_large, int32_t k) { return is_large ? large[k] : small[k]; }
    // Large windows where the frame look met two patterns kPairApart or
    // more pixels apart (along a row or column): the first is kept.
    static constexpr int32_t kPairApart = 32;
    struct Point16 {
        int16_t x, y;
    };
    Point16 first[2][kMaxLargeWindows] = {};
    uint32_t pairs[2] = {};
    void mark_large_hit(bool light, int32_t k, int32_t x, int32_t y) {
        const int32_t kind = light ? 1 : 0;
        if (!hit(true, light, k)) {
            mark_hit(true, light, k);
            first[kind][k] = Point16{static_cast<int16_t>(x), static_cast<int16_t>(y)};
            return;
        }
        const int32_t dx = x - first[kind][k].x;
        const int32_t dy = y - first[kind][k].y;
        if (dx >= kPairApart || -dx >= kPairApart || dy >= kPairApart || -dy >= kPairApart) {
            pairs[kind] |= 1u << k;
        }
    }
    bool paired(bool light, int32_t k) const { return (pairs[light ? 1 : 0] >> k & 1u) != 0; }
    // The patterns the frame look met, while there is room (frame_look.h).
    static constexpr int32_t kMaxLookHits = 128;
    struct LookHit {
        int16_t x, y;    // frame pixels
        int16_t across;  // the pattern's length along the row
        int16_t light;
    };
    LookHit look[kMaxLookHits];
    int32_t look_count = 0;
};
static_assert(kMaxLargeWindows <= 32);

// A symbol read: its corners in frame pixels (pixel centres), in order
// round it, and whether it was read clean (qr_symbol_read_clean).
struct Quad {
    robust::Vec p[4];
    uint32_t clean = 0;
};
static_assert(sizeof(Quad) == 36);
// A symbol read without a codeword corrected has nothing drawn over its
// modules: no other symbol lies on it, and later windows may see its area
// light.  One drawn inside it (even a Micro QR symbol of modules a quarter
// of its own) changes codewords, so it is not masked.
inline constexpr int32_t kMaskMaxCorrected = 0;
constexpr bool qr_symbol_read_clean(int32_t corrected) { return corrected <= kMaskMaxCorrected; }
// The symbols read before a level: its windows, once binarised, see the
// area of the clean ones light, so that the finder scans spend nothing on
// their modules (a large symbol's data makes hundreds of candidate
// regions).  A finder there could only be one no triple may take.
struct ReadSymbols {
    const Quad *quads = nullptr;
    uint32_t count = 0;
};
// The pixels of the binarised window `map` (at x0, y0 in the frame) that lie
// inside a clean symbol of `read` (rows through a quad between its edges, the
// edges' pixels included) set light (0).
void qr_mask_symbols(const detect::PixelMap &map, int32_t x0, int32_t y0, const ReadSymbols &read);

// The round of the reader in which a level is searched: first the levels
// with the robust finder scan, then (with the symbols those read masked)
// the large windows with the exact stage's scan, then the fallback levels,
// last those near finders.
constexpr int32_t level_round(const SearchLevel &l) {
    if (l.fallback) return l.near_finders ? 3 : 2;
    return l.exact_scan ? 1 : 0;
}
inline constexpr int32_t kLevelRounds = 4;

// Finds the finders of every window of `rect` at `level`, dark on light (and, when
// `light`, light on dark: the grey inverted), with `work` (of
// window_work_bytes(rect) bytes) as each window's work area, appending them
// to `out` (not cleared) unless one lies within a module of a finder kept;
// `evidence` as said above (cleared once a frame, before the first level).
// With `near_finders` (or a level near_finders) only the windows that hold
// a finder of `out` no symbol took (used 0), or lie within half their side
// of one, and those without a look of their own.  The symbols of `read` are
// masked in every window (qr_mask_symbols).
void qr_locate_finders(const qr_image_t &image, const Rect &rect, const SearchLevel &level, uint8_t *work, bool light,
                       bool near_finders, const ReadSymbols &read, WindowEvidence &evidence, FrameFinders &out);

}  // namespace ivsqr::multi
