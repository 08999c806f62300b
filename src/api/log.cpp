#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace ivsqr::api {

void qr_log(const char *func, int32_t site, const char *fmt, ...) {
    // Logging has no failure path: the results of the writes are ignored.
    (void)std::fprintf(stderr, "[Func]:%s [Line]:%d [Info]:", func, static_cast<int>(site));
    va_list ap;
    va_start(ap, fmt);
    (void)std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

}  // namespace ivsqr::api
