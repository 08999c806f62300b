// Fuzz target: the decoder on arbitrary cell bitmaps and sizes.
//
// Input: byte 0 chooses the size: below 128 a grid size 17 + 4 * (v % 18)
// (17..85, the sizes grid assembly produces), otherwise v - 148 (-20..107,
// sizes no grid has).  The rest is the cell bitmap, least significant bit
// first, cut or zero-padded to 904 bytes; for grid sizes the bits from
// size * size on are cleared, as cell extraction leaves them.
// Each bitmap is decoded twice over result records holding different
// garbage: the outcomes must agree.  The same bytes, taken as corrected data
// codewords, also go through the robust mode's full segment decoder: its
// record is sound, and where it reads nothing past the exact set it is the
// exact segment decoder's to the byte.
#include <cstdint>
#include <cstring>

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/galois.h"
#include "decode/payload.h"
#include "ivs_qr.h"
#include "support/record_check.h"
#if IVS_QR_ROBUST
#include "robust/data/full_payload.h"
#endif

namespace {

using ivsqr::fuzz::fail;

bool known_result(int32_t r) {
    using namespace ivsqr::decode;
    return r == QR_DEC_OK || r == QR_DEC_BAD_VERSION || r == QR_DEC_FORMAT_UNCORRECTABLE ||
           r == QR_DEC_BLOCK_UNCORRECTABLE || r == QR_DEC_CAPACITY_EXCEEDED || r == QR_DEC_DATA_SHORT;
}

int32_t decode_over(const qr_code &code, uint8_t garbage, qr_info_t &info) {
    std::memset(&info, garbage, sizeof info);
    // Grid assembly rebuilds the field tables before every attempt.
    ivsqr::decode::gf_tables_build();
    return ivsqr::decode::qr_decode(code, info);
}

#if IVS_QR_ROBUST
// Byte 0 picks the version (1..17), the rest are the data codewords.
void full_segments(const uint8_t *data, size_t size) {
    using namespace ivsqr::decode;
    qr_bitstream exact_stream;
    std::memset(&exact_stream, 0, sizeof exact_stream);
    const size_t bytes = size - 1 < exact_stream.data.size() ? size - 1 : exact_stream.data.size();
    std::memcpy(exact_stream.data.data(), data + 1, bytes);
    exact_stream.bit_count = static_cast<int32_t>(8 * bytes);
    qr_bitstream full_stream = exact_stream;
    qr_info_t exact;
    std::memset(&exact, 0, sizeof exact);
    exact.version = 1 + data[0] % 17;
    qr_info_t full = exact;
    const int32_t r_exact = qr_decode_payload(exact, exact_stream);
    bool extended = false;
    const int32_t r_full = ivsqr::robust::qr_decode_full_payload(full, full_stream, extended);
    if (r_full != QR_DEC_OK && r_full != QR_DEC_CAPACITY_EXCEEDED && r_full != QR_DEC_DATA_SHORT) {
        fail("full segments", "unknown result code");
    }
    if (const char *fault = ivsqr::fuzz::record_fault(full, true)) fail("full segments", fault);
    if ((full.status == 3) != (r_full == QR_DEC_CAPACITY_EXCEEDED)) fail("full segments", "status 3 without overflow");
    if (!extended && (r_full != r_exact || std::memcmp(&full, &exact, sizeof full) != 0)) {
        fail("full segments", "differs from the exact decoder on the exact set");
    }
    if (extended && r_exact != QR_DEC_OK) fail("full segments", "read past where the exact decoder failed");
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    qr_code code;
    std::memset(&code, 0, sizeof code);
    const bool grid_size = data[0] < 128;
    code.size = grid_size ? 17 + 4 * (data[0] % 18) : static_cast<int32_t>(data[0]) - 148;
    const size_t cell_bytes = size - 1 < sizeof code.cells ? size - 1 : sizeof code.cells;
    std::memcpy(code.cells, data + 1, cell_bytes);
    if (grid_size) {
        const int32_t bits = code.size * code.size;
        for (int32_t i = bits; i < 8 * static_cast<int32_t>(sizeof code.cells); ++i) {
            code.cells[i / 8] = static_cast<uint8_t>(code.cells[i / 8] & ~(1u << (i % 8)));
        }
    }

    qr_info_t first;
    const int32_t r1 = decode_over(code, 0xA5, first);
    if (!known_result(r1)) fail("decode", "unknown result code");
    ivsqr::fuzz::require_sound(first, "decode");
    // The decoder writes status only for the payload limit.
    if (first.status != 0 && first.status != 3) fail("decode", "status other than 0 or 3");
    if (first.payload_len < 0) fail("decode", "negative payload_len after an attempt");
    if (first.status == 3 && r1 != ivsqr::decode::QR_DEC_CAPACITY_EXCEEDED) {
        fail("decode", "status 3 without the capacity result");
    }
    if (code.size >= 17 && code.size <= 88) {
        // Sizes of one version: (size - 21) / 4 + 1, truncating.
        const int32_t v = (code.size - 21) / 4 + 1;
        if (first.version != v) fail("decode", "version not derived from the size");
        if (r1 == ivsqr::decode::QR_DEC_OK && (v < 1 || v > 17)) fail("decode", "success outside versions 1..17");
    } else if (r1 == ivsqr::decode::QR_DEC_OK) {
        fail("decode", "success for a size of no version");
    }

    qr_info_t second;
    const int32_t r2 = decode_over(code, 0x3C, second);
    if (r1 != r2 || std::memcmp(&first, &second, sizeof first) != 0) {
        fail("decode", "the outcome depends on the previous contents of the record");
    }
#if IVS_QR_ROBUST
    full_segments(data, size);
#endif
    return 0;
}
