#include "reed_solomon.h"

#include <array>
#include <cstddef>

#include "multi/gf256.h"

namespace ivsqr::multi {
namespace {

constexpr int32_t kMaxErrors = kMaxCheckCodewords / 2;
using Poly = std::array<uint8_t, kMaxCheckCodewords + 1>;  // coefficient i of x^i

// The polynomial's value at alpha^k (k in 0..254), by Horner: multiplying
// by alpha^k adds k to the log.
uint8_t eval_at_power(const Poly &p, int32_t degree, int32_t k) {
    uint8_t acc = 0;
    for (int32_t i = degree; i >= 0; --i) {
        const uint8_t times_x = acc == 0 ? 0 : kGf.exp[static_cast<size_t>(kGf.log[acc] + k)];
        acc = static_cast<uint8_t>(times_x ^ p[static_cast<size_t>(i)]);
    }
    return acc;
}

// The generator of every check count: g_e(x) = (x - 1)(x - alpha) ...
// (x - alpha^(e-1)), as the logs of its coefficients, highest power first
// (entry 0 is the leading 1).  All coefficients of these generators are
// nonzero, so a log stands for each.
struct Generators {
    std::array<std::array<uint8_t, kMaxCheckCodewords + 1>, kMaxCheckCodewords + 1> log;
    bool all_nonzero;
};

constexpr Generators make_generators() {
    Generators g{};
    g.all_nonzero = true;
    for (int32_t e = 1; e <= kMaxCheckCodewords; ++e) {
        std::array<uint8_t, kMaxCheckCodewords + 1> c{};
        c[0] = 1;
        for (int32_t i = 0; i < e; ++i) {
            // Times (x + alpha^i): each coefficient gains alpha^i times the
            // one above it.
            for (int32_t k = i + 1; k >= 1; --k) {
                c[static_cast<size_t>(k)] ^= gf_mul(c[static_cast<size_t>(k - 1)], gf_pow_alpha(i));
            }
        }
        for (int32_t k = 0; k <= e; ++k) {
            if (c[static_cast<size_t>(k)] == 0) g.all_nonzero = false;
            g.log[static_cast<size_t>(e)][static_cast<size_t>(k)] = kGf.log[c[static_cast<size_t>(k)]];
        }
    }
    return g;
}
constexpr Generators kGenerators = make_generators();
static_assert(kGenerators.all_nonzero);
// g_2(x) = x^2 + 3x + 2 (ISO/IEC 18004 Annex A: exponents 25, 1).
static_assert(kGenerators.log[2][1] == 25 && kGenerators.log[2][2] == 1);

// The remainder of the block divided by g_check, into rem (check
// codewords, highest power first); true when it is not zero.  The block is
// a codeword exactly when it is zero; the division walks only the data
// codewords, a third of what evaluating every syndrome costs.
bool remainder(std::span<const uint8_t> block, int32_t check, std::array<uint8_t, kMaxBlockCodewords> &work,
               std::span<uint8_t> rem) {
    const auto n = static_cast<int32_t>(block.size());
    for (int32_t j = 0; j < n; ++j) work[static_cast<size_t>(j)] = block[static_cast<size_t>(j)];
    const auto &g = kGenerators.log[static_cast<size_t>(check)];
    for (int32_t j = 0; j + check < n; ++j) {
        const uint8_t c = work[static_cast<size_t>(j)];
        if (c == 0) continue;
        const uint32_t lc = kGf.log[c];
        for (int32_t k = 1; k <= check; ++k) {
            work[static_cast<size_t>(j + k)] ^= kGf.exp[lc + g[static_cast<size_t>(k)]];
        }
    }
    bool any = false;
    for (int32_t k = 0; k < check; ++k) {
        rem[static_cast<size_t>(k)] = work[static_cast<size_t>(n - check + k)];
        any = any || rem[static_cast<size_t>(k)] != 0;
    }
    return any;
}

// Syndrome i is the block's value at alpha^i, which is the remainder's
// value there (g vanishes at every alpha^i, i < check).
void syndromes(std::span<const uint8_t> rem, int32_t check, Poly &s) {
    for (int32_t i = 0; i < check; ++i) {
        uint8_t acc = 0;
        for (int32_t k = 0; k < check; ++k) {
            const uint8_t times_x = acc == 0 ? 0 : kGf.exp[static_cast<size_t>(kGf.log[acc] + i)];
            acc = static_cast<uint8_t>(times_x ^ rem[static_cast<size_t>(k)]);
        }
        s[static_cast<size_t>(i)] = acc;
    }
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
        // Every locator so far has degree at most k + 1 <= check.
        for (int32_t i = 0; i + shift <= check; ++i) {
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
    const int32_t n = static_cast<int32_t>(
        block.size() > static_cast<size_t>(kMaxBlockCodewords) ? kMaxBlockCodewords + 1 : block.size());
    if (n > kMaxBlockCodewords || check < 2 || check > kMaxCheckCodewords || check >= n) return -1;

    std::array<uint8_t, kMaxBlockCodewords> work;
    std::array<uint8_t, kMaxCheckCodewords> rem;
    const std::span<uint8_t> r(rem.data(), static_cast<size_t>(check));
    if (!remainder(block, check, work, r)) return 0;
    Poly s{};
    syndromes(r, check, s);

    Poly lambda;
    const int32_t length = error_locator(s, check, lambda);
    if (length < 1 || 2 * length > check || length > max_errors) return -1;

    // Chien search: codeword j stands at power p = n - 1 - j, an error there
    // makes alpha^-p a root of the locator.
    std::array<int32_t, kMaxErrors> where{};
    int32_t found = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t p = n - 1 - j;
        if (eval_at_power(lambda, length, (kFieldOrder - p) % kFieldOrder) != 0) continue;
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
        const int32_t inv = (kFieldOrder - p) % kFieldOrder;  // log of 1 / X
        const uint8_t den = eval_at_power(deriv, length, inv);
        if (den == 0) return -1;
        value[static_cast<size_t>(k)] = gf_mul(gf_pow_alpha(p), gf_div(eval_at_power(omega, check - 1, inv), den));
    }
    for (int32_t k = 0; k < found; ++k)
        block[static_cast<size_t>(where[static_cast<size_t>(k)])] ^= value[static_cast<size_t>(k)];

    // A locator of the right degree can still describe a word further than
    // check / 2 from every codeword: the corrected block must check.
    if (remainder(block, check, work, r)) {
        for (int32_t k = 0; k < found; ++k) {
            block[static_cast<size_t>(where[static_cast<size_t>(k)])] ^= value[static_cast<size_t>(k)];
        }
        return -1;
    }
    return found;
}

}  // namespace ivsqr::multi
