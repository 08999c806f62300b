// Galois fields GF(16) and GF(256), polynomials and Reed-Solomon correction.
#pragma once

#include <cstdint>

namespace ivsqr::decode {

// Fills the four exported log/antilog tables.
void gf_tables_build();

}  // namespace ivsqr::decode
