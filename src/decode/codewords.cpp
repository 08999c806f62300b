#include "codewords.h"

#include <span>

#include "decode/cell_bitmap.h"
#include "decode/format_info.h"
#include "decode/galois.h"
#include "decode/payload.h"
#include "decode/version_table.h"
#include "platform/bounded_mem.h"

namespace ivsqr::decode {

int32_t qr_decode(const qr_code &code, qr_info_t &info) {
    platform::memset_s(&info, sizeof info, 0, sizeof info);
    qr_bitstream stream;
    platform::memset_s(&stream, sizeof stream, 0, sizeof stream);

    // The version comes from the size alone (truncating division).  Sizes
    // are widened first so that no value can overflow, and a size that is
    // not exactly the size of its version is refused: its modules would not
    // line up with the version's function patterns, and above 85 they would
    // not even fit the bitmap.
    const int64_t size = code.size;
    const int64_t v = (size - 21) / 4 + 1;
    info.version = static_cast<int32_t>(v);  // in range: |size| < 2^31
    if (v < 1 || v > kMaxVersion) return QR_DEC_BAD_VERSION;
    if (size != qr_version_size(static_cast<int32_t>(v))) return QR_DEC_BAD_VERSION;

    int32_t r = qr_read_format(code, info);
    if (r != QR_DEC_OK) return r;
    r = qr_read_codewords(code, info, stream);
    if (r != QR_DEC_OK) return r;
    r = qr_correct_blocks(info, stream);
    if (r != QR_DEC_OK) return r;
    return qr_decode_payload(info, stream);
}

int32_t qr_read_data_bit(const qr_code &code, int32_t mask, qr_bitstream &stream, int32_t row, int32_t col) {
    int32_t bit = qr_cell(code, row, col);
    if (row >= 0 && col >= 0 && qr_mask_applies(mask, row, col)) bit ^= 1;
    if (stream.bit_count < 0 || stream.bit_count / 8 >= kCodewordBytes) return QR_DEC_CAPACITY_EXCEEDED;
    if (bit != 0) {
        uint8_t &byte = stream.raw[static_cast<size_t>(stream.bit_count / 8)];
        byte = static_cast<uint8_t>(byte | (0x80u >> (stream.bit_count % 8)));
    }
    ++stream.bit_count;
    return QR_DEC_OK;
}

int32_t qr_read_codewords(const qr_code &code, const qr_info_t &info, qr_bitstream &stream) {
    const int32_t version = info.version;
    if (version < 1 || version > kMaxVersion) return QR_DEC_OK;  // no data modules
    const int32_t size = qr_version_size(version);
    int32_t x = size - 1;
    int32_t y = size - 1;
    int32_t dir = -1;
    while (x > 0) {
        // Column 6 is the vertical timing line; the pair becomes 5/4.
        if (x == 6) x = 5;
        for (int32_t col = x; col >= x - 1; --col) {
            if (qr_reserved_module(version, y, col) == -1) {
                const int32_t r = qr_read_data_bit(code, info.mask, stream, y, col);
                if (r != QR_DEC_OK) return r;
            }
        }
        if (y + dir >= 0 && y + dir < size) {
            y += dir;
        } else {
            dir = -dir;
            x -= 2;
        }
    }
    return QR_DEC_OK;
}

int32_t qr_correct_blocks(const qr_info_t &info, qr_bitstream &stream) {
    if (info.version < 1 || info.version > kMaxVersion || info.ecc_level < 0 || info.ecc_level >= kLevelCount) {
        return QR_DEC_CAPACITY_EXCEEDED;
    }
    const qr_version_info &ver = g_qr_version_db[info.version];
    const qr_block_params &p = ver.ecc[info.ecc_level];
    const int32_t total = ver.total_codewords;
    const int32_t b = p.block_codewords;
    const int32_t d = p.data_codewords;
    const int32_t s = p.short_blocks;
    const int32_t l = (total - s * b) / (b + 1);
    const int32_t e = b - d;
    const int32_t n = s + l;
    const int32_t check_start = d * n + l;
    // Every codeword read below lies within the symbol's total, which the
    // raw buffer holds.
    if (total > kCodewordBytes) return QR_DEC_CAPACITY_EXCEEDED;

    int32_t offset = 0;
    for (int32_t k = 0; k < n; ++k) {
        const bool is_long = k >= s;
        const int32_t bk = is_long ? b + 1 : b;
        const int32_t dk = is_long ? d + 1 : d;
        if (offset + bk > kCodewordBytes) return QR_DEC_CAPACITY_EXCEEDED;
        std::span<uint8_t> block(stream.data.data() + offset, static_cast<size_t>(bk));
        for (int32_t t = 0; t < d; ++t) block[static_cast<size_t>(t)] = stream.raw[static_cast<size_t>(t * n + k)];
        // The long blocks' extra data codewords follow all the others.
        if (is_long) block[static_cast<size_t>(d)] = stream.raw[static_cast<size_t>(d * n + (k - s))];
        for (int32_t t = 0; t < e; ++t) {
            block[static_cast<size_t>(dk + t)] = stream.raw[static_cast<size_t>(check_start + t * n + k)];
        }
        if (rs_correct_block(block, dk) != QR_DEC_OK) return QR_DEC_BLOCK_UNCORRECTABLE;
        // The next block overwrites this one's check codewords.
        offset += dk;
    }
    stream.bit_count = offset * 8;
    if (stream.bit_count > kMaxDataBits) return QR_DEC_CAPACITY_EXCEEDED;
    stream.read_pos = 0;
    return QR_DEC_OK;
}

}  // namespace ivsqr::decode
