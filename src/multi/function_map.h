// Which modules of a symbol are function patterns (finders, separators,
// timing, alignment, format and version areas) and which carry data.
#pragma once

#include <cstdint>

namespace ivsqr::multi {

// QR version 1..40: the three finders with separators and format cells (the
// dark module beside the bottom-left one included), the timing row and
// column 6, the alignment lattice (every pair of centres but the three on
// finders) and, from version 7, the two 6 x 3 version blocks.  Symmetric in
// row and col.  False for a version outside 1..40 or a module outside the
// symbol.
bool qr_is_function(int32_t version, int32_t row, int32_t col);

// Micro QR M1..M4: the one finder with its separator and the format cells
// (rows and columns 0..8), and the timing patterns along row 0 and column 0.
bool micro_is_function(int32_t m, int32_t row, int32_t col);

}  // namespace ivsqr::multi
