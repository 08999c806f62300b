// The checks that tie the symbol tables together: each table is typed in
// once from ISO/IEC 18004, and a wrong digit in any of them breaks one of
// these sums at compile time.
#include "symbol_tables.h"

#include <cstddef>

namespace ivsqr::multi {
namespace {

// Every level's blocks hold exactly the version's codewords.
constexpr bool blocks_fill_versions() {
    for (const VersionLayout &v : kVersions) {
        for (const LevelBlocks &b : v.blocks) {
            if (b.short_count < 1 || b.short_data < 1 || b.check < 2) return false;
            if (b.total_codewords() != v.total_codewords) return false;
        }
    }
    return true;
}
static_assert(blocks_fill_versions());

// The modules left for data once the function patterns are taken: the
// square less the three finders with their separators (8 x 8 each), the two
// timing lines between them, both format copies with the dark module (31),
// the two version blocks from version 7 (2 x 18) and the alignment
// patterns (all n x n centres but the three on finders, 25 modules each,
// those on a timing line sharing 5 modules with it).
constexpr int32_t qr_data_modules(int32_t version) {
    const int32_t size = qr_size(version);
    const int32_t n = qr_align_count(version);
    int32_t m = size * size - 3 * 64 - 2 * (size - 16) - 31;
    if (version >= 7) m -= 36;
    if (n >= 2) m -= 25 * (n * n - 3) - 10 * (n - 2);
    return m;
}

// The alignment table, the totals and the remainder bits agree: the data
// modules hold the codewords and the remainder exactly.  The centres also
// run from 6 to size - 7 with equal steps after the first (Annex E).
constexpr bool modules_hold_codewords() {
    for (int32_t v = kMinVersion; v <= kMaxVersion; ++v) {
        const VersionLayout &layout = qr_version(v);
        if (qr_data_modules(v) != 8 * layout.total_codewords + layout.remainder_bits) return false;
        const int32_t n = qr_align_count(v);
        if (n != (v == 1 ? 0 : v / 7 + 2)) return false;
        if (n == 0) continue;
        if (layout.align[0] != 6 || layout.align[static_cast<size_t>(n - 1)] != qr_size(v) - 7) return false;
        for (int32_t k = 2; k + 1 < n; ++k) {
            const int32_t step = layout.align[static_cast<size_t>(k + 1)] - layout.align[static_cast<size_t>(k)];
            if (step != layout.align[2] - layout.align[1] || step % 2 != 0) return false;
        }
    }
    return true;
}
static_assert(modules_hold_codewords());

// Known rows of Table 7 (data codewords), first, middle and last version.
constexpr int32_t data_of(int32_t version, Level level) {
    return qr_version(version).blocks[static_cast<size_t>(level)].data_codewords();
}
static_assert(data_of(1, Level::L) == 19 && data_of(1, Level::M) == 16 && data_of(1, Level::Q) == 13 &&
              data_of(1, Level::H) == 9);
static_assert(data_of(10, Level::L) == 274 && data_of(10, Level::M) == 216 && data_of(10, Level::Q) == 154 &&
              data_of(10, Level::H) == 122);
static_assert(data_of(20, Level::L) == 861 && data_of(20, Level::M) == 669 && data_of(20, Level::Q) == 485 &&
              data_of(20, Level::H) == 385);
static_assert(data_of(30, Level::L) == 1735 && data_of(30, Level::M) == 1373 && data_of(30, Level::Q) == 985 &&
              data_of(30, Level::H) == 745);
static_assert(data_of(40, Level::L) == 2956 && data_of(40, Level::M) == 2334 && data_of(40, Level::Q) == 1666 &&
              data_of(40, Level::H) == 1276);
static_assert(qr_version(40).blocks[3].blocks() == 81 && qr_version(1).blocks[0].blocks() == 1);

// Micro QR: the symbol numbers cover every M-number's levels in order, each
// fills its M-number's codewords, and the modules outside the finder, its
// separator, the format cells and the two timing edges hold them exactly.
constexpr bool micro_tables_agree() {
    int32_t previous_m = 0;
    for (const MicroSymbol &s : kMicroSymbols) {
        if (s.m < previous_m || s.m < 1 || s.m > kMicroCount) return false;
        previous_m = s.m;
        if (s.data + s.check != kMicroTotalCodewords[static_cast<size_t>(s.m - 1)]) return false;
        const int32_t size = micro_size(s.m);
        const int32_t data_modules = size * size - 81 - 2 * (size - 9);
        const int32_t bits = 8 * (s.data + s.check) - (micro_half_codeword(s.m) ? 4 : 0);
        if (data_modules != bits) return false;
    }
    return true;
}
static_assert(micro_tables_agree());
static_assert(micro_data_bits(kMicroSymbols[0]) == 20 && micro_data_bits(kMicroSymbols[3]) == 84 &&
              micro_data_bits(kMicroSymbols[4]) == 68 && micro_data_bits(kMicroSymbols[7]) == 80);
static_assert(micro_terminator_bits(1) == 3 && micro_terminator_bits(4) == 9 && micro_mode_bits(4) == 3);
static_assert(micro_of_size(17) == 4 && micro_of_size(12) == 0 && qr_version_of_size(177) == 40 &&
              qr_version_of_size(17) == 0 && qr_version_of_size(23) == 0);

// Correction capacities of Table 9 where protection codewords are kept back,
// and the plain halves elsewhere.
static_assert(qr_correctable(1, Level::L) == 2 && qr_correctable(1, Level::M) == 4 &&
              qr_correctable(1, Level::Q) == 6 && qr_correctable(1, Level::H) == 8 &&
              qr_correctable(2, Level::L) == 4 && qr_correctable(3, Level::L) == 7 &&
              qr_correctable(40, Level::H) == 15);
constexpr bool micro_capacities_fit() {
    for (const MicroSymbol &s : kMicroSymbols) {
        if (2 * s.correctable > s.check) return false;
    }
    return kMicroSymbols[0].correctable == 0;
}
static_assert(micro_capacities_fit());

// The bounds the buffers are sized from.
static_assert(kMaxTotalCodewords == 3706 && kMaxDataCodewords == 2956);
static_assert(kMaxBlockCodewords == 153 && kMaxCheckCodewords == 30);
static_assert(kMaxQrSize == 177);

// Count bits: the bands of Table 3 and the Micro QR column.
static_assert(qr_count_bits(Mode::Numeric, 9) == 10 && qr_count_bits(Mode::Numeric, 10) == 12 &&
              qr_count_bits(Mode::Numeric, 27) == 14 && qr_count_bits(Mode::Byte, 26) == 16 &&
              qr_count_bits(Mode::Kanji, 40) == 12);
static_assert(micro_count_bits(Mode::Numeric, 1) == 3 && micro_count_bits(Mode::Alphanumeric, 1) == 0 &&
              micro_count_bits(Mode::Byte, 3) == 4 && micro_count_bits(Mode::Kanji, 4) == 4);

}  // namespace
}  // namespace ivsqr::multi
