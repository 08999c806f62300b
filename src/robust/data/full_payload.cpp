/*
 * Runs the every-symbol reader's segment decoder over the stream's data codewords and folds its
 * result and trail into the exact decoder's record, translating its status into the exact
 * decoder's return codes.
 */
#include "robust/data/full_payload.h"

#include <span>

#include "decode/decode_result.h"
#include "decode/payload.h"
#include "multi/segment_decoder.h"

namespace ivsqr::robust {

int32_t qr_decode_full_payload(qr_info_t &info, decode::qr_bitstream &stream, bool &extended) {
    extended = false;
    if (info.payload_len < 0 || info.payload_len > decode::kMaxPayload) {
        info.status = decode::kStatusTooLong;
        return decode::QR_DEC_CAPACITY_EXCEEDED;
    }
    const int32_t from = info.payload_len;
    // Starts behind the bytes already held, so r.bytes_length counts new bytes only: with
    // payload_len 10, out has kMaxPayload - 10 bytes of room.
    const std::span<uint8_t> out(info.payload + from, static_cast<size_t>(decode::kMaxPayload - from));
    multi::SymbolResult r;
    multi::ExactTrail trail;
    const multi::Status s = multi::decode_segments(
        stream.data, stream.bit_count, multi::SegmentSource{multi::SymbolKind::Qr, info.version}, out, r, trail);
    stream.read_pos = trail.bits_read;
    extended = trail.extended;
    // Under these rules the bytes never run past out: a segment that does
    // not fit stops the decode before it.
    info.payload_len = from + r.bytes_length;
    if (trail.data_type > info.data_type) info.data_type = trail.data_type;
    if (trail.eci >= 0) info.eci = trail.eci;
    if (s == multi::Status::BufferTooSmall) {
        info.status = decode::kStatusTooLong;
        return decode::QR_DEC_CAPACITY_EXCEEDED;
    }
    if (s != multi::Status::Ok) return decode::QR_DEC_DATA_SHORT;
    // Written on success only; payload_len may equal kMaxPayload here, so payload needs one byte
    // more than that.
    info.payload[info.payload_len] = 0;
    return decode::QR_DEC_OK;
}

}  // namespace ivsqr::robust
