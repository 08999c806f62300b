// Otsu's split of the search window's grey levels: the global threshold of
// the first pass and of the first evidence look, and how far apart and how
// spread its two classes lie, which the driver weighs against the noise.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "robust/row_kernels.h"

namespace ivsqr::robust {

// Otsu's threshold of the grey map, from every `step`-th row and column
// (step at least 1): the grey level t that best separates the sampled
// values into those below t (dark) and the rest; where a range of levels
// separates them equally well, its middle.  0 (everything light) when the
// samples hold a single grey level.
int32_t qr_otsu_threshold(const GreyView &map, int32_t step);

// Otsu's threshold with the mean grey level of the samples on each side of
// it (0 where a side holds none): how far apart the two classes lie; their
// spread (the mean distance of a side's samples from its mean, rounded
// down); and the lowest and highest level sampled (-1 and 0 for no
// samples).
struct OtsuSplit {
    int32_t threshold = 0;
    int32_t mean_below = 0;
    int32_t mean_above = 0;
    int32_t spread_below = 0;
    int32_t spread_above = 0;
    int32_t lowest = -1;
    int32_t highest = 0;
};
OtsuSplit qr_otsu_split(const GreyView &map, int32_t step);

}  // namespace ivsqr::robust
