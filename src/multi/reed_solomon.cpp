#include "reed_solomon.h"

#include <array>
#include <cstddef>

#include "multi/gf256.h"

namespace ivsqr::multi {
namespace {

constexpr int32_t kMaxErrors = kMaxCheckCodewords / 2;
using Poly = std::array<uint8_t, kMaxCheckCodewords + 1>;  // coefficient i of x^i

uint8_t eval(const Poly &p, int32_t degree, uint8_t x) {
    uint8_t acc = 0;
    for (int32_t i = degree; i >= 0; --i) acc = static_cast<uint8_t>(gf_mul(acc, x) ^ p[static_cast<size_t>(i)]);
    return acc;
}

// Syndrome i is the block's value at alpha^i; true when any is nonzero.
bool syndromes(std::span<const uint8_t> block, int32_t check, Poly &s) {
    bool any = false;
    for (int32_t i = 0; i < check; ++i) {
        // Horner at alpha^i: multiplying by it adds i to the log.
        uint8_t acc = 0;
        for (const uint8_t c : block) {
            const uint8_t times_x = acc == 0 ? 0 : kGf.exp[static_cast<size_t>(kGf.log[acc] + i)];
            acc = static_cast<uint8_t>(times_x ^ c);
        }
        s[static_cast<size_t>(i)] = acc;
        any = any || acc != 0;
    }
    return any;
}

// Berlekamp-Massey: the shortest error locator lambda (lambda[0] = 1) that
// generates the syndromes; returns its length L.
int32_t error_locator(const Poly &s, int32_t check, Poly &lambda) {
    Poly prev{};
    lambda.fill(0);
    lambda[0] = 1;
    prev[0] = 1;
    int32_t length = 0;
    int32_t shift = 1;
    uint8_t prev_d = 1;
    for (int32_t k = 0; k < check; ++k) {
        uint8_t d = s[static_cast<size_t>(k)];
        for (int32_t i = 1; i <= length; ++i) {
            d ^= gf_mul(lambda[static_cast<size_t>(i)], s[static_cast<size_t>(k - i)]);
        }
        if (d == 0) {
            ++shift;
            continue;
        }
        const uint8_t f = gf_div(d, prev_d);
        const Poly before = lambda;
        for (int32_t i = 0; i + shift <= kMaxCheckCodewords; ++i) {
            lambda[static_cast<size_t>(i + shift)] ^= gf_mul(f, prev[static_cast<size_t>(i)]);
        }
        if (2 * length <= k) {
            length = k + 1 - length;
            prev = before;
            prev_d = d;
            shift = 1;
        } else {
            ++shift;
        }
    }
    return length;
}

}  // namespace

int32_t rs_correct(std::span<uint8_t> block, int32_t check, int32_t max_errors) {
    const int32_t n = static_cast<int32_t>(block.size() > static_cast<size_t>(kMaxBlockCodewords)
                                               ? kMaxBlockCodewords + 1
                                               : block.size());
    if (n > kMaxBlockCodewords || check < 2 || check > kMaxCheckCodewords || check >= n) return -1;

    Poly s{};
    if (!syndromes(block, check, s)) return 0;

    Poly lambda;
    const int32_t length = error_locator(s, check, lambda);
    if (length < 1 || 2 * length > check || length > max_errors) return -1;

    // Chien search: codeword j stands at power p = n - 1 - j, an error there
    // makes alpha^-p a root of the locator.
    std::array<int32_t, kMaxErrors> where{};
    int32_t found = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t p = n - 1 - j;
        if (eval(lambda, length, gf_pow_alpha(kFieldOrder - p)) != 0) continue;
        if (found == length) return -1;
        where[static_cast<size_t>(found++)] = j;
    }
    if (found != length) return -1;

    // Forney, for a generator whose first root is alpha^0: the value at X is
    // X * omega(1/X) / lambda'(1/X), omega = S * lambda mod x^check.
    Poly omega{};
    for (int32_t i = 0; i < check; ++i) {
        uint8_t acc = 0;
        for (int32_t k = 0; k <= i && k <= length; ++k) {
            acc ^= gf_mul(lambda[static_cast<size_t>(k)], s[static_cast<size_t>(i - k)]);
        }
        omega[static_cast<size_t>(i)] = acc;
    }
    Poly deriv{};  // only the odd powers survive, one place down
    for (int32_t i = 1; i <= length; i += 2) deriv[static_cast<size_t>(i - 1)] = lambda[static_cast<size_t>(i)];

    std::array<uint8_t, kMaxErrors> value{};
    for (int32_t k = 0; k < found; ++k) {
        const int32_t p = n - 1 - where[static_cast<size_t>(k)];
        const uint8_t x = gf_pow_alpha(p);
        const uint8_t x_inv = gf_pow_alpha(kFieldOrder - p);
        const uint8_t den = eval(deriv, length, x_inv);
        if (den == 0) return -1;
        value[static_cast<size_t>(k)] = gf_mul(x, gf_div(eval(omega, check - 1, x_inv), den));
    }
    for (int32_t k = 0; k < found; ++k) block[static_cast<size_t>(where[static_cast<size_t>(k)])] ^= value[static_cast<size_t>(k)];

    // A locator of the right degree can still describe a word further than
    // check / 2 from every codeword: the corrected block must check.
    if (syndromes(block, check, s)) {
        for (int32_t k = 0; k < found; ++k) {
            block[static_cast<size_t>(where[static_cast<size_t>(k)])] ^= value[static_cast<size_t>(k)];
        }
        return -1;
    }
    return found;
}

}  // namespace ivsqr::multi
