#include "output.h"

#include <cstdio>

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
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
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

size_t payload_bytes(const qr_info_t &info) {
    return info.payload_len > 0 ? static_cast<size_t>(info.payload_len < 255 ? info.payload_len : 255) : 0;
}

// The payload for a terminal: UTF-8 text kept, control bytes escaped;
// anything that is not UTF-8 as \xNN escapes.
std::string printable(const qr_info_t &info) {
    const size_t n = payload_bytes(info);
    const bool utf8 = valid_utf8(info.payload, n);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = info.payload[i];
        if ((c >= 0x20 && c < 0x7f && c != '\\') || (utf8 && c >= 0x80)) {
            s.push_back(static_cast<char>(c));
        } else if (c == '\\') {
            s += "\\\\";
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        }
    }
    return s;
}

std::string ms_text(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ms);
    return buf;
}

}  // namespace

std::string text_line(const InputName &name, const ScanOutcome &o) {
    const qr_info_t &info = o.info;
    if (o.rc != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%#x", static_cast<unsigned>(o.rc));
        return name.label() + ": the library refused the frame (error " + buf + ")";
    }
    std::string s = name.label() + ": ";
    if (info.status == 0 || info.status == 3) {
        if (o.decoded()) s += "\"" + printable(info) + "\" (";
        else s += status_meaning(info) + " (";
        s += "version " + std::to_string(info.version) + ", level " + ecc_name(info.ecc_level) + ", mask " +
             std::to_string(info.mask) + ", " + mode_name(info.data_type);
        if (info.eci != 0) s += ", ECI " + std::to_string(info.eci);
        s += ", " + std::to_string(payload_bytes(info)) + " bytes";
        if (info.status == 3) s += ", status 3: " + status_meaning(info);
        s += ", " + ms_text(o.ms) + " ms)";
    } else {
        s += "not decoded: " + status_meaning(info) + " (status " + std::to_string(info.status) + ", " +
             ms_text(o.ms) + " ms)";
    }
    return s;
}

std::string json_line(const InputName &name, const ScanOutcome &o) {
    const qr_info_t &info = o.info;
    const size_t n = payload_bytes(info);
    const bool utf8 = valid_utf8(info.payload, n);
    std::string s = "{\"file\":" + json_string(name.file);
    s += ",\"frame\":" + std::to_string(name.frame < 0 ? 0 : name.frame);
    s += ",\"result_code\":" + std::to_string(static_cast<uint32_t>(o.rc));
    s += ",\"status\":" + std::to_string(info.status);
    s += ",\"status_text\":" + json_string(o.rc != 0 ? "frame refused by the library" : status_meaning(info));
    s += ",\"decoded\":" + std::string(o.decoded() ? "true" : "false");
    s += ",\"version\":" + std::to_string(info.version);
    s += ",\"ecc_level\":" + json_string(o.rc == 0 && info.status != 1 && info.status != 2 ? ecc_name(info.ecc_level) : "");
    s += ",\"mask\":" + std::to_string(info.mask);
    s += ",\"mode\":" + json_string(mode_name(info.data_type));
    s += ",\"eci\":" + std::to_string(info.eci);
    s += ",\"payload_len\":" + std::to_string(info.payload_len);
    const std::string bytes(reinterpret_cast<const char *>(info.payload), n);
    s += ",\"payload_encoding\":" + json_string(utf8 ? "utf-8" : "hex");
    s += ",\"payload\":" + json_string(utf8 ? bytes : hex(info.payload, n));
    s += ",\"ms\":" + ms_text(o.ms) + "}";
    return s;
}

}  // namespace ivsqr::tools
