// The segment decoder on hand-built data bits: values no encoder writes,
// the FNC1 and ECI rules, Micro QR's indicators and terminators, and the
// caller's buffer bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multi/segment_decoder.h"
#include "support/qr_symbols.h"

namespace ivsqr::multi {
namespace {

using Bits = std::vector<test::BitField>;

// `bytes` can be shorter than `r.bytes_length`: the decoder may report a length larger than the
// room it was given, and run() copies no more than the room.
struct Out {
    Status status;
    SymbolResult r;
    std::string bytes;  // the bytes written (at most the room)
};

// Writes each field with its highest bit first, with no alignment between fields, and sets `bits`
// to the exact total, so a stream can end in the middle of a byte. {5, 3} then {123, 10} gives 13
// bits in the bytes A3 D8, the last three bits being zero fill that `bits` leaves out. Bits of a
// value above its width are dropped.
std::vector<uint8_t> packed(const Bits &fields, int &bits) {
    std::vector<uint8_t> data;
    bits = 0;
    for (const auto &f : fields) {
        for (int k = f.width - 1; k >= 0; --k) {
            if (bits % 8 == 0) data.push_back(0);
            if ((f.value >> k) & 1u) data.back() |= static_cast<uint8_t>(0x80u >> (bits % 8));
            ++bits;
        }
    }
    return data;
}

// Packs the fields, decodes them through the overload without a trail and checks the buffer bound
// on every call, so each test built on it also covers stray writes.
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
    // Sixteen guard bytes follow the room. The decoder is told only of the room, so a changed
    // guard byte means that it wrote too far. They also keep the vector non-empty when the room is
    // 0.
    std::vector<uint8_t> buf(room + 16, 0xEE);
    Out o{};
    o.status = decode_segments(data, bits, source, std::span<uint8_t>(buf.data(), room), o.r);
    for (size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past the room at " << i;
    // The length is clamped at both ends: a negative one would become a huge size_t, and one past
    // the room would copy guard bytes into the result.
    const size_t n = std::min(room, static_cast<size_t>(o.r.bytes_length < 0 ? 0 : o.r.bytes_length));
    o.bytes.assign(reinterpret_cast<const char *>(buf.data()), n);
    return o;
}

constexpr SegmentSource kV1{SymbolKind::Qr, 1};
constexpr SegmentSource kV40{SymbolKind::Qr, 40};

// `count_bits` must match the symbol's version: 8 suits kV1 and 16 suits kV40. A string longer
// than the count field can express would have its count cut to the low bits, so keep it within 255
// bytes for the default.
Bits bytes_of(const std::string &s, int count_bits = 8) {
    Bits b = {{kIndicatorByte, 4}, {static_cast<uint32_t>(s.size()), count_bits}};
    for (const unsigned char c : s) b.push_back({c, 8});
    return b;
}

// Joins segments into one stream. A bare braced list cannot be an operand of +, which is why the
// tables spell out Bits{...} around hand-written fields.
Bits operator+(Bits a, const Bits &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `bytes` is compared even when `status` is a failure, so a row also fixes what was written before
// the error: the unknown indicator row expects DataInvalid and still "ok".
struct Case {
    const char *name;
    Bits bits;
    SegmentSource source;
    Status status;
    std::string bytes;
};

TEST(MultiSegments, ValuesAndIndicatorsTable) {
    // Limits are tested from one or both sides. An alphanumeric pair is first * 45 + second, so
    // 461 is "AB" and 2025 is one past the highest, 44 * 45 + 44. 999999 is 0xF423F, sent as CF 42
    // 3F, and 1000000 differs only in its last 16 bits, 42 40. Kanji 0x1FFF splits by 0xC0 into
    // 0x2A and 0x7F, and adding 0xC140 gives EB BF.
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
        {"eci past 999999", Bits{{7, 4}, {0xC0 | (1000000 >> 16), 8}, {1000000 & 0xFFFF, 16}}, kV1, Status::DataInvalid,
         ""},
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
    // With these values the "%%" after "B" straddles a field boundary: its first half ends an
    // 11-bit pair and its second is the 6-bit single. The decoder must therefore match percent
    // signs by character and not by field. The first segment gives A, GS, B, "%" and the second
    // "%", GS.
    const uint32_t pct = 38;  // "%" in the alphanumeric set
    const uint32_t a = 10;
    const uint32_t b = 11;
    // "A%B%%" then "%%%": the last "%" of each segment has no partner.
    const Bits text = {
        {2, 4},  {5, 9}, {a * 45 + pct, 11}, {b * 45 + pct, 11}, {pct, 6}, {2, 4}, {3, 9}, {pct * 45 + pct, 11},
        {pct, 6}};
    EXPECT_EQ(run(Bits{{5, 4}} + text, kV1).bytes,
              "A\x1d"
              "B%%\x1d");
    EXPECT_EQ(run(text, kV1).bytes, "A%B%%%%%");
    // The indicator value is itself part of the output, written as two digits, so 7 becomes "07"
    // ahead of the text.
    const Out second = run(Bits{{9, 4}, {7, 8}} + text, kV1);
    EXPECT_EQ(second.bytes,
              "07A\x1d"
              "B%%\x1d");
    EXPECT_EQ(second.r.application_indicator, 7);
}

TEST(MultiSegments, EciMarksAndModifiers) {
    // Designators between byte segments apply from the byte count so far.
    Bits bits;
    // Designators 20 to 29 fit the one-byte form, and each is followed by two bytes, so mark k
    // must sit at offset 2 * k.
    for (int k = 0; k < 10; ++k) bits = bits + Bits{{7, 4}, {static_cast<uint32_t>(20 + k), 8}} + bytes_of("ab");
    const Out o = run(bits, kV1);
    ASSERT_EQ(o.status, Status::Ok);
    // The total goes on counting after the mark table is full: ten designators are seen but only
    // kMaxEciMarks are stored. The stream must hold at least that many for the next check to pass.
    EXPECT_EQ(o.r.eci_total, 10);
    ASSERT_EQ(o.r.eci_count, kMaxEciMarks);
    for (int k = 0; k < kMaxEciMarks; ++k) {
        EXPECT_EQ(o.r.eci[static_cast<size_t>(k)].designator, static_cast<uint32_t>(20 + k));
        EXPECT_EQ(o.r.eci[static_cast<size_t>(k)].offset, 2 * k);
    }
    // The modifier combines FNC1 and ECI: 1 for neither, 2 for ECI alone, 4 for ECI with
    // first-position FNC1, 5 for second-position FNC1 alone and 6 for that with ECI.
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
    // The count is sent less one: the field holds 6 for a set of seven, while the index 4 is taken
    // as it stands.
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
    // Count widths change with the version as well as the indicator: bytes take 4 bits in M3 and 5
    // in M4. The terminator is the numeric indicator plus its count, all zero, so it grows from 3
    // bits in M1 to 5, 7 and 9. In the last row the "q" after those nine bits must stay unread.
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
        // This holds for the rejected row too, so the modifier must be set even when decoding
        // fails.
        EXPECT_EQ(o.r.symbology_modifier, 1) << c.name;
    }
}

// The reported length is the full need, 8, although only 3 bytes are written, so a caller can
// learn the size to retry with. An empty segment needs nothing and succeeds with no room at all.
TEST(MultiSegments, TooLittleRoomIsReportedAndNothingPassesIt) {
    const Out o = run(bytes_of("abcdefgh"), kV1, 3);
    EXPECT_EQ(o.status, Status::BufferTooSmall);
    EXPECT_EQ(o.r.bytes_length, 8);
    EXPECT_EQ(o.bytes, "abc");
    EXPECT_EQ(run(bytes_of(""), kV1, 0).status, Status::Ok);
    EXPECT_EQ(run(bytes_of("a"), kV1, 0).status, Status::BufferTooSmall);
}

// The trail the exact decoder's record is filled from: where the segment
// loop stopped (after the indicator or subset that ends the data), the
// highest mode of the segments read whole, the ECI value with its prefix
// bits (the first byte of one cut short) and whether data past an indicator
// the exact decoder stops at was begun.
TEST(MultiSegments, ExactTrailOfTheRecord) {
    // `trail` lists bits_read, data_type, eci and extended in that order; -1 means that no
    // designator was read and a data_type of 0 that no segment was completed.
    struct TrailCase {
        const char *name;
        Bits bits;
        Status status;
        ExactTrail trail;
    };
    // Some statuses differ from those run() gets: an unknown indicator, a foreign Hanzi subset or
    // a meaningless application indicator ends the data with Ok here. In the row of bytes then cut
    // numeric, 20 bits for "a" plus 4 of indicator and 10 of count make 34; the 5 digit bits are
    // not counted, and data_type stays 4 because the numeric segment never finished.
    const TrailCase cases[] = {
        {"terminator", bytes_of("a") + Bits{{0, 4}, {0xFF, 8}}, Status::Ok, {4 + 8 + 8 + 4, 4, -1, false}},
        {"fewer bits than a terminator", bytes_of("a") + Bits{{1, 3}}, Status::Ok, {20, 4, -1, false}},
        {"unknown indicator", bytes_of("a") + Bits{{6, 4}, {0xFF, 8}}, Status::Ok, {24, 4, -1, false}},
        {"Hanzi of another subset", Bits{{13, 4}, {2, 4}, {1, 8}}, Status::Ok, {8, 0, -1, false}},
        {"Hanzi", Bits{{13, 4}, {1, 4}, {1, 8}, {0, 13}, {0, 4}}, Status::Ok, {33, 13, -1, true}},
        {"Hanzi subset cut short", Bits{{13, 4}, {1, 2}}, Status::DataInvalid, {4, 0, -1, true}},
        {"application indicator of no meaning", Bits{{9, 4}, {150, 8}}, Status::Ok, {12, 0, -1, false}},
        {"structured append cut short", Bits{{3, 4}, {0, 8}}, Status::DataInvalid, {4, 0, -1, true}},
        {"two-byte ECI", Bits{{7, 4}, {0x81, 8}, {0x02, 8}, {0, 4}}, Status::Ok, {24, 0, 0x8102, false}},
        {"two-byte ECI cut short", Bits{{7, 4}, {0x81, 8}, {0x02, 4}}, Status::DataInvalid, {12, 0, 0x81, false}},
        {"bytes, then numeric cut short",
         bytes_of("a") + Bits{{1, 4}, {3, 10}, {1, 5}},
         Status::DataInvalid,
         {34, 4, -1, false}},
        {"numeric, then bytes cut short",
         Bits{{1, 4}, {1, 10}, {7, 4}} + Bits{{4, 4}, {2, 8}, {'a', 8}},
         Status::DataInvalid,
         {30, 1, -1, false}},
    };
    for (const TrailCase &c : cases) {
        int bits = 0;
        const std::vector<uint8_t> data = packed(c.bits, bits);
        std::vector<uint8_t> out(16);
        SymbolResult r;
        // A fresh trail for each row keeps a value left by one row from satisfying the next.
        ExactTrail t;
        EXPECT_EQ(decode_segments(data, bits, kV1, out, r, t), c.status) << c.name;
        EXPECT_EQ(t.bits_read, c.trail.bits_read) << c.name;
        EXPECT_EQ(t.data_type, c.trail.data_type) << c.name;
        EXPECT_EQ(t.eci, c.trail.eci) << c.name;
        EXPECT_EQ(t.extended, c.trail.extended) << c.name;
    }
}

// Under the exact decoder's rules an extended segment that does not fit
// still counts as begun: the record then says the payload would overflow.
TEST(MultiSegments, ExactTrailOfACutExtendedSegment) {
    // Both streams need more than the single byte given: three Hanzi characters take six, and
    // indicator 42 takes two digits. The length stays 0, so no part of the segment is counted.
    const Bits hanzi = {{13, 4}, {1, 4}, {3, 8}, {0, 13}, {0, 13}, {0, 13}};
    const Bits indicator = {{9, 4}, {42, 8}};
    for (const Bits &b : {hanzi, indicator}) {
        int bits = 0;
        const std::vector<uint8_t> data = packed(b, bits);
        std::vector<uint8_t> out(1);
        SymbolResult r;
        ExactTrail t;
        EXPECT_EQ(decode_segments(data, bits, kV1, out, r, t), Status::BufferTooSmall);
        EXPECT_EQ(r.bytes_length, 0);
        EXPECT_TRUE(t.extended);
    }
}

}  // namespace
}  // namespace ivsqr::multi
