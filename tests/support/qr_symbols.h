// Test symbols made with libqrencode, as module matrices and as the code
// record the decoder reads.
#pragma once

// libqrencode's mode enumerators QR_MODE_KANJI and QR_MODE_ECI share their
// names with the public header's mode macros: include it with the macros
// hidden, whichever header came first.
#pragma push_macro("QR_MODE_KANJI")
#pragma push_macro("QR_MODE_ECI")
#undef QR_MODE_KANJI
#undef QR_MODE_ECI
#include <qrencode.h>
namespace ivsqr::test {
// libqrencode's Kanji mode for Segment::mode; the plain name means the
// public header's mode value 8 wherever ivs_qr.h is included.
inline constexpr QRencodeMode kEncodeKanji = QR_MODE_KANJI;
}  // namespace ivsqr::test
#pragma pop_macro("QR_MODE_ECI")
#pragma pop_macro("QR_MODE_KANJI")

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ivs_qr.h"

namespace ivsqr::test {

struct Symbol {
    int version = 0;
    int size = 0;                   // modules per side
    std::vector<uint8_t> modules;   // size * size, row-major, 1 = dark
    int level_bits = 0;             // format-information level bits (1 L, 0 M, 3 Q, 2 H)
    int mask = 0;                   // mask pattern read back from the format bits
    std::vector<uint8_t> function;  // size * size, 1 = function pattern, format or
                                    // version area (libqrencode's own marking)

    bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * size + x] != 0; }
    void set(int x, int y, bool d) { modules[static_cast<size_t>(y) * size + x] = d ? 1 : 0; }
};

struct Segment {
    QRencodeMode mode;  // QR_MODE_NUM, QR_MODE_AN, QR_MODE_8, kEncodeKanji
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

// FNC1 in second position with the application indicator byte `appid`.
// (libqrencode refuses every symbol with FNC1 in first position: build those
// with encode_codewords.)
std::optional<Symbol> encode_fnc1_second(const std::vector<Segment> &segments, int version, QRecLevel level,
                                         uint8_t appid);

// Symbol `index` of a structured-append series, one symbol per part, each
// part one byte-mode segment; the parity is the XOR of all parts' bytes.
std::optional<Symbol> encode_structured(const std::vector<std::string> &parts, int index, int version, QRecLevel level);

// Data codewords per symbol of a version and level.
int data_capacity(int version, int level_bits);

// One field of a hand-built data bit stream, most significant bit first.
struct BitField {
    uint32_t value;
    int width;
};

// The `capacity` data codewords holding `fields`, then the terminator (as
// much of it as fits), zero bits to the codeword boundary and the pad
// codewords 0xEC, 0x11 in turn; empty when the fields do not fit.
std::vector<uint8_t> pack_data_codewords(const std::vector<BitField> &fields, int capacity);

// The data codewords of a version and level holding `fields`, then the
// terminator (as much of it as fits), zero bits to the codeword boundary and
// the pad codewords 0xEC, 0x11 in turn; empty when the fields do not fit.
std::vector<uint8_t> data_codewords(const std::vector<BitField> &fields, int version, int level_bits);

// A symbol whose data codewords are `data` (exactly data_capacity of them):
// the check codewords computed per block, all interleaved and placed through
// the mask, over the function patterns and format of a libqrencode symbol of
// the same version and level.  For data no encoder writes (Hanzi).
std::optional<Symbol> encode_codewords(const std::vector<uint8_t> &data, int version, QRecLevel level);

// The final codeword sequence `sequence` placed in the data modules of
// `symbol` through its mask (remainder bits light before the mask).
void place_codewords(Symbol &symbol, const std::vector<uint8_t> &sequence);

// The modules and function-pattern flags of a libqrencode symbol, and the
// same with its mask and level read from the first format copy.
Symbol symbol_cells(const QRcode &code);
Symbol symbol_of(const QRcode &code);

// The code record of a symbol, as cell extraction would fill it.
qr_code to_code(const Symbol &symbol);

// Positions (x, y) of the data modules in reading order: column pairs from
// the right edge, up and down in turn, column 6 skipped.  Codeword k of the
// symbol's final codeword sequence is entries 8k .. 8k + 7 (most
// significant bit first); remainder bits follow the last codeword.  A
// Micro QR symbol's (`micro`) skips no column.
std::vector<std::pair<int, int>> data_module_order(const Symbol &symbol, bool micro = false);

// Position in the final codeword sequence of every codeword of block
// `block` (short blocks first), in block order: data, then check codewords.
// Uses the level's block layout from g_qr_version_db.
std::vector<int> block_codeword_positions(int version, int level_bits, int block);

// Number of blocks and check codewords per block of a version and level.
int block_count(int version, int level_bits);
int check_codewords(int version, int level_bits);

// Inverts all eight modules of codeword `index` of the final sequence.
void flip_codeword(Symbol &symbol, int index);

// The corner modules of the three finders' rings made light, as styled
// symbols draw them: each ring is four separate bars.
void break_finder_rings(Symbol &symbol);

// Whether data mask `mask` (0..7) inverts the module at row i, column j:
// the encoder's own rule, written apart from the decoder's.
bool mask_bit(int mask, int i, int j);

// The same for the four Micro QR masks 0..3 (QR patterns 1, 4, 6 and 7).
bool micro_mask_bit(int mask, int i, int j);

// The e check codewords of a block's data (generator roots alpha^0 ..
// alpha^(e-1)), the encoder's own computation.
std::vector<uint8_t> rs_check_codewords(const std::vector<uint8_t> &data, int e);

}  // namespace ivsqr::test
