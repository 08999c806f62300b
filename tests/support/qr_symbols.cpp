#include "qr_symbols.h"

#include <cstring>

namespace ivsqr::test {

int level_bits(QRecLevel level) {
    switch (level) {
        case QR_ECLEVEL_L: return 1;
        case QR_ECLEVEL_M: return 0;
        case QR_ECLEVEL_Q: return 3;
        case QR_ECLEVEL_H: return 2;
    }
    return -1;
}

namespace {

Symbol from_qrcode(const QRcode &code) {
    Symbol s;
    s.version = code.version;
    s.size = code.width;
    s.modules.resize(static_cast<size_t>(code.width) * code.width);
    for (size_t i = 0; i < s.modules.size(); ++i) {
        s.modules[i] = code.data[i] & 1u;
    }
    // Mask and level from the first format copy (clean symbols need no
    // correction): bits 14..0 along column 8 / row 8 around the top-left
    // finder, then the fixed format mask.
    static const int rows[15] = {0, 1, 2, 3, 4, 5, 7, 8, 8, 8, 8, 8, 8, 8, 8};
    static const int cols[15] = {8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 3, 2, 1, 0};
    int w = 0;
    for (int k = 14; k >= 0; --k) {
        w = (w << 1) | (s.dark(cols[k], rows[k]) ? 1 : 0);
    }
    w ^= 0x5412;
    s.level_bits = w >> 13;
    s.mask = (w >> 10) & 7;
    return s;
}

}  // namespace

std::optional<Symbol> encode_segments(const std::vector<Segment> &segments, int version, QRecLevel level,
                                      unsigned eci) {
    QRinput *input = QRinput_new2(version, level);
    if (input == nullptr) return std::nullopt;
    bool ok = true;
    if (eci > 0) ok = QRinput_appendECIheader(input, eci) == 0;
    for (const Segment &seg : segments) {
        if (!ok) break;
        ok = QRinput_append(input, seg.mode, static_cast<int>(seg.data.size()),
                            reinterpret_cast<const unsigned char *>(seg.data.data())) == 0;
    }
    std::optional<Symbol> result;
    if (ok) {
        QRcode *code = QRcode_encodeInput(input);
        if (code != nullptr) {
            if (code->version == version) result = from_qrcode(*code);
            QRcode_free(code);
        }
    }
    QRinput_free(input);
    return result;
}

std::optional<Symbol> encode_bytes(const std::string &data, int version, QRecLevel level) {
    return encode_segments({Segment{QR_MODE_8, data}}, version, level);
}

qr_code to_code(const Symbol &symbol) {
    qr_code code;
    std::memset(&code, 0, sizeof code);
    code.size = symbol.size;
    code.corners[1] = qr_point{symbol.size, 0};
    code.corners[2] = qr_point{symbol.size, symbol.size};
    code.corners[3] = qr_point{0, symbol.size};
    for (int y = 0; y < symbol.size; ++y) {
        for (int x = 0; x < symbol.size; ++x) {
            if (symbol.dark(x, y)) {
                const int i = y * symbol.size + x;
                code.cells[i / 8] = static_cast<uint8_t>(code.cells[i / 8] | (1u << (i % 8)));
            }
        }
    }
    return code;
}

}  // namespace ivsqr::test
