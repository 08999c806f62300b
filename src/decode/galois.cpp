#include "galois.h"

#include "decode/decode_result.h"

// Process-wide field tables: zero until the first build, then only ever
// overwritten with the same values.
uint8_t g_gf_exp256[256];
uint8_t g_gf_log256[256];
uint8_t g_gf_exp16[16];
uint8_t g_gf_log16[16];

namespace ivsqr::decode {
namespace {

// Log of an element; values outside the field (never produced by the
// decoder) read as 0 instead of past the table.
inline uint32_t log_of(const gf_field &f, uint8_t v) { return v <= static_cast<uint32_t>(f.order) ? f.log[v] : 0u; }

inline uint8_t exp_of(const gf_field &f, uint32_t i) { return f.exp[i % static_cast<uint32_t>(f.order)]; }

inline uint8_t mul(const gf_field &f, uint8_t a, uint8_t b) { return exp_of(f, log_of(f, a) + log_of(f, b)); }

inline uint8_t div(const gf_field &f, uint8_t a, uint8_t b) {
    return exp_of(f, static_cast<uint32_t>(f.order) - log_of(f, b) + log_of(f, a));
}

}  // namespace

void gf_tables_build() {
    g_gf_exp256[0] = 1;
    g_gf_log256[0] = 0;
    for (uint32_t i = 1; i <= 255; ++i) {
        const uint32_t old = g_gf_exp256[i - 1];
        uint32_t v = old << 1;
        if ((old & 0x80u) != 0) v ^= 0x1Du;
        v &= 0xFFu;
        g_gf_exp256[i] = static_cast<uint8_t>(v);
        g_gf_log256[v] = static_cast<uint8_t>(i);
    }
    g_gf_exp16[0] = 1;
    g_gf_log16[0] = 0;
    for (uint32_t i = 1; i <= 15; ++i) {
        const uint32_t old = g_gf_exp16[i - 1];
        uint32_t v = old << 1;
        if (old > 7) v ^= 0x13u;
        g_gf_exp16[i] = static_cast<uint8_t>(v);
        g_gf_log16[v] = static_cast<uint8_t>(i);
    }
}

int32_t gf_poly_add(gf_poly &dst, const gf_poly &src, uint8_t c, int32_t shift, const gf_field &field) {
    if (c == 0) return -1;
    const uint32_t log_c = log_of(field, c);
    for (int32_t i = 0; i < kPolyTerms; ++i) {
        if (src[i] == 0) continue;
        // Taken as unsigned, a negative target index is out of range too.
        const uint32_t target = static_cast<uint32_t>(shift) + static_cast<uint32_t>(i);
        if (target >= static_cast<uint32_t>(kPolyTerms)) continue;
        dst[target] ^= exp_of(field, log_of(field, src[i]) + log_c);
    }
    return 0;
}

uint8_t gf_poly_eval(const gf_poly &poly, uint8_t x, const gf_field &field) {
    if (x == 0) return poly[0];
    const uint32_t log_x = log_of(field, x);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(kPolyTerms); ++i) {
        if (poly[i] == 0) continue;
        sum ^= exp_of(field, log_of(field, poly[i]) + i * log_x);
    }
    return sum;
}

void rs_berlekamp_massey(const gf_poly &syndromes, int32_t n, const gf_field &field, gf_poly &sigma) {
    gf_poly last{};  // sigma as it was at the last length change
    sigma.fill(0);
    sigma[0] = 1;
    last[0] = 1;
    if (n <= 0) return;
    if (n > kPolyTerms) n = kPolyTerms;
    int32_t length = 0;
    int32_t shift = 1;
    uint8_t last_d = 1;
    for (int32_t k = 0; k < n; ++k) {
        uint8_t d = syndromes[k];
        for (int32_t i = 1; i <= length && i <= k; ++i) {
            if (sigma[i] != 0 && syndromes[k - i] != 0) d ^= mul(field, sigma[i], syndromes[k - i]);
        }
        if (d == 0) {
            ++shift;
            continue;
        }
        const uint8_t f = div(field, d, last_d);
        if (k < 2 * length) {
            gf_poly_add(sigma, last, f, shift, field);
            ++shift;
        } else {
            const gf_poly before = sigma;
            gf_poly_add(sigma, last, f, shift, field);
            length = k + 1 - length;
            last_d = d;
            shift = 1;
            last = before;
        }
    }
}

int32_t rs_block_syndromes(std::span<const uint8_t> block, int32_t npar, gf_poly &syndromes) {
    syndromes.fill(0);
    if (npar <= 0) return 0;
    if (npar > kPolyTerms) npar = kPolyTerms;
    const uint32_t n = static_cast<uint32_t>(block.size());
    // Codeword j is the coefficient of x^(n-1-j), so it adds
    // alpha^(log(codeword) + i * (n-1-j)) to syndrome i; the exponent grows
    // by (n-1-j) from one syndrome to the next, kept reduced modulo 255.
    for (uint32_t j = 0; j < n; ++j) {
        if (block[j] == 0) continue;
        const uint32_t step = (n - 1 - j) % 255u;
        uint32_t power = log_of(gf256, block[j]) % 255u;
        for (int32_t i = 0; i < npar; ++i) {
            syndromes[static_cast<size_t>(i)] ^= g_gf_exp256[power];
            power += step;
            if (power >= 255u) power -= 255u;
        }
    }
    int32_t any = 0;
    for (int32_t i = 0; i < npar; ++i) {
        if (syndromes[static_cast<size_t>(i)] != 0) any = 1;
    }
    return any;
}

int32_t rs_correct_block(std::span<uint8_t> block, int32_t data_len) {
    const int32_t n = static_cast<int32_t>(block.size() > 255 ? 256 : block.size());
    const int32_t e = n - data_len;
    // A GF(256) block has at most 255 codewords; the syndromes fit 64 terms.
    if (n > 255 || data_len < 0 || e < 1 || e > kPolyTerms) return QR_DEC_BLOCK_UNCORRECTABLE;

    gf_poly s;
    if (rs_block_syndromes(block, e, s) == 0) return QR_DEC_OK;

    gf_poly sigma;
    rs_berlekamp_massey(s, e, gf256, sigma);

    // Formal derivative: only the odd powers survive, one place down.
    gf_poly deriv{};
    for (int32_t j = 0; j + 1 < kPolyTerms; j += 2) deriv[j] = sigma[j + 1];

    // Evaluator: sigma(x) * (S1 + S2 x + ... + S(e-1) x^(e-2)) mod x^(e-1).
    gf_poly omega{};
    for (int32_t i = 0; i <= e - 2; ++i) {
        if (sigma[i] == 0) continue;
        for (int32_t k = 0; i + k <= e - 2; ++k) {
            if (s[k + 1] != 0) omega[i + k] ^= mul(gf256, sigma[i], s[k + 1]);
        }
    }

    // Roots of the locator at the inverses of the codeword positions; the
    // error value there is omega / sigma'.
    for (int32_t j = n - 1; j >= 0; --j) {
        const uint8_t x = g_gf_exp256[255 - (n - 1 - j)];
        if (gf_poly_eval(sigma, x, gf256) != 0) continue;
        const uint32_t log_d = g_gf_log256[gf_poly_eval(deriv, x, gf256)];
        const uint32_t log_w = g_gf_log256[gf_poly_eval(omega, x, gf256)];
        block[static_cast<size_t>(j)] ^= g_gf_exp256[(255u - log_d + log_w) % 255u];
    }

    if (rs_block_syndromes(block, e, s) != 0) return QR_DEC_BLOCK_UNCORRECTABLE;
    return QR_DEC_OK;
}

}  // namespace ivsqr::decode
