/*
 * Turns corrected data bits into payload bytes, segment by segment: qr_decode_payload reads a
 * four-bit mode, and the handler chosen by it consumes the rest of the segment. The stream's
 * read_pos and info's payload_len are the shared state; each step continues where the last one
 * stopped, so mode, count and data must be read in that order. Because qr_read_bits shortens a
 * read at the end of the data instead of failing, reads of segment data are preceded by a
 * bits_left test.
 */
#include "payload.h"

#include "decode_result.h"

namespace ivsqr::decode {
namespace {

// Data bits that may be read: bit_count, never more than the buffer holds.
int32_t data_end(const qr_bitstream &stream) {
    if (stream.bit_count < 0) return 0;
    return stream.bit_count > kMaxDataBits ? kMaxDataBits : stream.bit_count;
}

int32_t bits_left(const qr_bitstream &stream) {
    const int32_t left = data_end(stream) - stream.read_pos;
    return left < 0 ? 0 : left;
}

// Character-count width for versions 1-9 and 10-26.
int32_t count_bits(const qr_info_t &info, int32_t small, int32_t large) { return info.version < 10 ? small : large; }

// Room for `bytes` more payload bytes; otherwise the attempt stops with
// status 3 before anything of the segment is written.
bool fits(qr_info_t &info, int32_t bytes) {
    // Comparing against the remaining room keeps the sum from overflowing. With payload_len 250,
    // five more bytes pass and six set the status.
    if (info.payload_len < 0 || info.payload_len > kMaxPayload || bytes > kMaxPayload - info.payload_len) {
        info.status = kStatusTooLong;
        return false;
    }
    return true;
}

void put(qr_info_t &info, int32_t index, uint32_t byte) {
    if (index >= 0 && index < kMaxPayload) info.payload[index] = static_cast<uint8_t>(byte);
}

}  // namespace

int32_t qr_read_bits(qr_bitstream &stream, int32_t n) {
    if (n > 16) n = 16;
    const int32_t end = data_end(stream);
    if (stream.read_pos < 0) stream.read_pos = end;  // never read before the start
    int32_t value = 0;
    for (int32_t k = 0; k < n && stream.read_pos < end; ++k) {
        const int32_t p = stream.read_pos;
        // Position 0 is the top bit of byte 0; position 10 is in byte 1, shifted right by 5.
        const int32_t bit = (stream.data[static_cast<size_t>(p / 8)] >> (7 - p % 8)) & 1;
        value = value * 2 + bit;
        ++stream.read_pos;
    }
    return value;
}

int32_t qr_decode_numeric_group(qr_info_t &info, qr_bitstream &stream, int32_t nbits, int32_t ndigits) {
    if (nbits > bits_left(stream)) return -1;
    if (info.payload_len < 0 || ndigits > kMaxPayload - info.payload_len) return -1;
    int32_t v = qr_read_bits(stream, nbits);
    // Division yields the last digit first, so the group is filled backwards; leading zeros
    // survive, and 7 in a three-digit group becomes "007".
    for (int32_t k = ndigits - 1; k >= 0; --k) {
        put(info, info.payload_len + k, static_cast<uint32_t>('0' + v % 10));
        v /= 10;
    }
    info.payload_len += ndigits;
    return 0;
}

int32_t qr_decode_alnum_group(qr_info_t &info, qr_bitstream &stream, int32_t nbits, int32_t nchars) {
    if (nbits > bits_left(stream)) return -1;
    if (info.payload_len < 0 || nchars > kMaxPayload - info.payload_len) return -1;
    const int32_t v = qr_read_bits(stream, nbits);
    put(info, info.payload_len + nchars - 1, static_cast<uint8_t>(qr_alnum_charset[v % 45]));
    // The pair 461 gives 461 / 45 = 10 ('A') and 461 % 45 = 11 ('B'). Eleven bits reach 2047,
    // where the quotient is 45, so the second modulo keeps the index inside the charset.
    if (nchars == 2) put(info, info.payload_len, static_cast<uint8_t>(qr_alnum_charset[(v / 45) % 45]));
    info.payload_len += nchars;
    return 0;
}

int32_t qr_decode_numeric_segment(qr_info_t &info, qr_bitstream &stream) {
    int32_t count = qr_read_bits(stream, count_bits(info, 10, 12));
    if (!fits(info, count)) return QR_DEC_CAPACITY_EXCEEDED;
    // The room for all digits was checked above, so a failing group here means missing bits. Eight
    // digits take 10 + 10 + 7 bits; groups decoded before a failure stay in the payload.
    for (; count >= 3; count -= 3) {
        if (qr_decode_numeric_group(info, stream, 10, 3) != 0) return QR_DEC_DATA_SHORT;
    }
    if (count == 2 && qr_decode_numeric_group(info, stream, 7, 2) != 0) return QR_DEC_DATA_SHORT;
    if (count == 1 && qr_decode_numeric_group(info, stream, 4, 1) != 0) return QR_DEC_DATA_SHORT;
    return QR_DEC_OK;
}

int32_t qr_decode_alnum_segment(qr_info_t &info, qr_bitstream &stream) {
    int32_t count = qr_read_bits(stream, count_bits(info, 9, 11));
    if (!fits(info, count)) return QR_DEC_CAPACITY_EXCEEDED;
    for (; count >= 2; count -= 2) {
        if (qr_decode_alnum_group(info, stream, 11, 2) != 0) return QR_DEC_DATA_SHORT;
    }
    if (count == 1 && qr_decode_alnum_group(info, stream, 6, 1) != 0) return QR_DEC_DATA_SHORT;
    return QR_DEC_OK;
}

int32_t qr_decode_byte_segment(qr_info_t &info, qr_bitstream &stream) {
    const int32_t count = qr_read_bits(stream, count_bits(info, 8, 16));
    if (!fits(info, count)) return QR_DEC_CAPACITY_EXCEEDED;
    // Tested for the whole segment at once, so a short one writes nothing.
    if (bits_left(stream) < 8 * count) return QR_DEC_DATA_SHORT;
    for (int32_t k = 0; k < count; ++k) {
        put(info, info.payload_len + k, static_cast<uint32_t>(qr_read_bits(stream, 8)));
    }
    info.payload_len += count;
    return QR_DEC_OK;
}

int32_t qr_decode_kanji_segment(qr_info_t &info, qr_bitstream &stream) {
    const int32_t count = qr_read_bits(stream, count_bits(info, 8, 10));
    if (!fits(info, 2 * count)) return QR_DEC_CAPACITY_EXCEEDED;
    if (bits_left(stream) < 13 * count) return QR_DEC_DATA_SHORT;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t v = qr_read_bits(stream, 13);
        // Undoes the packing of two bytes into 13 bits: v = 0xD9F gives quotient 0x12 and
        // remainder 0x1F, so w = 0x121F and the result is 0x935F. From w = 0x1F00 the second
        // offset applies, giving 0xE040.
        const int32_t w = (v / 0xC0) * 256 + v % 0xC0;
        const int32_t sjis = w + 0x8140 <= 0x9FFC ? w + 0x8140 : w + 0xC140;
        put(info, info.payload_len, static_cast<uint32_t>(sjis >> 8));
        put(info, info.payload_len + 1, static_cast<uint32_t>(sjis & 0xFF));
        info.payload_len += 2;
    }
    return QR_DEC_OK;
}

int32_t qr_decode_eci(qr_info_t &info, qr_bitstream &stream) {
    if (bits_left(stream) < 8) return QR_DEC_DATA_SHORT;
    const int32_t b = qr_read_bits(stream, 8);
    // Stored before the length tests, so a truncated designator still leaves its first byte here.
    info.eci = b;
    // The prefix bits of the first byte stay in the reported value.
    if ((b & 0xC0) == 0x80) {
        if (bits_left(stream) < 8) return QR_DEC_DATA_SHORT;
        // Bytes 0x81 and 0x05 are reported as 0x8105.
        info.eci = b * 256 + qr_read_bits(stream, 8);
    } else if ((b & 0xE0) == 0xC0) {
        if (bits_left(stream) < 16) return QR_DEC_DATA_SHORT;
        info.eci = b * 65536 + qr_read_bits(stream, 16);
    }
    // A first byte of 0xE0 or more matches neither prefix and is reported alone.
    return QR_DEC_OK;
}

// Appends at the current payload_len and only ever raises data_type, so the caller must have
// initialised both.
int32_t qr_decode_payload(qr_info_t &info, qr_bitstream &stream) {
    // Fewer than four bits left cannot hold a mode and end the data normally, without a
    // terminator.
    while (bits_left(stream) >= 4) {
        const int32_t mode = qr_read_bits(stream, 4);
        int32_t r = QR_DEC_OK;
        if (mode == QR_MODE_NUMERIC) {
            r = qr_decode_numeric_segment(info, stream);
        } else if (mode == QR_MODE_ALNUM) {
            r = qr_decode_alnum_segment(info, stream);
        } else if (mode == QR_MODE_BYTE) {
            r = qr_decode_byte_segment(info, stream);
        } else if (mode == QR_MODE_KANJI) {
            r = qr_decode_kanji_segment(info, stream);
        } else if (mode == QR_MODE_ECI) {
            // A designator is no data: it does not count for data_type.
            r = qr_decode_eci(info, stream);
            if (r != QR_DEC_OK) return r;
            continue;
        } else {
            break;  // the terminator or an unknown mode ends the data
        }
        if (r != QR_DEC_OK) return r;
        // Keeps the numerically largest mode seen, even from a segment with a count of zero.
        if (mode > info.data_type) info.data_type = mode;
    }
    // Reached only on success; a full payload of 255 bytes puts the NUL at index 255.
    if (info.payload_len >= 0 && info.payload_len <= kMaxPayload) info.payload[info.payload_len] = 0;
    return QR_DEC_OK;
}

}  // namespace ivsqr::decode
