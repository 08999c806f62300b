// Binarisation: one threshold for the whole search window, taken from the
// grey-level histogram of a sparse sample, then applied in one pass.
#include "binarize.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../platform/bounded_mem.h"

namespace ivsqr::detect {

namespace {

constexpr int32_t kBins = 32;       // grey value v falls into bin v / 8
constexpr int32_t kSampleRows = 4;  // rows k * h / 5 for k = 1..4
constexpr size_t kBinarizeBlock = 64;

struct Histogram {
    int32_t count[kBins];
};

// Rows h/5, 2h/5, 3h/5 and 4h/5, columns w/5 up to (not including) 4w/5.
Histogram sample(const PixelMap &map) {
    Histogram hist{};
    const int32_t x_begin = map.w / 5;
    const int32_t x_end = (4 * map.w) / 5;
    for (int32_t k = 1; k <= kSampleRows; ++k) {
        const uint8_t *row = map.row((k * map.h) / 5);
        for (int32_t x = x_begin; x < x_end; ++x) {
            ++hist.count[row[x] >> 3];
        }
    }
    return hist;
}

}  // namespace

// The valley between the two dominant grey levels, raised when it lies dark
// and lowered when it lies bright.
int32_t qr_threshold(const PixelMap &map) {
    const Histogram hist = sample(map);

    // Main peak: the first bin with the largest count.
    int32_t peak = 0;
    int32_t peak_count = 0;
    for (int32_t i = 0; i < kBins; ++i) {
        if (hist.count[i] > peak_count) {
            peak_count = hist.count[i];
            peak = i;
        }
    }

    // Second peak: count weighted by the squared distance from the main one.
    // Scores are formed in 64 bits so that no map size can overflow them.
    int32_t second = 0;
    int64_t second_score = 0;
    for (int32_t i = 0; i < kBins; ++i) {
        const int64_t d = i - peak;
        const int64_t score = hist.count[i] * d * d;
        if (score > second_score) {
            second_score = score;
            second = i;
        }
    }

    const int32_t lo = peak < second ? peak : second;
    const int32_t hi = peak < second ? second : peak;

    // Valley: deep, far from the lower peak and not too close to the upper
    // one.  The bin next to the upper peak is taken first, so ties go to the
    // bin nearer the upper peak; with adjacent peaks it is the lower one.
    int32_t valley = hi - 1;
    if (hi - 1 > lo) {
        int64_t best = -1;
        for (int32_t i = hi - 1; i > lo; --i) {
            const int64_t up = hi - i;
            const int64_t down = i - lo;
            const int64_t score = up * down * down * (peak_count - hist.count[i]);
            if (score > best) {
                best = score;
                valley = i;
            }
        }
    }

    return qr_valley_threshold(valley);
}

// Scene adjustment: dark scenes are raised, bright ones lowered.  Each is one
// fused multiply-add in double precision, truncated.
int32_t qr_valley_threshold(int32_t valley) {
    const int32_t t = 8 * valley;
    if (t <= 99) {
        return static_cast<int32_t>(std::fma(0.8, static_cast<double>(t), 40.0));
    }
    if (t > 190) {
        return static_cast<int32_t>(std::fma(0.6, static_cast<double>(t), 20.0));
    }
    return t;
}

// A branch-free compare over the gap-free map, which the compiler turns
// into vector compares.
void qr_binarize_map(const PixelMap &map, int32_t t) {
    const size_t n = static_cast<size_t>(map.w) * static_cast<size_t>(map.h);
    uint8_t *p = map.data;
    if (t <= 0 || t > 255) {  // every byte on one side of the threshold
        (void)platform::memset_s(p, n, t > 255 ? 1 : 0, n);
        return;
    }
    const auto limit = static_cast<uint8_t>(t);
    // Whole blocks of a fixed size vectorise even under the cheapest cost
    // model; the tail is done byte by byte.
    size_t i = 0;
    for (; i + kBinarizeBlock <= n; i += kBinarizeBlock) {
        uint8_t *block = p + i;
        for (size_t j = 0; j < kBinarizeBlock; ++j) {
            block[j] = static_cast<uint8_t>(block[j] < limit);
        }
    }
    for (; i < n; ++i) {
        p[i] = static_cast<uint8_t>(p[i] < limit);
    }
}

void qr_binarize(const WorkArea &work) {
    const PixelMap map = work.map();
    qr_binarize_map(map, qr_threshold(map));
}

}  // namespace ivsqr::detect
