// Binarisation: one threshold for the whole search window, taken from the
// grey-level histogram of a sparse sample, then applied in one pass.
#include "binarize.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../platform/bounded_mem.h"

namespace ivsqr::detect {

namespace {

constexpr int32_t kBins = 32;       // grey value v falls into bin v / 8
constexpr int32_t kSampleRows = 4;  // rows k * h / 5 for k = 1..4
constexpr size_t kBinarizeBlock = 64;

struct Histogram {
    int32_t count[kBins];
};

// Grey rows to take the threshold from: the pixel map before binarisation,
// or the search window in the frame itself.
struct GreyView {
    const uint8_t *data;
    size_t stride;
    int32_t w;
    int32_t h;
    const uint8_t *row(int32_t y) const { return data + static_cast<size_t>(y) * stride; }
};

// Rows h/5, 2h/5, 3h/5 and 4h/5, columns w/5 up to (not including) 4w/5.
Histogram sample(const GreyView &grey) {
    Histogram hist{};
    const int32_t x_begin = grey.w / 5;
    const int32_t x_end = (4 * grey.w) / 5;
    for (int32_t k = 1; k <= kSampleRows; ++k) {
        const uint8_t *row = grey.row((k * grey.h) / 5);
        for (int32_t x = x_begin; x < x_end; ++x) {
            ++hist.count[row[x] >> 3];
        }
    }
    return hist;
}

// Sixteen bytes at a time as a vector of the compiler's (vector compares
// where the target has them, plain byte compares where it does not).
using Bytes16 = uint8_t __attribute__((vector_size(16)));
constexpr size_t kVectorBytes = sizeof(Bytes16);
static_assert(kBinarizeBlock == 4 * kVectorBytes);

inline void binarize_vector(const uint8_t *src, uint8_t *dst, Bytes16 limit) {
    Bytes16 v;
    std::memcpy(&v, src, sizeof v);
    const auto dark = reinterpret_cast<Bytes16>(v < limit);  // 0xFF or 0 per byte
    v = dark & 1;
    std::memcpy(dst, &v, sizeof v);
}

// dst[i] = 1 where src[i] < limit, else 0, for n bytes; src may be dst
// (each vector is read whole before it is written).  Whole blocks are
// written out as four vectors, the tail byte by byte.
void binarize_bytes(const uint8_t *src, uint8_t *dst, size_t n, uint8_t limit) {
    const Bytes16 limits = Bytes16{} + limit;
    size_t i = 0;
    for (; i + kBinarizeBlock <= n; i += kBinarizeBlock) {
        binarize_vector(src + i, dst + i, limits);
        binarize_vector(src + i + kVectorBytes, dst + i + kVectorBytes, limits);
        binarize_vector(src + i + 2 * kVectorBytes, dst + i + 2 * kVectorBytes, limits);
        binarize_vector(src + i + 3 * kVectorBytes, dst + i + 3 * kVectorBytes, limits);
    }
    for (; i < n; ++i) {
        dst[i] = static_cast<uint8_t>(src[i] < limit);
    }
}

// The valley between the two dominant grey levels, raised when it lies dark
// and lowered when it lies bright.
int32_t threshold_of(const GreyView &grey) {
    const Histogram hist = sample(grey);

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

}  // namespace

int32_t qr_threshold(const PixelMap &map) {
    return threshold_of(GreyView{map.data, static_cast<size_t>(map.w), map.w, map.h});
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

// A branch-free compare over the gap-free map, in vectors.
void qr_binarize_map(const PixelMap &map, int32_t t) {
    const size_t n = static_cast<size_t>(map.w) * static_cast<size_t>(map.h);
    uint8_t *p = map.data;
    if (t <= 0 || t > 255) {  // every byte on one side of the threshold
        (void)platform::memset_s(p, n, t > 255 ? 1 : 0, n);
        return;
    }
    binarize_bytes(p, p, n, static_cast<uint8_t>(t));
}

void qr_binarize(const WorkArea &work) {
    const PixelMap map = work.map();
    qr_binarize_map(map, qr_threshold(map));
}

void qr_binarize_window(const WorkArea &work, const qr_image_t &image) {
    const PixelMap map = work.map();
    const uint8_t *window = image.data + static_cast<size_t>(work.roi_y0()) * image.stride +
                            static_cast<size_t>(work.roi_x0());
    const int32_t t = threshold_of(GreyView{window, image.stride, map.w, map.h});
    const auto row_bytes = static_cast<size_t>(map.w);
    if (t <= 0 || t > 255) {  // as in qr_binarize_map; the valley rule never gives these
        const size_t n = row_bytes * static_cast<size_t>(map.h);
        (void)platform::memset_s(map.data, n, t > 255 ? 1 : 0, n);
        return;
    }
    const auto limit = static_cast<uint8_t>(t);
    for (int32_t y = 0; y < map.h; ++y) {
        binarize_bytes(window + static_cast<size_t>(y) * image.stride, map.row(y), row_bytes, limit);
    }
}

}  // namespace ivsqr::detect
