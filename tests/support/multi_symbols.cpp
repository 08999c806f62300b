/*
 * Makes QR and Micro QR symbols with libqrencode, then reads and rewrites them module by module so
 * that a decoder can be given chosen masks, format words and damaged codewords. The encoding
 * functions return a symbol only when the library kept to the requested version, and they copy its
 * cells before freeing the library's object. Damage takes two maps: one from each codeword to its
 * modules, the other from each error correction block to its codewords. These steps trust the
 * fields recorded in the symbol (function map, version, level_bits, mask), so the fields must
 * agree with the modules.
 */
#include "multi_symbols.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ivsqr::test {
namespace {

// Format cells of the encoder side, bit k at entry k: (row, col).
std::pair<int, int> qr_second_cell(int k, int n) { return k < 8 ? std::pair{8, n - 1 - k} : std::pair{n - 15 + k, 8}; }
// Bits 0 to 6 go down column 8 from row 1, and bits 7 to 14 run leftwards along row 8 from column
// 8 to column 1. Row 0 and column 0 are skipped because Micro QR keeps its timing patterns there.
std::pair<int, int> micro_cell(int k) { return k < 7 ? std::pair{k + 1, 8} : std::pair{8, 15 - k}; }

// Appends ten BCH check bits to five data bits by long division with the generator 0x537. For
// data5 = 1, r starts as 0x400, bit 10 is set, r becomes 0x137, and the result is 0x400 | 0x137 =
// 0x537. The argument must lie in 0..31, since higher bits would never be reduced.
int bch15(int data5) {
    int r = data5 << 10;
    for (int bit = 14; bit >= 10; --bit) {
        if ((r >> bit) & 1) r ^= 0x537 << (bit - 10);
    }
    // The division has cleared bits 10 to 14 of r, so the remainder cannot overlap the data bits.
    return (data5 << 10) | r;
}

// The symbol libqrencode made, when it is of `version`; frees the code.
std::optional<Symbol> take_symbol(QRcode *code, int version) {
    if (code == nullptr) return std::nullopt;
    std::optional<Symbol> result;
    if (code->version == version) result = symbol_of(*code);
    // Freed whether or not the version matched; the result holds its own copy of the cells.
    QRcode_free(code);
    return result;
}

// Collects the 15 format cells into a word, still masked as stored. The tables give (row, col)
// while Symbol::dark takes (x, y), hence second before first. `copy` has no effect for Micro QR,
// which has a single copy.
int read_cells(const Symbol &s, bool micro, int copy) {
    int w = 0;
    for (int k = 0; k < 15; ++k) {
        std::pair<int, int> rc =
            micro ? micro_cell(k) : (copy == 0 ? std::pair{kFormatRows[k], kFormatCols[k]} : qr_second_cell(k, s.size));
        if (s.dark(rc.second, rc.first)) w |= 1 << k;
    }
    return w;
}

// Sets light cells as well as dark ones, so nothing of the previous word remains. It uses the same
// cell order as read_cells, so a word written here reads back unchanged.
void write_cells(Symbol &s, bool micro, int copy, int word) {
    for (int k = 0; k < 15; ++k) {
        std::pair<int, int> rc =
            micro ? micro_cell(k) : (copy == 0 ? std::pair{kFormatRows[k], kFormatCols[k]} : qr_second_cell(k, s.size));
        s.set(rc.second, rc.first, ((word >> k) & 1) != 0);
    }
}

// The level's numeric value is the index into the version's block table, so the enum and the table
// must share one order.
const multi::LevelBlocks &level_blocks(int version, multi::Level level) {
    return multi::qr_version(version).blocks[static_cast<size_t>(level)];
}

}  // namespace

// Level 1 with mask 0 gives the data value 8, bch15 turns it into 0x23D6, and the format mask
// makes it 0x77C4.
int qr_format_bits(int level_bits, int mask) { return bch15((level_bits << 3) | mask) ^ 0x5412; }
int micro_format_bits(int symbol_number, int mask) { return bch15((symbol_number << 2) | mask) ^ 0x4445; }

// The format bits are themselves the index, so the array runs M, L, H, Q rather than in enum
// order. Masking with 3 keeps the index inside the array.
multi::Level level_from_bits(int level_bits) {
    constexpr std::array<multi::Level, 4> levels = {multi::Level::M, multi::Level::L, multi::Level::H, multi::Level::Q};
    return levels[static_cast<size_t>(level_bits & 3)];
}

// A plain numeric cast: it holds only while both enums number L, M, Q, H alike.
multi::Level level_of(QRecLevel level) { return static_cast<multi::Level>(static_cast<int>(level)); }

std::optional<Symbol> encode_micro(const std::string &text, int m, QRecLevel level, QRencodeMode hint) {
    QRcode *code = QRcode_encodeStringMQR(text.c_str(), m, level, hint, 1);
    if (code == nullptr) return std::nullopt;
    std::optional<Symbol> result;
    if (code->version == m) {
        Symbol s = symbol_cells(*code);
        // Symbol number and mask: the format word, which must be one of the
        // 32 valid words exactly.
        const int w = read_cells(s, true, 0);
        // The inner break leaves only the mask loop; the `!result` condition ends the outer one.
        // If no word matches, the result stays empty and the caller gets nullopt.
        for (int number = 0; number < 8 && !result; ++number) {
            for (int mask = 0; mask < 4; ++mask) {
                if (micro_format_bits(number, mask) == w) {
                    s.level_bits = number;
                    s.mask = mask;
                    result = s;
                    break;
                }
            }
        }
    }
    QRcode_free(code);
    return result;
}

// The text is passed as a C string, so it ends at its first zero byte; encode_data passes a length
// and keeps such bytes.
std::optional<Symbol> encode_text(const std::string &text, int version, QRecLevel level, QRencodeMode hint) {
    return take_symbol(QRcode_encodeString(text.c_str(), version, level, hint, 1), version);
}

std::optional<Symbol> encode_data(const std::string &bytes, int version, QRecLevel level) {
    return take_symbol(QRcode_encodeData(static_cast<int>(bytes.size()),
                                         reinterpret_cast<const unsigned char *>(bytes.data()), version, level),
                       version);
}

// Takes the 4-bit mode field and the length field (8 bits up to version 9, 16 above) from the data
// bits and rounds down to whole bytes. With 16 data codewords in version 1 this is (128 - 12) / 8
// = 14.
int byte_capacity(int version, multi::Level level) {
    const int count_bits = version <= 9 ? 8 : 16;
    return (8 * level_blocks(version, level).data_codewords() - 4 - count_bits) / 8;
}

// QR symbols carry these bits from version 7 on; in smaller ones the same cells are data modules.
// At size 45, bit 17 gives a = 5 and b = 36, so copy 0 reads x = 36, y = 5 and copy 1 the reverse.
int read_version_bits(const Symbol &symbol, int copy) {
    int w = 0;
    for (int k = 0; k < 18; ++k) {
        const int a = k / 3;
        const int b = symbol.size - 11 + k % 3;
        const bool dark = copy == 0 ? symbol.dark(b, a) : symbol.dark(a, b);
        if (dark) w |= 1 << k;
    }
    return w;
}

void write_version_bits(Symbol &symbol, int copy, int word) {
    for (int k = 0; k < 18; ++k) {
        const int a = k / 3;
        const int b = symbol.size - 11 + k % 3;
        const bool dark = ((word >> k) & 1) != 0;
        if (copy == 0) {
            symbol.set(b, a, dark);
        } else {
            symbol.set(a, b, dark);
        }
    }
}

// After the first failed call the remaining appends are skipped by short-circuit and no symbol is
// encoded. The input is still freed at the end on that path.
std::optional<Symbol> encode_fnc1_first(const std::vector<Segment> &segments, int version, QRecLevel level) {
    QRinput *input = QRinput_new2(version, level);
    if (input == nullptr) return std::nullopt;
    bool ok = QRinput_setFNC1First(input) == 0;
    for (const Segment &seg : segments) {
        ok = ok && QRinput_append(input, seg.mode, static_cast<int>(seg.data.size()),
                                  reinterpret_cast<const unsigned char *>(seg.data.data())) == 0;
    }
    std::optional<Symbol> result;
    if (ok) {
        result = take_symbol(QRcode_encodeInput(input), version);
    }
    QRinput_free(input);
    return result;
}

multi::ModuleMatrix to_matrix(const Symbol &symbol) {
    multi::ModuleMatrix m;
    m.size = symbol.size;
    for (int y = 0; y < symbol.size; ++y) {
        // Symbol addresses cells as (x, y) and ModuleMatrix as (row, col), so the arguments change
        // places.
        for (int x = 0; x < symbol.size; ++x) m.set(y, x, symbol.dark(x, y));
    }
    return m;
}

multi::ModuleMatrix transposed(const multi::ModuleMatrix &m) {
    multi::ModuleMatrix t;
    t.size = m.size;
    for (int r = 0; r < m.size; ++r) {
        for (int c = 0; c < m.size; ++c) t.set(c, r, m.dark(r, c));
    }
    return t;
}

// Changes only the modules: level_bits and mask keep their values, even when the word says
// something else.
void write_format_copies(Symbol &symbol, int word) {
    write_cells(symbol, false, 0, word);
    write_cells(symbol, false, 1, word);
}

// Combines removing the old mask and applying the new one into a flip wherever the two differ.
// Going from mask 0 to 1, module (1, 1) is inverted by mask 0 only and flips, while (0, 0) is
// inverted by both and stays.
void remask(Symbol &symbol, int mask, bool micro) {
    for (int y = 0; y < symbol.size; ++y) {
        for (int x = 0; x < symbol.size; ++x) {
            if (symbol.function[static_cast<size_t>(y) * symbol.size + x] != 0) continue;
            const bool was = micro ? micro_mask_bit(symbol.mask, y, x) : mask_bit(symbol.mask, y, x);
            const bool now = micro ? micro_mask_bit(mask, y, x) : mask_bit(mask, y, x);
            if (was != now) symbol.set(x, y, !symbol.dark(x, y));
        }
    }
    // Must follow the loop, which still reads the old mask from the symbol.
    symbol.mask = mask;
    if (micro) {
        write_cells(symbol, true, 0, micro_format_bits(symbol.level_bits, mask));
    } else {
        const int w = qr_format_bits(symbol.level_bits, mask);
        write_cells(symbol, false, 0, w);
        write_cells(symbol, false, 1, w);
    }
}

std::vector<std::vector<std::pair<int, int>>> codeword_modules(const Symbol &symbol, bool micro) {
    const auto order = data_module_order(symbol, micro);
    std::vector<std::vector<std::pair<int, int>>> out;
    int short_index = -1;
    if (micro && (symbol.version == 1 || symbol.version == 3)) {
        // Index of the four-module codeword: with 3 data codewords it is index 2. It stays -1,
        // matching no codeword, for all other symbols.
        short_index = multi::kMicroSymbols[static_cast<size_t>(symbol.level_bits)].data - 1;
    }
    size_t at = 0;
    for (int k = 0; at < order.size(); ++k) {
        const size_t len = k == short_index ? 4 : 8;
        // For example, the 359 data modules of QR version 2 make 44 codewords and leave 7 modules
        // over.
        if (at + len > order.size()) break;  // remainder bits
        out.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(at),
                         order.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
    }
    return out;
}

// Follows the interleaving: data round-robin, then the extra codeword of each long block, then
// check codewords round-robin. In version 5-Q (two blocks of 15 data codewords, two of 16, 18
// check each) block 2 gets 2, 6, ..., 58, then 60, then 64, 68 and so on.
std::vector<std::vector<int>> qr_blocks(int version, multi::Level level) {
    const multi::LevelBlocks &b = level_blocks(version, level);
    const int n = b.blocks();
    const int data_total = b.data_codewords();
    std::vector<std::vector<int>> blocks(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        auto &pos = blocks[static_cast<size_t>(k)];
        for (int t = 0; t < b.short_data; ++t) pos.push_back(t * n + k);
        if (k >= b.short_count) pos.push_back(b.short_data * n + (k - b.short_count));
        for (int t = 0; t < b.check; ++t) pos.push_back(data_total + t * n + k);
    }
    return blocks;
}

// Flips modules, so the same pattern applied twice restores the symbol. The module list stays
// valid afterwards because the function map is untouched. An index outside the list throws from
// at().
void damage_codeword(Symbol &symbol, const std::vector<std::vector<std::pair<int, int>>> &modules, int index,
                     uint8_t pattern) {
    const auto &cells = modules.at(static_cast<size_t>(index));
    for (size_t k = 0; k < cells.size(); ++k) {
        // The first module of a codeword is its most significant bit, so module k pairs with
        // pattern bit 7 - k.
        if (((pattern >> (7 - k)) & 1u) != 0) {
            const auto [x, y] = cells[k];
            symbol.set(x, y, !symbol.dark(x, y));
        }
    }
}

void damage_blocks(Symbol &symbol, int per_block, std::mt19937 &rng) {
    const bool micro = symbol.size < 21;
    const auto modules = codeword_modules(symbol, micro);
    std::vector<std::vector<int>> blocks;
    if (micro) {
        blocks.emplace_back();
        for (int i = 0; i < static_cast<int>(modules.size()); ++i) blocks.back().push_back(i);
    } else {
        blocks = qr_blocks(symbol.version, level_from_bits(symbol.level_bits));
    }
    for (auto &block : blocks) {
        // Shuffling the whole block and taking its front makes the picks distinct. A per_block
        // above the block's length damages every codeword in it.
        std::shuffle(block.begin(), block.end(), rng);
        for (int k = 0; k < per_block && k < static_cast<int>(block.size()); ++k) {
            const int index = block[static_cast<size_t>(k)];
            const bool half = modules[static_cast<size_t>(index)].size() == 4;
            // The range 1..255 leaves out zero, which would count as damage but change nothing.
            uint8_t pattern = static_cast<uint8_t>(1 + rng() % 255);
            // Only the high four bits reach a short codeword, so the nonzero value has to sit
            // there.
            if (half) pattern = static_cast<uint8_t>((1 + rng() % 15) << 4);
            damage_codeword(symbol, modules, index, pattern);
        }
    }
}

std::vector<uint8_t> qr_data_codewords(const std::vector<BitField> &fields, int version, multi::Level level) {
    return pack_data_codewords(fields, level_blocks(version, level).data_codewords());
}

std::optional<Symbol> encode_qr_codewords(const std::vector<uint8_t> &data, int version, QRecLevel level) {
    // The one-letter symbol supplies the function patterns, format bits and mask; its data modules
    // are all overwritten below.
    std::optional<Symbol> sym = encode_text("x", version, level);
    if (!sym) return std::nullopt;
    const multi::LevelBlocks &b = level_blocks(version, level_of(level));
    if (static_cast<int>(data.size()) != b.data_codewords()) return std::nullopt;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::vector<uint8_t>> checks;
    size_t at = 0;
    for (int k = 0; k < b.blocks(); ++k) {
        const size_t len = static_cast<size_t>(b.short_data + (k >= b.short_count ? 1 : 0));
        blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + len));
        checks.push_back(rs_check_codewords(blocks.back(), b.check));
        at += len;
    }
    std::vector<uint8_t> sequence(static_cast<size_t>(b.total_codewords()));
    const auto placement = qr_blocks(version, level_of(level));
    for (size_t k = 0; k < placement.size(); ++k) {
        const auto &pos = placement[k];
        for (size_t t = 0; t < pos.size(); ++t) {
            // Relies on qr_blocks listing a block's data positions before its check positions: t
            // runs through the data first, then on into the check codewords.
            sequence[static_cast<size_t>(pos[t])] = t < blocks[k].size() ? blocks[k][t]
                                                                         : checks[k][t - blocks[k].size()];
        }
    }
    place_codewords(*sym, sequence);
    return sym;
}

}  // namespace ivsqr::test
