#include "cell_extract.h"

#include "../platform/bounded_mem.h"

namespace ivsqr::detect {

int32_t qr_extract(const WorkArea &work, qr_code &code) {
    (void)platform::memset_s(&code, sizeof code, 0, sizeof code);

    const GridSampler sampler(work);
    const perspective &persp = sampler.persp();
    const int32_t size = work.grid_size();
    const double side = size;
    qr_persp_to_pixel(persp, 0.0, 0.0, code.corners[0]);
    qr_persp_to_pixel(persp, side, 0.0, code.corners[1]);
    qr_persp_to_pixel(persp, side, side, code.corners[2]);
    qr_persp_to_pixel(persp, 0.0, side, code.corners[3]);
    code.size = size;
    if (size <= 0 || size > kMaxGridSize) {
        return 0;  // never built by grid assembly; the bitmap would overflow
    }

    // One sample per module, at its centre; bit i = y * size + x.
    const PixelMap map = work.map();
    int32_t bit = 0;
    for (int32_t y = 0; y < size; ++y) {
        const GridSampler::Terms row = sampler.row(y + 0.5);
        for (int32_t x = 0; x < size; ++x, ++bit) {
            const qr_point p = sampler.pixel(sampler.column(x + 0.5), row);
            // Branch-free on the module's colour, which the data makes
            // unpredictable; only the bounds test (nearly always true)
            // guards the read.
            const uint32_t dark = map.inside(p.x, p.y) ? static_cast<uint32_t>(map.at(p.x, p.y) != 0) : 0u;
            code.cells[bit >> 3] = static_cast<uint8_t>(code.cells[bit >> 3] | (dark << (bit & 7)));
        }
    }
    return 0;
}

}  // namespace ivsqr::detect
