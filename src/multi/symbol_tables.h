// The constant tables of every symbol the reader takes: QR Model 2
// versions 1..40 and Micro QR M1..M4.  Pure constexpr data, checked against
// each other below, so nothing here is ever written at run time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ivsqr::multi {

// Error-correction levels in the order of ISO/IEC 18004 Table 9 (not the
// format-information bits, which run M, L, H, Q).  Micro QR M1 detects
// errors only: it has no level of its own.
enum class Level : uint8_t { L = 0, M = 1, Q = 2, H = 3, DetectOnly = 4 };
inline constexpr int32_t kLevelCount = 4;

// ---------------------------------------------------------------------------
// QR Model 2, versions 1..40.
inline constexpr int32_t kMinVersion = 1;
inline constexpr int32_t kMaxVersion = 40;
inline constexpr int32_t kMaxAlignCentres = 7;  // per side, version 35 and up

// Modules per side of a version: 17 + 4v.
constexpr int32_t qr_size(int32_t version) { return 17 + 4 * version; }
inline constexpr int32_t kMaxQrSize = qr_size(kMaxVersion);  // 177

// The version of a size, or 0 for a size no version has.
constexpr int32_t qr_version_of_size(int32_t size) {
    if (size < qr_size(kMinVersion) || size > kMaxQrSize || (size - 17) % 4 != 0) return 0;
    return (size - 17) / 4;
}

// The blocks of one version and level (ISO/IEC 18004 Table 9): every block
// has `check` check codewords; `short_count` blocks hold `short_data` data
// codewords and `long_count` blocks one more.
struct LevelBlocks {
    uint8_t check;
    uint8_t short_count;
    uint8_t short_data;
    uint8_t long_count;

    constexpr int32_t blocks() const { return short_count + long_count; }
    constexpr int32_t data_codewords() const { return short_count * short_data + long_count * (short_data + 1); }
    constexpr int32_t total_codewords() const { return data_codewords() + blocks() * check; }
    constexpr int32_t longest_block() const { return short_data + (long_count > 0 ? 1 : 0) + check; }
};

struct VersionLayout {
    uint16_t total_codewords;                     // ISO/IEC 18004 Table 1
    uint8_t remainder_bits;                       // Table 1
    std::array<uint8_t, kMaxAlignCentres> align;  // Annex E, Table E.1; 0 = none
    std::array<LevelBlocks, kLevelCount> blocks;  // Table 9, levels L, M, Q, H
};

// Row v - 1 describes version v.
inline constexpr std::array<VersionLayout, kMaxVersion> kVersions = {{
    {26, 0, {}, {{{7, 1, 19, 0}, {10, 1, 16, 0}, {13, 1, 13, 0}, {17, 1, 9, 0}}}},
    {44, 7, {6, 18}, {{{10, 1, 34, 0}, {16, 1, 28, 0}, {22, 1, 22, 0}, {28, 1, 16, 0}}}},
    {70, 7, {6, 22}, {{{15, 1, 55, 0}, {26, 1, 44, 0}, {18, 2, 17, 0}, {22, 2, 13, 0}}}},
    {100, 7, {6, 26}, {{{20, 1, 80, 0}, {18, 2, 32, 0}, {26, 2, 24, 0}, {16, 4, 9, 0}}}},
    {134, 7, {6, 30}, {{{26, 1, 108, 0}, {24, 2, 43, 0}, {18, 2, 15, 2}, {22, 2, 11, 2}}}},
    {172, 7, {6, 34}, {{{18, 2, 68, 0}, {16, 4, 27, 0}, {24, 4, 19, 0}, {28, 4, 15, 0}}}},
    {196, 0, {6, 22, 38}, {{{20, 2, 78, 0}, {18, 4, 31, 0}, {18, 2, 14, 4}, {26, 4, 13, 1}}}},
    {242, 0, {6, 24, 42}, {{{24, 2, 97, 0}, {22, 2, 38, 2}, {22, 4, 18, 2}, {26, 4, 14, 2}}}},
    {292, 0, {6, 26, 46}, {{{30, 2, 116, 0}, {22, 3, 36, 2}, {20, 4, 16, 4}, {24, 4, 12, 4}}}},
    {346, 0, {6, 28, 50}, {{{18, 2, 68, 2}, {26, 4, 43, 1}, {24, 6, 19, 2}, {28, 6, 15, 2}}}},
    {404, 0, {6, 30, 54}, {{{20, 4, 81, 0}, {30, 1, 50, 4}, {28, 4, 22, 4}, {24, 3, 12, 8}}}},
    {466, 0, {6, 32, 58}, {{{24, 2, 92, 2}, {22, 6, 36, 2}, {26, 4, 20, 6}, {28, 7, 14, 4}}}},
    {532, 0, {6, 34, 62}, {{{26, 4, 107, 0}, {22, 8, 37, 1}, {24, 8, 20, 4}, {22, 12, 11, 4}}}},
    {581, 3, {6, 26, 46, 66}, {{{30, 3, 115, 1}, {24, 4, 40, 5}, {20, 11, 16, 5}, {24, 11, 12, 5}}}},
    {655, 3, {6, 26, 48, 70}, {{{22, 5, 87, 1}, {24, 5, 41, 5}, {30, 5, 24, 7}, {24, 11, 12, 7}}}},
    {733, 3, {6, 26, 50, 74}, {{{24, 5, 98, 1}, {28, 7, 45, 3}, {24, 15, 19, 2}, {30, 3, 15, 13}}}},
    {815, 3, {6, 30, 54, 78}, {{{28, 1, 107, 5}, {28, 10, 46, 1}, {28, 1, 22, 15}, {28, 2, 14, 17}}}},
    {901, 3, {6, 30, 56, 82}, {{{30, 5, 120, 1}, {26, 9, 43, 4}, {28, 17, 22, 1}, {28, 2, 14, 19}}}},
    {991, 3, {6, 30, 58, 86}, {{{28, 3, 113, 4}, {26, 3, 44, 11}, {26, 17, 21, 4}, {26, 9, 13, 16}}}},
    {1085, 3, {6, 34, 62, 90}, {{{28, 3, 107, 5}, {26, 3, 41, 13}, {30, 15, 24, 5}, {28, 15, 15, 10}}}},
    {1156, 4, {6, 28, 50, 72, 94}, {{{28, 4, 116, 4}, {26, 17, 42, 0}, {28, 17, 22, 6}, {30, 19, 16, 6}}}},
    {1258, 4, {6, 26, 50, 74, 98}, {{{28, 2, 111, 7}, {28, 17, 46, 0}, {30, 7, 24, 16}, {24, 34, 13, 0}}}},
    {1364, 4, {6, 30, 54, 78, 102}, {{{30, 4, 121, 5}, {28, 4, 47, 14}, {30, 11, 24, 14}, {30, 16, 15, 14}}}},
    {1474, 4, {6, 28, 54, 80, 106}, {{{30, 6, 117, 4}, {28, 6, 45, 14}, {30, 11, 24, 16}, {30, 30, 16, 2}}}},
    {1588, 4, {6, 32, 58, 84, 110}, {{{26, 8, 106, 4}, {28, 8, 47, 13}, {30, 7, 24, 22}, {30, 22, 15, 13}}}},
    {1706, 4, {6, 30, 58, 86, 114}, {{{28, 10, 114, 2}, {28, 19, 46, 4}, {28, 28, 22, 6}, {30, 33, 16, 4}}}},
    {1828, 4, {6, 34, 62, 90, 118}, {{{30, 8, 122, 4}, {28, 22, 45, 3}, {30, 8, 23, 26}, {30, 12, 15, 28}}}},
    {1921, 3, {6, 26, 50, 74, 98, 122}, {{{30, 3, 117, 10}, {28, 3, 45, 23}, {30, 4, 24, 31}, {30, 11, 15, 31}}}},
    {2051, 3, {6, 30, 54, 78, 102, 126}, {{{30, 7, 116, 7}, {28, 21, 45, 7}, {30, 1, 23, 37}, {30, 19, 15, 26}}}},
    {2185, 3, {6, 26, 52, 78, 104, 130}, {{{30, 5, 115, 10}, {28, 19, 47, 10}, {30, 15, 24, 25}, {30, 23, 15, 25}}}},
    {2323, 3, {6, 30, 56, 82, 108, 134}, {{{30, 13, 115, 3}, {28, 2, 46, 29}, {30, 42, 24, 1}, {30, 23, 15, 28}}}},
    {2465, 3, {6, 34, 60, 86, 112, 138}, {{{30, 17, 115, 0}, {28, 10, 46, 23}, {30, 10, 24, 35}, {30, 19, 15, 35}}}},
    {2611, 3, {6, 30, 58, 86, 114, 142}, {{{30, 17, 115, 1}, {28, 14, 46, 21}, {30, 29, 24, 19}, {30, 11, 15, 46}}}},
    {2761, 3, {6, 34, 62, 90, 118, 146}, {{{30, 13, 115, 6}, {28, 14, 46, 23}, {30, 44, 24, 7}, {30, 59, 16, 1}}}},
    {2876,
     0,
     {6, 30, 54, 78, 102, 126, 150},
     {{{30, 12, 121, 7}, {28, 12, 47, 26}, {30, 39, 24, 14}, {30, 22, 15, 41}}}},
    {3034, 0, {6, 24, 50, 76, 102, 128, 154}, {{{30, 6, 121, 14}, {28, 6, 47, 34}, {30, 46, 24, 10}, {30, 2, 15, 64}}}},
    {3196,
     0,
     {6, 28, 54, 80, 106, 132, 158},
     {{{30, 17, 122, 4}, {28, 29, 46, 14}, {30, 49, 24, 10}, {30, 24, 15, 46}}}},
    {3362,
     0,
     {6, 32, 58, 84, 110, 136, 162},
     {{{30, 4, 122, 18}, {28, 13, 46, 32}, {30, 48, 24, 14}, {30, 42, 15, 32}}}},
    {3532,
     0,
     {6, 26, 54, 82, 110, 138, 166},
     {{{30, 20, 117, 4}, {28, 40, 47, 7}, {30, 43, 24, 22}, {30, 10, 15, 67}}}},
    {3706,
     0,
     {6, 30, 58, 86, 114, 142, 170},
     {{{30, 19, 118, 6}, {28, 18, 47, 31}, {30, 34, 24, 34}, {30, 20, 15, 61}}}},
}};

constexpr const VersionLayout &qr_version(int32_t version) { return kVersions[static_cast<size_t>(version - 1)]; }

// Wrong codewords a block of a version and level corrects: half its check
// codewords, less the misdecode-protection codewords Table 9 keeps back in
// the smallest symbols (versions 1 and 2 at levels L and M: 3, 2 and 2).
constexpr int32_t qr_correctable(int32_t version, Level level) {
    const int32_t check = qr_version(version).blocks[static_cast<size_t>(level)].check;
    if ((version == 1 && level == Level::L) || (version == 1 && level == Level::M) ||
        (version == 2 && level == Level::L)) {
        return check / 2 - 1;
    }
    return check / 2;
}

// Alignment centres per side of a version: 0 for version 1, else v / 7 + 2.
constexpr int32_t qr_align_count(int32_t version) {
    int32_t n = 0;
    while (n < kMaxAlignCentres && qr_version(version).align[static_cast<size_t>(n)] != 0) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Micro QR, M1..M4 (ISO/IEC 18004 Tables 1, 7 and 9).
inline constexpr int32_t kMicroCount = 4;

constexpr int32_t micro_size(int32_t m) { return 9 + 2 * m; }  // 11, 13, 15, 17

// The M-number of a size, or 0 for a size no Micro QR symbol has.
constexpr int32_t micro_of_size(int32_t size) {
    if (size < micro_size(1) || size > micro_size(kMicroCount) || (size - 9) % 2 != 0) return 0;
    return (size - 9) / 2;
}

// One symbol number of the Micro QR format information: an M-number with
// one of its levels.  Micro QR has one block per symbol.
struct MicroSymbol {
    uint8_t m;  // 1..4
    Level level;
    uint8_t data;         // data codewords, the last one of M1 and M3 four bits
    uint8_t check;        // check codewords
    uint8_t correctable;  // wrong codewords it corrects (Table 9); M1 only detects
};

// Symbol numbers 0..7 of the format information (Table 13).
inline constexpr int32_t kMicroSymbolNumbers = 8;
inline constexpr std::array<MicroSymbol, kMicroSymbolNumbers> kMicroSymbols = {{
    {1, Level::DetectOnly, 3, 2, 0},
    {2, Level::L, 5, 5, 1},
    {2, Level::M, 4, 6, 2},
    {3, Level::L, 11, 6, 2},
    {3, Level::M, 9, 8, 4},
    {4, Level::L, 16, 8, 3},
    {4, Level::M, 14, 10, 5},
    {4, Level::Q, 10, 14, 7},
}};

// Total codewords of an M-number (Table 1): M1 and M3 count their 4-bit
// codeword as one.
inline constexpr std::array<uint8_t, kMicroCount> kMicroTotalCodewords = {5, 10, 17, 24};

// Whether the last data codeword of an M-number is 4 bits long (M1, M3).
constexpr bool micro_half_codeword(int32_t m) { return m == 1 || m == 3; }

// Data bits of a symbol number: eight per data codeword, four fewer for M1
// and M3.
constexpr int32_t micro_data_bits(const MicroSymbol &s) { return 8 * s.data - (micro_half_codeword(s.m) ? 4 : 0); }

// Mode indicator bits (Table 2): none in M1, then 1, 2, 3.
constexpr int32_t micro_mode_bits(int32_t m) { return m - 1; }

// Terminator bits (Table 2): 3, 5, 7, 9.
constexpr int32_t micro_terminator_bits(int32_t m) { return 2 * m + 1; }

// ---------------------------------------------------------------------------
// Data modes and their character-count indicators (Table 3).
enum class Mode : uint8_t { Numeric = 0, Alphanumeric = 1, Byte = 2, Kanji = 3, Hanzi = 4 };
inline constexpr int32_t kDataModeCount = 5;

// QR mode indicators (Table 2), and 1101 for Hanzi (GB 2312 text).
inline constexpr int32_t kIndicatorTerminator = 0;
inline constexpr int32_t kIndicatorNumeric = 1;
inline constexpr int32_t kIndicatorAlphanumeric = 2;
inline constexpr int32_t kIndicatorStructuredAppend = 3;
inline constexpr int32_t kIndicatorByte = 4;
inline constexpr int32_t kIndicatorFnc1First = 5;
inline constexpr int32_t kIndicatorEci = 7;
inline constexpr int32_t kIndicatorKanji = 8;
inline constexpr int32_t kIndicatorFnc1Second = 9;
inline constexpr int32_t kIndicatorHanzi = 13;

// The QR indicator of a data mode, the value the record's mode set uses for
// Micro QR symbols too.
inline constexpr std::array<uint8_t, kDataModeCount> kModeIndicator = {
    kIndicatorNumeric, kIndicatorAlphanumeric, kIndicatorByte, kIndicatorKanji, kIndicatorHanzi};

// QR count bits by mode and version band 1..9, 10..26, 27..40.
inline constexpr std::array<std::array<uint8_t, 3>, kDataModeCount> kQrCountBits = {
    {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}, {8, 10, 12}}};

constexpr int32_t qr_count_bits(Mode mode, int32_t version) {
    const size_t band = version <= 9 ? 0 : (version <= 26 ? 1 : 2);
    return kQrCountBits[static_cast<size_t>(mode)][band];
}

// Micro QR count bits by mode and M1..M4; 0 where the symbol lacks the mode
// (M1 numeric only, M2 numeric and alphanumeric, M3 and M4 all but Hanzi).
inline constexpr std::array<std::array<uint8_t, kMicroCount>, kDataModeCount> kMicroCountBits = {
    {{3, 4, 5, 6}, {0, 3, 4, 5}, {0, 0, 4, 5}, {0, 0, 3, 4}, {0, 0, 0, 0}}};

constexpr int32_t micro_count_bits(Mode mode, int32_t m) {
    return kMicroCountBits[static_cast<size_t>(mode)][static_cast<size_t>(m - 1)];
}

// ---------------------------------------------------------------------------
// Bounds every buffer of the decoder is sized from.
constexpr int32_t max_total_codewords() {
    int32_t n = 0;
    for (const VersionLayout &v : kVersions) n = v.total_codewords > n ? v.total_codewords : n;
    return n;
}
constexpr int32_t max_data_codewords() {
    int32_t n = 0;
    for (const VersionLayout &v : kVersions) {
        for (const LevelBlocks &b : v.blocks) n = b.data_codewords() > n ? b.data_codewords() : n;
    }
    return n;
}
constexpr int32_t max_block_codewords() {
    int32_t n = 0;
    for (const VersionLayout &v : kVersions) {
        for (const LevelBlocks &b : v.blocks) n = b.longest_block() > n ? b.longest_block() : n;
    }
    for (const MicroSymbol &s : kMicroSymbols) n = s.data + s.check > n ? s.data + s.check : n;
    return n;
}
constexpr int32_t max_check_codewords() {
    int32_t n = 0;
    for (const VersionLayout &v : kVersions) {
        for (const LevelBlocks &b : v.blocks) n = b.check > n ? b.check : n;
    }
    for (const MicroSymbol &s : kMicroSymbols) n = s.check > n ? s.check : n;
    return n;
}
inline constexpr int32_t kMaxTotalCodewords = max_total_codewords();  // 3706, version 40
inline constexpr int32_t kMaxDataCodewords = max_data_codewords();    // 2956, version 40-L
inline constexpr int32_t kMaxBlockCodewords = max_block_codewords();  // 153
inline constexpr int32_t kMaxCheckCodewords = max_check_codewords();  // 30

}  // namespace ivsqr::multi
