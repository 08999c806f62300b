// Reed-Solomon correction of one block over GF(256): the QR code's
// generator has the roots alpha^0 .. alpha^(e-1) for e check codewords.
#pragma once

#include <cstdint>
#include <span>

#include "multi/symbol_tables.h"

namespace ivsqr::multi {

// The block is as stored: the first codeword is the highest power.  At most
// kMaxBlockCodewords codewords, of which 2 .. kMaxCheckCodewords are check
// codewords; corrects up to max_errors (at most check / 2) wrong codewords
// in place.  Returns the number corrected (0 for a valid block), or -1 when
// the block does not correct within that (it is then left as it was).
int32_t rs_correct(std::span<uint8_t> block, int32_t check, int32_t max_errors);

}  // namespace ivsqr::multi
