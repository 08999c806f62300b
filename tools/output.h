// What qrscan prints for one input: a readable line or one JSON object.
#pragma once

#include <cstdint>
#include <string>

#include "scan.h"

namespace ivsqr::tools {

// Meaning of a result record's status ("decoded", "no finder pattern", ...).
std::string status_meaning(const qr_info_t &info);
// "L", "M", "Q" or "H" from the format-information level bits.
const char *ecc_name(int32_t level_bits);
// "numeric", "alphanumeric", "byte", "kanji" or "none".
const char *mode_name(int32_t data_type);

bool valid_utf8(const uint8_t *p, size_t n);
std::string hex(const uint8_t *p, size_t n);
// A JSON string literal (quotes included).
std::string json_string(const std::string &s);

// Where an input came from: the file and, for raw files, the frame index
// (-1 for pictures).
struct InputName {
    std::string file;
    int64_t frame = -1;
    std::string label() const;  // "file" or "file#3"
};

std::string text_line(const InputName &name, const ScanOutcome &o);
std::string json_line(const InputName &name, const ScanOutcome &o);

}  // namespace ivsqr::tools
