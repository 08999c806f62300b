/*
 * Checks pointers and sizes before handing over to the standard memset and memcpy, returning 0 on
 * success and -1 otherwise.
 */
#include "bounded_mem.h"

#include <cstdint>
#include <cstring>

namespace ivsqr::platform {

namespace {
// Sizes above this are taken as negative numbers converted by mistake.
constexpr size_t kMaxObjectSize = SIZE_MAX >> 1;
}  // namespace

int memset_s(void *dest, size_t destsz, int ch, size_t count) {
    // Returns without writing, as no usable range is known.
    if (dest == nullptr || destsz > kMaxObjectSize) {
        return -1;
    }
    if (count > destsz) {
        std::memset(dest, ch, destsz);
        return -1;
    }
    std::memset(dest, ch, count);
    return 0;
}

int memcpy_s(void *dest, size_t destsz, const void *src, size_t count) {
    if (dest == nullptr || destsz > kMaxObjectSize) {
        return -1;
    }
    const auto d = reinterpret_cast<uintptr_t>(dest);
    const auto s = reinterpret_cast<uintptr_t>(src);
    // Half-open ranges: with count 4, addresses 100 and 104 merely touch, since 104 < 104 fails.
    const bool overlap = src != nullptr && count != 0 && d < s + count && s < d + count;
    if (src == nullptr || count > destsz || overlap) {
        // On overlap this also zeroes source bytes inside the destination.
        std::memset(dest, 0, destsz);
        return -1;
    }
    std::memcpy(dest, src, count);
    return 0;
}

}  // namespace ivsqr::platform
