// The robust mode's detection: the exact detection first, then, only when
// it read nothing, further bounded passes over the same frame.
#pragma once

#include <cstdint>

#include "ivs_qr.h"
#include "robust/budget.h"

namespace ivsqr::robust {

// Runs ivs_qr_detect on the view; when that yields no symbol (status not 0,
// or payload_len not above 0), runs the robust passes in turn until one
// reads a symbol.  The result record is then that pass's; when none reads
// one, it is the record the exact detection left.  The frame is read again
// by every pass (it must stay mapped); the work area holds what the last
// pass left.  Same preconditions as ivs_qr_detect.  Returns 0.
int32_t qr_robust_detect(const qr_image_t &image, qr_work_area *work_area, qr_info_t &info);

// The same within `budget`'s limits (the frame's own budget: FrameBudget{}),
// leaving in it what the frame spent.
int32_t qr_robust_detect(const qr_image_t &image, qr_work_area *work_area, qr_info_t &info, FrameBudget &budget);

}  // namespace ivsqr::robust
