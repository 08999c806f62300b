// Test symbols made with libqrencode, as module matrices and as the code
// record the decoder reads.
#pragma once

#include <qrencode.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ivs_qr.h"

namespace ivsqr::test {

struct Symbol {
    int version = 0;
    int size = 0;                  // modules per side
    std::vector<uint8_t> modules;  // size * size, row-major, 1 = dark
    int level_bits = 0;            // format-information level bits (1 L, 0 M, 3 Q, 2 H)
    int mask = 0;                  // mask pattern read back from the format bits

    bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * size + x] != 0; }
    void set(int x, int y, bool d) { modules[static_cast<size_t>(y) * size + x] = d ? 1 : 0; }
};

struct Segment {
    QRencodeMode mode;  // QR_MODE_NUM, QR_MODE_AN, QR_MODE_8, QR_MODE_KANJI
    std::string data;   // Shift JIS bytes for Kanji
};

// The format-information level bits of a libqrencode level.
int level_bits(QRecLevel level);

// Encodes the segments at exactly `version` (nullopt when they do not fit or
// libqrencode refuses); `eci` > 0 puts an ECI designator first.
std::optional<Symbol> encode_segments(const std::vector<Segment> &segments, int version, QRecLevel level,
                                      unsigned eci = 0);

// One byte-mode segment.
std::optional<Symbol> encode_bytes(const std::string &data, int version, QRecLevel level);

// The code record of a symbol, as cell extraction would fill it.
qr_code to_code(const Symbol &symbol);

}  // namespace ivsqr::test
