// The one form in which the entry points report a failure: a line on
// standard error, "[Func]:<routine> [Line]:<site> [Info]:" followed by the
// message, written as two formatted writes.
#pragma once

#include <cstdint>

namespace ivsqr::api {

void qr_log(const char *func, int32_t site, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

}  // namespace ivsqr::api
