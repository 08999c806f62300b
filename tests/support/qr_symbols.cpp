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
    s.function.resize(s.modules.size());
    for (size_t i = 0; i < s.modules.size(); ++i) {
        s.modules[i] = code.data[i] & 1u;
        s.function[i] = (code.data[i] & 0x80u) != 0 ? 1 : 0;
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

namespace ivsqr::test {

std::vector<std::pair<int, int>> data_module_order(const Symbol &symbol) {
    std::vector<std::pair<int, int>> order;
    const int n = symbol.size;
    bool upwards = true;
    for (int right = n - 1; right > 0; right -= 2) {
        if (right == 6) right = 5;
        for (int step = 0; step < n; ++step) {
            const int y = upwards ? n - 1 - step : step;
            for (int x = right; x >= right - 1; --x) {
                if (symbol.function[static_cast<size_t>(y) * n + x] == 0) order.emplace_back(x, y);
            }
        }
        upwards = !upwards;
    }
    return order;
}

namespace {

struct Layout {
    int n, s, l, b, d, e;
};

Layout layout(int version, int level_bits) {
    const qr_version_info &v = g_qr_version_db[version];
    const qr_block_params &p = v.ecc[level_bits];
    Layout lay{};
    lay.s = p.short_blocks;
    lay.b = p.block_codewords;
    lay.d = p.data_codewords;
    lay.l = (v.total_codewords - lay.s * lay.b) / (lay.b + 1);
    lay.n = lay.s + lay.l;
    lay.e = lay.b - lay.d;
    return lay;
}

}  // namespace

int block_count(int version, int level_bits) { return layout(version, level_bits).n; }

int check_codewords(int version, int level_bits) { return layout(version, level_bits).e; }

std::vector<int> block_codeword_positions(int version, int level_bits, int block) {
    const Layout lay = layout(version, level_bits);
    std::vector<int> pos;
    // Data codewords round-robin over all blocks; the long blocks' extra
    // data codeword after all of them; then the check codewords likewise.
    for (int t = 0; t < lay.d; ++t) pos.push_back(t * lay.n + block);
    if (block >= lay.s) pos.push_back(lay.d * lay.n + (block - lay.s));
    const int check_start = lay.d * lay.n + lay.l;
    for (int t = 0; t < lay.e; ++t) pos.push_back(check_start + t * lay.n + block);
    return pos;
}

void flip_codeword(Symbol &symbol, int index) {
    const auto order = data_module_order(symbol);
    for (int k = 0; k < 8; ++k) {
        const auto [x, y] = order.at(static_cast<size_t>(8 * index + k));
        symbol.set(x, y, !symbol.dark(x, y));
    }
}

}  // namespace ivsqr::test
