// Version table and the reserved-module (function pattern) test.
#pragma once

#include <cstdint>

#include "ivs_qr.h"

namespace ivsqr::decode {

inline constexpr int32_t kMaxVersion = 17;

// 0 when module (a, b) of a version 1..17 symbol is a function pattern or a
// format/version area, -1 when it carries data.  Symmetric in a and b.
int32_t qr_reserved_module(int32_t version, int32_t a, int32_t b);

}  // namespace ivsqr::decode
