// Decode driver, codeword reading and block correction.
#pragma once

#include <cstdint>

#include "decode_result.h"
#include "ivs_qr.h"

namespace ivsqr::decode {

// Decodes one sampled symbol into info; returns a QR_DEC_* result.
int32_t qr_decode(const qr_code &code, qr_info_t &info);

}  // namespace ivsqr::decode
