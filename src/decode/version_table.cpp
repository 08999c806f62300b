#include "version_table.h"

namespace ivsqr::decode {
namespace {

constexpr qr_block_params blk(int32_t block_codewords, int32_t data_codewords, int32_t short_blocks) {
    return qr_block_params{block_codewords, data_codewords, short_blocks};
}

}  // namespace
}  // namespace ivsqr::decode

using ivsqr::decode::blk;

// Per version: total codewords, alignment centres, and the short-block
// layout for the levels in format-bit order M, L, H, Q.
constexpr qr_version_info g_qr_version_db[18] = {
    {0, {0, 0, 0, 0, 0, 0, 0}, {blk(0, 0, 0), blk(0, 0, 0), blk(0, 0, 0), blk(0, 0, 0)}},
    {26, {0, 0, 0, 0, 0, 0, 0}, {blk(26, 16, 1), blk(26, 19, 1), blk(26, 9, 1), blk(26, 13, 1)}},
    {44, {6, 18, 0, 0, 0, 0, 0}, {blk(44, 28, 1), blk(44, 34, 1), blk(44, 16, 1), blk(44, 22, 1)}},
    {70, {6, 22, 0, 0, 0, 0, 0}, {blk(70, 44, 1), blk(70, 55, 1), blk(35, 13, 2), blk(35, 17, 2)}},
    {100, {6, 26, 0, 0, 0, 0, 0}, {blk(50, 32, 2), blk(100, 80, 1), blk(25, 9, 4), blk(50, 24, 2)}},
    {134, {6, 30, 0, 0, 0, 0, 0}, {blk(67, 43, 2), blk(134, 108, 1), blk(33, 11, 2), blk(33, 15, 2)}},
    {172, {6, 34, 0, 0, 0, 0, 0}, {blk(43, 27, 4), blk(86, 68, 2), blk(43, 15, 4), blk(43, 19, 4)}},
    {196, {6, 22, 38, 0, 0, 0, 0}, {blk(49, 31, 4), blk(98, 78, 2), blk(39, 13, 4), blk(32, 14, 2)}},
    {242, {6, 24, 42, 0, 0, 0, 0}, {blk(60, 38, 2), blk(121, 97, 2), blk(40, 14, 4), blk(40, 18, 4)}},
    {292, {6, 26, 46, 0, 0, 0, 0}, {blk(58, 36, 3), blk(146, 116, 2), blk(36, 12, 4), blk(36, 16, 4)}},
    {346, {6, 28, 50, 0, 0, 0, 0}, {blk(69, 43, 4), blk(86, 68, 2), blk(43, 15, 6), blk(43, 19, 6)}},
    {404, {6, 30, 54, 0, 0, 0, 0}, {blk(80, 50, 1), blk(101, 81, 4), blk(36, 12, 3), blk(50, 22, 4)}},
    {466, {6, 32, 58, 0, 0, 0, 0}, {blk(58, 36, 6), blk(116, 92, 2), blk(42, 14, 7), blk(46, 20, 4)}},
    {532, {6, 34, 62, 0, 0, 0, 0}, {blk(59, 37, 8), blk(133, 107, 4), blk(33, 11, 12), blk(44, 20, 8)}},
    {581, {6, 26, 46, 66, 0, 0, 0}, {blk(64, 40, 4), blk(145, 115, 3), blk(36, 12, 11), blk(36, 16, 11)}},
    {655, {6, 26, 48, 70, 0, 0, 0}, {blk(65, 41, 5), blk(109, 87, 5), blk(36, 12, 11), blk(54, 24, 5)}},
    {733, {6, 26, 50, 74, 0, 0, 0}, {blk(73, 45, 7), blk(122, 98, 5), blk(45, 15, 3), blk(43, 19, 15)}},
    {815, {6, 30, 54, 78, 0, 0, 0}, {blk(74, 46, 10), blk(135, 107, 1), blk(42, 14, 2), blk(50, 22, 1)}},
};

namespace ivsqr::decode {
namespace {

// For every version and coordinate 0 .. kMaxSize - 1: the index of the alignment centre
// within two modules of it (the last one if several were), or -1; and the
// number of centres.
struct AlignMap {
    int8_t index[kVersionCount][kMaxSize];
    int8_t count[kVersionCount];
};

constexpr AlignMap make_align_map() {
    AlignMap m{};
    for (int32_t v = 0; v < kVersionCount; ++v) {
        int32_t n = 0;
        while (n < kAlignSlots && g_qr_version_db[v].align_pos[n] != 0) ++n;
        m.count[v] = static_cast<int8_t>(n);
        for (int32_t c = 0; c < kMaxSize; ++c) {
            m.index[v][c] = -1;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t p = g_qr_version_db[v].align_pos[k];
                if (p - c <= 2 && c - p <= 2) m.index[v][c] = static_cast<int8_t>(k);
            }
        }
    }
    return m;
}
constexpr AlignMap kAlign = make_align_map();

constexpr int32_t align_index(int32_t version, int32_t c) {
    return c < 0 || c >= kMaxSize ? -1 : kAlign.index[version][c];
}

constexpr int32_t reserved_module(int32_t version, int32_t a, int32_t b) {
    if (version < 1 || version > kMaxVersion) return 0;
    const int32_t size = qr_version_size(version);
    // Top-left finder, separator and the format cells around it.
    if (a <= 8 && b <= 8) return 0;
    // The other two finders, the second format copy and the dark module.
    if ((a >= size - 8 && b <= 8) || (a <= 8 && b >= size - 8)) return 0;
    // Timing row and column.
    if (a == 6 || b == 6) return 0;
    // The two 6 x 3 version-information blocks.
    if (version >= 7 && ((a <= 5 && b >= size - 11) || (a >= size - 11 && b <= 5))) return 0;
    // Alignment patterns: every combination of centres except the three
    // that fall on finders.
    const int32_t ia = align_index(version, a);
    const int32_t ib = align_index(version, b);
    if (ia < 0 || ib < 0) return -1;
    const int32_t last = kAlign.count[version] - 1;
    if ((ia > 0 && ia < last) || (ib > 0 && ib < last) || (ia == last && ib == last)) return 0;
    return -1;
}

// Long blocks of a level: what the short blocks leave of the total.
constexpr int32_t long_blocks(const qr_version_info &v, const qr_block_params &p) {
    return (v.total_codewords - p.short_blocks * p.block_codewords) / (p.block_codewords + 1);
}

// Every level's blocks add up to the total, all blocks of a level carry the
// same number of check codewords, and no level leaves codewords over.
constexpr bool blocks_consistent() {
    for (int32_t v = 1; v <= kMaxVersion; ++v) {
        const qr_version_info &info = g_qr_version_db[v];
        for (const qr_block_params &p : info.ecc) {
            if (p.short_blocks < 1 || p.data_codewords < 1 || p.data_codewords >= p.block_codewords) {
                return false;
            }
            const int32_t l = long_blocks(info, p);
            if (p.short_blocks * p.block_codewords + l * (p.block_codewords + 1) != info.total_codewords) {
                return false;
            }
        }
    }
    return true;
}
static_assert(blocks_consistent());

// Data codewords per level (L, M, Q, H order in the rows below), the
// capacities every encoder works with.
constexpr int32_t data_codewords(int32_t version, int32_t level) {
    const qr_version_info &info = g_qr_version_db[version];
    const qr_block_params &p = info.ecc[level];
    return p.short_blocks * p.data_codewords + long_blocks(info, p) * (p.data_codewords + 1);
}
constexpr int32_t kCapacity[kVersionCount][4] = {
    {0, 0, 0, 0},         {19, 16, 13, 9},      {34, 28, 22, 16},     {55, 44, 34, 26},     {80, 64, 48, 36},
    {108, 86, 62, 46},    {136, 108, 76, 60},   {156, 124, 88, 66},   {194, 154, 110, 86},  {232, 182, 132, 100},
    {274, 216, 154, 122}, {324, 254, 180, 140}, {370, 290, 206, 158}, {428, 334, 244, 180}, {461, 365, 261, 197},
    {523, 415, 295, 223}, {589, 453, 325, 253}, {647, 507, 367, 283},
};
constexpr bool capacities_match() {
    for (int32_t v = 1; v <= kMaxVersion; ++v) {
        // Format-bit level order: 0 = M, 1 = L, 2 = H, 3 = Q.
        if (data_codewords(v, 1) != kCapacity[v][0] || data_codewords(v, 0) != kCapacity[v][1] ||
            data_codewords(v, 3) != kCapacity[v][2] || data_codewords(v, 2) != kCapacity[v][3]) {
            return false;
        }
    }
    return true;
}
static_assert(capacities_match());

// Known rows.
static_assert(g_qr_version_db[0].total_codewords == 0 && g_qr_version_db[0].align_pos[0] == 0);
static_assert(g_qr_version_db[5].ecc[2].block_codewords == 33 && g_qr_version_db[5].ecc[2].data_codewords == 11 &&
              g_qr_version_db[5].ecc[2].short_blocks == 2 &&
              long_blocks(g_qr_version_db[5], g_qr_version_db[5].ecc[2]) == 2);
static_assert(g_qr_version_db[7].align_pos[2] == 38 && g_qr_version_db[7].ecc[3].block_codewords == 32);
static_assert(g_qr_version_db[17].total_codewords == 815 && g_qr_version_db[17].align_pos[3] == 78 &&
              g_qr_version_db[17].ecc[0].short_blocks == 10);

// The data modules of every version hold exactly its codewords plus the
// remainder bits; this ties the alignment centres, the totals and the
// reserved-module test together.
constexpr int32_t data_module_count(int32_t version) {
    const int32_t size = qr_version_size(version);
    int32_t count = 0;
    for (int32_t a = 0; a < size; ++a) {
        for (int32_t b = 0; b < size; ++b) {
            if (reserved_module(version, a, b) == -1) ++count;
        }
    }
    return count;
}
constexpr int32_t remainder_bits(int32_t version) {
    if (version >= 2 && version <= 6) return 7;
    if (version >= 14) return 3;
    return 0;
}
constexpr bool module_counts_match() {
    for (int32_t v = 1; v <= kMaxVersion; ++v) {
        if (data_module_count(v) != 8 * g_qr_version_db[v].total_codewords + remainder_bits(v)) return false;
    }
    return true;
}
static_assert(module_counts_match());
static_assert(data_module_count(1) == 208 && data_module_count(2) == 359 && data_module_count(7) == 1568 &&
              data_module_count(14) == 4651 && data_module_count(17) == 6523);

}  // namespace

int32_t qr_reserved_module(int32_t version, int32_t a, int32_t b) { return reserved_module(version, a, b); }

}  // namespace ivsqr::decode
