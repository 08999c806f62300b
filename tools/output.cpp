/*
 * Words the outcome of a reading, either as a line for people or as a JSON object. A symbol or
 * failure comes in one of two forms, and the scanned flag selects which record is valid to format:
 * the one of ivs_qr_scan or the older qr_info_t. Both forms get their readable text from
 * payload_text, and strings with outside content go through json_string, in the plain lines too.
 * JSON objects are built in pieces: json_head opens the object, the middle pieces each start with
 * a comma, and json_tail closes it.
 */
#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "text.h"

namespace ivsqr::tools {

// Status 0 counts as decoded even without payload; a zero or negative payload_len only changes the
// wording.
std::string status_meaning(const qr_info_t &info) {
    switch (info.status) {
        case 0: return info.payload_len > 0 ? "decoded" : "decoded, no payload bytes";
        case 1: return "no finder pattern found";
        case 2: return "finder patterns found, no symbol decoded";
        case 3: return "payload does not fit in 255 bytes";
        default: return "unknown status";
    }
}

// Takes the two level bits as they stand in a QR symbol's format information, where the order is
// M, L, H, Q. scan_level_name uses another numbering: 0 is M here but L there, so the two must not
// be swapped.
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
        case QR_MODE_ECI: return "eci";
        case QR_MODE_KANJI: return "kanji";
        case QR_MODE_HANZI: return "hanzi";
        case 0: return "none";
        default: return "unknown";
    }
}

// Two lowercase digits per byte, high half first: 0x3f becomes "3f".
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

// Quotes a string for JSON and escapes control characters. Bytes from 0x80 up are copied unchanged
// except for C1 controls, so the result is valid JSON only when the input is valid UTF-8; callers
// with raw payload bytes test that first and pass hex otherwise.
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

// A negative frame means the input has no frame number: the label is then just the file, otherwise
// for example "a.raw#3".
std::string InputName::label() const { return frame < 0 ? file : file + "#" + std::to_string(frame); }

namespace {

// Limits the length to 0..255 before it is used to read the payload: -1 gives 0 and 300 gives 255.
size_t payload_bytes(const qr_info_t &info) {
    return info.payload_len > 0 ? static_cast<size_t>(info.payload_len < 255 ? info.payload_len : 255) : 0;
}

std::string ms_text(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ms);
    return buf;
}

// Halves go away from zero: 10.5 becomes 11 and -0.5 becomes -1.
long rounded(double v) { return std::lround(v); }

// Empty for a single frame; otherwise it ends in a comma and a space, so callers can put the time
// straight after it.
std::string frames_text(const Reading &r) { return r.frames == 1 ? "" : std::to_string(r.frames) + " frames, "; }

std::string plural(uint32_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Picks one explanation from the counts and flags of a failed scan. The first matching test wins,
// so the order matters: a result with both the format and the grid flag is told as a symbol with
// readable format information, not as mere finder patterns. A new case has to go above the weaker
// evidence it should override.
std::string scan_failure_meaning(const qr_scan_result_t &res) {
    std::string s;
    const std::string measured = plural(res.finders, "finder pattern", "finder patterns") + " measured in " +
                                 plural(res.windows, "window", "windows");
    // Zero stands for no version information read, and the tests below then fall through to the
    // other flags.
    const uint32_t version = QR_SCAN_SAW_VERSION(res.flags);
    if (res.windows == 0) {
        s = "no part of the frame shows two grey levels: nothing searched";
    } else if (res.finders == 0) {
        s = "no finder pattern found in " + plural(res.windows, "window", "windows") + " searched";
    } else if ((res.flags & QR_SCAN_SAW_MODEL1) != 0) {
        s = "a Model 1 symbol (format information read, no alignment pattern where a Model 2 symbol has one), "
            "which this reader does not read; " +
            measured;
    } else if (version != 0) {
        s = "a version " + std::to_string(version) +
            " symbol (its version information read) whose data did not decode (damaged beyond correction); " + measured;
    } else if ((res.flags & QR_SCAN_SAW_FORMAT) != 0) {
        s = "a symbol whose format information read but whose data did not decode (damaged beyond correction); " +
            measured;
    } else if ((res.flags & QR_SCAN_SAW_GRID) != 0) {
        s = "three finder patterns with timing patterns between them, but no format information read; " + measured;
    } else if ((res.flags & QR_SCAN_SAW_MICRO) != 0) {
        s = "a Micro QR finder pattern with its timing patterns, its symbol not read; " + measured;
    } else if (res.finders < 3) {
        s = "finder patterns only: " + measured + " (a symbol has three), no symbol read";
    } else {
        s = "finder patterns only: " + measured + ", no symbol read from them";
    }
    // These limits are independent of the explanation chosen above, so neither, one or both may be
    // appended to it.
    if ((res.flags & QR_SCAN_FINDERS_DROPPED) != 0) s += "; finder patterns past the frame's 128 were dropped";
    if ((res.flags & QR_SCAN_BUDGET_SPENT) != 0) s += "; finder triples were left untried when 256 had been fitted";
    return s;
}

namespace {

// Tests the error code first, since a refused frame has no search result to explain, then the scan
// result, and last the status of the older record.
std::string failure_meaning(const Reading &r, const FailureContext &ctx) {
    if (r.rc != 0) {
        char buf[16];
        // The cast makes a negative code print as its unsigned bit pattern, -1 as 0xffffffff.
        std::snprintf(buf, sizeof buf, "%#x", static_cast<unsigned>(r.rc));
        return std::string("the library refused the frame (error ") + buf + ")";
    }
    if (r.scanned) return scan_failure_meaning(r.scan);
    // Status 3 is left out because a symbol was found there and its payload was too long, so the
    // full table is not the reason for the failure.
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

namespace {

// ivs_qr_scan's level numbers (0 L, 1 M, 2 Q, 3 H, 4 detection only).
const char *scan_level_name(uint8_t level) {
    static const char *const names[] = {"L", "M", "Q", "H", "detection only"};
    // The argument is unsigned, so the upper bound is the only check the index needs.
    return level < 5 ? names[level] : "?";
}

// The data modes met, as QR_MODE_* numbers, lowest first; structured
// append (3) and FNC1 (5, 9) are told by their own fields.
std::vector<int32_t> data_modes(const qr_symbol_t &rec) {
    std::vector<int32_t> m;
    for (const int32_t mode :
         {QR_MODE_NUMERIC, QR_MODE_ALNUM, QR_MODE_BYTE, QR_MODE_ECI, QR_MODE_KANJI, QR_MODE_HANZI}) {
        // The shift binds tighter than the mask: mode number m is bit m of modes, so a mode
        // numbered 4 is held by 0x10.
        if ((rec.modes >> mode & 1u) != 0) m.push_back(mode);
    }
    return m;
}

// The highest data mode, as ivs_qr_proc's data_type.
int32_t highest_mode(const qr_symbol_t &rec) {
    int32_t top = 0;
    for (const int32_t mode : data_modes(rec)) {
        // ECI is skipped because it announces a character set and carries no payload itself. The
        // last match is the highest only because data_modes returns ascending numbers; with no
        // data mode the result stays 0, which mode_name calls "none".
        if (mode != QR_MODE_ECI) top = mode;
    }
    return top;
}

// Returns the last designator among the first eight, the limit used wherever this list is read:
// with a count of 10 it is entry 7. Zero means there is none.
int32_t last_eci(const qr_symbol_t &rec) {
    const uint32_t n = std::min<uint32_t>(rec.eci_count, 8);
    return n == 0 ? 0 : static_cast<int32_t>(rec.eci[n - 1].designator);
}

// The text of a symbol read by ivs_qr_scan: each ECI segment in its own
// character set (the bytes before the first designator without one).
PayloadText scanned_text(const FoundSymbol &s) {
    const qr_symbol_t &rec = s.record;
    const int32_t mode = highest_mode(rec);
    const uint32_t n = std::min<uint32_t>(rec.eci_count, 8);
    const size_t len = s.bytes.size();
    if (n == 0) return payload_text(s.bytes.data(), len, mode, 0);
    // Cuts the payload at the designators' offsets. With 10 bytes and offsets 4 and 7, bytes 0 to
    // 3 are converted with ECI 0, bytes 4 to 6 with the first designator and 7 to 9 with the
    // second. All pieces share the symbol's highest mode.
    PayloadText all;
    std::vector<std::string> sets;
    auto add = [&](size_t from, size_t to, int32_t eci) {
        // Skips empty pieces, such as two designators at one offset, and keeps to - from from
        // wrapping round when offsets run backwards.
        if (to <= from) return;
        const PayloadText t = payload_text(s.bytes.data() + from, to - from, mode, eci);
        all.text += t.text;
        // Only neighbours are merged: sets A, A, B give "A+B", while A, B, A stays "A+B+A".
        if (sets.empty() || sets.back() != t.charset) sets.push_back(t.charset);
    };
    add(0, std::min<size_t>(rec.eci[0].offset, len), 0);
    for (uint32_t k = 0; k < n; ++k) {
        // Offsets are clamped to the bytes at hand, so a record whose bytes were not delivered
        // gives empty pieces instead of reads past the end.
        const size_t from = std::min<size_t>(rec.eci[k].offset, len);
        const size_t to = k + 1 < n ? std::min<size_t>(rec.eci[k + 1].offset, len) : len;
        add(from, to, static_cast<int32_t>(rec.eci[k].designator));
    }
    for (size_t k = 0; k < sets.size(); ++k) all.charset += (k ? "+" : "") + sets[k];
    // No piece was converted, as with an empty payload, but the output still names a character
    // set.
    if (all.charset.empty()) all.charset = "UTF-8";
    return all;
}

// Gives for example "version 7" or "Micro QR M2".
std::string kind_text(const qr_symbol_t &rec) {
    std::string s = rec.kind == 1 ? "Micro QR M" : "version ";
    s += std::to_string(rec.version);
    return s;
}

std::string fixed2(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string scanned_line(const InputName &name, const FoundSymbol &s, const Reading &r) {
    const qr_symbol_t &rec = s.record;
    const PayloadText t = scanned_text(s);
    std::string line = name.label() + ": " + json_string(t.text) + " (";
    line += kind_text(rec) + ", level " + scan_level_name(rec.ecc_level) + ", mask " + std::to_string(rec.mask) + ", " +
            mode_name(highest_mode(rec));
    for (uint32_t k = 0; k < std::min<uint32_t>(rec.eci_count, 8); ++k) {
        line += ", ECI " + std::to_string(rec.eci[k].designator);
    }
    if (rec.fnc1 != 0) line += rec.fnc1 == 1 ? ", FNC1 first" : ", FNC1 second";
    if (rec.structured) {
        // The stored index starts at 0, so index 0 with a count of 3 reads "part 1 of 3". The JSON
        // output keeps the index as stored.
        line += ", part " + std::to_string(rec.sa_index + 1) + " of " + std::to_string(rec.sa_count);
    }
    if ((rec.flags & QR_SYMBOL_MIRRORED) != 0) line += ", mirrored";
    if ((rec.flags & QR_SYMBOL_LIGHT_ON_DARK) != 0) line += ", light on dark";
    // When the bytes did not fit, the length comes from the record, as s.bytes does not tell it,
    // and no character set is named.
    if ((rec.flags & QR_SYMBOL_BYTES_MISSING) != 0) {
        line += ", " + std::to_string(rec.bytes_length) + " bytes that did not fit";
    } else {
        line += ", " + t.charset + ", " + std::to_string(s.bytes.size()) + " bytes";
    }
    line += ", " + frames_text(r) + ms_text(r.ms) + " ms) at";
    for (const Point &p : s.corners) {
        line += " (" + std::to_string(rounded(p.x)) + "," + std::to_string(rounded(p.y)) + ")";
    }
    return line;
}

}  // namespace

// The scanned test must come first: the rest reads s.info, which is the record of the other form.
// Here corners are printed only when has_corners is set, while scanned_line always prints them.
std::string symbol_line(const InputName &name, const FoundSymbol &s, const Reading &r) {
    if (s.scanned) return scanned_line(name, s, r);
    const qr_info_t &info = s.info;
    const PayloadText t = text_of(info);
    std::string line = name.label() + ": " + json_string(t.text) + " (";
    line += "version " + std::to_string(info.version) + ", level " + ecc_name(info.ecc_level) + ", mask " +
            std::to_string(info.mask) + ", " + mode_name(info.data_type);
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
    if (r.rc != 0) return s;
    if (r.scanned) {
        // A scan result has no status of its own, so one is derived with the meanings of
        // status_meaning: 1 without any finder pattern, 2 with some.
        return s + " (status " + std::to_string(r.scan.finders == 0 ? 1 : 2) + ", " + frames_text(r) + ms_text(r.ms) +
               " ms)";
    }
    s += " (status " + std::to_string(info.status);
    // Only with status 3 are the symbol's version, level, mask and mode printed for a failure,
    // because there the symbol was read as far as its length.
    if (info.status == 3) {
        s += ", version " + std::to_string(info.version) + ", level " + ecc_name(info.ecc_level) + ", mask " +
             std::to_string(info.mask) + ", " + mode_name(info.data_type);
    }
    return s + ", " + frames_text(r) + ms_text(r.ms) + " ms)";
}

namespace {

// Leaves the object open for the caller to continue and close. An input without a frame number is
// written as frame 0, unlike in label().
std::string json_head(const InputName &name) {
    return "{\"file\":" + json_string(name.file) + ",\"frame\":" + std::to_string(name.frame < 0 ? 0 : name.frame);
}

// Adds the fields of the older record to an open object. With header_valid false the level is an
// empty string, since a level of 0 would otherwise read as "M". payload_len is written as stored,
// while the payload itself holds at most 255 bytes.
std::string json_record(const qr_info_t &info, bool header_valid) {
    const size_t n = payload_bytes(info);
    const bool utf8 = valid_utf8(info.payload, n);
    std::string s = ",\"version\":" + std::to_string(info.version);
    s += ",\"ecc_level\":" + json_string(header_valid ? ecc_name(info.ecc_level) : "");
    s += ",\"mask\":" + std::to_string(info.mask);
    s += ",\"mode\":" + json_string(mode_name(info.data_type));
    s += ",\"eci\":" + std::to_string(info.eci);
    s += ",\"payload_len\":" + std::to_string(info.payload_len);
    const std::string bytes(reinterpret_cast<const char *>(info.payload), n);
    s += ",\"payload_encoding\":" + json_string(utf8 ? "utf-8" : "hex");
    // Bytes that are not UTF-8 cannot stand in a JSON string, so they go out as hex, and
    // payload_encoding tells a consumer which form to expect.
    s += ",\"payload\":" + json_string(utf8 ? bytes : hex(info.payload, n));
    return s;
}

std::string json_tail(const Reading &r) {
    return ",\"frames\":" + std::to_string(r.frames) + ",\"ms\":" + ms_text(r.ms) + "}";
}

}  // namespace

// Names follow the order of the table, and bits not in it are passed over; the version held in the
// same flags is written separately by failure_json.
std::string scan_flags_json(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char *name;
    } names[] = {{QR_SCAN_MORE_SYMBOLS, "more_symbols"},
                 {QR_SCAN_BYTES_SHORT, "bytes_short"},
                 {QR_SCAN_FINDERS_DROPPED, "finders_dropped"},
                 {QR_SCAN_BUDGET_SPENT, "budget_spent"},
                 {QR_SCAN_SAW_GRID, "saw_grid"},
                 {QR_SCAN_SAW_FORMAT, "saw_format"},
                 {QR_SCAN_SAW_MODEL1, "saw_model1"},
                 {QR_SCAN_SAW_MICRO, "saw_micro"}};
    std::string s = "[";
    for (const auto &n : names) {
        if ((flags & n.bit) == 0) continue;
        // A size above 1 means a name already follows the opening bracket, so a comma is due.
        if (s.size() > 1) s += ",";
        s += json_string(n.name);
    }
    return s + "]";
}

namespace {

std::string scanned_json(const InputName &name, size_t index, const FoundSymbol &sym, const Reading &r) {
    const qr_symbol_t &rec = sym.record;
    const bool missing = (rec.flags & QR_SYMBOL_BYTES_MISSING) != 0;
    std::string s = json_head(name);
    s += ",\"symbol\":" + std::to_string(index);
    s += ",\"result_code\":0,\"status\":0,\"status_text\":\"decoded\",\"decoded\":true";
    s += ",\"kind\":" + json_string(rec.kind == 1 ? "Micro QR" : "QR");
    s += ",\"version\":" + std::to_string(rec.version);
    s += ",\"ecc_level\":" + json_string(scan_level_name(rec.ecc_level));
    s += ",\"mask\":" + std::to_string(rec.mask);
    s += ",\"mode\":" + json_string(mode_name(highest_mode(rec)));
    s += ",\"modes\":[";
    const std::vector<int32_t> modes = data_modes(rec);
    for (size_t k = 0; k < modes.size(); ++k) {
        if (k) s += ",";
        s += json_string(mode_name(modes[k]));
    }
    s += "]";
    // Gives only the last designator as a single number; the list that follows has them as pairs
    // of designator and byte offset, such as [26,0].
    s += ",\"eci\":" + std::to_string(last_eci(rec));
    s += ",\"eci_designators\":[";
    for (uint32_t k = 0; k < std::min<uint32_t>(rec.eci_count, 8); ++k) {
        s += k ? ",[" : "[";
        s += std::to_string(rec.eci[k].designator);
        s += ",";
        s += std::to_string(rec.eci[k].offset);
        s += "]";
    }
    s += "]";
    s += std::string(",\"mirrored\":") + ((rec.flags & QR_SYMBOL_MIRRORED) != 0 ? "true" : "false");
    s += std::string(",\"light_on_dark\":") + ((rec.flags & QR_SYMBOL_LIGHT_ON_DARK) != 0 ? "true" : "false");
    // The symbology identifier is "]Q" followed by the modifier, so a modifier of 1 gives "]Q1".
    std::string identifier = "]Q";
    identifier += std::to_string(rec.symbology_modifier);
    s += ",\"symbology_identifier\":" + json_string(identifier);
    s += ",\"fnc1\":" + json_string(rec.fnc1 == 1 ? "first" : rec.fnc1 == 2 ? "second" : "none");
    // A negative value means no application indicator, which leaves 0 usable as a real one.
    s += ",\"application_indicator\":" +
         (rec.application_indicator >= 0 ? std::to_string(rec.application_indicator) : std::string("null"));
    s += std::string(",\"structured_append\":") + (rec.structured ? "true" : "false");
    if (rec.structured) {
        s += ",\"sa_index\":" + std::to_string(rec.sa_index) + ",\"sa_count\":" + std::to_string(rec.sa_count) +
             ",\"sa_parity\":" + std::to_string(rec.sa_parity);
    } else {
        // The keys stay present with null, so consumers find the same fields whether or not the
        // symbol is part of a set.
        s += ",\"sa_index\":null,\"sa_count\":null,\"sa_parity\":null";
    }
    s += ",\"corrected\":" + std::to_string(rec.corrected);
    s += std::string(",\"bytes_missing\":") + (missing ? "true" : "false");
    // With missing bytes this is the length the symbol needs, so it can differ from the length of
    // the payload written below.
    s += ",\"payload_len\":" + std::to_string(missing ? rec.bytes_length : sym.bytes.size());
    const bool utf8 = valid_utf8(sym.bytes.data(), sym.bytes.size());
    const std::string bytes(sym.bytes.begin(), sym.bytes.end());
    s += ",\"payload_encoding\":" + json_string(utf8 ? "utf-8" : "hex");
    s += ",\"payload\":" + json_string(utf8 ? bytes : hex(sym.bytes.data(), sym.bytes.size()));
    const PayloadText t = scanned_text(sym);
    s += ",\"text\":" + json_string(t.text) + ",\"charset\":" + json_string(t.charset);
    s += ",\"corners\":[";
    for (int k = 0; k < 4; ++k) {
        s += k ? ",[" : "[";
        // Scanned corners keep two decimals; symbol_json rounds those of the older form to whole
        // pixels.
        s += fixed2(sym.corners[k].x);
        s += ",";
        s += fixed2(sym.corners[k].y);
        s += "]";
    }
    s += "]";
    s += std::string(",\"more_symbols\":") + (r.more_symbols ? "true" : "false");
    return s + json_tail(r);
}

}  // namespace

std::string symbol_json(const InputName &name, size_t index, const FoundSymbol &sym, const Reading &r) {
    if (sym.scanned) return scanned_json(name, index, sym, r);
    const qr_info_t &info = sym.info;
    std::string s = json_head(name);
    s += ",\"symbol\":" + std::to_string(index);
    s += ",\"result_code\":0,\"status\":0,\"status_text\":\"decoded\",\"decoded\":true";
    s += json_record(info, true);
    const PayloadText t = text_of(info);
    s += ",\"text\":" + json_string(t.text) + ",\"charset\":" + json_string(t.charset);
    s += ",\"corners\":";
    if (sym.has_corners) {
        s += "[";
        for (int k = 0; k < 4; ++k) {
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
    // A refused frame takes the general form below even when it was scanned, because its finder
    // and window counts explain nothing.
    if (r.scanned && r.rc == 0) {
        s += ",\"result_code\":0,\"status\":" + std::to_string(r.scan.finders == 0 ? 1 : 2);
        s += ",\"status_text\":" + json_string(failure_meaning(r, ctx)) + ",\"decoded\":false";
        s += ",\"finders\":" + std::to_string(r.scan.finders) + ",\"windows\":" + std::to_string(r.scan.windows);
        s += ",\"scan_flags\":" + scan_flags_json(r.scan.flags);
        s += ",\"saw_version\":" + std::to_string(QR_SCAN_SAW_VERSION(r.scan.flags));
        // Written although the scan does not fill in a symbol here, so that failures of both forms
        // share these keys.
        s += json_record(info, false);
        s += ",\"text\":\"\",\"charset\":\"\",\"corners\":null";
        return s + json_tail(r);
    }
    // Written as unsigned: a code of -1 appears as 4294967295.
    s += ",\"result_code\":" + std::to_string(static_cast<uint32_t>(r.rc));
    s += ",\"status\":" + std::to_string(info.status);
    s += ",\"status_text\":" + json_string(failure_meaning(r, ctx));
    s += ",\"decoded\":false";
    if (ctx.exact_mode) s += std::string(",\"region_table_full\":") + (r.region_table_full ? "true" : "false");
    // The level is named only when the frame was accepted and the status is 3, the one failure
    // with a symbol header behind it.
    s += json_record(info, r.rc == 0 && info.status == 3);
    s += ",\"text\":\"\",\"charset\":\"\",\"corners\":null";
    return s + json_tail(r);
}

// For an input that gave no Reading: there are no frames or time to report, so it closes the
// object itself instead of using json_tail.
std::string error_json(const InputName &name, const std::string &error) {
    return json_head(name) + ",\"decoded\":false,\"error\":" + json_string(error) + "}";
}

}  // namespace ivsqr::tools
