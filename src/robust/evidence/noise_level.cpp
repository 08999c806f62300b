// The noise estimate from the differences of neighbouring pixels.
#include "robust/evidence/noise_level.h"

#include <cstdint>

#include "robust/row_kernels.h"

namespace ivsqr::robust {

namespace {}  // namespace

int32_t qr_noise_level(const GreyView &map, int32_t step) {
    if (step < 1) {
        step = 1;
    }
    int32_t hist[256] = {};
    int32_t total = 0;
    // The differences of a row's pairs first, in fixed-length loops the
    // compiler turns into vector code; then counted.
    uint8_t diffs[kLane];
    const int32_t pairs = map.w / 2;
    for (int32_t y = step / 2; y < map.h; y += step) {
        const uint8_t *row = map.row(y);
        int32_t i = 0;
        for (; i + kLane <= pairs; i += kLane) {
            for (int32_t k = 0; k < kLane; ++k) {
                const uint8_t a = row[2 * (i + k)];
                const uint8_t b = row[2 * (i + k) + 1];
                diffs[k] = static_cast<uint8_t>(a > b ? a - b : b - a);
            }
            for (int32_t k = 0; k < kLane; ++k) {
                ++hist[diffs[k]];
            }
        }
        for (; i < pairs; ++i) {
            const int32_t d = row[2 * i + 1] - row[2 * i];
            ++hist[d < 0 ? -d : d];
        }
        total += pairs;
    }
    if (total == 0) {
        return 0;
    }
    // For white noise of deviation sigma, the difference of two pixels has
    // deviation sigma * sqrt(2), and a quarter of its absolute values lie
    // below 0.3186 times that: 0.4506 sigma.  A whole difference d stands
    // for the values from d - 1/2 to d + 1/2 (0 for those below 1/2); the
    // quantile is interpolated within that span.
    const double quarter = total / 4.0;
    double below = 0.0;
    for (int32_t d = 0; d < 256; ++d) {
        if (hist[d] > 0 && below + hist[d] >= quarter) {
            const double lo = d == 0 ? 0.0 : d - 0.5;
            const double width = d == 0 ? 0.5 : 1.0;
            const double q = lo + width * (quarter - below) / hist[d];
            return static_cast<int32_t>(q / 0.4506 + 0.5);
        }
        below += hist[d];
    }
    return 255;
}

}  // namespace ivsqr::robust
