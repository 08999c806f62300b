#include "text.h"

#include <iconv.h>

#include "ivs_qr.h"

namespace ivsqr::tools {

namespace {

// The assignments of the ECI registry for the character sets glibc's
// iconv converts.  Shift JIS is read as Microsoft's variant, CP932, whose
// single bytes are ASCII: the JIS X 0201 variant would turn backslashes
// into yen signs, which no writer of these symbols means.
struct EciCharset {
    int32_t eci;
    const char *name;
};

constexpr EciCharset kEciCharsets[] = {
    {1, "ISO-8859-1"},   {2, "CP437"},        {3, "ISO-8859-1"},   {4, "ISO-8859-2"},   {5, "ISO-8859-3"},
    {6, "ISO-8859-4"},   {7, "ISO-8859-5"},   {8, "ISO-8859-6"},   {9, "ISO-8859-7"},   {10, "ISO-8859-8"},
    {11, "ISO-8859-9"},  {12, "ISO-8859-10"}, {13, "ISO-8859-11"}, {15, "ISO-8859-13"}, {16, "ISO-8859-14"},
    {17, "ISO-8859-15"}, {18, "ISO-8859-16"}, {20, "CP932"},       {21, "CP1250"},      {22, "CP1251"},
    {23, "CP1252"},      {24, "CP1256"},      {25, "UTF-16BE"},    {26, "UTF-8"},       {27, "US-ASCII"},
    {28, "BIG5"},        {29, "GB18030"},     {30, "EUC-KR"},      {170, "US-ASCII"},
};

// The name shown for an iconv character set.
const char *shown_name(const char *iconv_name) {
    const std::string n = iconv_name;
    return n == "CP932" ? "Shift_JIS" : iconv_name;
}

// Read as Shift JIS (bytes already known to be valid in it): true when they
// hold a double-byte character whose first byte is 0x81..0x9F (kana,
// Japanese punctuation, full-width letters and the common kanji), or
// kHalfWidthKanaRun half-width katakana (0xA1..0xDF) in a row.  ISO 8859-1
// text never holds those first bytes (they are its C1 control codes);
// accented capitals and signs, which share the half-width katakana's
// bytes, seldom come three in a row; and a double-byte character of the
// later rows (first byte 0xE0..0xFC) is what an accented small letter
// followed by an ASCII letter looks like.
constexpr size_t kHalfWidthKanaRun = 3;

bool holds_japanese(const uint8_t *p, size_t n) {
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c >= 0xa1 && c <= 0xdf) {
            if (++run >= kHalfWidthKanaRun) return true;
            continue;
        }
        run = 0;
        if (c >= 0x81 && c <= 0x9f) return true;
        if (c >= 0xe0) ++i;  // the second byte of a double-byte character
    }
    return false;
}

}  // namespace

bool valid_utf8(const uint8_t *p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1fu;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0fu;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        static const uint32_t min_cp[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_cp[len] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return false;
        i += len;
    }
    return true;
}

const char *eci_charset(int32_t eci) {
    for (const EciCharset &e : kEciCharsets) {
        if (e.eci == eci) return e.name;
    }
    return nullptr;
}

bool to_utf8(const char *from, const uint8_t *bytes, size_t n, std::string &out) {
    out.clear();
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // A byte becomes at most four UTF-8 bytes (UTF-16 pairs: two bytes to four).
    std::string buf(n * 4 + 4, '\0');
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    size_t in_left = n;
    char *dst = buf.data();
    size_t out_left = buf.size();
    const size_t rc = iconv(cd, n > 0 ? &in : nullptr, &in_left, &dst, &out_left);
    const bool flushed = iconv(cd, nullptr, nullptr, &dst, &out_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || in_left != 0 || !flushed) return false;
    buf.resize(buf.size() - out_left);
    out = std::move(buf);
    return true;
}

PayloadText payload_text(const uint8_t *bytes, size_t n, int32_t data_type, int32_t eci) {
    PayloadText t;
    if (eci != 0) {
        const char *cs = eci_charset(eci);
        if (cs != nullptr && to_utf8(cs, bytes, n, t.text)) {
            t.charset = shown_name(cs);
            return t;
        }
    }
    if (data_type == QR_MODE_KANJI && to_utf8("CP932", bytes, n, t.text)) {
        t.charset = "Shift_JIS";
        return t;
    }
    if (data_type == QR_MODE_HANZI && to_utf8("GB2312", bytes, n, t.text)) {
        t.charset = "GB2312";
        return t;
    }
    if (valid_utf8(bytes, n)) {
        t.text.assign(reinterpret_cast<const char *>(bytes), n);
        t.charset = "UTF-8";
        return t;
    }
    if (to_utf8("CP932", bytes, n, t.text) && holds_japanese(bytes, n)) {
        t.charset = "Shift_JIS";
        return t;
    }
    (void)to_utf8("ISO-8859-1", bytes, n, t.text);
    t.charset = "ISO-8859-1";
    return t;
}

}  // namespace ivsqr::tools
