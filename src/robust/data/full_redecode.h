// The symbol a detection just decoded, decoded again with the full set of
// data modes.
#pragma once

#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// Call right after a detection (the exact one or a robust pass) that left
// info.status 0: the work area then still holds the grid that decoded and
// the pixel map it was sampled from.  The data codewords the record's
// payload can have taken are read again straight from the pixel map
// (through info's version, level and mask); when, as read, they give the
// record and end there, the symbol holds nothing past the exact set and
// info stays as it is.  Otherwise the whole grid is read, corrected and
// decoded with qr_decode_full_payload.  Only when that reads data the exact
// decoder stops before (FNC1, structured append, Hanzi), and the exact
// decoder reads the same corrected codewords into exactly the record `info`
// holds (so the grid is the one that produced it), is info rewritten:
// version, level and mask as they were, the fuller payload, payload_len,
// data_type and eci, status 0 (or 3 with the segments before the one that
// would overflow the payload).  When the fuller data is cut short info
// stays as it is too.  Reads the work area, writes only info (the blocks
// are corrected as the every-symbol reader corrects them, with no tables
// of the exact decoder's).  Returns true when info was rewritten.
bool qr_redecode_full(const detect::WorkArea &work, qr_info_t &info);

// The same for a symbol decoded from a cell bitmap (the grey fit's, which
// samples the grey frame and leaves nothing in the pixel map to read
// again): code is the bitmap decode::qr_decode just read into info.
bool qr_redecode_full(const qr_code &code, qr_info_t &info);

}  // namespace ivsqr::robust
