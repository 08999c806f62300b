#include "finder_scan.h"

namespace ivsqr::detect {

// Placeholder until the finder scan lands.
void qr_scan_finders(const WorkArea &) {}
void qr_record_finder(const WorkArea &, int32_t, int32_t) {}
void qr_setup_finders(const WorkArea &) {}

}  // namespace ivsqr::detect
