// The sensor noise of the search window, measured before any pass: it sets
// the floors of the local thresholds' offsets and the gates that weigh
// Otsu's split against the noise.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "robust/row_kernels.h"

namespace ivsqr::robust {

// Sensor noise of the grey map, as a standard deviation in grey levels:
// from the differences of horizontally neighbouring pixels (columns 0 and 1,
// 2 and 3, ...) on every `step`-th row (step at least 1).  The quarter of smallest differences
// comes from flat areas wherever at least half the picture is flat, so
// edges and texture barely move the estimate.  0 for a map narrower than
// two pixels.
int32_t qr_noise_level(const GreyView &map, int32_t step);

}  // namespace ivsqr::robust
