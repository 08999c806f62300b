/*
 * Reads the format and version words of a symbol and matches them to the nearest valid word. Cell
 * functions map each bit of a word to its module, read_word gathers the bits, and the nearest_
 * functions search the valid words by Hamming distance. A match counts only within kMaxBitErrors,
 * but the distance is reported either way. QR symbols carry two copies of each word, which are
 * weighed against each other; Micro QR has a single format word, checked against the matrix size
 * instead.
 */
#include "format_info.h"

#include <bit>
#include <cstddef>

#include "decode/format_info.h"

namespace ivsqr::multi {
namespace {

// Positions of the first format copy come from the decode tables, so the build stops if the
// constants of the two namespaces drift apart.
static_assert(decode::kFormatBits == kFormatBits && decode::kFormatMask == kQrFormatMask);

template <typename CellOf>
uint32_t read_word(const MatrixView &m, int32_t bits, CellOf cell_of) {
    uint32_t w = 0;
    for (int32_t k = 0; k < bits; ++k) {
        const Cell c = cell_of(k);
        // Cell k supplies bit k, so the cell functions number their bits from the least
        // significant end.
        if (m.dark(c.row, c.col)) w |= 1u << k;
    }
    return w;
}

}  // namespace

// The exclusive or leaves a 1 wherever the words differ: 1011 and 0010 give 1001, a distance of 2.
int32_t bit_distance(uint32_t a, uint32_t b) { return std::popcount(a ^ b); }

// Copy 0 lies at fixed table positions, while copy 1 depends on the size. For size 21, bits 0 and
// 7 are at (8, 20) and (8, 13), bits 8 and 14 at (14, 8) and (20, 8).
Cell qr_format_cell(int32_t copy, int32_t bit, int32_t size) {
    if (copy == 0) {
        return Cell{static_cast<int16_t>(decode::qr_format_row[bit]), static_cast<int16_t>(decode::qr_format_col[bit])};
    }
    // Bits 0..7 along row 8 from the right edge inwards, bits 8..14 up
    // column 8 to the bottom edge.
    if (bit < 8) return Cell{8, static_cast<int16_t>(size - 1 - bit)};
    return Cell{static_cast<int16_t>(size - 15 + bit), 8};
}

Cell micro_format_cell(int32_t bit) {
    // Bits 0..6 down column 8 from row 1, bits 7..14 along row 8 from
    // column 8 to column 1.
    if (bit < 7) return Cell{static_cast<int16_t>(bit + 1), 8};
    return Cell{8, static_cast<int16_t>(15 - bit)};
}

// The 18 bits fill a block of 6 by 3 modules, and copy 1 is copy 0 with row and column exchanged.
// For size 45, bit 7 gives across 2 and along 35: module (2, 35) in copy 0 and (35, 2) in copy 1.
Cell version_cell(int32_t copy, int32_t bit, int32_t size) {
    const auto across = static_cast<int16_t>(bit / 3);
    const auto along = static_cast<int16_t>(size - 11 + bit % 3);
    return copy == 0 ? Cell{across, along} : Cell{along, across};
}

QrFormat nearest_qr_format(uint32_t first, uint32_t second) {
    QrFormat best;
    // One more than the largest distance between 15-bit words, so the first candidate is taken
    // whatever was read.
    int32_t best_distance = kFormatBits + 1;
    for (int32_t copy = 0; copy < 2; ++copy) {
        const uint32_t w = copy == 0 ? first : second;
        for (int32_t level = 0; level < kLevelCount; ++level) {
            for (int32_t mask = 0; mask < 8; ++mask) {
                const int32_t d = bit_distance(w, qr_format_word(static_cast<Level>(level), mask));
                // Strictly less, so on equal distance the earlier candidate stays: the first copy
                // before the second, then the lower level and mask.
                if (d < best_distance) {
                    best_distance = d;
                    best = QrFormat{d <= kMaxBitErrors, static_cast<Level>(level), mask, d, copy};
                }
            }
        }
    }
    return best;
}

QrFormat read_qr_format(const MatrixView &m) {
    const int32_t size = m.size();
    const uint32_t first = read_word(m, kFormatBits, [&](int32_t k) { return qr_format_cell(0, k, size); });
    const uint32_t second = read_word(m, kFormatBits, [&](int32_t k) { return qr_format_cell(1, k, size); });
    return nearest_qr_format(first, second);
}

// All symbol numbers are searched, not just those of size m. Restricting the search would accept a
// word that lies closer to another M-number. The rejected match keeps its distance, so errors is
// still reported.
MicroFormat nearest_micro_format(uint32_t word, int32_t m) {
    MicroFormat best;
    int32_t best_distance = kFormatBits + 1;
    int32_t best_number = -1;
    for (int32_t number = 0; number < kMicroSymbolNumbers; ++number) {
        for (int32_t mask = 0; mask < 4; ++mask) {
            const int32_t d = bit_distance(word, micro_format_word(number, mask));
            if (d < best_distance) {
                best_distance = d;
                best_number = number;
                best = MicroFormat{d <= kMaxBitErrors, number, mask, d};
            }
        }
    }
    // The nearest word names the size's symbol or nothing: a word closer to
    // another M-number's is no format for this matrix.
    if (best_number < 0 || kMicroSymbols[static_cast<size_t>(best_number)].m != m) best.ok = false;
    return best;
}

MicroFormat read_micro_format(const MatrixView &m) {
    const uint32_t w = read_word(m, kFormatBits, [](int32_t k) { return micro_format_cell(k); });
    return nearest_micro_format(w, micro_of_size(m.size()));
}

NearestVersion nearest_version(uint32_t word) {
    // The starting distance is above any that 18 bits can give, so version 7 replaces it at once.
    // Ties keep the lower version.
    NearestVersion best{0, kVersionBits + 1};
    for (int32_t v = kMinVersionInfo; v <= kMaxVersion; ++v) {
        const int32_t d = bit_distance(word, version_word(v));
        if (d < best.distance) best = NearestVersion{v, d};
    }
    return best;
}

VersionInfo choose_version(uint32_t first, uint32_t second, int32_t size_version) {
    VersionInfo info;
    const NearestVersion near[2] = {nearest_version(first), nearest_version(second)};
    for (size_t c = 0; c < 2; ++c) {
        info.copy_errors[c] = near[c].distance;
        // A copy too far from every valid word counts as unread, marked by version 0.
        info.copy_version[c] = near[c].distance <= kMaxBitErrors ? near[c].version : 0;
    }
    const int32_t a = info.copy_version[0];
    const int32_t b = info.copy_version[1];
    // Two readable copies that differ are settled by the size if it matches one of them, otherwise
    // by the smaller distance. Versions 7 and 9 at distances 1 and 3 on a size for 8 give 7, which
    // then does not agree. At equal distances neither is chosen.
    if (a != 0 && b != 0 && a != b) {
        if (a == size_version || b == size_version) {
            info.version = size_version;
        } else if (near[0].distance != near[1].distance) {
            info.version = near[0].distance < near[1].distance ? a : b;
        }
    } else if (a != 0 || b != 0) {
        info.version = a != 0 ? a : b;
    } else {
        // With both copies unread the size alone decides, so damaged version information does not
        // stop the decode.
        info.version = size_version;
    }
    info.agrees = info.version != 0 && info.version == size_version;
    return info;
}

VersionInfo read_version_info(const MatrixView &m) {
    const int32_t size = m.size();
    const uint32_t first = read_word(m, kVersionBits, [&](int32_t k) { return version_cell(0, k, size); });
    const uint32_t second = read_word(m, kVersionBits, [&](int32_t k) { return version_cell(1, k, size); });
    return choose_version(first, second, qr_version_of_size(size));
}

}  // namespace ivsqr::multi
