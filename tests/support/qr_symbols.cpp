/*
 * Wraps libqrencode to produce symbols as plain module grids, and builds symbols from raw
 * codewords where the data must be exact. For the second path, bit fields are packed into data
 * codewords, split into blocks, given Reed-Solomon check codewords, interleaved, and written
 * through the mask over the function patterns of a symbol the library made. The zigzag module
 * order is the link between a codeword's index and its place in the grid, and placing and damaging
 * both use it. Block layouts come from g_qr_version_db, indexed by version and by the format's
 * level bits.
 */
#include "qr_symbols.h"

#include <cstring>
#include <initializer_list>

namespace ivsqr::test {

// These are the two level bits of the format word, which also index the version table's ecc
// entries. The enum's own numbering differs, so the two must not be mixed. The -1 is reached only
// by a value outside the enum and is not a usable index.
int level_bits(QRecLevel level) {
    switch (level) {
        case QR_ECLEVEL_L: return 1;
        case QR_ECLEVEL_M: return 0;
        case QR_ECLEVEL_Q: return 3;
        case QR_ECLEVEL_H: return 2;
    }
    return -1;
}

// Copies the cells, so the symbol outlives the QRcode. In libqrencode's cell bytes bit 0 is the
// colour and bit 7 marks function modules. level_bits and mask are not read here, because Micro QR
// stores its format elsewhere.
Symbol symbol_cells(const QRcode &code) {
    Symbol s;
    s.version = code.version;
    s.size = code.width;
    s.modules.resize(static_cast<size_t>(code.width) * code.width);
    s.function.resize(s.modules.size());
    for (size_t i = 0; i < s.modules.size(); ++i) {
        s.modules[i] = code.data[i] & 1u;
        s.function[i] = (code.data[i] & 0x80u) != 0 ? 1 : 0;
    }
    return s;
}

Symbol symbol_of(const QRcode &code) {
    Symbol s = symbol_cells(code);
    // Mask and level from the first format copy (clean symbols need no
    // correction): bits 14..0 along column 8 / row 8 around the top-left
    // finder, then the fixed format mask.
    static const int rows[15] = {0, 1, 2, 3, 4, 5, 7, 8, 8, 8, 8, 8, 8, 8, 8};
    // Entry 6 jumps from row 5 to row 7, and entry 9 from column 7 to column 5: row 6 and column 6
    // belong to the timing patterns.
    static const int cols[15] = {8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 3, 2, 1, 0};
    int w = 0;
    for (int k = 14; k >= 0; --k) {
        w = (w << 1) | (s.dark(cols[k], rows[k]) ? 1 : 0);
    }
    // A stored word 0x77C4 becomes 0x23D6 here; its top two bits give level 1 and the next three
    // give mask 0.
    w ^= 0x5412;
    s.level_bits = w >> 13;
    s.mask = (w >> 10) & 7;
    return s;
}

std::optional<Symbol> encode_segments(const std::vector<Segment> &segments, int version, QRecLevel level,
                                      unsigned eci) {
    QRinput *input = QRinput_new2(version, level);
    if (input == nullptr) return std::nullopt;
    bool ok = true;
    // The ECI header has to precede the segments it applies to. An eci of 0 adds none.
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
            // libqrencode may move to a larger version when the data does not fit; such a symbol
            // is dropped and the caller gets nullopt.
            if (code->version == version) result = symbol_of(*code);
            QRcode_free(code);
        }
    }
    QRinput_free(input);
    return result;
}

std::optional<Symbol> encode_bytes(const std::string &data, int version, QRecLevel level) {
    return encode_segments({Segment{QR_MODE_8, data}}, version, level);
}

// Fills the record as if the symbol had been sampled perfectly, one unit per module. Zeroing it
// first leaves corner 0 at (0, 0) and all cells light, so only dark modules need writing.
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
                // Cells are packed row after row with no padding between rows, lowest bit first.
                // At size 21, module x = 2, y = 1 has i = 23 and lands in byte 2, bit 7.
                code.cells[i / 8] = static_cast<uint8_t>(code.cells[i / 8] | (1u << (i % 8)));
            }
        }
    }
    return code;
}

}  // namespace ivsqr::test

namespace ivsqr::test {

// Walks two-column strips from the right edge, alternately up and down, taking the right module of
// each pair first and skipping function modules. Entries 8 * i to 8 * i + 7 are therefore codeword
// i, most significant bit first, for symbols whose codewords all have 8 modules.
std::vector<std::pair<int, int>> data_module_order(const Symbol &symbol, bool micro) {
    std::vector<std::pair<int, int>> order;
    const int n = symbol.size;
    bool upwards = true;
    for (int right = n - 1; right > 0; right -= 2) {
        // Column 6 is the vertical timing pattern, so the strips shift by one there: at size 21
        // they start at 20, 18, ..., 8, then 5, 3, 1. In Micro QR the timing column is 0, which
        // the loop never reaches.
        if (!micro && right == 6) right = 5;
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
    // Block counts: n in all, s short, l long. Codewords in a short block: b in total, d of them
    // data. e is the check count, the same for short and long blocks.
    int n, s, l, b, d, e;
};

Layout layout(int version, int level_bits) {
    const qr_version_info &v = g_qr_version_db[version];
    const qr_block_params &p = v.ecc[level_bits];
    Layout lay{};
    lay.s = p.short_blocks;
    lay.b = p.block_codewords;
    lay.d = p.data_codewords;
    // The table describes only the short blocks; a long block has one more codeword, so the rest
    // of the symbol divides by b + 1. Version 5-Q has 134 codewords and 2 short blocks of 33,
    // giving (134 - 66) / 34 = 2 long ones.
    lay.l = (v.total_codewords - lay.s * lay.b) / (lay.b + 1);
    lay.n = lay.s + lay.l;
    lay.e = lay.b - lay.d;
    return lay;
}

}  // namespace

int block_count(int version, int level_bits) { return layout(version, level_bits).n; }

int check_codewords(int version, int level_bits) { return layout(version, level_bits).e; }

// Blocks count from 0 with the short ones first. In version 5-Q (n = 4, d = 15) block 3 takes 3,
// 7, ..., 59, then its extra codeword at 60 + 1 = 61, then check codewords from 62 + 3 = 65 up to
// 133, the last in the symbol.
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

// Inverts all eight modules, so a second call undoes the first. An index whose modules run past
// the data area throws from at().
void flip_codeword(Symbol &symbol, int index) {
    const auto order = data_module_order(symbol);
    for (int k = 0; k < 8; ++k) {
        const auto [x, y] = order.at(static_cast<size_t>(8 * index + k));
        symbol.set(x, y, !symbol.dark(x, y));
    }
}

// Makes the four corner modules of each finder's outer ring light. The sides of the ring then
// touch only diagonally, while the 3 x 3 core stays whole.
void break_finder_rings(Symbol &symbol) {
    const int far = symbol.size - 7;
    const int origins[3][2] = {{0, 0}, {far, 0}, {0, far}};
    for (const auto &o : origins) {
        for (const int dy : {0, 6}) {
            for (const int dx : {0, 6}) symbol.set(o[0] + dx, o[1] + dy, false);
        }
    }
}

}  // namespace ivsqr::test

namespace ivsqr::test {

// Works like encode_segments, but the FNC1 flag with its application identifier is set on the
// input before the segments.
std::optional<Symbol> encode_fnc1_second(const std::vector<Segment> &segments, int version, QRecLevel level,
                                         uint8_t appid) {
    QRinput *input = QRinput_new2(version, level);
    if (input == nullptr) return std::nullopt;
    bool ok = QRinput_setFNC1Second(input, appid) == 0;
    for (const Segment &seg : segments) {
        if (!ok) break;
        ok = QRinput_append(input, seg.mode, static_cast<int>(seg.data.size()),
                            reinterpret_cast<const unsigned char *>(seg.data.data())) == 0;
    }
    std::optional<Symbol> result;
    if (ok) {
        QRcode *code = QRcode_encodeInput(input);
        if (code != nullptr) {
            if (code->version == version) result = symbol_of(*code);
            QRcode_free(code);
        }
    }
    QRinput_free(input);
    return result;
}

// Encodes the whole series and returns the symbol at `index`, counted from 0; an index past the
// end gives nullopt. All parts are needed even for one symbol, since each header carries the
// series length and the parity of the complete data.
std::optional<Symbol> encode_structured(const std::vector<std::string> &parts, int index, int version,
                                        QRecLevel level) {
    QRinput_Struct *series = QRinput_Struct_new();
    if (series == nullptr) return std::nullopt;
    unsigned char parity = 0;
    bool ok = true;
    for (const std::string &part : parts) {
        // The parity is the XOR of all bytes across the parts: "AB" and "C" give 0x41 ^ 0x42 ^
        // 0x43 = 0x40.
        for (unsigned char c : part) parity = static_cast<unsigned char>(parity ^ c);
        QRinput *input = QRinput_new2(version, level);
        ok = ok && input != nullptr &&
             QRinput_append(input, QR_MODE_8, static_cast<int>(part.size()),
                            reinterpret_cast<const unsigned char *>(part.data())) == 0;
        // The series owns every input it holds.
        if (input != nullptr && QRinput_Struct_appendInput(series, input) < 0) {
            // A rejected input was not taken over by the series, so it has to be freed here.
            QRinput_free(input);
            ok = false;
        }
    }
    // The parity goes into the headers, so it must be set before they are inserted.
    QRinput_Struct_setParity(series, parity);
    ok = ok && QRinput_Struct_insertStructuredAppendHeaders(series) == 0;
    std::optional<Symbol> result;
    if (ok) {
        QRcode_List *list = QRcode_encodeInputStructured(series);
        int k = 0;
        for (QRcode_List *e = list; e != nullptr; e = e->next, ++k) {
            if (k == index && e->code != nullptr && e->code->version == version) result = symbol_of(*e->code);
        }
        QRcode_List_free(list);
    }
    QRinput_Struct_free(series);
    return result;
}

// Counts codewords, including the one extra in each long block: 15 * 4 + 2 = 62 for version 5-Q.
int data_capacity(int version, int level_bits) {
    const Layout lay = layout(version, level_bits);
    return lay.d * lay.n + lay.l;
}

// Packs the fields most significant bit first. The fields {4, 4}, {1, 8}, {'x', 8} make 20 bits,
// the terminator fills them to 24, and with a capacity of 5 the result is 40 17 80 EC 11 in hex.
std::vector<uint8_t> pack_data_codewords(const std::vector<BitField> &fields, int capacity) {
    std::vector<bool> bits;
    for (const BitField &f : fields) {
        for (int k = f.width - 1; k >= 0; --k) bits.push_back(((f.value >> k) & 1u) != 0);
    }
    if (static_cast<int>(bits.size()) > 8 * capacity) return {};
    // The terminator is cut short when fewer than four bits remain, and disappears when the fields
    // fill the capacity exactly.
    for (int k = 0; k < 4 && static_cast<int>(bits.size()) < 8 * capacity; ++k) bits.push_back(false);
    while (bits.size() % 8 != 0) bits.push_back(false);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>((b << 1) | (bits[i + k] ? 1 : 0));
        out.push_back(b);
    }
    for (uint8_t pad = 0xEC; static_cast<int>(out.size()) < capacity; pad = pad == 0xEC ? 0x11 : 0xEC) {
        out.push_back(pad);
    }
    return out;
}

std::vector<uint8_t> data_codewords(const std::vector<BitField> &fields, int version, int level_bits) {
    return pack_data_codewords(fields, data_capacity(version, level_bits));
}

namespace {

// Shift-and-add multiplication in GF(256): addition is XOR, and a product that reaches bit 8 is
// reduced by 0x11D. For example 0x80 times 2 becomes 0x100 and then 0x1D.
uint8_t gf_mul(uint8_t a, uint8_t b) {
    unsigned x = a;
    unsigned r = 0;
    for (unsigned y = b; y != 0; y >>= 1) {
        if ((y & 1u) != 0) r ^= x;
        x <<= 1;
        if ((x & 0x100u) != 0) x ^= 0x11Du;
    }
    return static_cast<uint8_t>(r);
}

}  // namespace

// The e check codewords of a block: the remainder of data * x^e divided by
// the generator with roots alpha^0 .. alpha^(e-1) (alpha = 2).
std::vector<uint8_t> rs_check_codewords(const std::vector<uint8_t> &data, int e) {
    std::vector<uint8_t> gen = {1};  // highest degree first
    uint8_t root = 1;
    // Each round multiplies the generator by (x + root) and moves to the next power of 2. For e =
    // 2 it grows from {1} to {1, 1} and then to {1, 3, 2}.
    for (int i = 0; i < e; ++i) {
        std::vector<uint8_t> next(gen.size() + 1, 0);
        for (size_t j = 0; j < gen.size(); ++j) {
            next[j] ^= gen[j];
            next[j + 1] ^= gf_mul(gen[j], root);
        }
        gen = next;
        root = gf_mul(root, 2);
    }
    std::vector<uint8_t> rem = data;
    rem.resize(data.size() + static_cast<size_t>(e), 0);
    for (size_t j = 0; j < data.size(); ++j) {
        // Has to be a copy: the leading generator coefficient is 1, so the first step of the inner
        // loop clears rem[j] itself.
        const uint8_t f = rem[j];
        for (size_t k = 0; k < gen.size(); ++k) rem[j + k] ^= gf_mul(gen[k], f);
    }
    return std::vector<uint8_t>(rem.begin() + static_cast<std::ptrdiff_t>(data.size()), rem.end());
}

// Data of any length other than the version's exact capacity gives nullopt, so callers pad it
// first, as data_codewords does. An empty vector from a failed packing is refused the same way.
std::optional<Symbol> encode_codewords(const std::vector<uint8_t> &data, int version, QRecLevel level) {
    std::optional<Symbol> sym = encode_bytes("x", version, level);
    if (!sym) return std::nullopt;
    const Layout lay = layout(version, sym->level_bits);
    if (static_cast<int>(data.size()) != lay.d * lay.n + lay.l) return std::nullopt;
    // Blocks in message order, short ones first, each with its check
    // codewords.
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::vector<uint8_t>> checks;
    size_t at = 0;
    for (int k = 0; k < lay.n; ++k) {
        const size_t len = static_cast<size_t>(k < lay.s ? lay.d : lay.d + 1);
        blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + len));
        checks.push_back(rs_check_codewords(blocks.back(), lay.e));
        at += len;
    }
    std::vector<uint8_t> sequence;
    for (int t = 0; t < lay.d; ++t) {
        for (int k = 0; k < lay.n; ++k) sequence.push_back(blocks[static_cast<size_t>(k)][static_cast<size_t>(t)]);
    }
    // Only long blocks have a codeword at index d, so these follow the common rounds and come
    // before any check codeword.
    for (int k = lay.s; k < lay.n; ++k) sequence.push_back(blocks[static_cast<size_t>(k)][static_cast<size_t>(lay.d)]);
    for (int t = 0; t < lay.e; ++t) {
        for (int k = 0; k < lay.n; ++k) sequence.push_back(checks[static_cast<size_t>(k)][static_cast<size_t>(t)]);
    }
    place_codewords(*sym, sequence);
    return sym;
}

void place_codewords(Symbol &symbol, const std::vector<uint8_t> &sequence) {
    const auto order = data_module_order(symbol);
    for (size_t i = 0; i < order.size(); ++i) {
        const auto [x, y] = order[i];
        // Modules beyond the last codeword get a 0 bit, so the remainder modules show just the
        // mask.
        const bool bit = i / 8 < sequence.size() && ((sequence[i / 8] >> (7 - i % 8)) & 1u) != 0;
        // Comparing with != is the XOR of data and mask. The symbol's own mask is used, so the
        // format bits already in the grid stay correct.
        symbol.set(x, y, bit != mask_bit(symbol.mask, y, x));
    }
}

}  // namespace ivsqr::test

namespace ivsqr::test {

// Takes i as the row and j as the column; true means the module is inverted. In mask 4 the integer
// divisions make blocks two rows high and three columns wide. Any number outside 0..6 falls to the
// formula of mask 7.
bool mask_bit(int mask, int i, int j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

// Micro QR has four masks, which are the QR patterns 1, 4, 6 and 7 under the numbers 0 to 3.
bool micro_mask_bit(int mask, int i, int j) {
    static const int patterns[4] = {1, 4, 6, 7};
    return mask_bit(patterns[mask & 3], i, j);
}

}  // namespace ivsqr::test
