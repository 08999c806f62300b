// Cell extraction: the current grid sampled into the code record.
#pragma once

#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

int32_t qr_extract(const WorkArea &work, qr_code &code);

}  // namespace ivsqr::detect
