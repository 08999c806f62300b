// A payload as people read it, converted to UTF-8 by glibc's iconv: by the
// character set its ECI designator names; else Kanji payloads from Shift
// JIS and Hanzi payloads from GB 2312; else the bytes as they are when they
// are valid UTF-8; else from Shift JIS when they are valid Shift JIS and
// hold Japanese characters (see payload_text); else from ISO 8859-1, the
// symbol's default character set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ivsqr::tools {

struct PayloadText {
    std::string text;     // UTF-8
    std::string charset;  // the character set the bytes were read in ("UTF-8", "ISO-8859-1", ...)
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points past U+10FFFF).
bool valid_utf8(const uint8_t *p, size_t n);

// The iconv name of the character set an ECI designator assigns, or null
// for designators that name none this tool knows.
const char *eci_charset(int32_t eci);

// `data_type` is the highest mode of the result record (QR_MODE_*), `eci`
// its last ECI designator (0 none).  A designator whose character set does
// not fit the bytes falls back to the rules without one.  Bytes without a
// designator are taken as Shift JIS (Microsoft's CP932) before ISO 8859-1
// when they hold a double-byte character whose first byte is 0x81..0x9F
// (kana, Japanese punctuation, full-width letters, the common kanji; C1
// control codes in ISO 8859-1) or three half-width katakana in a row.
PayloadText payload_text(const uint8_t *bytes, size_t n, int32_t data_type, int32_t eci);

// Converts from the iconv character set `from` to UTF-8; false when iconv
// does not know it or the bytes are not valid in it.
bool to_utf8(const char *from, const uint8_t *bytes, size_t n, std::string &out);

}  // namespace ivsqr::tools
