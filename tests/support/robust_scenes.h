// Frames the robust mode reads and the exact detection does not: the
// render settings and the frame treatments the robust-mode tests share.
// (Include support/render.h before the public header, as it says.)
#pragma once

#include <cstdint>

#include "support/frames.h"
#include "support/qr_symbols.h"
#include "support/render.h"

namespace ivsqr::test {

// A symbol turned by `angle` degrees under light sensor noise.
inline RenderOptions turned(double module, double angle, uint32_t seed = 5) {
    RenderOptions o;
    o.module_px = module;
    o.angle_deg = angle;
    o.noise_sigma = 3;
    o.seed = seed;
    return o;
}

// Print of low contrast on a mid grey under sensor noise of a quarter of
// that contrast: only the passes that smooth before their threshold keep
// its dark modules whole.
inline RenderOptions faint(int contrast, double noise, uint32_t seed) {
    RenderOptions o;
    o.module_px = 5;
    o.angle_deg = 3;
    o.blur_sigma = 0.8;
    o.dark = static_cast<uint8_t>(128 - contrast / 2);
    o.light = static_cast<uint8_t>(128 + contrast / 2);
    o.background = 128;
    o.noise_sigma = noise;
    o.seed = seed;
    return o;
}

// Light modules on a dark ground, as a screen or an engraving shows them.
inline RenderOptions light_on_dark(double module, double angle, uint32_t seed = 5) {
    RenderOptions o = turned(module, angle, seed);
    o.dark = 225;
    o.light = 35;
    o.background = 35;
    return o;
}

// A screen photographed close up: every third row and column of the light
// parts darkened, so that a threshold breaks them into speckle.
inline void add_screen_grid(Frame &frame) {
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            uint8_t &v = frame.at(x, y);
            if (v > 128 && (x % 3 == 0 || y % 3 == 0)) v = static_cast<uint8_t>(v / 3 + (x * 7 + y * 13) % 40);
        }
    }
}

// The symbol as a mirror shows it: module (x, y) where (y, x) was.
inline Symbol transposed(const Symbol &s) {
    Symbol t = s;
    for (int y = 0; y < s.size; ++y) {
        for (int x = 0; x < s.size; ++x) t.set(x, y, s.dark(y, x));
    }
    return t;
}

}  // namespace ivsqr::test
