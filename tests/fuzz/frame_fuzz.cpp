// Fuzz target: the whole frame path.  The input chooses the frame's size,
// stride, the scratch buffer's placement, the entry point, the mode and the
// pixels (frame_input.h).  The plane and the scratch buffer are allocated to
// their exact sizes, so a read or write past either is caught by
// AddressSanitizer.  Each frame is processed twice, over scratch and result
// records filled with different garbage: the outcome must not depend on it.
// In the robust mode the frame also goes through the exact mode first, and
// the robust result must keep to its contract with it: where the exact
// detection reads a symbol (or stops at one too long for the record), the
// robust mode leaves the same record and work area; where no robust pass
// reads a symbol, it leaves the exact detection's record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/frame_input.h"
#include "ivs_qr.h"
#include "support/record_check.h"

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

// The robust mode runs when the input asks for it and the library has it.
bool robust_mode(const ivsqr::fuzz::FrameInput &in) { return IVS_QR_ROBUST && in.robust && !in.direct; }

bool symbol_read(const qr_info_t &info) { return info.status == 0 && info.payload_len > 0; }

void run_once(const ivsqr::fuzz::FrameInput &in, bool robust, const uint8_t *plane, uint8_t *work, uint32_t work_size,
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
    if (robust) {
        if (ivs_qr_proc_ex(&frame, &buf, &info, IVS_QR_FLAG_ROBUST) != 0) {
            fail("ivs_qr_proc_ex", "returned non-zero for a valid frame in the robust mode");
        }
    } else if (ivs_qr_proc(&frame, &buf, &info) != 0) {
        fail("ivs_qr_proc", "returned non-zero for a valid frame");
    }
}

// The fixed zones and the pixel map as a run left them, after checking the
// search window the run recorded.
std::vector<uint8_t> kept_work(const ivsqr::fuzz::FrameInput &in, const uint8_t *work) {
    int32_t roi_w = 0;
    int32_t roi_h = 0;
    std::memcpy(&roi_w, work + offsetof(qr_work_area, roi_w), sizeof roi_w);
    std::memcpy(&roi_h, work + offsetof(qr_work_area, roi_h), sizeof roi_h);
    const uint32_t sixth = in.width / 6;
    if (roi_w != static_cast<int32_t>(in.width - 2 * sixth) || roi_h != static_cast<int32_t>(in.height)) {
        fail("frame", "search window is not the central two thirds");
    }
    const size_t kept = sizeof(qr_work_area) + static_cast<size_t>(roi_w) * static_cast<size_t>(roi_h);
    return std::vector<uint8_t>(work, work + kept);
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

    const bool robust = robust_mode(in);
    // The exact mode's outcome, which the robust mode's is held to.
    qr_info_t exact{};
    std::vector<uint8_t> exact_work;
    if (robust) {
        run_once(in, false, b.plane, work, work_size, 0x96, exact);
        exact_work = kept_work(in, work);
    }

    qr_info_t first;
    run_once(in, robust, b.plane, work, work_size, 0xA5, first);
    ivsqr::fuzz::require_sound(first, "frame");
    if (const char *fault = ivsqr::fuzz::detection_version_fault(first)) fail("frame", fault);
    const std::vector<uint8_t> snapshot = kept_work(in, work);

    qr_info_t second;
    run_once(in, robust, b.plane, work, work_size, 0x3C, second);
    if (std::memcmp(&first, &second, sizeof first) != 0) {
        fail("frame", "the result depends on the previous contents of the records");
    }
    if (std::memcmp(snapshot.data(), work, snapshot.size()) != 0) {
        fail("frame", "the work area depends on the previous contents of the buffer");
    }

    if (robust) {
        const bool same_record = std::memcmp(&first, &exact, sizeof first) == 0;
        if (symbol_read(exact) || exact.status == 3) {
            if (!same_record)
                fail("robust mode", "another record where the exact detection read a symbol or one too long");
            if (snapshot != exact_work) fail("robust mode", "passes ran where the exact detection decoded");
        } else if (!symbol_read(first) && !same_record) {
            fail("robust mode", "nothing read, but not the exact detection's record");
        }
    }
    return 0;
}
