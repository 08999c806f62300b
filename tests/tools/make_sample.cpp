// Writes the README's demo frame: a 640 x 360 camera-like frame holding a
// version-3 symbol with 5-pixel modules.
//   make_sample OUT.pgm
#include <cstdio>

#include "support/render.h"

// Exits with 2 for bad usage or an output file that cannot be opened, and with 1 when the payload
// cannot be encoded or a write fails.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT.pgm\n");
        return 2;
    }
    using namespace ivsqr::test;
    const auto symbol = encode_bytes("Hello from luma! Read by qrscan.", 3, QR_ECLEVEL_M);
    if (!symbol) {
        std::fprintf(stderr, "make_sample: the payload does not fit\n");
        return 1;
    }
    Frame frame = make_frame(640, 360);
    RenderOptions opt;
    opt.module_px = 5.0;
    opt.angle_deg = 6.0;
    opt.center_x = 330.0;
    opt.center_y = 178.0;
    opt.dark = 35;
    opt.light = 215;
    opt.background = 170;
    opt.blur_sigma = 0.7;
    opt.noise_sigma = 3.0;
    opt.light_gradient = 0.15;
    opt.seed = 7;
    render_symbol(frame, *symbol, opt);
    FILE *f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(f, "P5\n%u %u\n255\n", frame.width, frame.height);
    bool ok = true;
    for (uint32_t y = 0; y < frame.height; ++y) {
        // Written row by row, since the frame's stride may be larger than its width and PGM has no
        // row padding.
        ok = ok && std::fwrite(&frame.at(0, y), 1, frame.width, f) == frame.width;
    }
    // fclose comes first in the condition so that it runs even after a failed write; it also
    // reports errors from the last buffered bytes.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
