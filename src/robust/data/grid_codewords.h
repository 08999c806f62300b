// The codewords of the grid a detection left in the work area, read
// straight from the pixel map: the same bits as cell extraction followed by
// the decoder's codeword reading, without the cell bitmap between them.
#pragma once

#include <cstdint>

#include "decode/codewords.h"
#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// Walks the data modules of the work area's grid in the decoder's zig-zag
// order (multi::qr_walk_data_modules), samples module centres through the grid perspective as cell
// extraction does, undoes info's mask and sets the bits in stream.raw, so
// that raw holds codeword i of the final sequence at raw[i] (bit_count
// counts the bits walked).  With `prefix` < 0 every module is read, as the
// decoder reads the cell bitmap; otherwise only the codewords that hold the
// first `prefix` data codewords in message order are sampled (the others
// are walked over, raw keeps zero there) and the walk ends after the last
// of them (the order of the data codewords is multi::qr_message_index's).
// The grid's size must be info's version's size.  Returns
// QR_DEC_OK, QR_DEC_BAD_VERSION (size, version, level or mask unusable) or
// QR_DEC_CAPACITY_EXCEEDED.
int32_t qr_read_grid_codewords(const detect::WorkArea &work, const qr_info_t &info, decode::qr_bitstream &stream,
                               int32_t prefix = -1);

}  // namespace ivsqr::robust
