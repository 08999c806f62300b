// Version table and the reserved-module (function pattern) test.
#pragma once

#include <cstdint>

#include "ivs_qr.h"

namespace ivsqr::decode {

inline constexpr int32_t kMaxVersion = 17;
inline constexpr int32_t kVersionCount = kMaxVersion + 1;  // entry 0 stands for none
inline constexpr int32_t kAlignSlots = 7;
inline constexpr int32_t kLevelCount = 4;

// Modules per side of a version: kSizeStep more per version from
// kSizeBeforeFirst.
inline constexpr int32_t kSizeStep = 4;
inline constexpr int32_t kSizeBeforeFirst = 17;
constexpr int32_t qr_version_size(int32_t version) { return kSizeStep * version + kSizeBeforeFirst; }
inline constexpr int32_t kMinSize = qr_version_size(1);            // 21
inline constexpr int32_t kMaxSize = qr_version_size(kMaxVersion);  // 85

// 0 when module (a, b) of a version 1..17 symbol is a function pattern or a
// format/version area, -1 when it carries data.  Symmetric in a and b.  Any
// other version has no data modules (0 everywhere).
int32_t qr_reserved_module(int32_t version, int32_t a, int32_t b);

}  // namespace ivsqr::decode
