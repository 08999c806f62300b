// Reading one module of the sampled symbol.
#pragma once

#include <cstdint>

#include "decode/version_table.h"
#include "ivs_qr.h"

namespace ivsqr::decode {

inline constexpr int32_t kCellBytes = static_cast<int32_t>(sizeof(qr_code::cells));
static_assert(kCellBytes * 8 >= kMaxSize * kMaxSize);

// 1 when the module at (row, col) is dark.  Positions outside the symbol,
// or beyond the bitmap for a size it cannot hold, read as light.
inline int32_t qr_cell(const qr_code &code, int32_t row, int32_t col) {
    const int32_t size = code.size;
    if (size <= 0 || size > kMaxSize || row < 0 || col < 0 || row >= size || col >= size) return 0;
    const int32_t i = row * size + col;
    return (code.cells[i / 8] >> (i % 8)) & 1;
}

}  // namespace ivsqr::decode
