// Format information: error-correction level and mask pattern.
#pragma once

#include <cstdint>

#include "decode/galois.h"
#include "ivs_qr.h"

namespace ivsqr::decode {

inline constexpr int32_t kFormatBits = 15;
inline constexpr uint16_t kFormatMask = 0x5412;

// Cells of the first copy around the top-left finder, by format bit.
inline constexpr int32_t qr_format_row[kFormatBits] = {0, 1, 2, 3, 4, 5, 7, 8, 8, 8, 8, 8, 8, 8, 8};
inline constexpr int32_t qr_format_col[kFormatBits] = {8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 3, 2, 1, 0};

// Reads the level and mask into info from the first copy, or from the
// second when the first does not correct.  Returns QR_DEC_OK or
// QR_DEC_FORMAT_UNCORRECTABLE (info untouched).
int32_t qr_read_format(const qr_code &code, qr_info_t &info);

// The six GF(16) syndromes of a 15-bit word at alpha^1 .. alpha^6 into
// syndromes (cleared first); 1 when any is nonzero.
int32_t qr_format_syndromes(int32_t word, gf_poly &syndromes);

// Corrects up to three wrong bits in place.  Returns 0, or
// QR_DEC_FORMAT_UNCORRECTABLE with the word unchanged.
int32_t qr_format_correct(uint16_t &word);

}  // namespace ivsqr::decode
