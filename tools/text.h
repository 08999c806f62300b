// A payload as people read it: its bytes converted to UTF-8 by the
// character set its ECI designator names, else as UTF-8 when they are
// valid UTF-8, else as ISO 8859-1 (the symbol's default character set);
// Kanji payloads from Shift JIS.  The conversion is glibc's iconv.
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
// not fit the bytes falls back to the rules without one.
PayloadText payload_text(const uint8_t *bytes, size_t n, int32_t data_type, int32_t eci);

// Converts from the iconv character set `from` to UTF-8; false when iconv
// does not know it or the bytes are not valid in it.
bool to_utf8(const char *from, const uint8_t *bytes, size_t n, std::string &out);

}  // namespace ivsqr::tools
