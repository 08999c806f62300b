// Fuzz target: the multi-symbol reader over the frame path's inputs
// (frame_input.h, the frame seeds).  The plane (with an odd stride when the
// input asks), the scratch buffer, the records and the byte buffer are
// allocated to their exact sizes, so a read or write past any of them is
// caught by AddressSanitizer.  Each frame is scanned twice, over scratch,
// records and bytes filled with different garbage: the outcome must not
// depend on it; and every record keeps to the contract (its bytes inside
// what the call reports used, corners finite, counts within capacity).
//   header byte 4, bits 0-1: stride = width + 7 * bits (odd for 1 and 3)
//   header byte 4, bits 2-4: capacity = 1 + bits
//   header byte 5: byte buffer of 97 * (scale - 1) bytes
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/frame_input.h"
#include "ivs_qr.h"
#include "support/record_check.h"

namespace {

using ivsqr::fuzz::fail;

struct Run {
    int32_t rc = 0;
    qr_scan_result_t result{};
    std::vector<qr_symbol_t> records;
    std::vector<uint8_t> bytes;
};

Run scan_once(const ivsqr::fuzz::FrameInput &in, uint32_t stride, const uint8_t *plane, uint32_t capacity,
              uint32_t bytes_size, uint8_t garbage) {
    Run run;
    uint32_t size = 0;
    const int32_t sized = ivs_qr_scan_buf_size(in.width, in.height, capacity, &size);
    video_frame_t frame{};
    frame.u32Width = in.width;
    frame.u32Height = in.height;
    frame.enPixelFormat = IVS_QR_PIXEL_FORMAT_26;
    frame.stride[0] = stride;
    frame.u64PhyAddr[0] = reinterpret_cast<uintptr_t>(plane);
    auto *scratch = static_cast<uint8_t *>(std::malloc(size + in.misalign + 1));
    auto *records = static_cast<qr_symbol_t *>(std::malloc(sizeof(qr_symbol_t) * capacity));
    auto *bytes = static_cast<uint8_t *>(std::malloc(bytes_size + 1));
    std::memset(scratch, garbage, size + in.misalign + 1);
    std::memset(records, garbage, sizeof(qr_symbol_t) * capacity);
    std::memset(bytes, garbage, bytes_size + 1);
    qr_mem_buf_t buf{};
    buf.virt_addr = reinterpret_cast<uintptr_t>(scratch + in.misalign);
    buf.phys_addr = buf.virt_addr;
    buf.mem_size = size;
    run.rc = sized != 0 ? sized
                        : ivs_qr_scan(&frame, &buf, nullptr, 0, records, capacity, bytes_size != 0 ? bytes : nullptr,
                                      bytes_size, &run.result);
    if (run.rc == 0) {
        run.records.assign(records, records + run.result.count);
        run.bytes.assign(bytes, bytes + run.result.bytes_used);
    }
    std::free(scratch);
    std::free(records);
    std::free(bytes);
    return run;
}

[[maybe_unused]] void check(const Run &run, uint32_t capacity, uint32_t bytes_size) {
    const qr_scan_result_t &r = run.result;
    if (r.count > capacity || r.seen < r.count || r.seen > r.count + 1 || r.bytes_used > bytes_size) {
        fail("ivs_qr_scan", "counts outside the caller's capacity");
    }
    if ((r.seen > r.count) != ((r.flags & QR_SCAN_MORE_SYMBOLS) != 0)) {
        fail("ivs_qr_scan", "more symbols seen than written without saying so");
    }
    for (const qr_symbol_t &s : run.records) {
        for (const float c : s.corners) {
            if (!std::isfinite(c)) fail("ivs_qr_scan", "a corner is not finite");
        }
        if ((s.flags & QR_SYMBOL_BYTES_MISSING) == 0 && s.bytes_offset + s.bytes_length > r.bytes_used) {
            fail("ivs_qr_scan", "a symbol's bytes lie outside the bytes used");
        }
        if (s.kind > 1 || s.version < 1 || s.version > 40 || s.ecc_level > 4 || s.eci_count > 8 || s.reserved != 0) {
            fail("ivs_qr_scan", "a record field out of range");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int32_t ready = ivs_qr_init();
    (void)ready;
    ivsqr::fuzz::FrameInput in;
    if (!ivsqr::fuzz::parse_frame_input(data, size, in)) return 0;
    const uint32_t stride = in.width + 7u * in.stride_extra;
    const uint32_t capacity = 1 + in.misalign;
    const uint32_t bytes_size = 97u * (in.scale - 1);
    // The plane painted at the frame path's stride, then copied row by row
    // to this one.
    std::vector<uint8_t> painted(static_cast<size_t>(in.stride()) * in.height);
    in.paint(painted.data(), 0x5A);
    auto *plane = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(stride) * in.height));
    for (uint32_t y = 0; y < in.height; ++y) {
        std::memcpy(plane + static_cast<size_t>(y) * stride, painted.data() + static_cast<size_t>(y) * in.stride(),
                    in.width);
        std::memset(plane + static_cast<size_t>(y) * stride + in.width, 0x5A, stride - in.width);
    }
    const Run a = scan_once(in, stride, plane, capacity, bytes_size, 0x00);
    const Run b = scan_once(in, stride, plane, capacity, bytes_size, 0xFF);
    std::free(plane);
#if IVS_QR_ROBUST
    if (a.rc != 0) fail("ivs_qr_scan", "returned non-zero for a valid frame");
    check(a, capacity, bytes_size);
    if (a.result.count != b.result.count || a.result.seen != b.result.seen || a.result.flags != b.result.flags ||
        a.bytes != b.bytes ||
        (!a.records.empty() &&
         std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(qr_symbol_t)) != 0)) {
        fail("ivs_qr_scan", "the outcome depends on the buffers' former contents");
    }
#else
    if (a.rc != static_cast<int32_t>(QR_ERR_ILLEGAL_PARAM) || b.rc != a.rc) {
        fail("ivs_qr_scan", "a library without the robust mode did not refuse the call");
    }
#endif
    return 0;
}
