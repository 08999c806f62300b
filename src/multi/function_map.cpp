/*
 * Works out from a symbol's size and alignment centres which modules are function patterns,
 * keeping no state between calls. For QR, one routine tests a single module and another gathers
 * the same areas of a whole column as row ranges, so a change to either must be matched in the
 * other. Both look up alignment centres through align_index. A version or position out of range
 * gives false or an empty set.
 */
#include "function_map.h"

#include <cstddef>

#include "multi/symbol_tables.h"

namespace ivsqr::multi {
namespace {

// Index of the alignment centre within two modules of c, or -1.
int32_t align_index(const VersionLayout &layout, int32_t count, int32_t c) {
    for (int32_t k = 0; k < count; ++k) {
        const int32_t d = c - layout.align[static_cast<size_t>(k)];
        if (d >= -2 && d <= 2) return k;
    }
    return -1;
}

}  // namespace

bool qr_is_function(int32_t version, int32_t row, int32_t col) {
    if (version < kMinVersion || version > kMaxVersion) return false;
    const int32_t size = qr_size(version);
    if (row < 0 || col < 0 || row >= size || col >= size) return false;
    const int32_t far = size - 8;
    if ((row <= 8 && col <= 8) || (row <= 8 && col >= far) || (row >= far && col <= 8)) return true;
    if (row == 6 || col == 6) return true;
    // In version 7 (size 45) this reaches columns 34 to 44, but 37 to 44 were already answered by
    // the finder test, leaving the block three wide.
    if (version >= 7 && ((row <= 5 && col >= size - 11) || (row >= size - 11 && col <= 5))) return true;
    const VersionLayout &layout = qr_version(version);
    const int32_t count = qr_align_count(version);
    const int32_t ir = align_index(layout, count, row);
    const int32_t ic = align_index(layout, count, col);
    // An alignment pattern covers a module only when row and column are both within two of a
    // centre.
    if (ir < 0 || ic < 0) return false;
    // The centre pairs that fall on a finder have no pattern.
    const int32_t last = count - 1;
    return !((ir == 0 && ic == 0) || (ir == 0 && ic == last) || (ir == last && ic == 0));
}

void RowSet::add(int32_t first, int32_t last) {
    first = first < 0 ? 0 : first;
    last = last > 191 ? 191 : last;
    // Row 70 sets bit 6 of word 1; OR lets ranges overlap, and first > last adds nothing.
    for (int32_t r = first; r <= last; ++r) bits[static_cast<size_t>(r >> 6)] |= uint64_t{1} << (r & 63);
}

RowSet qr_function_rows(int32_t version, int32_t col) {
    RowSet rows;
    if (version < kMinVersion || version > kMaxVersion) return rows;
    const int32_t size = qr_size(version);
    if (col < 0 || col >= size) return rows;
    if (col == 6) {
        rows.add(0, size - 1);
        return rows;
    }
    const int32_t far = size - 8;
    if (col <= 8 || col >= far) rows.add(0, 8);
    if (col <= 8) rows.add(far, size - 1);
    rows.add(6, 6);
    if (version >= 7) {
        if (col >= size - 11) rows.add(0, 5);
        // Stops at size - 9 because the finder range above already added the rows from far down.
        if (col <= 5) rows.add(size - 11, size - 9);
    }
    const VersionLayout &layout = qr_version(version);
    const int32_t count = qr_align_count(version);
    const int32_t ic = align_index(layout, count, col);
    if (ic >= 0) {
        const int32_t last = count - 1;
        for (int32_t ir = 0; ir < count; ++ir) {
            if ((ir == 0 && ic == 0) || (ir == 0 && ic == last) || (ir == last && ic == 0)) continue;
            const int32_t centre = layout.align[static_cast<size_t>(ir)];
            rows.add(centre - 2, centre + 2);
        }
    }
    return rows;
}

bool micro_is_function(int32_t m, int32_t row, int32_t col) {
    if (m < 1 || m > kMicroCount) return false;
    const int32_t size = micro_size(m);
    if (row < 0 || col < 0 || row >= size || col >= size) return false;
    return (row <= 8 && col <= 8) || row == 0 || col == 0;
}

}  // namespace ivsqr::multi
