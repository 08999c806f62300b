#include "version_table.h"

// Placeholder until the version table lands.
const qr_version_info g_qr_version_db[18] = {};

namespace ivsqr::decode {

int32_t qr_reserved_module(int32_t, int32_t, int32_t) { return 0; }

}  // namespace ivsqr::decode
