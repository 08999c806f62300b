// Fuzz target: the whole frame path.  The input chooses the frame's size,
// stride, the scratch buffer's placement, the entry point and the pixels
// (frame_input.h).  The plane and the scratch buffer are allocated to their
// exact sizes, so a read or write past either is caught by AddressSanitizer.
// Each frame is processed twice, over scratch and result records filled with
// different garbage: the outcome must not depend on it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/frame_input.h"
#include "fuzz/record_check.h"
#include "ivs_qr.h"

namespace {

using ivsqr::fuzz::fail;

struct Buffers {
    uint8_t *plane = nullptr;
    uint8_t *scratch_store = nullptr;
    ~Buffers() {
        std::free(plane);
        std::free(scratch_store);
    }
};

void run_once(const ivsqr::fuzz::FrameInput &in, const uint8_t *plane, uint8_t *work, uint32_t work_size,
              uint8_t garbage, qr_info_t &info) {
    std::memset(work, garbage, work_size);
    std::memset(&info, garbage, sizeof info);
    if (in.direct) {
        const qr_image_t image{plane, in.stride(), in.width, in.height};
        // The pointer is only handed on; the library reaches the buffer
        // through byte-wise views.
        if (ivs_qr_detect(&image, static_cast<qr_work_area *>(static_cast<void *>(work)), &info) != 0) {
            fail("ivs_qr_detect", "returned non-zero");
        }
        return;
    }
    video_frame_t frame{};
    frame.u32Width = in.width;
    frame.u32Height = in.height;
    frame.enPixelFormat = (garbage & 1) ? IVS_QR_PIXEL_FORMAT_29 : IVS_QR_PIXEL_FORMAT_26;
    frame.stride[0] = in.stride();
    frame.stride[1] = in.stride();
    frame.u64PhyAddr[0] = reinterpret_cast<uintptr_t>(plane);
    frame.u64PhyAddr[1] = reinterpret_cast<uintptr_t>(plane);
    qr_mem_buf_t buf{};
    buf.virt_addr = reinterpret_cast<uintptr_t>(work);
    buf.phys_addr = buf.virt_addr;
    buf.mem_size = work_size;
    if (ivs_qr_proc(&frame, &buf, &info) != 0) fail("ivs_qr_proc", "returned non-zero for a valid frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = ivs_qr_init() == 0;
    if (!ready) fail("ivs_qr_init", "failed");

    ivsqr::fuzz::FrameInput in;
    if (!ivsqr::fuzz::parse_frame_input(data, size, in)) return 0;

    Buffers b;
    const size_t plane_bytes = static_cast<size_t>(in.stride()) * in.height;  // a multiple of 16
    b.plane = static_cast<uint8_t *>(std::aligned_alloc(16, plane_bytes));
    const uint32_t work_size = ivs_qr_detect_buf_size(in.width, in.height);
    // malloc's blocks are at least 8-byte aligned; the buffer starts
    // `misalign` bytes into its block and ends where the block ends.
    b.scratch_store = static_cast<uint8_t *>(std::malloc(work_size + in.misalign));
    if (b.plane == nullptr || b.scratch_store == nullptr) fail("allocation", "out of memory");
    uint8_t *work = b.scratch_store + in.misalign;
    in.paint(b.plane, 0x5A);

    qr_info_t first;
    run_once(in, b.plane, work, work_size, 0xA5, first);
    ivsqr::fuzz::require_sound(first, "frame");
    if (const char *fault = ivsqr::fuzz::detection_version_fault(first)) fail("frame", fault);

    // What the first run left in the fixed zones and the pixel map.
    int32_t roi_w = 0;
    int32_t roi_h = 0;
    std::memcpy(&roi_w, work + offsetof(qr_work_area, roi_w), sizeof roi_w);
    std::memcpy(&roi_h, work + offsetof(qr_work_area, roi_h), sizeof roi_h);
    const uint32_t sixth = in.width / 6;
    if (roi_w != static_cast<int32_t>(in.width - 2 * sixth) || roi_h != static_cast<int32_t>(in.height)) {
        fail("frame", "search window is not the central two thirds");
    }
    const size_t kept = sizeof(qr_work_area) + static_cast<size_t>(roi_w) * static_cast<size_t>(roi_h);
    uint8_t *snapshot = static_cast<uint8_t *>(std::malloc(kept));
    if (snapshot == nullptr) fail("allocation", "out of memory");
    std::memcpy(snapshot, work, kept);

    qr_info_t second;
    run_once(in, b.plane, work, work_size, 0x3C, second);
    const bool same_record = std::memcmp(&first, &second, sizeof first) == 0;
    const bool same_work = std::memcmp(snapshot, work, kept) == 0;
    std::free(snapshot);
    if (!same_record) fail("frame", "the result depends on the previous contents of the records");
    if (!same_work) fail("frame", "the work area depends on the previous contents of the buffer");
    return 0;
}
