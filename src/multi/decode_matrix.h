// The decoding core of the multi-symbol reader: from one sampled module
// matrix to the symbol's data.  Reentrant: it reads only the matrix and
// constant tables, writes only the caller's result and buffer, and keeps its
// working codewords on the stack or in a scratch record the caller lends.
#pragma once

#include <cstdint>

#include "multi/module_matrix.h"
#include "multi/symbol_result.h"

namespace ivsqr::multi {

// The codewords one decode holds: every codeword as placed, and the data
// codewords corrected, for the largest symbol (version 40).
struct DecodeScratch {
    std::array<uint8_t, kMaxTotalCodewords> placed;
    std::array<uint8_t, kMaxDataCodewords> data;
};
static_assert(sizeof(DecodeScratch) == 3706 + 2956);

// Stack bound of one decode, the deepest chain (decode_matrix, the block
// correction, Reed-Solomon): DecodeScratch and about 1 KiB of locals, as
// -fstack-usage gives it for GCC 12 at -O2 (Cortex-A7: 7.6 KiB, x86-64:
// 7.8 KiB; with the caller's scratch 1.1 and 1.2 KiB).  No recursion.
inline constexpr int32_t kDecodeStackBound = 8 * 1024;
inline constexpr int32_t kDecodeStackBoundWithScratch = 2 * 1024;

// Decodes the symbol of the matrix: a QR symbol for sizes 21..177, a Micro
// QR symbol for 11..17.  Reads the format (and from version 7 the version
// information), the codewords through the mask, corrects the blocks and
// decodes the segments into out at out.used.  When that fails, the matrix
// is read once more transposed (a mirrored symbol) and `mirrored` says
// which reading is reported; of two failures, the one that got further.
//
// Status Ok: r describes the symbol, its bytes are out.data[bytes_offset ..
// bytes_offset + bytes_length) and out.used has moved past them.
// BufferTooSmall: the symbol decoded but its bytes_length bytes do not fit
// in capacity - used; bytes before capacity may have been written, none at
// or past it, and used stays.  Any other status: nothing is reported but
// what the stages before the failure read (kind, number, level, mask,
// version_info, format_errors), used stays.
Status decode_matrix(const ModuleMatrix &m, ByteBuffer &out, SymbolResult &r);

// The same with the caller's scratch in place of the stack's.
Status decode_matrix(const ModuleMatrix &m, ByteBuffer &out, SymbolResult &r, DecodeScratch &scratch);

}  // namespace ivsqr::multi
