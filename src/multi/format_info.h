// Format information (QR and Micro QR) and version information (QR
// versions 7 and up): BCH words read from the matrix and matched to the
// nearest valid word, up to three wrong bits.
#pragma once

#include <array>
#include <cstdint>

#include "multi/module_matrix.h"
#include "multi/symbol_tables.h"

namespace ivsqr::multi {

inline constexpr int32_t kFormatBits = 15;
inline constexpr int32_t kVersionBits = 18;
inline constexpr int32_t kMaxBitErrors = 3;  // both codes have distance 7 or more
inline constexpr uint32_t kQrFormatMask = 0x5412;
inline constexpr uint32_t kMicroFormatMask = 0x4445;
inline constexpr uint32_t kFormatGenerator = 0x537;    // BCH(15,5)
inline constexpr uint32_t kVersionGenerator = 0x1F25;  // BCH(18,6)
inline constexpr int32_t kMinVersionInfo = 7;          // versions with version information

// The remainder of data * x^(degree of gen) divided by gen, over GF(2).
constexpr uint32_t bch_remainder(uint32_t data, uint32_t gen, int32_t check_bits) {
    int32_t gen_degree = 0;
    while ((gen >> (gen_degree + 1)) != 0) ++gen_degree;
    uint32_t r = data << check_bits;
    for (int32_t bit = 31; bit >= gen_degree; --bit) {
        if (((r >> bit) & 1u) != 0) r ^= gen << (bit - gen_degree);
    }
    return r;
}

// Format bits of a level: L 01, M 00, Q 11, H 10.
constexpr uint32_t qr_level_bits(Level level) {
    constexpr std::array<uint8_t, kLevelCount> bits = {1, 0, 3, 2};
    return bits[static_cast<size_t>(level)];
}

// The level whose format bits are bits (0..3): the other way round.
constexpr Level qr_level_of_bits(uint32_t bits) {
    constexpr std::array<Level, kLevelCount> levels = {Level::M, Level::L, Level::H, Level::Q};
    return levels[static_cast<size_t>(bits & 3u)];
}
static_assert(qr_level_of_bits(qr_level_bits(Level::L)) == Level::L &&
              qr_level_of_bits(qr_level_bits(Level::M)) == Level::M &&
              qr_level_of_bits(qr_level_bits(Level::Q)) == Level::Q &&
              qr_level_of_bits(qr_level_bits(Level::H)) == Level::H);

// The 15-bit QR format word of a level and mask, masked as stored.
constexpr uint32_t qr_format_word(Level level, int32_t mask) {
    const uint32_t data = (qr_level_bits(level) << 3) | static_cast<uint32_t>(mask);
    return ((data << 10) | bch_remainder(data, kFormatGenerator, 10)) ^ kQrFormatMask;
}

// The 15-bit Micro QR format word of a symbol number (0..7) and mask (0..3).
constexpr uint32_t micro_format_word(int32_t symbol_number, int32_t mask) {
    const uint32_t data = (static_cast<uint32_t>(symbol_number) << 2) | static_cast<uint32_t>(mask);
    return ((data << 10) | bch_remainder(data, kFormatGenerator, 10)) ^ kMicroFormatMask;
}

// The 18-bit version word of a version 7..40.
constexpr uint32_t version_word(int32_t version) {
    const auto v = static_cast<uint32_t>(version);
    return (v << 12) | bch_remainder(v, kVersionGenerator, 12);
}

// Known words of ISO/IEC 18004 Annex C and D.
static_assert(qr_format_word(Level::M, 0) == 0x5412 && qr_format_word(Level::L, 0) == 0x77C4 &&
              qr_format_word(Level::H, 7) == 0x083B);
static_assert(micro_format_word(0, 0) == 0x4445);
static_assert(version_word(7) == 0x07C94 && version_word(40) == 0x28C69);

// Module positions (row, col) of the format and version bits, bit k at
// entry k.  The QR first copy is decode::qr_format_row / qr_format_col.
struct Cell {
    int16_t row;
    int16_t col;
};

// The format bits around the top-left finder and beside the other two
// (the second copy, which depends on the size).
Cell qr_format_cell(int32_t copy, int32_t bit, int32_t size);
// Micro QR: the one copy, along row 8 and column 8 of the finder.
Cell micro_format_cell(int32_t bit);
// Version bits: copy 0 above the top-right finder (6 rows x 3 columns),
// copy 1 its transpose left of the bottom-left finder.
Cell version_cell(int32_t copy, int32_t bit, int32_t size);

int32_t bit_distance(uint32_t a, uint32_t b);

// The QR format: level and mask from the valid word nearest to either copy
// (a tie between the copies goes to the first).
struct QrFormat {
    bool ok = false;
    Level level = Level::L;
    int32_t mask = 0;
    int32_t errors = 0;  // wrong bits in the copy it came from
    int32_t copy = 0;    // 0 around the top-left finder, 1 the other
};
QrFormat nearest_qr_format(uint32_t first, uint32_t second);
QrFormat read_qr_format(const MatrixView &m);

// The Micro QR format: a symbol number whose M-number is the size's, and
// a mask.
struct MicroFormat {
    bool ok = false;
    int32_t symbol_number = 0;  // 0..7, index into kMicroSymbols
    int32_t mask = 0;           // 0..3
    int32_t errors = 0;
};
MicroFormat nearest_micro_format(uint32_t word, int32_t m);
MicroFormat read_micro_format(const MatrixView &m);

// The version information of a size with versions 7 and up.  Each copy is
// matched to the nearest version word; a copy decodes when that is at most
// three bits away.  The version is then:
// - both copies decode to one version: that version;
// - they decode to two versions: the one the size gives if either is, else
//   the one with fewer wrong bits (a tie decides nothing);
// - one copy decodes: its version;
// - neither decodes: the size's version (the grid stands; the blocks check
//   it).
// `agrees` says whether the version is the size's; a decoder refuses a
// matrix whose version information names another version (the detection
// side may sample it again at that size).
struct VersionInfo {
    int32_t version = 0;                    // 0: no decision
    std::array<int32_t, 2> copy_version{};  // per copy, 0 when it did not decode
    std::array<int32_t, 2> copy_errors{};
    bool agrees = false;
};
VersionInfo choose_version(uint32_t first, uint32_t second, int32_t size_version);
VersionInfo read_version_info(const MatrixView &m);

// The nearest version word: the version and the distance.
struct NearestVersion {
    int32_t version;
    int32_t distance;
};
NearestVersion nearest_version(uint32_t word);

}  // namespace ivsqr::multi
