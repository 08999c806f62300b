// Galois fields GF(16) and GF(256), polynomials and Reed-Solomon correction.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "ivs_qr.h"

namespace ivsqr::decode {

inline constexpr int32_t kPolyTerms = 64;

// Coefficient i is the coefficient of x^i; terms above x^63 do not exist.
// Syndrome arrays have the same shape.
using gf_poly = std::array<uint8_t, kPolyTerms>;
static_assert(sizeof(gf_poly) == 64);

// One field: `order` nonzero elements, exponents taken modulo `order`; the
// tables hold order + 1 entries.
struct gf_field {
    int32_t order;
    const uint8_t *log;
    const uint8_t *exp;
};

inline constexpr gf_field gf16{15, g_gf_log16, g_gf_exp16};
inline constexpr gf_field gf256{255, g_gf_log256, g_gf_exp256};

// Fills the four exported log/antilog tables.
void gf_tables_build();

// dst += c * x^shift * src; terms pushed past x^63 are dropped.  Returns -1
// (dst untouched) when c is 0, else 0.
int32_t gf_poly_add(gf_poly &dst, const gf_poly &src, uint8_t c, int32_t shift, const gf_field &field);

// The polynomial's value at x.
uint8_t gf_poly_eval(const gf_poly &poly, uint8_t x, const gf_field &field);

// Error locator of the n syndromes (at most 64 are used) into sigma.
void rs_berlekamp_massey(const gf_poly &syndromes, int32_t n, const gf_field &field, gf_poly &sigma);

// Clears syndromes and fills npar (at most 64) GF(256) syndromes of the
// block at alpha^0 .. alpha^(npar-1), the first codeword being the
// highest-degree coefficient.  Returns 1 when any is nonzero, else 0.
int32_t rs_block_syndromes(std::span<const uint8_t> block, int32_t npar, gf_poly &syndromes);

// Corrects in place a block whose first data_len codewords are data and the
// rest check codewords.  Returns 0 (valid or corrected) or
// QR_DEC_BLOCK_UNCORRECTABLE; also the latter for a block that no GF(256)
// code can describe (more than 255 codewords, no or more than 64 check
// codewords).
int32_t rs_correct_block(std::span<uint8_t> block, int32_t data_len);

}  // namespace ivsqr::decode
