/*
 * Builds frames and scratch buffers with a chosen size, stride and alignment. The data pointers
 * lead into each object's own vector, so what record() and buf() return is usable only while that
 * object lives.
 */
#include "frames.h"

namespace ivsqr::test {

namespace {
uint8_t *align16(std::vector<uint8_t> &store, uint32_t extra) {
    const auto addr = reinterpret_cast<uintptr_t>(store.data());
    return store.data() + (16 - addr % 16) % 16 + extra;
}
}  // namespace

video_frame_t Frame::record(int32_t format) const {
    video_frame_t f{};
    f.u32Width = width;
    f.u32Height = height;
    f.enPixelFormat = format;
    f.stride[0] = stride;
    f.stride[1] = stride;
    f.u64PhyAddr[0] = reinterpret_cast<uintptr_t>(plane);
    f.u64PhyAddr[1] = reinterpret_cast<uintptr_t>(plane);
    return f;
}

Frame make_frame(uint32_t width, uint32_t height, uint8_t fill, uint32_t stride) {
    Frame f;
    f.width = width;
    f.height = height;
    // Rounds up to a multiple of 16: a width of 641 gives 656.
    f.stride = stride != 0 ? stride : (width + 15u) & ~15u;
    f.store.assign(static_cast<size_t>(f.stride) * height + 16, fill);
    f.plane = align16(f.store, 0);
    return f;
}

qr_mem_buf_t Scratch::buf() const {
    qr_mem_buf_t b{};
    b.virt_addr = reinterpret_cast<uintptr_t>(data);
    b.phys_addr = b.virt_addr;
    b.mem_size = size;
    return b;
}

Scratch make_scratch(uint32_t width, uint32_t height, uint32_t size, uint32_t misalign) {
    Scratch s;
    s.size = size != 0 ? size : ivs_qr_detect_buf_size(width, height);
    // Alignment takes up to 15 of the 32 spare bytes, which leaves room for a misalign of at most
    // 17.
    s.store.assign(static_cast<size_t>(s.size) + 32, 0xA5);
    s.data = align16(s.store, misalign);
    return s;
}

}  // namespace ivsqr::test
