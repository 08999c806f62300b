// A rendered frame as the grey fits see it: the grey window over the
// frame and a binary map thresholded at the middle grey, as a pass would
// leave it.  (Include support/render.h before the public header, as it
// says.)
#pragma once

#include <cstdint>
#include <vector>

#include "detect/work_area.h"
#include "robust/finders/subpixel.h"
#include "robust/point.h"
#include "support/frames.h"
#include "support/qr_symbols.h"
#include "support/render.h"

namespace ivsqr::test {

// A rendered frame with its grey window and a binary map thresholded at
// the middle grey, as a pass would leave it.
struct GreyScene {
    Frame frame;
    std::vector<uint8_t> binary;
    robust::GreyWindow grey{};
    detect::PixelMap map{};

    GreyScene(const Symbol &symbol, const RenderOptions &opt, uint32_t w, uint32_t h) : frame(test::make_frame(w, h)) {
        test::render_symbol(frame, symbol, opt);
        binary.resize(static_cast<size_t>(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) binary[static_cast<size_t>(y) * w + x] = frame.at(x, y) < 128 ? 1 : 0;
        }
        grey = robust::GreyWindow{frame.plane, frame.stride, static_cast<int32_t>(w), static_cast<int32_t>(h), 0};
        map = detect::PixelMap{binary.data(), static_cast<int32_t>(w), static_cast<int32_t>(h)};
    }
};

// Module point (mx, my) in window coordinates (point.h: pixel (x, y)
// centred on (x, y); the renderer's pixel covers [x, x + 1)).
inline robust::Vec at_module(const GreyScene &s, const Symbol &symbol, const RenderOptions &opt, double mx, double my) {
    const test::PixelPoint p = test::module_to_pixel(s.frame, symbol, opt, mx, my);
    return robust::Vec{static_cast<float>(p.x - 0.5), static_cast<float>(p.y - 0.5)};
}

}  // namespace ivsqr::test
