// Which modules of a symbol are function patterns (finders, separators,
// timing, alignment, format and version areas) and which carry data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ivsqr::multi {

// QR version 1..40: the three finders with separators and format cells (the
// dark module beside the bottom-left one included), the timing row and
// column 6, the alignment lattice (every pair of centres but the three on
// finders) and, from version 7, the two 6 x 3 version blocks.  Symmetric in
// row and col.  False for a version outside 1..40 or a module outside the
// symbol.
bool qr_is_function(int32_t version, int32_t row, int32_t col);

// The rows of one column that are function modules, bit r for row r: the
// same answer as qr_is_function for a whole column at once, built from the
// few row ranges the patterns cover (the codeword walk tests one bit per
// module instead of running the pattern tests).
struct RowSet {
    std::array<uint64_t, 3> bits{};  // rows 0..191

    bool has(int32_t row) const {
        return row >= 0 && row < 192 && ((bits[static_cast<size_t>(row >> 6)] >> (row & 63)) & 1u) != 0;
    }
    void add(int32_t first, int32_t last);  // rows first..last, clipped to 0..191
};
RowSet qr_function_rows(int32_t version, int32_t col);

// Micro QR M1..M4: the one finder with its separator and the format cells
// (rows and columns 0..8), and the timing patterns along row 0 and column 0.
bool micro_is_function(int32_t m, int32_t row, int32_t col);

}  // namespace ivsqr::multi
