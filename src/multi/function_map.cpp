#include "function_map.h"

#include <cstddef>

#include "multi/symbol_tables.h"

namespace ivsqr::multi {
namespace {

// Index of the alignment centre within two modules of c, or -1.
int32_t align_index(const VersionSpec &spec, int32_t count, int32_t c) {
    for (int32_t k = 0; k < count; ++k) {
        const int32_t d = c - spec.align[static_cast<size_t>(k)];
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
    if (version >= 7 && ((row <= 5 && col >= size - 11) || (row >= size - 11 && col <= 5))) return true;
    const VersionSpec &spec = qr_version(version);
    const int32_t count = qr_align_count(version);
    const int32_t ir = align_index(spec, count, row);
    const int32_t ic = align_index(spec, count, col);
    if (ir < 0 || ic < 0) return false;
    // The centre pairs that fall on a finder have no pattern.
    const int32_t last = count - 1;
    return !((ir == 0 && ic == 0) || (ir == 0 && ic == last) || (ir == last && ic == 0));
}

bool micro_is_function(int32_t m, int32_t row, int32_t col) {
    if (m < 1 || m > kMicroCount) return false;
    const int32_t size = micro_size(m);
    if (row < 0 || col < 0 || row >= size || col >= size) return false;
    return (row <= 8 && col <= 8) || row == 0 || col == 0;
}

}  // namespace ivsqr::multi
