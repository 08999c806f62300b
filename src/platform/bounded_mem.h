// Bounded clear and copy.  Our own, in the library's namespace, so they can
// never clash with a C library that ships memset_s/memcpy_s of its own.
//
// Both follow the bounded-interface contract: nothing is written past
// `destsz`; a count larger than the destination, or a null pointer, is a
// constraint violation that clears the destination (when there is one) and
// returns non-zero.
#pragma once

#include <cstddef>

namespace ivsqr::platform {

int memset_s(void *dest, size_t destsz, int ch, size_t count);
int memcpy_s(void *dest, size_t destsz, const void *src, size_t count);

}  // namespace ivsqr::platform
