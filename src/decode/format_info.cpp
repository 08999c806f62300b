/*
 * Recovers the error-correction level and mask number from the symbol's two copies of a 15-bit
 * format word. A copy is gathered bit by bit, unmasked, then corrected over GF(16) by syndromes,
 * an error locator and a root search. gf_tables_build must have run first: with the tables still
 * zero, every syndrome would be 0 and any word would pass.
 */
#include "format_info.h"

#include "decode/cell_bitmap.h"
#include "decode/decode_result.h"

namespace ivsqr::decode {
namespace {

// Bit 14 is read first and ends as the most significant bit.
uint16_t read_first_copy(const qr_code &code) {
    uint32_t w = 0;
    for (int32_t k = kFormatBits - 1; k >= 0; --k) {
        w = (w << 1) | static_cast<uint32_t>(qr_cell(code, qr_format_row[k], qr_format_col[k]));
    }
    return static_cast<uint16_t>(w ^ kFormatMask);
}

// Bits 14..8 run up column 8 from the bottom row, bits 7..0 along row 8
// to the right edge.
uint16_t read_second_copy(const qr_code &code) {
    const int32_t n = code.size;
    uint32_t w = 0;
    // For size 21, k = 14 reads row 20 and k = 8 reads row 14; the second loop then covers columns
    // 13 to 20.
    for (int32_t k = kFormatBits - 1; k >= 8; --k) {
        w = (w << 1) | static_cast<uint32_t>(qr_cell(code, n - 1 - (14 - k), 8));
    }
    for (int32_t k = 7; k >= 0; --k) {
        w = (w << 1) | static_cast<uint32_t>(qr_cell(code, 8, n - 8 + (7 - k)));
    }
    return static_cast<uint16_t>(w ^ kFormatMask);
}

}  // namespace

int32_t qr_format_syndromes(int32_t word, gf_poly &syndromes) {
    syndromes.fill(0);
    int32_t any = 0;
    for (int32_t i = 0; i < 6; ++i) {
        uint8_t s = 0;
        for (int32_t j = 0; j < kFormatBits; ++j) {
            // alpha^15 is 1, so exponents reduce modulo 15: bit 4 adds alpha^8 at i = 1 and
            // alpha^20 = alpha^5 at i = 4.
            if (((word >> j) & 1) != 0) s ^= g_gf_exp16[(j * (i + 1)) % 15];
        }
        syndromes[i] = s;
        if (s != 0) any = 1;
    }
    return any;
}

int32_t qr_format_correct(uint16_t &word) {
    gf_poly s;
    if (qr_format_syndromes(word, s) == 0) return QR_DEC_OK;
    gf_poly sigma;
    rs_berlekamp_massey(s, 6, gf16, sigma);
    uint32_t w = word;
    for (int32_t i = 0; i < kFormatBits; ++i) {
        // The inverse of alpha^i; for i = 0 that is entry 15, which is 1.
        if (gf_poly_eval(sigma, g_gf_exp16[15 - i], gf16) == 0) w ^= 1u << i;
    }
    // Too many wrong bits can leave a nonzero syndrome; testing before the assignment keeps the
    // caller's word intact on failure.
    if (qr_format_syndromes(static_cast<int32_t>(w), s) != 0) return QR_DEC_FORMAT_UNCORRECTABLE;
    word = static_cast<uint16_t>(w);
    return QR_DEC_OK;
}

int32_t qr_read_format(const qr_code &code, qr_info_t &info) {
    uint16_t w = read_first_copy(code);
    if (qr_format_correct(w) != QR_DEC_OK) {
        w = read_second_copy(code);
        const int32_t r = qr_format_correct(w);
        if (r != QR_DEC_OK) return r;
    }
    // The top five bits are the data: 01 101 gives level 1 and mask 5.
    info.ecc_level = w >> 13;
    info.mask = (w >> 10) & 7;
    return QR_DEC_OK;
}

}  // namespace ivsqr::decode
