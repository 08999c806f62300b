// Payload decoding: the segments of the corrected data bits.
#pragma once

#include <cstdint>

#include "decode/codewords.h"
#include "ivs_qr.h"

namespace ivsqr::decode {

inline constexpr int32_t kMaxPayload = 255;  // data bytes; a NUL follows

// Alphanumeric characters by value.
inline constexpr char qr_alnum_charset[46] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Runs the segment loop from read_pos into info's payload, payload_len,
// data_type, eci (and status 3 when the payload would overflow).  Returns
// QR_DEC_OK, QR_DEC_CAPACITY_EXCEEDED or QR_DEC_DATA_SHORT.
int32_t qr_decode_payload(qr_info_t &info, qr_bitstream &stream);

// Reads up to n (at most 16) bits, most significant first; stops at the end
// of the data and returns the value of the bits it did read.
int32_t qr_read_bits(qr_bitstream &stream, int32_t n);

// One group of ndigits digits (nchars characters) in nbits bits.  Returns
// 0, or -1 when fewer than nbits bits remain (nothing consumed or written).
int32_t qr_decode_numeric_group(qr_info_t &info, qr_bitstream &stream, int32_t nbits, int32_t ndigits);
int32_t qr_decode_alnum_group(qr_info_t &info, qr_bitstream &stream, int32_t nbits, int32_t nchars);

// The segment handlers, called after the mode indicator; each returns
// QR_DEC_OK or the result that ends the decode.
int32_t qr_decode_numeric_segment(qr_info_t &info, qr_bitstream &stream);
int32_t qr_decode_alnum_segment(qr_info_t &info, qr_bitstream &stream);
int32_t qr_decode_byte_segment(qr_info_t &info, qr_bitstream &stream);
int32_t qr_decode_kanji_segment(qr_info_t &info, qr_bitstream &stream);
int32_t qr_decode_eci(qr_info_t &info, qr_bitstream &stream);

}  // namespace ivsqr::decode
