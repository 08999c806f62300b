#include "grid_assembly.h"

namespace ivsqr::detect {

// Placeholder until grid assembly lands.
int32_t qr_assemble_grid(const WorkArea &, qr_code &, qr_info_t &) { return -1; }
int32_t qr_timing_scan(const WorkArea &, qr_point, qr_point) { return -1; }

}  // namespace ivsqr::detect
