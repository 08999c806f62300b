// The sampled symbol the decoder reads: one bit per module, as the
// detection side samples it.
#pragma once

#include <array>
#include <cstdint>

#include "multi/symbol_tables.h"

namespace ivsqr::multi {

inline constexpr int32_t kMatrixBytes = (kMaxQrSize * kMaxQrSize + 7) / 8;  // 3917

// A square module matrix, 11..177 modules per side: Micro QR for sizes
// 11..17 (odd), QR for 21..177.  Module (row, col) is bit row * size + col
// of `bits`, least significant bit first, 1 dark (the bit order of the
// exact decoder's code record).  Bits past size * size are ignored.
struct ModuleMatrix {
    int32_t size = 0;
    std::array<uint8_t, kMatrixBytes> bits{};

    bool dark(int32_t row, int32_t col) const {
        if (size <= 0 || size > kMaxQrSize || row < 0 || col < 0 || row >= size || col >= size) return false;
        const int32_t i = row * size + col;
        return ((bits[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1u) != 0;
    }

    void set(int32_t row, int32_t col, bool is_dark) {
        if (size <= 0 || size > kMaxQrSize || row < 0 || col < 0 || row >= size || col >= size) return;
        const int32_t i = row * size + col;
        const auto m = static_cast<uint8_t>(1u << (i & 7));
        uint8_t &b = bits[static_cast<size_t>(i >> 3)];
        b = static_cast<uint8_t>(is_dark ? (b | m) : (b & ~m));
    }
};
static_assert(sizeof(ModuleMatrix) == 3924 && alignof(ModuleMatrix) == 4);

// The matrix as the decoder walks it: as sampled, or transposed for a
// mirrored symbol (its rows read as columns).
class MatrixView {
public:
    MatrixView(const ModuleMatrix &m, bool transposed) : m_(m), transposed_(transposed) {}

    int32_t size() const { return m_.size; }
    bool transposed() const { return transposed_; }
    bool dark(int32_t row, int32_t col) const { return transposed_ ? m_.dark(col, row) : m_.dark(row, col); }

    // For a walk that keeps row and col within 0 .. size - 1 itself (the
    // size being at most kMaxQrSize): module (row, col) is bit
    // row * row_step() + col * col_step() of the matrix.
    int32_t row_step() const { return transposed_ ? 1 : m_.size; }
    int32_t col_step() const { return transposed_ ? m_.size : 1; }
    bool bit(int32_t i) const { return ((m_.bits[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1u) != 0; }

private:
    const ModuleMatrix &m_;
    bool transposed_;
};

}  // namespace ivsqr::multi
