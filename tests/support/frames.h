// Frames and scratch buffers as a device application builds them: a luma
// plane at a 16-byte-aligned address with a stride rounded up to 16, and a
// scratch buffer sized for the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "ivs_qr.h"

namespace ivsqr::test {

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> store;  // plane plus alignment slack
    uint8_t *plane = nullptr;    // 16-byte aligned

    uint8_t &at(uint32_t x, uint32_t y) { return plane[static_cast<size_t>(y) * stride + x]; }
    uint8_t at(uint32_t x, uint32_t y) const { return plane[static_cast<size_t>(y) * stride + x]; }
    // The frame record over this plane (plane 1 points at plane 0: it is
    // validated but never read).
    video_frame_t record(int32_t format = IVS_QR_PIXEL_FORMAT_26) const;
    qr_image_t image() const { return qr_image_t{plane, stride, width, height}; }
};

// stride 0 means the width rounded up to 16.
Frame make_frame(uint32_t width, uint32_t height, uint8_t fill = 255, uint32_t stride = 0);

struct Scratch {
    std::vector<uint8_t> store;
    uint8_t *data = nullptr;  // `misalign` bytes past an 16-byte boundary
    uint32_t size = 0;
    qr_mem_buf_t buf() const;
    qr_work_area *work() const { return static_cast<qr_work_area *>(static_cast<void *>(data)); }
};

// A buffer of `size` bytes (0: ivs_qr_detect_buf_size for the frame).
Scratch make_scratch(uint32_t width, uint32_t height, uint32_t size = 0, uint32_t misalign = 0);

}  // namespace ivsqr::test
