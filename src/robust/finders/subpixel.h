// Finder patterns measured to a fraction of a pixel on the grey frame: the
// centre and the module size from the run profiles across the pattern, for
// the grids the robust mode fits from finder centres.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "ivs_qr.h"
#include "robust/point.h"

namespace ivsqr::robust {

// The frame's grey search window, read in place (the pixel map holds the
// binarised copy).  Window pixel (x, y) is frame pixel (x + x0, y); an
// inverted window reads 255 - v, so that a light-on-dark symbol reads as
// dark on light.
struct GreyWindow {
    const uint8_t *data;  // window pixel (0, 0)
    uint32_t stride;
    int32_t w;
    int32_t h;
    int32_t flip;  // 0, or 255 for an inverted window

    static GreyWindow of(const detect::WorkArea &work, const qr_image_t &image, bool inverted = false);
    int32_t at(int32_t x, int32_t y) const {
        return flip ^ data[static_cast<uint32_t>(y) * stride + static_cast<uint32_t>(x)];
    }
    // Bilinear grey at (x, y) (pixel (i, j)'s value at (i, j), as point.h
    // places pixels), clamped to the window; mid-grey for non-finite or
    // far-off points.
    float sample(float x, float y) const;
};

// The profile of a finder along one line through a point inside its centre
// square: signed positions along the line (in units of the direction's
// length) of the centre square's two edges and the outer ring's two edges,
// found where the grey crosses half way between the dark and light levels
// measured on the line.
struct Chord {
    float core_back;   // < 0
    float core_fwd;    // > 0
    float outer_back;  // < core_back
    float outer_fwd;   // > core_fwd
    float dark;        // mean grey of the centre square's samples
    float light;       // mean grey of the light ring's samples

    float middle() const { return 0.25f * (core_back + core_fwd + outer_back + outer_fwd); }
    float length() const { return outer_fwd - outer_back; }  // seven modules along the line
};

// Walks the binary map (its colours swapped when the grey window is
// inverted) from p along +-d (d of length 1 at most; samples at
// p + k d, k whole, taken at the nearest pixel): dark, light, dark each way,
// each run at most `reach` samples, then places the edges on the grey.
// False when p is light, a run is too long or the line leaves the window.
bool qr_line_chord(const detect::PixelMap &map, const GreyWindow &grey, Vec p, Vec d, int32_t reach, Chord &out);

// A finder measured on the grey frame.
struct FinderFit {
    Vec centre;
    float module;     // pixels per module along its sides (the mean of both)
    float threshold;  // half way between its dark and light grey levels
};

// The finder's centre from profiles along its sides (the directions its
// ring corners give; the rows and columns when they give none) through its
// integer centre, each through the middle the one before found, and its
// module size from them; false when a profile is not a finder's.
//
// With `across` (in modules, estimated from the ring's extent) each profile
// is taken along a line that far off the centre, across it: a finder whose
// centre square has a light spot in its middle (a speck, a styled dot)
// profiles whole off it.  The reach over kReachModules gives the module;
// the multi-symbol reader fits a finder its scan found whose profiles
// through the centre fail again kOffCentreModules off it.
inline constexpr float kReachModules = 6.0f;
inline constexpr float kOffCentreModules = 1.0f;
// Off the centre, both profiles' lengths (seven modules each) within this
// factor of each other, or the fit fails.
inline constexpr float kOffCentreSpread = 1.2f;
bool qr_fit_finder(const detect::PixelMap &map, const GreyWindow &grey, const qr_finder &f, FinderFit &out,
                   float across = 0.0f);

// Samples a run may span on the lines through the finder: a generous bound
// from its corner pixels.
int32_t qr_finder_reach(const qr_finder &f);

}  // namespace ivsqr::robust
