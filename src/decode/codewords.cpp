#include "codewords.h"

namespace ivsqr::decode {

// Placeholder until the decoder lands.
int32_t qr_decode(const qr_code &, qr_info_t &) { return QR_DEC_BAD_VERSION; }

}  // namespace ivsqr::decode
