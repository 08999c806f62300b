// The segment decoder on hand-built data bits: values no encoder writes,
// the FNC1 and ECI rules, Micro QR's indicators and terminators, and the
// caller's buffer bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multi/segment_decoder.h"
#include "support/qr_symbols.h"
#if IVS_QR_ROBUST
#include <cstring>
#include <random>

#include "decode/decode_result.h"
#include "robust/data/full_payload.h"
#endif

namespace ivsqr::multi {
namespace {

using Bits = std::vector<test::BitField>;

struct Out {
    Status status;
    SymbolResult r;
    std::string bytes;  // the bytes written (at most the room)
};

Out run(const Bits &fields, SegmentSource source, size_t room = 256) {
    std::vector<uint8_t> data;
    int bits = 0;
    for (const auto &f : fields) {
        for (int k = f.width - 1; k >= 0; --k) {
            if (bits % 8 == 0) data.push_back(0);
            if ((f.value >> k) & 1u) data.back() |= static_cast<uint8_t>(0x80u >> (bits % 8));
            ++bits;
        }
    }
    std::vector<uint8_t> buf(room + 16, 0xEE);
    Out o{};
    o.status = decode_segments(data, bits, source, std::span<uint8_t>(buf.data(), room), o.r);
    for (size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past the room at " << i;
    const size_t n = std::min(room, static_cast<size_t>(o.r.bytes_length < 0 ? 0 : o.r.bytes_length));
    o.bytes.assign(reinterpret_cast<const char *>(buf.data()), n);
    return o;
}

constexpr SegmentSource kV1{SymbolKind::Qr, 1};
constexpr SegmentSource kV40{SymbolKind::Qr, 40};

Bits bytes_of(const std::string &s, int count_bits = 8) {
    Bits b = {{kIndicatorByte, 4}, {static_cast<uint32_t>(s.size()), count_bits}};
    for (const unsigned char c : s) b.push_back({c, 8});
    return b;
}

Bits operator+(Bits a, const Bits &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char *name;
    Bits bits;
    SegmentSource source;
    Status status;
    std::string bytes;
};

TEST(MultiSegments, ValuesAndIndicatorsTable) {
    const Case cases[] = {
        {"numeric groups", {{1, 4}, {6, 10}, {12, 10}, {345, 10}}, kV1, Status::Ok, "012345"},
        {"numeric 3 + 2 digits", {{1, 4}, {5, 10}, {123, 10}, {99, 7}}, kV1, Status::Ok, "12399"},
        {"numeric 3 + 1 digits", {{1, 4}, {4, 10}, {123, 10}, {9, 4}}, kV1, Status::Ok, "1239"},
        {"numeric group past 999", {{1, 4}, {3, 10}, {1000, 10}}, kV1, Status::DataInvalid, ""},
        {"numeric pair past 99", {{1, 4}, {2, 10}, {100, 7}}, kV1, Status::DataInvalid, ""},
        {"numeric single past 9", {{1, 4}, {1, 10}, {10, 4}}, kV1, Status::DataInvalid, ""},
        {"alnum", {{2, 4}, {3, 9}, {10 * 45 + 11, 11}, {44, 6}}, kV1, Status::Ok, "AB:"},
        {"alnum pair past 44 x 45", {{2, 4}, {2, 9}, {2025, 11}}, kV1, Status::DataInvalid, ""},
        {"alnum single past 44", {{2, 4}, {1, 9}, {45, 6}}, kV1, Status::DataInvalid, ""},
        {"bytes cut short", {{4, 4}, {5, 8}, {'a', 8}, {'b', 8}}, kV1, Status::DataInvalid, ""},
        {"kanji", {{8, 4}, {2, 8}, {0, 13}, {0x1FFF, 13}}, kV1, Status::Ok, "\x81\x40\xeb\xbf"},
        {"unknown indicator", bytes_of("ok") + Bits{{6, 4}}, kV1, Status::DataInvalid, "ok"},
        {"terminator ends the data", bytes_of("ok") + Bits{{0, 4}, {6, 4}}, kV1, Status::Ok, "ok"},
        {"fewer than 4 bits left end it", bytes_of("ok") + Bits{{6, 3}}, kV1, Status::Ok, "ok"},
        {"byte count at version 40", bytes_of("xyz", 16), kV40, Status::Ok, "xyz"},
        {"hanzi other subset", {{13, 4}, {2, 4}, {1, 8}, {0, 13}}, kV1, Status::DataInvalid, ""},
        {"eci three bytes", Bits{{7, 4}, {0xC0 | (999999 >> 16), 8}, {999999 & 0xFFFF, 16}} + bytes_of("e"), kV1,
         Status::Ok, "e"},
        {"eci past 999999", Bits{{7, 4}, {0xC0 | (1000000 >> 16), 8}, {1000000 & 0xFFFF, 16}}, kV1,
         Status::DataInvalid, ""},
        {"eci prefix 111", Bits{{7, 4}, {0xE0, 8}}, kV1, Status::DataInvalid, ""},
        {"application indicator 100", Bits{{9, 4}, {100, 8}} + bytes_of("x"), kV1, Status::DataInvalid, ""},
        {"application indicator 191", Bits{{9, 4}, {191, 8}} + bytes_of("x"), kV1, Status::DataInvalid, ""},
        {"structured append cut short", Bits{{3, 4}, {0x12, 8}}, kV1, Status::DataInvalid, ""},
    };
    for (const Case &c : cases) {
        const Out o = run(c.bits, c.source);
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.bytes, c.bytes) << c.name;
    }
}

// Under FNC1 an alphanumeric "%" is GS and "%%" a literal "%", also at the
// end of a segment; without FNC1 "%" is itself.
TEST(MultiSegments, PercentUnderFnc1) {
    const uint32_t pct = 38;  // "%" in the alphanumeric set
    const uint32_t a = 10;
    const uint32_t b = 11;
    // "A%B%%" then "%%%": the last "%" of each segment has no partner.
    const Bits text = {{2, 4}, {5, 9}, {a * 45 + pct, 11}, {b * 45 + pct, 11}, {pct, 6},
                       {2, 4}, {3, 9}, {pct * 45 + pct, 11}, {pct, 6}};
    EXPECT_EQ(run(Bits{{5, 4}} + text, kV1).bytes, "A\x1d" "B%%\x1d");
    EXPECT_EQ(run(text, kV1).bytes, "A%B%%%%%");
    const Out second = run(Bits{{9, 4}, {7, 8}} + text, kV1);
    EXPECT_EQ(second.bytes, "07A\x1d" "B%%\x1d");
    EXPECT_EQ(second.r.application_indicator, 7);
}

TEST(MultiSegments, EciMarksAndModifiers) {
    // Designators between byte segments apply from the byte count so far.
    Bits bits;
    for (int k = 0; k < 10; ++k) bits = bits + Bits{{7, 4}, {static_cast<uint32_t>(20 + k), 8}} + bytes_of("ab");
    const Out o = run(bits, kV1);
    ASSERT_EQ(o.status, Status::Ok);
    EXPECT_EQ(o.r.eci_total, 10);
    ASSERT_EQ(o.r.eci_count, kMaxEciMarks);
    for (int k = 0; k < kMaxEciMarks; ++k) {
        EXPECT_EQ(o.r.eci[static_cast<size_t>(k)].designator, static_cast<uint32_t>(20 + k));
        EXPECT_EQ(o.r.eci[static_cast<size_t>(k)].offset, 2 * k);
    }
    EXPECT_EQ(o.r.symbology_modifier, 2);
    EXPECT_EQ(run(Bits{{7, 4}, {26, 8}, {5, 4}} + bytes_of("x"), kV1).r.symbology_modifier, 4);
    EXPECT_EQ(run(Bits{{7, 4}, {26, 8}, {9, 4}, {5, 8}} + bytes_of("x"), kV1).r.symbology_modifier, 6);
    EXPECT_EQ(run(Bits{{9, 4}, {5, 8}} + bytes_of("x"), kV1).r.symbology_modifier, 5);
    EXPECT_EQ(run(bytes_of("x"), kV1).r.symbology_modifier, 1);
    // Two-byte form: 10 then 14 bits.
    const Out two = run(Bits{{7, 4}, {0x80 | (16383 >> 8), 8}, {16383 & 0xFF, 8}} + bytes_of("y"), kV1);
    ASSERT_EQ(two.r.eci_count, 1);
    EXPECT_EQ(two.r.eci[0].designator, 16383u);
}

TEST(MultiSegments, StructuredAppendFields) {
    const Out o = run(Bits{{3, 4}, {4, 4}, {6, 4}, {0xA7, 8}} + bytes_of("part"), kV1);
    ASSERT_EQ(o.status, Status::Ok);
    EXPECT_EQ(o.bytes, "part");
    EXPECT_EQ(o.r.structured, 1);
    EXPECT_EQ(o.r.sa_index, 4);
    EXPECT_EQ(o.r.sa_count, 7);
    EXPECT_EQ(o.r.sa_parity, 0xA7);
    EXPECT_EQ(o.r.modes, mode_bit(kIndicatorStructuredAppend) | mode_bit(kIndicatorByte));
}

// Micro QR: M1 has no indicator and 3 count bits, M2 one indicator bit,
// M3 two, M4 three; the terminator is a numeric count of 0.
TEST(MultiSegments, MicroIndicatorsCountsAndTerminators) {
    const SegmentSource m1{SymbolKind::Micro, 1};
    const SegmentSource m2{SymbolKind::Micro, 2};
    const SegmentSource m3{SymbolKind::Micro, 3};
    const SegmentSource m4{SymbolKind::Micro, 4};
    const Case cases[] = {
        {"M1 digits, terminator", {{5, 3}, {123, 10}, {45, 7}, {0, 3}}, m1, Status::Ok, "12345"},
        {"M1 terminator cut to 2 bits", {{2, 3}, {7, 7}, {0, 2}}, m1, Status::Ok, "07"},
        {"M2 alphanumeric", {{1, 1}, {2, 3}, {10 * 45 + 11, 11}, {0, 5}}, m2, Status::Ok, "AB"},
        {"M2 numeric then alphanumeric", {{0, 1}, {1, 4}, {4, 4}, {1, 1}, {1, 3}, {35, 6}}, m2, Status::Ok, "4Z"},
        {"M3 bytes", {{2, 2}, {2, 4}, {'h', 8}, {'i', 8}, {0, 7}}, m3, Status::Ok, "hi"},
        {"M3 kanji", {{3, 2}, {1, 3}, {0, 13}}, m3, Status::Ok, "\x81\x40"},
        {"M4 bytes, 5 count bits", {{2, 3}, {1, 5}, {'z', 8}}, m4, Status::Ok, "z"},
        {"M4 indicator past kanji", {{4, 3}, {1, 5}, {'z', 8}}, m4, Status::DataInvalid, ""},
        {"M4 terminator", {{2, 3}, {1, 5}, {'z', 8}, {0, 9}, {2, 3}, {1, 5}, {'q', 8}}, m4, Status::Ok, "z"},
    };
    for (const Case &c : cases) {
        const Out o = run(c.bits, c.source);
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.bytes, c.bytes) << c.name;
        EXPECT_EQ(o.r.symbology_modifier, 1) << c.name;
    }
}

TEST(MultiSegments, TooLittleRoomIsReportedAndNothingPassesIt) {
    const Out o = run(bytes_of("abcdefgh"), kV1, 3);
    EXPECT_EQ(o.status, Status::BufferTooSmall);
    EXPECT_EQ(o.r.bytes_length, 8);
    EXPECT_EQ(o.bytes, "abc");
    EXPECT_EQ(run(bytes_of(""), kV1, 0).status, Status::Ok);
    EXPECT_EQ(run(bytes_of("a"), kV1, 0).status, Status::BufferTooSmall);
}

#if IVS_QR_ROBUST
// A random stream of segments, most of them well formed: indicators of
// every kind (unknown ones too), small counts, and data bits that often but
// not always suffice.
std::vector<uint8_t> random_stream(std::mt19937 &rng, int version) {
    static const uint32_t indicators[] = {1, 1, 2, 2, 4, 4, 8, 13, 7, 3, 5, 9, 0, 6, 15};
    std::vector<test::BitField> f;
    const int segments = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < segments; ++k) {
        const uint32_t ind = indicators[rng() % std::size(indicators)];
        f.push_back({ind, 4});
        const int band = version < 10 ? 0 : 1;
        const auto count = static_cast<uint32_t>(rng() % 8 == 0 ? rng() % 300 : rng() % 24);
        switch (ind) {
            case 1: f.push_back({count, band == 0 ? 10 : 12}); break;
            case 2: f.push_back({count, band == 0 ? 9 : 11}); break;
            case 4: f.push_back({count, band == 0 ? 8 : 16}); break;
            case 8: f.push_back({count, band == 0 ? 8 : 10}); break;
            case 13: f.push_back({rng() % 4 == 0 ? 2u : 1u, 4}); f.push_back({count, band == 0 ? 8 : 10}); break;
            case 7: f.push_back({static_cast<uint32_t>(rng() % 256), 8}); break;
            case 9: f.push_back({static_cast<uint32_t>(rng() % 256), 8}); break;
            default: break;
        }
        const int data_bits = static_cast<int>(rng() % 200);
        for (int b = 0; b < data_bits; b += 16) f.push_back({static_cast<uint32_t>(rng() & 0xFFFFu), std::min(16, data_bits - b)});
    }
    std::vector<uint8_t> out;
    int bits = 0;
    for (const auto &x : f) {
        for (int k = x.width - 1; k >= 0; --k) {
            if (bits % 8 == 0) out.push_back(0);
            if ((x.value >> k) & 1u) out.back() |= static_cast<uint8_t>(0x80u >> (bits % 8));
            ++bits;
        }
    }
    if (rng() % 3 == 0) {
        for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(rng()));  // random tail
    }
    return out;
}

// The robust mode's segment decoder is this one under the exact decoder's
// rules: the same bytes, the same cut at the 255-byte payload, the same
// failures, data type, ECI value and "extended" data.
TEST(MultiSegments, TheRobustSegmentDecoderIsTheExactCompatibleRules) {
    std::mt19937 rng(2027);
    int ok = 0;
    int cut = 0;
    int short_data = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const int version = 1 + static_cast<int>(rng() % 17);
        const std::vector<uint8_t> data = random_stream(rng, version);
        ASSERT_LE(data.size(), sizeof(decode::qr_bitstream::data));

        qr_info_t info;
        std::memset(&info, 0, sizeof info);
        info.version = version;
        decode::qr_bitstream stream;
        std::memset(&stream, 0, sizeof stream);
        std::memcpy(stream.data.data(), data.data(), data.size());
        stream.bit_count = 8 * static_cast<int32_t>(data.size());
        bool extended = false;
        const int32_t robust = robust::qr_decode_full_payload(info, stream, extended);

        std::vector<uint8_t> bytes(255);
        SymbolResult r;
        const Status mine = decode_segments(data, 8 * static_cast<int32_t>(data.size()),
                                            SegmentSource{SymbolKind::Qr, version}, bytes, r,
                                            SegmentRules::ExactCompatible);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " version " << version);
        if (robust == decode::QR_DEC_DATA_SHORT) {
            ASSERT_EQ(mine, Status::DataInvalid);
            ++short_data;
            continue;
        }
        if (robust == decode::QR_DEC_CAPACITY_EXCEEDED) {
            ASSERT_EQ(info.status, 3);
            ASSERT_EQ(mine, Status::BufferTooSmall);
            ++cut;
        } else {
            ASSERT_EQ(robust, decode::QR_DEC_OK);
            ASSERT_EQ(mine, Status::Ok);
            ++ok;
        }
        ASSERT_EQ(r.bytes_length, info.payload_len);
        ASSERT_EQ(0, std::memcmp(bytes.data(), info.payload, static_cast<size_t>(info.payload_len)));
        if (mine == Status::Ok) {
            int data_type = 0;
            for (const int m : {1, 2, 4, 8, 13}) {
                if ((r.modes & mode_bit(m)) != 0) data_type = m;
            }
            ASSERT_EQ(data_type, info.data_type);
            const uint16_t extra = mode_bit(kIndicatorFnc1First) | mode_bit(kIndicatorFnc1Second) |
                                   mode_bit(kIndicatorStructuredAppend) | mode_bit(kIndicatorHanzi);
            ASSERT_EQ((r.modes & extra) != 0, extended);
            if (r.eci_total <= kMaxEciMarks) {
                const int32_t last = r.eci_count == 0 ? 0
                                                      : static_cast<int32_t>(r.eci[static_cast<size_t>(r.eci_count - 1)].designator);
                ASSERT_EQ(last, info.eci);
            }
        }
    }
    // Every outcome is met often enough to mean something.
    EXPECT_GT(ok, 2000);
    EXPECT_GT(cut, 50);
    EXPECT_GT(short_data, 2000);
}
#endif

}  // namespace
}  // namespace ivsqr::multi
