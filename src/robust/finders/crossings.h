// The crossing checks of a finder candidate: from the runs a row scan
// matched, the same pattern down the column through their middle and back
// across the row, over any map whose colours a predicate tells (the binary
// map of a pass, or the grey window against a threshold for the evidence
// look).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// Where the crossing checks of a candidate ended: the middle of its centre
// square, and the pattern's length down the column and back across the
// row through it.
struct FinderCrossing {
    qr_point centre;
    int32_t down;
    int32_t across;
};

// The vertical line through a candidate may be at most this many times
// longer or shorter than the horizontal one (foreshortening, rotation).
inline constexpr int32_t kLengthRatio = 2;

// Pixels of one colour from (x, y) on, stepping (dx, dy), at most `limit`;
// dark(x, y) tells the colour.  Sets `edge` when the walk ran into the
// border of the w x h map.
template <class Dark>
int32_t walk_colour(const Dark &is_dark, int32_t w, int32_t h, int32_t x, int32_t y, int32_t dx, int32_t dy, bool dark,
                    int32_t limit, bool &edge) {
    int32_t n = 0;
    while (n < limit) {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            edge = true;
            return n;
        }
        if (is_dark(x, y) != dark) {
            return n;
        }
        ++n;
        x += dx;
        y += dy;
    }
    return n;
}

// qr_line_runs over any map whose colours dark(x, y) tells.
template <class Dark>
bool line_runs(const Dark &dark, int32_t w, int32_t h, qr_point p, qr_point step, int32_t reach, int32_t runs[5],
               qr_point &centre) {
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h || !dark(p.x, p.y) || reach <= 0) {
        return false;
    }
    const int32_t sx = step.x;
    const int32_t sy = step.y;
    bool edge = false;
    // Backwards from p: the rest of the middle run, then light, then dark.
    const int32_t mid_back = walk_colour(dark, w, h, p.x, p.y, -sx, -sy, true, reach, edge);
    int32_t at = mid_back;
    const int32_t light_back = walk_colour(dark, w, h, p.x - at * sx, p.y - at * sy, -sx, -sy, false, reach, edge);
    at += light_back;
    const int32_t dark_back = walk_colour(dark, w, h, p.x - at * sx, p.y - at * sy, -sx, -sy, true, reach, edge);
    // Forwards from the pixel after p.
    const int32_t mid_fwd = walk_colour(dark, w, h, p.x + sx, p.y + sy, sx, sy, true, reach, edge);
    at = 1 + mid_fwd;
    const int32_t light_fwd = walk_colour(dark, w, h, p.x + at * sx, p.y + at * sy, sx, sy, false, reach, edge);
    at += light_fwd;
    const int32_t dark_fwd = walk_colour(dark, w, h, p.x + at * sx, p.y + at * sy, sx, sy, true, reach, edge);
    if (edge) {
        return false;
    }
    for (const int32_t n : {mid_back, light_back, dark_back, mid_fwd, light_fwd, dark_fwd}) {
        if (n >= reach) {
            return false;
        }
    }
    runs[0] = dark_back;
    runs[1] = light_back;
    runs[2] = mid_back + mid_fwd;
    runs[3] = light_fwd;
    runs[4] = dark_fwd;
    // The middle run covers offsets -(mid_back - 1) .. mid_fwd from p.
    const int32_t middle = (mid_fwd - (mid_back - 1)) / 2;
    centre = qr_point{p.x + middle * sx, p.y + middle * sy};
    return true;
}

inline int32_t pattern_length(const int32_t runs[5]) { return runs[0] + runs[1] + runs[2] + runs[3] + runs[4]; }

// The runs along the line through p in direction `step` (a unit step such
// as (0, 1) or (1, 1)), centred on the dark run that contains p: the rest of
// that run both ways, then a light and a dark run each way, every walk at
// most `reach` pixels.  Fills runs (in the direction of `step`) and the
// middle of the centre run; false when p is light, the line leaves the map
// or a walk reaches its limit.  line_runs on the binary map.
inline bool qr_line_runs(const detect::PixelMap &map, qr_point p, qr_point step, int32_t reach, int32_t runs[5],
                         qr_point &centre) {
    const auto dark = [&map](int32_t x, int32_t y) { return map.at(x, y) != 0; };
    return line_runs(dark, map.w, map.h, p, step, reach, runs, centre);
}

// The same pattern along another line through `centre`, of a length
// within kLengthRatio of `across`; moves `centre` to that line's middle
// and sets `length` to the pattern's length along it.
template <class Dark, class Match>
bool crosses_along(const Dark &dark, const Match &match, int32_t w, int32_t h, qr_point &centre, qr_point step,
                   int32_t across, int32_t &length) {
    int32_t runs[5];
    qr_point middle{};
    if (!line_runs(dark, w, h, centre, step, kLengthRatio * across, runs, middle) || !match(runs)) {
        return false;
    }
    length = pattern_length(runs);
    if (kLengthRatio * length < across || length > kLengthRatio * across) {
        return false;
    }
    centre = middle;
    return true;
}

// Down the column through the middle run of the runs that end at (x, y),
// then back across the row through the middle found there: a finder shows
// the pattern along every line through its centre.  (A diagonal as well
// costs finders of small modules, whose diagonals the threshold breaks up.)
// `match` is the run test of the crossing lines; `found` holds what they
// found.
template <class Dark, class Match>
bool crosses_both_ways(const Dark &dark, const Match &match, int32_t w, int32_t h, const int32_t runs[5], int32_t x,
                       int32_t y, FinderCrossing &found) {
    const int32_t across = pattern_length(runs);
    found.centre = qr_point{x - runs[4] - runs[3] - runs[2] + runs[2] / 2, y};
    return crosses_along(dark, match, w, h, found.centre, qr_point{0, 1}, across, found.down) &&
           crosses_along(dark, match, w, h, found.centre, qr_point{1, 0}, across, found.across);
}

}  // namespace ivsqr::robust
