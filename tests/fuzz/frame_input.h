// The frame fuzz target's input format, shared with the seed generator.
//
// A 12-byte header chooses the frame and how it is passed, the rest are
// source pixels placed into the frame:
//   bytes 0-1   width  = 128 + 2 * (v % 897)          (128..1920, even)
//   bytes 2-3   height = 128 + 2 * (v % 477)          (128..1080, even)
//   byte  4     bits 0-1: stride = width rounded up to 16, plus 16 * bits
//               bits 2-4: scratch buffer this many bytes past an 16-byte boundary
//               bit  5:   the robust mode (ivs_qr_proc_ex with IVS_QR_FLAG_ROBUST;
//                         ignored with bit 7 and in a build without the robust mode)
//               bit  7:   call ivs_qr_detect directly instead of ivs_qr_proc
//   byte  5     scale = 1 + v % 8 (each source pixel covers scale x scale)
//   bytes 6-7   source row width = 1 + v % width
//   bytes 8-9   x of the source's top-left corner in the frame (v % width)
//   bytes 10-11 y of that corner (v % height)
// Frame pixels not covered by a source pixel are light (255).  All values
// little-endian.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ivsqr::fuzz {

inline constexpr size_t kFrameHeaderBytes = 12;
inline constexpr uint8_t kRobustBit = 0x20;  // in byte 4
inline constexpr uint8_t kDirectBit = 0x80;

struct FrameInput {
    uint32_t width = 128;
    uint32_t height = 128;
    uint32_t stride_extra = 0;  // 16-byte units beyond the minimum stride
    uint32_t misalign = 0;      // 0..7
    bool robust = false;        // ivs_qr_proc_ex with IVS_QR_FLAG_ROBUST
    bool direct = false;        // ivs_qr_detect instead of ivs_qr_proc
    uint32_t scale = 1;
    uint32_t src_w = 1;
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    const uint8_t *src = nullptr;
    size_t src_len = 0;

    uint32_t stride() const { return ((width + 15u) & ~15u) + 16u * stride_extra; }

    // Writes the frame into plane (height rows of stride bytes); the
    // stride padding gets `pad`.
    void paint(uint8_t *plane, uint8_t pad) const {
        const uint32_t s = stride();
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t *row = plane + static_cast<size_t>(y) * s;
            for (uint32_t x = 0; x < s; ++x) row[x] = x < width ? 255 : pad;
            if (y < y0 || src_w == 0) continue;
            const size_t sy = (y - y0) / scale;
            for (uint32_t x = x0; x < width; ++x) {
                const size_t sx = (x - x0) / scale;
                if (sx >= src_w) break;
                const size_t i = sy * src_w + sx;
                if (i >= src_len) break;
                row[x] = src[i];
            }
        }
    }
};

inline uint32_t le16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

// false when the input is shorter than the header.
inline bool parse_frame_input(const uint8_t *data, size_t size, FrameInput &in) {
    if (size < kFrameHeaderBytes) return false;
    in.width = 128 + 2 * (le16(data) % 897);
    in.height = 128 + 2 * (le16(data + 2) % 477);
    in.stride_extra = data[4] & 3u;
    in.misalign = (data[4] >> 2) & 7u;
    in.robust = (data[4] & kRobustBit) != 0;
    in.direct = (data[4] & kDirectBit) != 0;
    in.scale = 1 + data[5] % 8u;
    in.src_w = 1 + le16(data + 6) % in.width;
    in.x0 = le16(data + 8) % in.width;
    in.y0 = le16(data + 10) % in.height;
    in.src = data + kFrameHeaderBytes;
    in.src_len = size - kFrameHeaderBytes;
    return true;
}

// The inverse, for seeds: a source image of src_w-pixel rows placed at
// (x0, y0) of a width x height frame (sizes in range).
inline std::vector<uint8_t> make_frame_input(uint32_t width, uint32_t height, uint32_t scale, uint32_t x0, uint32_t y0,
                                             uint32_t src_w, const std::vector<uint8_t> &src, uint8_t flags = 0) {
    // Sized once: growing a 12-byte vector by an insert makes GCC 12 see a
    // copy past its end (-Warray-bounds) that never happens.
    std::vector<uint8_t> out(kFrameHeaderBytes + src.size());
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, (width - 128) / 2);
    put16(2, (height - 128) / 2);
    out[4] = flags;
    out[5] = static_cast<uint8_t>(scale - 1);
    put16(6, src_w - 1);
    put16(8, x0);
    put16(10, y0);
    std::copy(src.begin(), src.end(), out.begin() + kFrameHeaderBytes);
    return out;
}

}  // namespace ivsqr::fuzz
