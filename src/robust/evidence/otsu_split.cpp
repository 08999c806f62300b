// Otsu's threshold from a histogram of sampled grey levels.
#include "robust/evidence/otsu_split.h"

#include <cstdint>

namespace ivsqr::robust {

OtsuSplit qr_otsu_split(const GreyView &map, int32_t step) {
    if (step < 1) {
        step = 1;
    }
    int32_t hist[256] = {};
    int32_t total = 0;
    for (int32_t y = step / 2; y < map.h; y += step) {
        const uint8_t *row = map.row(y);
        for (int32_t x = step / 2; x < map.w; x += step) {
            ++hist[row[x]];
            ++total;
        }
    }
    // Between-class variance, up to the constant factor 1 / total^2:
    // (total * sum_below - count_below * sum_all)^2 / (count_below * count_above).
    int64_t sum_all = 0;
    for (int32_t v = 0; v < 256; ++v) {
        sum_all += static_cast<int64_t>(v) * hist[v];
    }
    // Between two separated grey levels every threshold in the gap scores
    // the same; the middle of that stretch is taken.
    double best = 0.0;
    int32_t first = 0;
    int32_t last = -1;
    int64_t below = 0;
    int64_t sum_below = 0;
    for (int32_t t = 1; t < 256; ++t) {
        below += hist[t - 1];
        sum_below += static_cast<int64_t>(t - 1) * hist[t - 1];
        const int64_t above = total - below;
        if (below == 0 || above == 0) {
            continue;
        }
        const double diff = static_cast<double>(total) * static_cast<double>(sum_below) -
                            static_cast<double>(below) * static_cast<double>(sum_all);
        const double score = diff * diff / (static_cast<double>(below) * static_cast<double>(above));
        if (score > best) {
            best = score;
            first = t;
            last = t;
        } else if (score == best && last == t - 1) {
            last = t;
        }
    }
    OtsuSplit split{};
    for (int32_t v = 0; v < 256; ++v) {
        if (hist[v] > 0) {
            split.lowest = split.lowest < 0 ? v : split.lowest;
            split.highest = v;
        }
    }
    if (last < first) {
        return split;
    }
    split.threshold = (first + last + 1) / 2;
    // The mean grey level of each side of the threshold.
    int64_t n_below = 0;
    int64_t s_below = 0;
    for (int32_t v = 0; v < split.threshold; ++v) {
        n_below += hist[v];
        s_below += static_cast<int64_t>(v) * hist[v];
    }
    const int64_t n_above = total - n_below;
    split.mean_below = n_below > 0 ? static_cast<int32_t>(s_below / n_below) : 0;
    split.mean_above = n_above > 0 ? static_cast<int32_t>((sum_all - s_below) / n_above) : 0;
    // How far the samples of each side lie from its mean, on average.
    int64_t off_below = 0;
    int64_t off_above = 0;
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t mean = v < split.threshold ? split.mean_below : split.mean_above;
        const int64_t off = static_cast<int64_t>(v > mean ? v - mean : mean - v) * hist[v];
        (v < split.threshold ? off_below : off_above) += off;
    }
    split.spread_below = n_below > 0 ? static_cast<int32_t>(off_below / n_below) : 0;
    split.spread_above = n_above > 0 ? static_cast<int32_t>(off_above / n_above) : 0;
    return split;
}

int32_t qr_otsu_threshold(const GreyView &map, int32_t step) { return qr_otsu_split(map, step).threshold; }

}  // namespace ivsqr::robust
