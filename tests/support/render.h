// Deterministic camera-frame renderer for end-to-end tests and the
// comparison corpus: a symbol placed, rotated and foreshortened in the
// frame, anti-aliased, then uneven light, blur and noise.
#pragma once

#include <cstdint>

// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "frames.h"      // ivsqr::test::Frame, make_frame
#include "qr_symbols.h"  // ivsqr::test::Symbol

namespace ivsqr::test {

struct RenderOptions {
    double module_px = 4.0;  // pixels per module
    double angle_deg = 0.0;  // rotation about the symbol centre, degrees
                             // (positive turns clockwise on screen, y down)
    double center_x = -1.0;  // symbol centre in frame pixels; < 0: frame centre
    double center_y = -1.0;
    double tilt_x = 0.0;          // perspective foreshortening along x (0 = none, 0.2 strong)
    double tilt_y = 0.0;          // along y
    int quiet_zone = 4;           // light margin in modules
    uint8_t dark = 20;            // grey of dark modules
    uint8_t light = 230;          // grey of light modules and quiet zone
    uint8_t background = 230;     // grey outside the quiet zone
    double blur_sigma = 0.0;      // Gaussian blur, pixels
    double noise_sigma = 0.0;     // additive Gaussian noise, grey levels
    double light_gradient = 0.0;  // illumination falls by this fraction across the frame
    uint32_t seed = 1;            // noise seed
    int supersample = 4;          // samples per pixel axis for anti-aliased edges
};

// Renders the symbol into the whole plane of `frame` (every pixel written;
// the bytes past the width in each row get the background grey).
void render_symbol(Frame &frame, const Symbol &symbol, const RenderOptions &opt);

// Where a module-space point (x along the columns, y along the rows, in
// modules from the symbol's top-left corner) lands in the frame: the forward
// map that render_symbol inverts.
struct PixelPoint {
    double x;
    double y;
};
PixelPoint module_to_pixel(const Frame &frame, const Symbol &symbol, const RenderOptions &opt, double mx, double my);

}  // namespace ivsqr::test
