#include "robust/data/full_payload.h"

#include "decode/decode_result.h"
#include "decode/payload.h"

namespace ivsqr::robust {
namespace {

using decode::qr_bitstream;
using decode::QR_DEC_CAPACITY_EXCEEDED;
using decode::QR_DEC_DATA_SHORT;
using decode::QR_DEC_OK;

constexpr int32_t kLettersFrom = 100;  // application indicator of a letter: ASCII + 100
constexpr int32_t kTwoDigitLimit = 100;

// The segment loop stops here with the data ended, as at a terminator.
constexpr int32_t kEndOfData = -1;

int32_t bits_left(const qr_bitstream &stream) {
    const int32_t end = stream.bit_count < 0 ? 0 : (stream.bit_count > decode::kMaxDataBits ? decode::kMaxDataBits
                                                                                           : stream.bit_count);
    const int32_t left = end - stream.read_pos;
    return left < 0 ? 0 : left;
}

bool payload_room(const qr_info_t &info, int32_t bytes) {
    return info.payload_len >= 0 && info.payload_len <= decode::kMaxPayload && bytes >= 0 &&
           bytes <= decode::kMaxPayload - info.payload_len;
}

void append(qr_info_t &info, uint8_t byte) {
    if (payload_room(info, 1)) info.payload[info.payload_len++] = byte;
}

// Under FNC1 an alphanumeric segment's "%" is GS and "%%" a literal "%":
// the characters the segment wrote from `from` on are rewritten in place
// (the text only shrinks) and the freed tail cleared.
void fnc1_percents(qr_info_t &info, int32_t from) {
    const int32_t end = info.payload_len;
    if (from < 0 || end > decode::kMaxPayload || from > end) return;
    int32_t out = from;
    for (int32_t in = from; in < end; ++in) {
        uint8_t c = info.payload[in];
        if (c == '%') {
            if (in + 1 < end && info.payload[in + 1] == '%') {
                ++in;
            } else {
                c = kGroupSeparator;
            }
        }
        info.payload[out++] = c;
    }
    for (int32_t k = out; k < end; ++k) info.payload[k] = 0;
    info.payload_len = out;
}

// The application indicator of FNC1 in second position, in front of the
// data; kEndOfData for a value that stands for neither form.
int32_t application_indicator(qr_info_t &info, qr_bitstream &stream) {
    if (bits_left(stream) < kApplicationIndicatorBits) return QR_DEC_DATA_SHORT;
    const int32_t v = decode::qr_read_bits(stream, kApplicationIndicatorBits);
    const int32_t letter = v - kLettersFrom;
    const bool upper = letter >= 'A' && letter <= 'Z';
    const bool lower = letter >= 'a' && letter <= 'z';
    if (v >= kTwoDigitLimit && !upper && !lower) return kEndOfData;
    const int32_t bytes = v < kTwoDigitLimit ? 2 : 1;
    if (!payload_room(info, bytes)) {
        info.status = decode::kStatusTooLong;
        return QR_DEC_CAPACITY_EXCEEDED;
    }
    if (v < kTwoDigitLimit) {
        append(info, static_cast<uint8_t>('0' + v / 10));
        append(info, static_cast<uint8_t>('0' + v % 10));
    } else {
        append(info, static_cast<uint8_t>(letter));
    }
    return QR_DEC_OK;
}

int32_t structured_append_header(qr_bitstream &stream) {
    if (bits_left(stream) < kStructuredAppendBits) return QR_DEC_DATA_SHORT;
    (void)decode::qr_read_bits(stream, kStructuredAppendBits);
    return QR_DEC_OK;
}

// A Hanzi segment of subset GB 2312: each 13-bit value v is the row
// v / 0x60 and cell v mod 0x60 counted from 0xA1A1; rows past 0xAA continue
// at 0xB0 (the two GB 2312 areas the mode covers, with the rows between them
// left out).  Values outside them fold into the table, as in the Kanji mode.
int32_t hanzi_segment(qr_info_t &info, qr_bitstream &stream) {
    if (bits_left(stream) < kHanziSubsetBits) return QR_DEC_DATA_SHORT;
    if (decode::qr_read_bits(stream, kHanziSubsetBits) != kHanziSubsetGb2312) return kEndOfData;
    const int32_t count = decode::qr_read_bits(stream, info.version < 10 ? 8 : 10);
    if (!payload_room(info, 2 * count)) {
        info.status = decode::kStatusTooLong;
        return QR_DEC_CAPACITY_EXCEEDED;
    }
    if (bits_left(stream) < kHanziBits * count) return QR_DEC_DATA_SHORT;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t v = decode::qr_read_bits(stream, kHanziBits);
        const int32_t w = (v / 0x60) * 256 + v % 0x60;
        const int32_t code = w + 0xA1A1 <= 0xAAFE ? w + 0xA1A1 : w + 0xA6A1;
        append(info, static_cast<uint8_t>(code >> 8));
        append(info, static_cast<uint8_t>(code & 0xFF));
    }
    return QR_DEC_OK;
}

}  // namespace

int32_t qr_decode_full_payload(qr_info_t &info, qr_bitstream &stream, bool &extended) {
    extended = false;
    bool fnc1 = false;
    while (bits_left(stream) >= 4) {
        const int32_t mode = decode::qr_read_bits(stream, 4);
        int32_t r = QR_DEC_OK;
        bool data = true;  // a data segment, which counts for data_type
        if (mode == QR_MODE_NUMERIC) {
            r = decode::qr_decode_numeric_segment(info, stream);
        } else if (mode == QR_MODE_ALNUM) {
            const int32_t from = info.payload_len;
            r = decode::qr_decode_alnum_segment(info, stream);
            // The count was checked against the payload limit before the
            // percent pairs shrink it; a segment the limit refuses stays
            // refused.
            if (fnc1 && r == QR_DEC_OK) fnc1_percents(info, from);
        } else if (mode == QR_MODE_BYTE) {
            r = decode::qr_decode_byte_segment(info, stream);
        } else if (mode == QR_MODE_KANJI) {
            r = decode::qr_decode_kanji_segment(info, stream);
        } else if (mode == QR_MODE_ECI) {
            r = decode::qr_decode_eci(info, stream);
            data = false;
        } else if (mode == kModeHanzi) {
            r = hanzi_segment(info, stream);
            extended = extended || r != kEndOfData;
        } else if (mode == kModeStructuredAppend) {
            r = structured_append_header(stream);
            extended = true;
            data = false;
        } else if (mode == kModeFnc1First) {
            fnc1 = true;
            extended = true;
            data = false;
        } else if (mode == kModeFnc1Second) {
            r = application_indicator(info, stream);
            fnc1 = r != kEndOfData;
            extended = extended || fnc1;
            data = false;
        } else {
            break;  // the terminator or an unknown mode ends the data
        }
        if (r == kEndOfData) break;
        if (r != QR_DEC_OK) return r;
        if (data && mode > info.data_type) info.data_type = mode;
    }
    if (info.payload_len >= 0 && info.payload_len <= decode::kMaxPayload) info.payload[info.payload_len] = 0;
    return QR_DEC_OK;
}

}  // namespace ivsqr::robust
