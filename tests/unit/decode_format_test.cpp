// Correction of the 15-bit format word, over every possible word.
#include <gtest/gtest.h>

#include <cstdint>

#include "decode/decode_result.h"
#include "decode/format_info.h"
#include "decode/galois.h"

namespace ivsqr::decode {
namespace {

// The 32 valid words (unmasked): five data bits, ten check bits of the
// division by x^10 + x^8 + x^5 + x^4 + x^2 + x + 1.
int valid_word(int data) {
    int rem = data << 10;
    for (int bit = 14; bit >= 10; --bit) {
        if ((rem >> bit) & 1) rem ^= 0x537 << (bit - 10);
    }
    return (data << 10) | rem;
}

// Every word within three bits of a valid one corrects to it.  Any other
// word is either refused and left as it was, or, where the locator happens
// to have more roots, corrected to some valid word.
TEST(FormatCorrection, EveryWordCorrectsToItsNearestOrIsRefused) {
    gf_tables_build();
    int corrected = 0;
    int refused = 0;
    for (int w = 0; w < (1 << 15); ++w) {
        int nearest = -1;
        int dist = 16;
        for (int data = 0; data < 32; ++data) {
            const int d = __builtin_popcount(static_cast<unsigned>(w ^ valid_word(data)));
            if (d < dist) {
                dist = d;
                nearest = valid_word(data);
            }
        }
        gf_poly s;
        ASSERT_EQ(qr_format_syndromes(w, s), dist == 0 ? 0 : 1) << w;
        uint16_t word = static_cast<uint16_t>(w);
        const int32_t r = qr_format_correct(word);
        if (dist <= 3) {
            ASSERT_EQ(r, QR_DEC_OK) << w;
            ASSERT_EQ(word, nearest) << w;
            ++corrected;
        } else if (r == QR_DEC_OK) {
            ASSERT_EQ(qr_format_syndromes(word, s), 0) << w;
        } else {
            ASSERT_EQ(r, QR_DEC_FORMAT_UNCORRECTABLE) << w;
            ASSERT_EQ(word, w) << w;
            ++refused;
        }
    }
    EXPECT_EQ(corrected, 32 * (1 + 15 + 105 + 455));
    EXPECT_GT(refused, 10000);    // most words beyond three bits are refused
    EXPECT_EQ(valid_word(0), 0);  // all zeros is a valid word (level 0, mask 0)
}

}  // namespace
}  // namespace ivsqr::decode
