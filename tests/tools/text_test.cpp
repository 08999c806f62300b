// The text qrscan shows for a payload: which bytes are UTF-8, and which
// character set the bytes are read in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "text.h"

namespace {

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (!s.empty()) s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Utf8, WellFormedOnlyAtEachBoundary) {
    struct Case {
        std::string bytes;
        bool valid;
        const char *what;
    };
    const std::vector<Case> cases = {
        {"", true, "nothing"},
        {"plain ASCII", true, "one byte each"},
        {"\xc2\x80", true, "U+0080, the first two-byte form"},
        {"\xdf\xbf", true, "U+07FF, the last two-byte form"},
        {"\xe0\xa0\x80", true, "U+0800, the first three-byte form"},
        {"\xed\x9f\xbf", true, "U+D7FF, just below the surrogates"},
        {"\xee\x80\x80", true, "U+E000, just above them"},
        {"\xef\xbf\xbf", true, "U+FFFF"},
        {"\xf0\x90\x80\x80", true, "U+10000, the first four-byte form"},
        {"\xf4\x8f\xbf\xbf", true, "U+10FFFF, the last code point"},
        // Overlong forms: a code point written with more bytes than it needs.
        {"a\xc0\xaf"
         "b",
         false, "'/' in two bytes"},
        {"\xc1\xbf", false, "U+007F in two bytes"},
        {"\xc0\x80", false, "U+0000 in two bytes"},
        {"\xe0\x80\xaf", false, "'/' in three bytes"},
        {"\xe0\x9f\xbf", false, "U+07FF in three bytes"},
        {"\xf0\x80\x80\xaf", false, "'/' in four bytes"},
        {"\xf0\x8f\xbf\xbf", false, "U+FFFF in four bytes"},
        // UTF-16 surrogates.
        {"\xed\xa0\x80", false, "U+D800, the first surrogate"},
        {"\xed\xbf\xbf", false, "U+DFFF, the last"},
        {"\xed\xa0\xbd\xed\xb8\x80", false, "a surrogate pair written as two code points"},
        // Past U+10FFFF.
        {"\xf4\x90\x80\x80", false, "U+110000"},
        {"\xf7\xbf\xbf\xbf", false, "U+1FFFFF, the largest four-byte form"},
        {"\xf8\x88\x80\x80\x80", false, "a five-byte form"},
        // Broken sequences.
        {"\x80", false, "a lone continuation byte"},
        {"\xe2\x82", false, "cut short at the end"},
        {"\xe2\x28\xa1", false, "a continuation byte missing"},
        {"\xfe\xff", false, "bytes that never occur"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.bytes) + ": " + c.what);
        EXPECT_EQ(ivsqr::tools::valid_utf8(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size()), c.valid);
    }
}

TEST(PayloadText, ConvertsByCharacterSet) {
    struct Case {
        std::string bytes;
        int32_t data_type;
        int32_t eci;
        std::string text;
        std::string charset;
    };
    const std::vector<Case> cases = {
        // By the ECI designator.
        {"\xbf\xe0\xd8\xd2\xd5\xe2", QR_MODE_BYTE, 7, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "ISO-8859-5"},
        {"a\\b \x8a\xbf", QR_MODE_KANJI, 20, "a\\b \xe6\xbc\xa2", "Shift_JIS"},  // CP932: a backslash stays one
        {std::string("\x00"
                     "A\x04\x10",
                     4),
         QR_MODE_BYTE, 25, "A\xd0\x90", "UTF-16BE"},
        {"\x80\x81", QR_MODE_BYTE, 26, "\xc2\x80\xc2\x81", "ISO-8859-1"},  // not the UTF-8 it claims
        {"\xa4", QR_MODE_BYTE, 17, "\xe2\x82\xac", "ISO-8859-15"},
        // By the data modes.
        {"\x8a\xbf\x8e\x9a", QR_MODE_KANJI, 0, "\xe6\xbc\xa2\xe5\xad\x97", "Shift_JIS"},
        {"\xd6\xd0\xce\xc4 ok", QR_MODE_HANZI, 0, "\xe4\xb8\xad\xe6\x96\x87 ok", "GB2312"},
        {"\xa1\xa1\xb0\xa1", QR_MODE_HANZI, 0, "\xe3\x80\x80\xe5\x95\x8a", "GB2312"},  // both areas of the mode
        {"plain", QR_MODE_ALNUM, 0, "plain", "UTF-8"},
        // Bytes without a designator: UTF-8 when valid ...
        {"gr\xc3\xbc\xc3\x9f"
         "e",
         QR_MODE_BYTE, 0,
         "gr\xc3\xbc\xc3\x9f"
         "e",
         "UTF-8"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", QR_MODE_BYTE, 0, "\xc3\xa9\xc3\xa9\xc3\xa9",
         "UTF-8"},  // also six half-width katakana
        // ... else Shift JIS holding Japanese characters: kana, kanji and
        // punctuation of first byte 0x81..0x9F, or three half-width katakana ...
        {"\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd", QR_MODE_BYTE, 0,
         "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf", "Shift_JIS"},             // hiragana
        {"\x93\xfa\x96\x7b 2024", QR_MODE_BYTE, 0, "\xe6\x97\xa5\xe6\x9c\xac 2024", "Shift_JIS"},  // kanji
        {"ID:\xb1\xb2\xb3", QR_MODE_BYTE, 0, "ID:\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3", "Shift_JIS"},
        {"C:\\\x83\x65\x83\x58\x83\x67", QR_MODE_BYTE, 0, "C:\\\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", "Shift_JIS"},
        // ... else ISO 8859-1.
        {"caf\xe9 cr\xe8me", QR_MODE_BYTE, 0, "caf\xc3\xa9 cr\xc3\xa8me", "ISO-8859-1"},  // not Shift JIS
        {"r\xe9seau", QR_MODE_BYTE, 0, "r\xc3\xa9seau", "ISO-8859-1"},  // Shift JIS, but only a late-row kanji
        {"Stra\xdf"
         "e",
         QR_MODE_BYTE, 0,
         "Stra\xc3\x9f"
         "e",
         "ISO-8859-1"},  // one half-width katakana
        {"\xc9T\xc9 \xc0\xc9", QR_MODE_BYTE, 0, "\xc3\x89T\xc3\x89 \xc3\x80\xc3\x89", "ISO-8859-1"},  // two in a row
        {"\xff\x01 binary", QR_MODE_BYTE, 0, "\xc3\xbf\x01 binary", "ISO-8859-1"},
        {"a\xc0\xaf"
         "b",
         QR_MODE_BYTE, 0,
         "a\xc3\x80\xc2\xaf"
         "b",
         "ISO-8859-1"},                                                                           // an overlong '/'
        {"\xed\xa0\x80", QR_MODE_BYTE, 0, "\xc3\xad\xc2\xa0\xc2\x80", "ISO-8859-1"},              // a surrogate
        {"\xf4\x90\x80\x80", QR_MODE_BYTE, 0, "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80", "ISO-8859-1"},  // past U+10FFFF
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.bytes) + " as " + c.charset);
        const auto t = ivsqr::tools::payload_text(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(),
                                                  c.data_type, c.eci);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.charset, c.charset);
    }
}

}  // namespace
