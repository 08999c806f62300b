// The robust mode's segment decoder: the exact decoder's modes and ECI, and
// besides them FNC1 in first and second position (GS1 and industry data),
// the structured-append header and GB 2312 Hanzi; the every-symbol
// reader's segment decoder under its exact-compatible rules, into the
// exact decoder's record.
#pragma once

#include <cstdint>

#include "decode/codewords.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// The segment loop of decode::qr_decode_payload with the full set of modes
// (FNC1 and structured append as ISO/IEC 18004 has them, Hanzi as GB/T 18284
// adds it), from the start of the data (read_pos 0; it is left after the
// last bit read) into info's payload after its payload_len bytes,
// payload_len, data_type, eci (status 3 when the payload would overflow):
// - FNC1 in first position: alphanumeric segments after it read "%" as GS
//   (0x1D) and "%%" as a literal "%"; byte segments carry GS as it is.
// - FNC1 in second position: the same, and its application indicator goes
//   into the payload where it stands: a value 0..99 as two digits, 165..190
//   and 197..222 as the letter A..Z or a..z (value less 100).
// - Structured append: the header is read and passed over.
// - Hanzi, subset GB 2312: two bytes per 13-bit value; data_type counts it
//   as QR_MODE_HANZI.
// An application indicator or Hanzi subset of no defined meaning, and every
// other indicator the exact decoder does not know, end the data as the exact
// decoder ends it.  `extended` is set when data past such an indicator was
// read, i.e. when the result may differ from the exact decoder's; otherwise
// the record is exactly what decode::qr_decode_payload leaves (payload
// bytes past the closing zero are left as they were).  Returns
// QR_DEC_OK, QR_DEC_CAPACITY_EXCEEDED or QR_DEC_DATA_SHORT.
int32_t qr_decode_full_payload(qr_info_t &info, decode::qr_bitstream &stream, bool &extended);

}  // namespace ivsqr::robust
