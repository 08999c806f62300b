#include "robust/data/full_redecode.h"

#include <cstring>

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/galois.h"
#include "decode/payload.h"
#include "decode/version_table.h"
#include "robust/data/full_payload.h"
#include "robust/data/grid_codewords.h"
#include "platform/bounded_mem.h"

namespace ivsqr::robust {

namespace {

// Data codewords the quick check reads beyond the detection's payload
// bytes: segment headers, ECI designators and the terminator.
constexpr int32_t kPrefixSlack = 8;

// The first `count` data codewords of raw in message order, as read (no
// correction): the block layout of decode::qr_correct_blocks without the
// check codewords.
void uncorrected_data(const qr_info_t &info, int32_t count, decode::qr_bitstream &stream) {
    const qr_version_info &ver = g_qr_version_db[info.version];
    const qr_block_params &p = ver.ecc[info.ecc_level];
    const int32_t b = p.block_codewords;
    const int32_t d = p.data_codewords;
    const int32_t s = p.short_blocks;
    const int32_t n = s + (ver.total_codewords - s * b) / (b + 1);
    int32_t offset = 0;
    for (int32_t k = 0; k < n && offset < count; ++k) {
        for (int32_t t = 0; t < d && offset < count; ++t) {
            stream.data[static_cast<size_t>(offset++)] = stream.raw[static_cast<size_t>(t * n + k)];
        }
        // The long blocks' extra data codewords follow all the others.
        if (k >= s && offset < count) {
            stream.data[static_cast<size_t>(offset++)] = stream.raw[static_cast<size_t>(d * n + (k - s))];
        }
    }
    stream.bit_count = offset * 8;
    stream.read_pos = 0;
}

}  // namespace

bool qr_redecode_full(const detect::WorkArea &work, qr_info_t &info) {
    if (info.status != decode::kStatusDecoded || info.version < 1 || info.version > decode::kMaxVersion || info.ecc_level < 0 ||
        info.ecc_level >= decode::kLevelCount) {
        return false;
    }
    // Version, level and mask as the detection read them; a grid other than
    // the one that decoded fails the comparison with the record below.
    qr_info_t header;
    (void)platform::memset_s(&header, sizeof header, 0, sizeof header);
    header.version = info.version;
    header.ecc_level = info.ecc_level;
    header.mask = info.mask;
    decode::qr_bitstream stream;
    (void)platform::memset_s(&stream, sizeof stream, 0, sizeof stream);

    // The quick check, for the symbols that hold nothing past the exact set
    // (nearly all): the first data codewords as read, as many as the
    // detection's payload can have taken, give the detection's record and
    // end at an indicator before the last of them.  Then nothing changes,
    // and neither the rest of the symbol nor the correction is needed.
    const int32_t capacity = BlockLayout(header.version, header.ecc_level).data_codewords();
    const int32_t payload = info.payload_len < 0 ? 0 : info.payload_len;
    const int32_t prefix = payload + payload / 4 + kPrefixSlack < capacity ? payload + payload / 4 + kPrefixSlack
                                                                            : capacity;
    if (qr_read_grid_codewords(work, header, stream, prefix) != decode::QR_DEC_OK) return false;
    uncorrected_data(header, prefix, stream);
    qr_info_t full = header;
    bool extended = false;
    int32_t r = qr_decode_full_payload(full, stream, extended);
    const bool ended_inside = prefix == capacity || stream.read_pos <= stream.bit_count - 4;
    if (!extended && r == decode::QR_DEC_OK && ended_inside && std::memcmp(&full, &info, sizeof info) == 0) {
        return false;
    }

    // Otherwise the whole symbol, corrected.
    (void)platform::memset_s(&stream, sizeof stream, 0, sizeof stream);
    if (qr_read_grid_codewords(work, header, stream) != decode::QR_DEC_OK) return false;
    decode::gf_tables_build();
    if (decode::qr_correct_blocks(header, stream) != decode::QR_DEC_OK) return false;
    full = header;
    r = qr_decode_full_payload(full, stream, extended);
    if (!extended || (r != decode::QR_DEC_OK && full.status != decode::kStatusTooLong)) return false;

    // The same codewords through the exact decoder must give the record the
    // detection left: then this grid is the one that decoded.
    qr_info_t exact = header;
    stream.read_pos = 0;
    if (decode::qr_decode_payload(exact, stream) != decode::QR_DEC_OK) return false;
    if (std::memcmp(&exact, &info, sizeof info) != 0) return false;

    info = full;
    return true;
}

}  // namespace ivsqr::robust
