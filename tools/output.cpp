/*
 * Turns the reading of one input into the text to print, as a readable line or as a JSON object,
 * one per symbol or one per failure. Both forms share the helpers for clamping the payload,
 * converting its text and explaining a failure, so they agree on those points. JSON is put
 * together by hand: the head opens the object, the pieces after it each begin with a comma, and
 * the tail closes it, so their order matters. The functions return strings, print nothing
 * themselves and keep no state between calls.
 */
#include "output.h"

#include <cmath>
#include <cstdio>

#include "text.h"

namespace ivsqr::tools {

std::string status_meaning(const qr_info_t &info) {
    switch (info.status) {
        case 0: return info.payload_len > 0 ? "decoded" : "decoded, no payload bytes";
        case 1: return "no finder pattern found";
        case 2: return "finder patterns found, no symbol decoded";
        case 3: return "payload does not fit in 255 bytes";
        default: return "unknown status";
    }
}

// The two bits are not in order of strength: QR format information codes M as 0, L as 1, H as 2
// and Q as 3, so the values must not be compared to rank levels.
const char *ecc_name(int32_t level_bits) {
    switch (level_bits) {
        case 0: return "M";
        case 1: return "L";
        case 2: return "H";
        case 3: return "Q";
        default: return "?";
    }
}

const char *mode_name(int32_t data_type) {
    switch (data_type) {
        case QR_MODE_NUMERIC: return "numeric";
        case QR_MODE_ALNUM: return "alphanumeric";
        case QR_MODE_BYTE: return "byte";
        case QR_MODE_KANJI: return "kanji";
        case QR_MODE_HANZI: return "hanzi";
        case 0: return "none";
        default: return "unknown";
    }
}

std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        const bool c1 = c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(s[i + 1]) <= 0x9f;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f || c1) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c1 ? static_cast<unsigned char>(s[++i]) : c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

std::string InputName::label() const { return frame < 0 ? file : file + "#" + std::to_string(frame); }

namespace {

// Clamps the reported length to 0..255 before it is used to read the payload: -1 gives 0 and 300
// gives 255. The JSON field payload_len still shows the unclamped value.
size_t payload_bytes(const qr_info_t &info) {
    return info.payload_len > 0 ? static_cast<size_t>(info.payload_len < 255 ? info.payload_len : 255) : 0;
}

std::string ms_text(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ms);
    return buf;
}

long rounded(double v) { return std::lround(v); }

// Empty for exactly one frame, so the count appears when several frames were tried, as in "5
// frames, ".
std::string frames_text(const Reading &r) {
    return r.frames == 1 ? "" : std::to_string(r.frames) + " frames, ";
}

// The order of the tests decides the reason given: a refusal by the library comes before anything
// in the record, and a full region table before the plain status. Status 3 skips the table reason,
// because there a symbol was found and its payload was too long.
std::string failure_meaning(const Reading &r, const FailureContext &ctx) {
    if (r.rc != 0) {
        char buf[16];
        // The cast shows a negative code as its 32-bit pattern: -1 prints as 0xffffffff.
        std::snprintf(buf, sizeof buf, "%#x", static_cast<unsigned>(r.rc));
        return std::string("the library refused the frame (error ") + buf + ")";
    }
    if (ctx.exact_mode && r.region_table_full && r.failure.info.status != 3) {
        return "the region table filled up (" + std::to_string(QR_REGION_TABLE_SIZE - 2) +
               " dark regions) before a symbol was found; the robust mode (without --exact) reads past that";
    }
    return status_meaning(r.failure.info);
}

PayloadText text_of(const qr_info_t &info) {
    return payload_text(info.payload, payload_bytes(info), info.data_type, info.eci);
}

}  // namespace

std::string symbol_line(const InputName &name, const FoundSymbol &s, const Reading &r) {
    const qr_info_t &info = s.info;
    const PayloadText t = text_of(info);
    std::string line = name.label() + ": " + json_string(t.text) + " (";
    line += "version " + std::to_string(info.version) + ", level " + ecc_name(info.ecc_level) + ", mask " +
            std::to_string(info.mask) + ", " + mode_name(info.data_type);
    // ECI 0 stands for no designator here and is left out of the line; the JSON record writes it
    // as 0.
    if (info.eci != 0) line += ", ECI " + std::to_string(info.eci);
    line += ", " + t.charset + ", " + std::to_string(payload_bytes(info)) + " bytes, " + frames_text(r) +
            ms_text(r.ms) + " ms)";
    if (s.has_corners) {
        line += " at";
        for (const Point &p : s.corners) {
            line += " (" + std::to_string(rounded(p.x)) + "," + std::to_string(rounded(p.y)) + ")";
        }
    }
    return line;
}

std::string failure_line(const InputName &name, const Reading &r, const FailureContext &ctx) {
    const qr_info_t &info = r.failure.info;
    std::string s = name.label() + ": not decoded: " + failure_meaning(r, ctx);
    // A refused frame's line ends after the reason, without status, frame count or time.
    if (r.rc != 0) return s;
    s += " (status " + std::to_string(info.status);
    // The header fields are printed for status 3 alone; for other failures they describe no symbol
    // that was read.
    if (info.status == 3) {
        s += ", version " + std::to_string(info.version) + ", level " + ecc_name(info.ecc_level) + ", mask " +
             std::to_string(info.mask) + ", " + mode_name(info.data_type);
    }
    return s + ", " + frames_text(r) + ms_text(r.ms) + " ms)";
}

namespace {

// Leaves the object open for the caller to go on with. A picture's frame index of -1 is written as
// 0, so the field is never negative.
std::string json_head(const InputName &name) {
    return "{\"file\":" + json_string(name.file) + ",\"frame\":" + std::to_string(name.frame < 0 ? 0 : name.frame);
}

// Writes the fields shared by symbols and failures. The payload goes out as text when its bytes
// are valid UTF-8, else as hex digits: bytes 82 a0 give "82a0", and payload_encoding tells the
// reader which form it is.
std::string json_record(const qr_info_t &info, bool header_valid) {
    const size_t n = payload_bytes(info);
    const bool utf8 = valid_utf8(info.payload, n);
    std::string s = ",\"version\":" + std::to_string(info.version);
    // Level bits of 0 would read as "M", so a record without a valid header gets an empty string
    // instead.
    s += ",\"ecc_level\":" + json_string(header_valid ? ecc_name(info.ecc_level) : "");
    s += ",\"mask\":" + std::to_string(info.mask);
    s += ",\"mode\":" + json_string(mode_name(info.data_type));
    s += ",\"eci\":" + std::to_string(info.eci);
    s += ",\"payload_len\":" + std::to_string(info.payload_len);
    const std::string bytes(reinterpret_cast<const char *>(info.payload), n);
    s += ",\"payload_encoding\":" + json_string(utf8 ? "utf-8" : "hex");
    s += ",\"payload\":" + json_string(utf8 ? bytes : hex(info.payload, n));
    return s;
}

std::string json_tail(const Reading &r) {
    return ",\"frames\":" + std::to_string(r.frames) + ",\"ms\":" + ms_text(r.ms) + "}";
}

}  // namespace

std::string symbol_json(const InputName &name, size_t index, const FoundSymbol &sym, const Reading &r) {
    const qr_info_t &info = sym.info;
    std::string s = json_head(name);
    s += ",\"symbol\":" + std::to_string(index);
    // The status fields are constants here and are not taken from the record.
    s += ",\"result_code\":0,\"status\":0,\"status_text\":\"decoded\",\"decoded\":true";
    s += json_record(info, true);
    const PayloadText t = text_of(info);
    s += ",\"text\":" + json_string(t.text) + ",\"charset\":" + json_string(t.charset);
    s += ",\"corners\":";
    if (sym.has_corners) {
        s += "[";
        for (int k = 0; k < 4; ++k) {
            // The comma goes before each pair but the first, giving
            // [[10,10],[50,10],[50,50],[10,50]] for a square.
            s += (k ? ",[" : "[") + std::to_string(rounded(sym.corners[k].x)) + "," +
                 std::to_string(rounded(sym.corners[k].y)) + "]";
        }
        s += "]";
    } else {
        s += "null";
    }
    return s + json_tail(r);
}

std::string failure_json(const InputName &name, const Reading &r, const FailureContext &ctx) {
    const qr_info_t &info = r.failure.info;
    std::string s = json_head(name);
    // Unsigned, so that the number matches the hexadecimal code in the status text.
    s += ",\"result_code\":" + std::to_string(static_cast<uint32_t>(r.rc));
    s += ",\"status\":" + std::to_string(info.status);
    s += ",\"status_text\":" + json_string(failure_meaning(r, ctx));
    s += ",\"decoded\":false";
    if (ctx.exact_mode) s += std::string(",\"region_table_full\":") + (r.region_table_full ? "true" : "false");
    s += json_record(info, r.rc == 0 && info.status == 3);
    s += ",\"text\":\"\",\"charset\":\"\",\"corners\":null";
    return s + json_tail(r);
}

// Closes the object itself instead of using json_tail, since there is no reading to take frames
// and ms from.
std::string error_json(const InputName &name, const std::string &error) {
    return json_head(name) + ",\"decoded\":false,\"error\":" + json_string(error) + "}";
}

}  // namespace ivsqr::tools
