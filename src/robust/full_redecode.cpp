#include "full_redecode.h"

#include <cstring>

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/format_info.h"
#include "decode/galois.h"
#include "decode/payload.h"
#include "decode/version_table.h"
#include "detect/cell_extract.h"
#include "full_payload.h"
#include "platform/bounded_mem.h"

namespace ivsqr::robust {

namespace {

constexpr int32_t kStatusTooLong = 3;

// The decoder's steps up to the corrected data codewords, as
// decode::qr_decode takes them, into a cleared record holding the version,
// level and mask.  False when any step fails.
bool corrected_data(const qr_code &code, qr_info_t &info, decode::qr_bitstream &stream) {
    (void)platform::memset_s(&info, sizeof info, 0, sizeof info);
    (void)platform::memset_s(&stream, sizeof stream, 0, sizeof stream);
    const int32_t size = code.size;
    if (size < decode::qr_version_size(1) || size > decode::kMaxSize || (size - 21) % 4 != 0) return false;
    info.version = (size - 21) / 4 + 1;
    return decode::qr_read_format(code, info) == decode::QR_DEC_OK &&
           decode::qr_read_codewords(code, info, stream) == decode::QR_DEC_OK &&
           decode::qr_correct_blocks(info, stream) == decode::QR_DEC_OK;
}

}  // namespace

bool qr_redecode_full(const detect::WorkArea &work, qr_info_t &info) {
    if (info.status != 0) return false;
    qr_code code;
    (void)detect::qr_extract(work, code);
    decode::gf_tables_build();
    qr_info_t full;
    decode::qr_bitstream stream;
    if (!corrected_data(code, full, stream)) return false;
    const qr_info_t header = full;  // version, level and mask; nothing decoded

    bool extended = false;
    const int32_t r = qr_decode_full_payload(full, stream, extended);
    if (!extended || (r != decode::QR_DEC_OK && full.status != kStatusTooLong)) return false;

    // The same codewords through the exact decoder must give the record the
    // detection left: then this grid is the one that decoded.
    qr_info_t exact = header;
    stream.read_pos = 0;
    if (decode::qr_decode_payload(exact, stream) != decode::QR_DEC_OK) return false;
    exact.status = 0;
    if (std::memcmp(&exact, &info, sizeof info) != 0) return false;

    info = full;
    return true;
}

}  // namespace ivsqr::robust
