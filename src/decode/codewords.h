// Decode driver, codeword reading and block correction.
#pragma once

#include <array>
#include <cstdint>

#include "decode_result.h"
#include "ivs_qr.h"

namespace ivsqr::decode {

inline constexpr int32_t kCodewordBytes = 816;
inline constexpr int32_t kMaxDataBits = kCodewordBytes * 8;  // 6528

// The codewords of one decoding attempt.
struct qr_bitstream {
    std::array<uint8_t, kCodewordBytes> data;  // corrected data codewords, message order
    std::array<uint8_t, kCodewordBytes> raw;   // codewords as read, MSB first
    int32_t bit_count;                         // bits in raw while reading; data bits afterwards
    int32_t read_pos;                          // next bit of data for the payload stage
};
static_assert(sizeof(qr_bitstream) == 2 * kCodewordBytes + 8);

// Decodes one sampled symbol into info; returns a QR_DEC_* result.
int32_t qr_decode(const qr_code &code, qr_info_t &info);

// Walks the data modules in zig-zag order into raw, through info's mask
// and for info's version.  Returns 0 or QR_DEC_CAPACITY_EXCEEDED.
int32_t qr_read_codewords(const qr_code &code, const qr_info_t &info, qr_bitstream &stream);

// Whether data mask `mask` (0..7) inverts the module at row i, column j.
constexpr bool qr_mask_applies(int32_t mask, int32_t i, int32_t j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

// Appends the unmasked module (row, col) to raw.  Returns 0 or
// QR_DEC_CAPACITY_EXCEEDED (nothing written or counted).
int32_t qr_read_data_bit(const qr_code &code, int32_t mask, qr_bitstream &stream, int32_t row, int32_t col);

// De-interleaves raw into blocks, corrects each and joins the data
// codewords at the start of data; sets bit_count to the data bits.
// Returns 0, QR_DEC_BLOCK_UNCORRECTABLE or QR_DEC_CAPACITY_EXCEEDED.
int32_t qr_correct_blocks(const qr_info_t &info, qr_bitstream &stream);

}  // namespace ivsqr::decode
