// The robust mode's segment decoder on hand-built data bits: FNC1 in first
// and second position with the alphanumeric percent rule, the structured-
// append header, GB 2312 Hanzi, their mixtures, cut-short data and the
// payload limit; and on streams of the exact set alone, the exact decoder's
// record to the byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/payload.h"
#include "robust/data/full_payload.h"
#include "support/bit_fields.h"

namespace ivsqr::robust {
namespace {

using decode::qr_bitstream;

using test::Bits;
using test::bytes;
using test::expect_payload_record;
using test::raw;
using test::stream_of;

// A record as the decoder leaves it before the payload stage.
qr_info_t fresh(int version) {
    qr_info_t info;
    std::memset(&info, 0, sizeof info);
    info.version = version;
    return info;
}

// The 11-bit value of an alphanumeric pair and the 6-bit value of a single.
uint32_t alnum_value(char c) {
    return static_cast<uint32_t>(std::strchr(decode::qr_alnum_charset, c) - decode::qr_alnum_charset);
}
Bits alnum_chars(const std::string &s) {
    Bits out;
    size_t i = 0;
    for (; i + 1 < s.size(); i += 2) out.push_back({alnum_value(s[i]) * 45 + alnum_value(s[i + 1]), 11});
    if (i < s.size()) out.push_back({alnum_value(s[i]), 6});
    return out;
}

// Mode indicators and headers.
const Bits NUM = {{1, 4}};
const Bits ALNUM = {{2, 4}};
const Bits BYTE = {{4, 4}};
const Bits ECI = {{7, 4}};
const Bits FNC1_FIRST = {{5, 4}};
const Bits FNC1_SECOND = {{9, 4}};
const Bits SA = {{3, 4}};
const Bits HANZI = {{13, 4}, {1, 4}};  // subset GB 2312
const Bits END = {{0, 4}};

Bits alnum(const std::string &s, int count_bits = 9) {
    return ALNUM + Bits{{static_cast<uint32_t>(s.size()), count_bits}} + alnum_chars(s);
}
Bits byte_seg(const std::string &s) { return BYTE + Bits{{static_cast<uint32_t>(s.size()), 8}} + bytes(s); }
// Numeric segment of a digit string, in groups of three.
Bits numeric(const std::string &d) {
    Bits out = NUM + Bits{{static_cast<uint32_t>(d.size()), 10}};
    size_t i = 0;
    for (; i + 3 <= d.size(); i += 3) out.push_back({static_cast<uint32_t>(std::stoi(d.substr(i, 3))), 10});
    if (d.size() - i == 2) out.push_back({static_cast<uint32_t>(std::stoi(d.substr(i))), 7});
    if (d.size() - i == 1) out.push_back({static_cast<uint32_t>(std::stoi(d.substr(i))), 4});
    return out;
}
Bits sa_header(int index, int total, int parity) {
    return SA + Bits{{static_cast<uint32_t>(index), 4},
                     {static_cast<uint32_t>(total - 1), 4},
                     {static_cast<uint32_t>(parity), 8}};
}

constexpr int OK = decode::QR_DEC_OK;
constexpr int FULL = decode::QR_DEC_CAPACITY_EXCEEDED;
constexpr int SHORT = decode::QR_DEC_DATA_SHORT;
const std::string GS = "\x1D";

struct FullCase {
    const char *name;
    int version;
    Bits bits;
    int32_t result;
    std::string payload;
    int32_t data_type;
    int32_t eci;
    int32_t status;
    bool extended;
};

void PrintTo(const FullCase &c, std::ostream *os) { *os << c.name; }

class FullPayload : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullPayload, Decodes) {
    const FullCase &c = GetParam();
    qr_bitstream st = stream_of(c.bits);
    qr_info_t info = fresh(c.version);
    bool extended = !c.extended;
    EXPECT_EQ(qr_decode_full_payload(info, st, extended), c.result);
    EXPECT_EQ(extended, c.extended);
    expect_payload_record(info, c.payload, c.data_type, c.eci, c.status, c.version);
}

std::string hanzi_pairs(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += raw({0xA1, 0xA1});
    return s;
}
Bits hanzi_zeros(int n) {
    Bits out = HANZI + Bits{{static_cast<uint32_t>(n), 8}};
    for (int i = 0; i < n; ++i) out.push_back({0, 13});
    return out;
}

const FullCase kCases[] = {
    // GS1: FNC1 first, element strings in numeric and alphanumeric; "%" is
    // GS, "%%" a literal "%", also where a pair is followed by a single,
    // and at the end of a segment.
    {"fnc1_first_gs1", 1, FNC1_FIRST + numeric("0104012345678901") + alnum("10AB-12%%%2115%") + END, OK,
     "0104012345678901"
     "10AB-12%" +
         GS + "2115" + GS,
     QR_MODE_ALNUM, 0, 0, true},
    {"fnc1_first_percent_pairs", 1, FNC1_FIRST + alnum("%%%%") + alnum("%"), OK, "%%" + GS, QR_MODE_ALNUM, 0, 0, true},
    // Byte segments carry GS as it is; the percent rule is alphanumeric only.
    {"fnc1_first_byte_keeps_percent", 1,
     FNC1_FIRST +
         byte_seg("10%x\x1D"
                  "21") +
         END,
     OK,
     "10%x\x1D"
     "21",
     QR_MODE_BYTE, 0, 0, true},
    // Without FNC1 percent signs stay as they are.
    {"percent_without_fnc1", 1, alnum("A%%B%") + END, OK, "A%%B%", QR_MODE_ALNUM, 0, 0, false},
    // FNC1 second: the application indicator in front, two digits or a
    // letter (value less 100); the percent rule applies after it too.
    {"fnc1_second_digits", 1, FNC1_SECOND + Bits{{37, 8}} + alnum("AB%C"), OK, "37AB" + GS + "C", QR_MODE_ALNUM, 0, 0,
     true},
    {"fnc1_second_leading_zero", 1, FNC1_SECOND + Bits{{5, 8}} + numeric("123"), OK, "05123", QR_MODE_NUMERIC, 0, 0,
     true},
    {"fnc1_second_upper", 1, FNC1_SECOND + Bits{{'Z' + 100, 8}} + byte_seg("x"), OK, "Zx", QR_MODE_BYTE, 0, 0, true},
    {"fnc1_second_lower", 1, FNC1_SECOND + Bits{{'a' + 100, 8}} + byte_seg("x"), OK, "ax", QR_MODE_BYTE, 0, 0, true},
    // A value that is neither form ends the data where the exact decoder
    // ends it.
    {"fnc1_second_undefined_indicator", 1, byte_seg("k") + FNC1_SECOND + Bits{{150, 8}} + byte_seg("x"), OK, "k",
     QR_MODE_BYTE, 0, 0, false},
    {"fnc1_second_cut", 1, FNC1_SECOND + Bits{{3, 6}}, SHORT, "", 0, 0, 0, true},
    // ECI before FNC1, as an encoder may write it.
    {"eci_then_fnc1_first", 1, ECI + Bits{{26, 8}} + FNC1_FIRST + alnum("A%B"), OK, "A" + GS + "B", QR_MODE_ALNUM, 26,
     0, true},
    // Structured append: the header passed over, the data after it read.
    {"structured_append_then_byte", 1, sa_header(1, 3, 0x5A) + byte_seg("abc") + END, OK, "abc", QR_MODE_BYTE, 0, 0,
     true},
    {"structured_append_fnc1", 1, sa_header(0, 2, 0xFF) + FNC1_FIRST + alnum("01%") + END, OK, "01" + GS, QR_MODE_ALNUM,
     0, 0, true},
    {"structured_append_cut", 1, sa_header(0, 2, 0x12) + Bits{}, OK, "", 0, 0, 0, true},
    {"structured_append_header_cut", 1, SA + Bits{{0x1F, 10}}, SHORT, "", 0, 0, 0, true},
    // Hanzi, GB 2312: both areas and their edges (0xA1A1, 0xAAFE; 0xB0A1,
    // 0xFAFE), data_type QR_MODE_HANZI.
    {"hanzi_edges", 1,
     HANZI + Bits{{4, 8}, {0, 13}, {0x09 * 0x60 + 0x5D, 13}, {0x0A * 0x60, 13}, {0x54 * 0x60 + 0x5D, 13}}, OK,
     raw({0xA1, 0xA1, 0xAA, 0xFE, 0xB0, 0xA1, 0xFA, 0xFE}), QR_MODE_HANZI, 0, 0, true},
    // After other segments: the exact decoder stops at its indicator.
    {"byte_hanzi_numeric", 1, byte_seg("GB:") + HANZI + Bits{{1, 8}, {0x0F * 0x60 + 0x21, 13}} + numeric("42"), OK,
     "GB:" + raw({0xB5, 0xC2}) + "42", QR_MODE_HANZI, 0, 0, true},
    {"v10_hanzi_count", 10, HANZI + Bits{{1, 10}, {0, 13}}, OK, raw({0xA1, 0xA1}), QR_MODE_HANZI, 0, 0, true},
    {"hanzi_other_subset_ends", 1, byte_seg("a") + Bits{{13, 4}, {2, 4}, {1, 8}, {0, 13}}, OK, "a", QR_MODE_BYTE, 0, 0,
     false},
    {"hanzi_cut", 1, byte_seg("a") + HANZI + Bits{{3, 8}, {0, 13}, {0, 13}, {0, 12}}, SHORT, "a", QR_MODE_BYTE, 0, 0,
     true},
    {"hanzi_subset_cut", 1, Bits{{13, 4}, {1, 3}}, SHORT, "", 0, 0, 0, true},
    // The payload limit as in the exact decoder: 127 Hanzi fit, 128 do not.
    {"hanzi_127", 1, hanzi_zeros(127), OK, hanzi_pairs(127), QR_MODE_HANZI, 0, 0, true},
    {"hanzi_128", 1, byte_seg("q") + hanzi_zeros(128), FULL, "q", QR_MODE_BYTE, 0, 3, true},
    {"fnc1_second_indicator_past_limit", 1, byte_seg(std::string(254, 'x')) + FNC1_SECOND + Bits{{12, 8}}, FULL,
     std::string(254, 'x'), QR_MODE_BYTE, 0, 3, true},
};

INSTANTIATE_TEST_SUITE_P(Segments, FullPayload, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

// Small deterministic generator (xorshift32).
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Streams of the exact set's segments in random order and length, cut at a
// random point, with a random indicator now and then: wherever the full
// decoder reports nothing past the exact set, its result and record are the
// exact decoder's to the byte; where it does, the exact payload is its
// prefix up to the indicator.
TEST(FullPayloadAgainstExact, SameRecordOnTheExactSet) {
    Rng rng{0x2545F491u};
    int extended_streams = 0;
    for (int n = 0; n < 4000; ++n) {
        const int version = rng.below(2) == 0 ? 1 + static_cast<int>(rng.below(9))
                                              : 10 + static_cast<int>(rng.below(8));
        Bits bits;
        const int segments = 1 + static_cast<int>(rng.below(5));
        for (int s = 0; s < segments; ++s) {
            const uint32_t kind = rng.below(12);
            const uint32_t count = rng.below(6);
            const int big = version >= 10 ? 1 : 0;
            if (kind < 2) {
                bits = bits + NUM + Bits{{count, 10 + 2 * big}};
                for (uint32_t k = 0; k < count; ++k) bits.push_back({rng.below(1024), 10});
            } else if (kind < 4) {
                bits = bits + ALNUM + Bits{{count, 9 + 2 * big}};
                for (uint32_t k = 0; k < count; ++k) bits.push_back({rng.below(2048), 11});
            } else if (kind < 6) {
                bits = bits + BYTE + Bits{{count, 8 + 8 * big}};
                for (uint32_t k = 0; k < count; ++k) bits.push_back({rng.below(256), 8});
            } else if (kind < 8) {
                bits = bits + Bits{{8, 4}, {count, 8 + 2 * big}};
                for (uint32_t k = 0; k < count; ++k) bits.push_back({rng.below(8192), 13});
            } else if (kind < 10) {
                bits = bits + ECI + Bits{{rng.below(256), 8}, {rng.below(65536), 16}};
            } else {
                // Any indicator, the extended ones included, then more bits.
                bits = bits + Bits{{rng.below(16), 4}, {rng.below(65536), 16}, {rng.below(65536), 16}};
            }
        }
        qr_bitstream st = stream_of(bits);
        st.bit_count -= static_cast<int32_t>(rng.below(static_cast<uint32_t>(st.bit_count) / 2 + 1));
        qr_bitstream st_exact = st;
        qr_info_t exact = fresh(version);
        qr_info_t full = fresh(version);
        const int32_t r_exact = decode::qr_decode_payload(exact, st_exact);
        bool extended = false;
        const int32_t r_full = qr_decode_full_payload(full, st, extended);
        if (!extended) {
            ASSERT_EQ(r_full, r_exact) << n;
            ASSERT_EQ(std::memcmp(&full, &exact, sizeof full), 0) << n;
        } else {
            ++extended_streams;
            ASSERT_EQ(r_exact, decode::QR_DEC_OK) << n;  // it stopped at the indicator
            ASSERT_GE(full.payload_len, exact.payload_len) << n;
            // GS1 data rewrites percent signs after FNC1; elsewhere the
            // exact payload leads the full one.
            if (full.status == 0) {
                ASSERT_EQ(std::memcmp(full.payload, exact.payload, static_cast<size_t>(exact.payload_len)), 0) << n;
            }
        }
    }
    EXPECT_GT(extended_streams, 100);
}

}  // namespace
}  // namespace ivsqr::robust
