#include "binarize.h"

namespace ivsqr::detect {

// Placeholder until the binarisation stage lands.
int32_t qr_threshold(const PixelMap &) { return 0; }
void qr_binarize_map(const PixelMap &, int32_t) {}
void qr_binarize(const WorkArea &work) { qr_binarize_map(work.map(), qr_threshold(work.map())); }

}  // namespace ivsqr::detect
