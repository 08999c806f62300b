// Test symbols for the multi-symbol reader's decoder: libqrencode's QR
// symbols of any version and its Micro QR symbols as module matrices,
// re-masked, with codewords damaged block by block, or built from hand-made
// data codewords.  The encoder side: formats, masks and layouts are
// computed here apart from the decoder (only the block table is shared).
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "multi/module_matrix.h"
#include "multi/symbol_tables.h"
#include "support/qr_symbols.h"

namespace ivsqr::test {

// A Micro QR symbol: Symbol with version = M-number and level_bits = the
// format's symbol number 0..7.  libqrencode picks the modes itself; the
// hint is QR_MODE_8 or Kanji only.
std::optional<Symbol> encode_micro(const std::string &text, int m, QRecLevel level, QRencodeMode hint = QR_MODE_8);

// libqrencode's symbol of `text` at exactly `version` (QRcode_encodeString
// with the version and level forced), nullopt when it takes a larger one.
std::optional<Symbol> encode_text(const std::string &text, int version, QRecLevel level, QRencodeMode hint = QR_MODE_8);

// Bytes in 8-bit mode (QRcode_encodeData), any byte values.
std::optional<Symbol> encode_data(const std::string &bytes, int version, QRecLevel level);

// The byte-mode capacity of a version and level: the most bytes one 8-bit
// segment holds.
int byte_capacity(int version, multi::Level level);

// The 18 version bits of copy 0 (above the top-right finder) or copy 1
// (left of the bottom-left finder), bit k at (row k / 3, col size - 11 + k % 3)
// in copy 0 and transposed in copy 1.
int read_version_bits(const Symbol &symbol, int copy);
void write_version_bits(Symbol &symbol, int copy, int word);

// FNC1 in first position followed by the segments (libqrencode's flag).
std::optional<Symbol> encode_fnc1_first(const std::vector<Segment> &segments, int version, QRecLevel level);

multi::ModuleMatrix to_matrix(const Symbol &symbol);

// The matrix transposed, as a mirrored print is sampled.
multi::ModuleMatrix transposed(const multi::ModuleMatrix &m);

// The first QR format copy's cells, bit k at (kFormatRows[k], kFormatCols[k])
// (row, col); the second runs along row 8 from the right edge (bits 0..7)
// and up column 8 to the bottom edge (bits 8..14).
inline constexpr int kFormatRows[15] = {0, 1, 2, 3, 4, 5, 7, 8, 8, 8, 8, 8, 8, 8, 8};
inline constexpr int kFormatCols[15] = {8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 3, 2, 1, 0};

// Writes a 15-bit word (as stored) into both QR format copies.
void write_format_copies(Symbol &symbol, int word);

// The 15-bit format words, masked as stored.
int qr_format_bits(int level_bits, int mask);
int micro_format_bits(int symbol_number, int mask);

// Takes the data mask off every data module, puts `mask` on and rewrites
// both format copies (QR) or the one copy (Micro QR).
void remask(Symbol &symbol, int mask, bool micro);

// The level's layout as the tables give it (Level order L, M, Q, H).
multi::Level level_of(QRecLevel level);
multi::Level level_from_bits(int level_bits);  // format bits 1 L, 0 M, 3 Q, 2 H

// The module positions (x, y) of each codeword in the final sequence: QR
// codewords are 8 modules each; Micro QR M1 and M3 give the last data
// codeword 4.
std::vector<std::vector<std::pair<int, int>>> codeword_modules(const Symbol &symbol, bool micro);

// The positions in the final sequence of the codewords of each QR block
// (data then check), block by block.
std::vector<std::vector<int>> qr_blocks(int version, multi::Level level);

// XORs `pattern` (nonzero) into codeword `index`'s modules (a short
// codeword takes the pattern's high half).
void damage_codeword(Symbol &symbol, const std::vector<std::vector<std::pair<int, int>>> &modules, int index,
                     uint8_t pattern);

// Damages `per_block` distinct random codewords of every block.
void damage_blocks(Symbol &symbol, int per_block, std::mt19937 &rng);

// The data codewords of a version and level holding `bits` (mode fields
// and data as written), the terminator, padding to the byte and the pad
// codewords; empty when they do not fit.
std::vector<uint8_t> qr_data_codewords(const std::vector<BitField> &bits, int version, multi::Level level);

// A QR symbol of any version with exactly these data codewords: blocks,
// check codewords and interleaving done here, placed through mask 0 over a
// libqrencode symbol's function patterns.
std::optional<Symbol> encode_qr_codewords(const std::vector<uint8_t> &data, int version, QRecLevel level);

}  // namespace ivsqr::test
