// Steps of the detection driver that other passes over the same frame
// repeat.
#pragma once

#include "ivs_qr.h"
#include "work_area.h"

namespace ivsqr::detect {

// What ivs_qr_detect does to the work area before the stages run: the fixed
// zones cleared, the two references, the search window of `image` and the
// counters set.  The result record is not touched.
void qr_prepare_work_area(const WorkArea &work, const qr_image_t &image);

// The first step of detect_proc: roi_w and roi_h stored and the search
// window copied from the frame into the pixel map.
void qr_load_window(const WorkArea &work, const qr_image_t &image);

}  // namespace ivsqr::detect
