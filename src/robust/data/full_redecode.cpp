#include "robust/data/full_redecode.h"

#include <cstring>

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/payload.h"
#include "decode/version_table.h"
#include "multi/codeword_reader.h"
#include "multi/format_info.h"
#include "multi/symbol_tables.h"
#include "platform/bounded_mem.h"
#include "robust/data/full_payload.h"
#include "robust/data/grid_codewords.h"

namespace ivsqr::robust {

namespace {

// Data codewords the quick check reads beyond the detection's payload
// bytes: segment headers, ECI designators and the terminator.
constexpr int32_t kPrefixSlack = 8;

// The first `count` data codewords of raw in message order, as read (no
// correction).
void uncorrected_data(const multi::LevelBlocks &blocks, int32_t total, int32_t count, decode::qr_bitstream &stream) {
    int32_t filled = 0;
    for (int32_t i = 0; i < total && filled < count; ++i) {
        const int32_t m = multi::qr_message_index(blocks, i);
        if (m < 0 || m >= count) continue;
        stream.data[static_cast<size_t>(m)] = stream.raw[static_cast<size_t>(i)];
        ++filled;
    }
    stream.bit_count = count * 8;
    stream.read_pos = 0;
}

// The re-decode with the codewords from `read(header, stream, prefix)`,
// which fills stream.raw as qr_read_grid_codewords does.
template <class Read>
bool redecode_full(qr_info_t &info, Read read) {
    if (info.status != decode::kStatusDecoded || info.version < 1 || info.version > decode::kMaxVersion ||
        info.ecc_level < 0 || info.ecc_level >= decode::kLevelCount) {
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
    const multi::Level level = multi::qr_level_of_bits(static_cast<uint32_t>(header.ecc_level));
    const multi::VersionLayout &layout = multi::qr_version(header.version);
    const multi::LevelBlocks &blocks = layout.blocks[static_cast<size_t>(level)];
    const int32_t capacity = blocks.data_codewords();
    const int32_t payload = info.payload_len < 0 ? 0 : info.payload_len;
    const int32_t prefix = payload + payload / 4 + kPrefixSlack < capacity ? payload + payload / 4 + kPrefixSlack
                                                                           : capacity;
    if (read(header, stream, prefix) != decode::QR_DEC_OK) return false;
    uncorrected_data(blocks, layout.total_codewords, prefix, stream);
    qr_info_t full = header;
    bool extended = false;
    int32_t r = qr_decode_full_payload(full, stream, extended);
    const bool ended_inside = prefix == capacity || stream.read_pos <= stream.bit_count - 4;
    if (!extended && r == decode::QR_DEC_OK && ended_inside && std::memcmp(&full, &info, sizeof info) == 0) {
        return false;
    }

    // Otherwise the whole symbol, corrected.
    (void)platform::memset_s(&stream, sizeof stream, 0, sizeof stream);
    if (read(header, stream, -1) != decode::QR_DEC_OK) return false;
    // As many wrong codewords as the exact decoder corrects: the record it
    // left came from them.
    if (!multi::correct_qr_blocks(stream.raw, header.version, level, stream.data, multi::kHalfTheCheckCodewords).ok) {
        return false;
    }
    stream.bit_count = capacity * 8;
    stream.read_pos = 0;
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

}  // namespace

bool qr_redecode_full(const detect::WorkArea &work, qr_info_t &info) {
    return redecode_full(info, [&work](const qr_info_t &header, decode::qr_bitstream &stream, int32_t prefix) {
        return qr_read_grid_codewords(work, header, stream, prefix);
    });
}

bool qr_redecode_full(const qr_code &code, qr_info_t &info) {
    // The cell bitmap is read whole: reading it costs no sampling.
    return redecode_full(info, [&code](const qr_info_t &header, decode::qr_bitstream &stream, int32_t) {
        return code.size == multi::qr_size(header.version) ? decode::qr_read_codewords(code, header, stream)
                                                           : decode::QR_DEC_BAD_VERSION;
    });
}

}  // namespace ivsqr::robust
