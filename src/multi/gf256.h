// GF(256) with the QR field polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D),
// as constexpr tables.  The exact decoder's field tables are process-wide
// storage that every decode rebuilds, which serialises its callers; these
// are computed by the compiler and only ever read, so any number of threads
// decode side by side.
#pragma once

#include <array>
#include <cstdint>

namespace ivsqr::multi {

inline constexpr uint32_t kFieldPolynomial = 0x11D;
inline constexpr int32_t kFieldOrder = 255;  // nonzero elements

struct Gf256Tables {
    // exp[i] = alpha^i for i in 0..509: twice round, so that the sum of two
    // logs indexes it without a reduction.
    std::array<uint8_t, 2 * kFieldOrder> exp;
    // log[v] for v in 1..255; log[0] is never used and holds 0.
    std::array<uint8_t, 256> log;
};

constexpr Gf256Tables make_gf256() {
    Gf256Tables t{};
    uint32_t v = 1;
    for (int32_t i = 0; i < kFieldOrder; ++i) {
        t.exp[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        t.exp[static_cast<size_t>(i + kFieldOrder)] = static_cast<uint8_t>(v);
        t.log[v] = static_cast<uint8_t>(i);
        v <<= 1;
        if ((v & 0x100u) != 0) v ^= kFieldPolynomial;
    }
    return t;
}

inline constexpr Gf256Tables kGf = make_gf256();

// alpha is primitive: its powers run through all 255 nonzero values before
// returning to 1, so log is a true inverse of exp.
constexpr bool field_is_complete() {
    for (uint32_t v = 1; v < 256; ++v) {
        if (kGf.exp[kGf.log[v]] != v) return false;
    }
    return true;
}
static_assert(field_is_complete());
static_assert(kGf.exp[8] == 0x1D && kGf.exp[254] == 0x8E && kGf.log[2] == 1);

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    return a == 0 || b == 0 ? 0 : kGf.exp[static_cast<size_t>(kGf.log[a]) + kGf.log[b]];
}

// a / b for b != 0.
constexpr uint8_t gf_div(uint8_t a, uint8_t b) {
    return a == 0 ? 0 : kGf.exp[static_cast<size_t>(kGf.log[a]) + kFieldOrder - kGf.log[b]];
}

// alpha^e for any e >= 0.
constexpr uint8_t gf_pow_alpha(int32_t e) { return kGf.exp[static_cast<size_t>(e % kFieldOrder)]; }

static_assert(gf_mul(0x53, 0xCA) == gf_mul(0xCA, 0x53) && gf_div(gf_mul(0x53, 0xCA), 0xCA) == 0x53);

}  // namespace ivsqr::multi
