// Segment decoding on hand-built data bits: the forms an encoder rarely or
// never writes (cut-short data, out-of-range groups, every ECI designator
// form, the payload limit on both sides).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/codewords.h"
#include "decode/payload.h"
#include "support/bit_fields.h"

namespace ivsqr::decode {
namespace {

using test::Bits;
using test::bytes;
using test::expect_payload_record;
using test::raw;
using test::repeat;
using test::stream_of;

struct PayloadCase {
    const char *name;
    int version;
    Bits bits;
    int32_t result;
    std::string payload;
    int32_t data_type;
    int32_t eci;
    int32_t status;
};

class Payload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(Payload, Decodes) {
    const PayloadCase &c = GetParam();
    qr_bitstream st = stream_of(c.bits);
    qr_info_t info;
    std::memset(&info, 0, sizeof info);  // as qr_decode leaves it
    info.version = c.version;
    EXPECT_EQ(qr_decode_payload(info, st), c.result);
    expect_payload_record(info, c.payload, c.data_type, c.eci, c.status, c.version);
}

// Mode indicators.
const Bits NUM = {{1, 4}};
const Bits ALNUM = {{2, 4}};
const Bits BYTE = {{4, 4}};
const Bits ECI = {{7, 4}};
const Bits KANJI = {{8, 4}};
const Bits END = {{0, 4}};

constexpr int OK = QR_DEC_OK;
constexpr int FULL = QR_DEC_CAPACITY_EXCEEDED;
constexpr int SHORT = QR_DEC_DATA_SHORT;

const std::string k255(255, 'x');

const PayloadCase kCases[] = {
    // End of data.
    {"no_bits", 1, {}, OK, "", 0, 0, 0},
    {"three_bits_left", 1, {{5, 3}}, OK, "", 0, 0, 0},
    {"terminator_first", 1, END + BYTE + Bits{{1, 8}, {'a', 8}}, OK, "", 0, 0, 0},
    {"unknown_mode_ends", 1, BYTE + Bits{{1, 8}} + bytes("a") + Bits{{3, 4}} + BYTE + Bits{{1, 8}} + bytes("b"),
     OK, "a", QR_MODE_BYTE, 0, 0},
    // Numeric groups of 10, 7 and 4 bits; digits beyond the group's count
    // are dropped, not rejected.
    {"numeric_1", 1, NUM + Bits{{1, 10}, {7, 4}}, OK, "7", 1, 0, 0},
    {"numeric_2", 1, NUM + Bits{{2, 10}, {5, 7}}, OK, "05", 1, 0, 0},
    {"numeric_3", 1, NUM + Bits{{3, 10}, {12, 10}}, OK, "012", 1, 0, 0},
    {"numeric_4", 1, NUM + Bits{{4, 10}, {987, 10}, {6, 4}}, OK, "9876", 1, 0, 0},
    {"numeric_overlarge_groups", 1, NUM + Bits{{5, 10}, {1023, 10}, {127, 7}} + NUM + Bits{{1, 10}, {15, 4}},
     OK, "023275", 1, 0, 0},
    // Alphanumeric pairs of 11 bits, a single of 6; overlarge values fold
    // modulo 45.
    {"alnum_odd_then_numeric", 1, ALNUM + Bits{{3, 9}, {10 * 45 + 11, 11}, {12, 6}} + NUM + Bits{{1, 10}, {1, 4}},
     OK, "ABC1", QR_MODE_ALNUM, 0, 0},
    {"alnum_charset_tail", 1, ALNUM + Bits{{4, 9}, {36 * 45 + 37, 11}, {43 * 45 + 44, 11}}, OK, " $/:", 2, 0, 0},
    {"alnum_overlarge", 1, ALNUM + Bits{{3, 9}, {2047, 11}, {63, 6}}, OK, "0MI", 2, 0, 0},
    // Byte segments copy bytes unchanged.
    {"byte", 1, BYTE + Bits{{3, 8}} + bytes(raw({0x00, 0xFF, 0x80})), OK, raw({0x00, 0xFF, 0x80}), 4, 0, 0},
    // A count field cut short by the end of the data is no error by itself.
    {"count_cut_short", 1, BYTE + Bits{{0, 5}}, OK, "", QR_MODE_BYTE, 0, 0},
    // Kanji: both Shift JIS ranges and their edges.
    {"kanji_edges", 1, KANJI + Bits{{4, 8}, {0, 13}, {5948, 13}, {5949, 13}, {8191, 13}}, OK,
     raw({0x81, 0x40, 0x9F, 0xFC, 0xDF, 0xFD, 0xEB, 0xBF}), QR_MODE_KANJI, 0, 0},
    {"kanji_then_numeric_keeps_type", 1, KANJI + Bits{{1, 8}, {0x0AA, 13}} + NUM + Bits{{1, 10}, {3, 4}}, OK,
     raw({0x81, 0xEA, '3'}), QR_MODE_KANJI, 0, 0},
    // Versions 10 and up: counts of 12, 11, 16 and 10 bits.
    {"v10_numeric", 10, NUM + Bits{{2, 12}, {42, 7}}, OK, "42", 1, 0, 0},
    {"v10_alnum", 10, ALNUM + Bits{{1, 11}, {35, 6}}, OK, "Z", 2, 0, 0},
    {"v10_byte", 10, BYTE + Bits{{2, 16}} + bytes("hi"), OK, "hi", 4, 0, 0},
    {"v10_kanji", 10, KANJI + Bits{{1, 10}, {0, 13}}, OK, raw({0x81, 0x40}), 8, 0, 0},
    {"v9_byte", 9, BYTE + Bits{{2, 8}} + bytes("hi"), OK, "hi", 4, 0, 0},
    // ECI designators: one, two and three bytes; the prefix bits stay in
    // the value; 111xxxxx is taken as one byte; the last one wins.
    {"eci_one_byte", 1, ECI + Bits{{0x1A, 8}} + BYTE + Bits{{1, 8}} + bytes("z"), OK, "z", 4, 26, 0},
    {"eci_two_bytes", 1, ECI + Bits{{0x80, 8}, {0x80, 8}} + BYTE + Bits{{1, 8}} + bytes("z"), OK, "z", 4, 0x8080, 0},
    {"eci_three_bytes", 1, ECI + Bits{{0xC0, 8}, {0x4E20, 16}} + BYTE + Bits{{1, 8}} + bytes("z"), OK, "z", 4,
     0xC04E20, 0},
    {"eci_111_prefix", 1, ECI + Bits{{0xE5, 8}} + BYTE + Bits{{1, 8}} + bytes("z"), OK, "z", 4, 0xE5, 0},
    {"eci_alone_has_no_type", 1, ECI + Bits{{3, 8}} + ECI + Bits{{0x81, 8}, {0x02, 8}}, OK, "", 0, 0x8102, 0},
    {"eci_cut_in_first_byte", 1, ECI + Bits{{0x1F, 5}}, SHORT, "", 0, 0, 0},
    {"eci_cut_in_second_byte", 1, ECI + Bits{{0x85, 8}, {0xF, 4}}, SHORT, "", 0, 0x85, 0},
    {"eci_cut_in_third_byte", 1, ECI + Bits{{0xC1, 8}, {0xFF, 8}}, SHORT, "", 0, 0xC1, 0},
    // Data ending inside a segment: the groups before the cut are kept,
    // the segment's mode is not counted.
    {"numeric_cut", 1, NUM + Bits{{7, 10}, {123, 10}, {456, 10}, {5, 3}}, SHORT, "123456", 0, 0, 0},
    {"numeric_cut_tail_group", 1, NUM + Bits{{2, 10}, {5, 6}}, SHORT, "", 0, 0, 0},
    {"alnum_cut", 1, BYTE + Bits{{1, 8}} + bytes("q") + ALNUM + Bits{{3, 9}, {10 * 45 + 11, 11}, {1, 5}}, SHORT,
     "qAB", QR_MODE_BYTE, 0, 0},
    {"byte_cut", 1, NUM + Bits{{1, 10}, {9, 4}} + BYTE + Bits{{3, 8}} + bytes("ab"), SHORT, "9", 1, 0, 0},
    {"kanji_cut", 1, KANJI + Bits{{2, 8}, {0, 13}, {0, 12}}, SHORT, "", 0, 0, 0},
    // The 255-byte limit, checked right after the count.
    {"byte_255_then_empty_segment", 1, BYTE + Bits{{255, 8}} + bytes(k255) + KANJI + Bits{{0, 8}}, OK, k255,
     QR_MODE_KANJI, 0, 0},
    {"byte_255_then_one_more", 1, BYTE + Bits{{255, 8}} + bytes(k255) + NUM + Bits{{1, 10}, {1, 4}}, FULL, k255,
     QR_MODE_BYTE, 0, 3},
    {"numeric_255", 1, NUM + Bits{{255, 10}} + repeat({{999, 10}}, 85), OK, std::string(255, '9'), 1, 0, 0},
    {"numeric_256", 1, NUM + Bits{{256, 10}} + repeat({{999, 10}}, 85) + Bits{{9, 4}}, FULL, "", 0, 0, 3},
    {"kanji_127", 1, KANJI + Bits{{127, 8}} + repeat({{0, 13}}, 127), OK, [] {
         std::string s;
         for (int i = 0; i < 127; ++i) s += raw({0x81, 0x40});
         return s;
     }(), 8, 0, 0},
    {"kanji_128", 1, KANJI + Bits{{128, 8}} + repeat({{0, 13}}, 128), FULL, "", 0, 0, 3},
    {"limit_counts_earlier_segments", 1, NUM + Bits{{1, 10}, {4, 4}} + ALNUM + Bits{{255, 9}}, FULL, "4", 1, 0, 3},
};

INSTANTIATE_TEST_SUITE_P(Segments, Payload, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ivsqr::decode
