// What qrscan prints for one input: a readable line or one JSON object per
// symbol read, or one for an input that gave none.
#pragma once

#include <cstdint>
#include <string>

#include "reader.h"
#include "scan.h"
#include "text.h"

namespace ivsqr::tools {

// Meaning of a result record's status ("decoded", "no finder pattern", ...).
std::string status_meaning(const qr_info_t &info);
// "L", "M", "Q" or "H" from the format-information level bits.
const char *ecc_name(int32_t level_bits);
// "numeric", "alphanumeric", "byte", "eci", "kanji", "hanzi" or "none".
const char *mode_name(int32_t data_type);

std::string hex(const uint8_t *p, size_t n);
// A JSON string literal (quotes included) of UTF-8 text: `"` and `\`
// escaped, control characters (also U+007F and U+0080..U+009F) as \n, \r,
// \t or \u00XX.  The text line quotes payloads the same way, so a line can
// be parsed back with any JSON string parser.
std::string json_string(const std::string &s);

// Where an input came from: the file ("-" standard input) and, for raw
// files, the frame index (-1 for pictures).
struct InputName {
    std::string file;
    int64_t frame = -1;
    std::string label() const;  // "file" or "file#3"
};

// How a failure is explained.
struct FailureContext {
    bool exact_mode = false;  // the robust mode was not asked for
};

// One line per symbol: `file: "text" (version 2, level M, ...) at (x,y) (x,y) (x,y) (x,y)`.
std::string symbol_line(const InputName &name, const FoundSymbol &s, const Reading &r);
// The line of an input that gave no symbol.
std::string failure_line(const InputName &name, const Reading &r, const FailureContext &ctx);
std::string symbol_json(const InputName &name, size_t index, const FoundSymbol &s, const Reading &r);
std::string failure_json(const InputName &name, const Reading &r, const FailureContext &ctx);
// What ivs_qr_scan saw in a frame that gave no symbol: the finder patterns
// it measured, the windows it searched, the limits it met.
std::string scan_failure_meaning(const qr_scan_result_t &result);
// The result flags as a JSON array of names ("more_symbols", ...).
std::string scan_flags_json(uint32_t flags);
// The object of an input that could not be read at all.
std::string error_json(const InputName &name, const std::string &error);

}  // namespace ivsqr::tools
