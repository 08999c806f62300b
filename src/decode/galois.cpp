#include "galois.h"

#include "ivs_qr.h"

// Process-wide field tables: zero until the first build.
uint8_t g_gf_exp256[256];
uint8_t g_gf_log256[256];
uint8_t g_gf_exp16[16];
uint8_t g_gf_log16[16];

namespace ivsqr::decode {

// Placeholder until the field arithmetic lands.
void gf_tables_build() {}

}  // namespace ivsqr::decode
