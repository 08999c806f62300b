// Validation of the caller's frame record.
#pragma once

#include <cstdint>

#include "ivs_qr.h"

namespace ivsqr::api {

// 0 when the frame may be processed; otherwise logs the first failing check
// under the name qr_img_check and returns QR_ERR_ILLEGAL_PARAM.
uint32_t qr_img_check(const video_frame_t &frame);

// Width rounded up to the next multiple of 16 (the smallest stride).
constexpr uint32_t qr_min_stride(uint32_t width) { return (width + 15u) & ~15u; }

}  // namespace ivsqr::api
