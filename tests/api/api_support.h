// Helpers shared by the tests of the shipped interface (log capture and the
// ready library come from support/ready_library.h): the exact log-line form,
// reads of the work area at its documented offsets and deterministic
// two-level pictures.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "support/frames.h"
#include "support/ready_library.h"

namespace ivsqr::test {

inline constexpr int32_t kIllegal = static_cast<int32_t>(QR_ERR_ILLEGAL_PARAM);
inline constexpr int32_t kExist = static_cast<int32_t>(QR_ERR_EXIST);
inline constexpr int32_t kNullPtr = static_cast<int32_t>(QR_ERR_NULL_PTR);
inline constexpr int32_t kNotReady = static_cast<int32_t>(QR_ERR_NOT_READY);

// Work-area offsets as an application sees them.
inline constexpr size_t kRoiW = 4096;
inline constexpr size_t kRoiH = 4100;
inline constexpr size_t kRoiX0 = 4112;
inline constexpr size_t kRoiX1 = 4116;
inline constexpr size_t kRoiY0 = 4120;
inline constexpr size_t kRoiY1 = 4124;
inline constexpr size_t kPixelsRef = 4128;
inline constexpr size_t kFillStackRef = 4132;
inline constexpr size_t kMap = 4136;

// "[Func]:<func> [Line]:<site> [Info]:" followed by the message.
inline std::string log_line(const std::string &func, int site, const std::string &msg) {
    return "[Func]:" + func + " [Line]:" + std::to_string(site) + " [Info]:" + msg;
}

// Replaces every "<nil>" in `s` by this C library's "%p" text of a null
// pointer.
inline std::string with_nil(std::string s) {
    char nil[32];
    std::snprintf(nil, sizeof nil, "%p", static_cast<void *>(nullptr));
    for (size_t at = s.find("<nil>"); at != std::string::npos; at = s.find("<nil>", at)) {
        s.replace(at, 5, nil);
    }
    return s;
}

inline int32_t read_i32(const uint8_t *base, size_t offset) {
    int32_t v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}
inline uint32_t read_u32(const uint8_t *base, size_t offset) {
    uint32_t v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

// The work area up to the end of the frame-sized pixel-map zone, for
// comparing two buffers: where the two references hold addresses they
// differ between buffers, so they are blanked there.
inline std::vector<uint8_t> work_bytes(const uint8_t *base, uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(base, base + kMap + static_cast<size_t>(width) * height);
    if constexpr (sizeof(void *) == 4) {
        std::fill(bytes.begin() + kPixelsRef, bytes.begin() + kMap, uint8_t{0});
    }
    return bytes;
}

// A result record full of a recognisable pattern, to see whether a call
// wrote anything into it.
inline qr_info_t patterned_info() {
    qr_info_t info;
    std::memset(&info, 0x5A, sizeof info);
    return info;
}
inline bool same_bytes(const qr_info_t &a, const qr_info_t &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What a detection that found nothing leaves behind.
inline qr_info_t nothing_found_info() {
    qr_info_t info;
    std::memset(&info, 0, sizeof info);
    info.status = 1;
    info.payload_len = -1;
    return info;
}

inline constexpr uint8_t kScratchFill = 0xA5;  // what make_scratch fills the store with

// One call and everything it left behind.
struct ProcOutcome {
    int32_t rc = 0;
    std::string log;
    qr_info_t info{};
    std::vector<uint8_t> work;  // the scratch buffer's bytes
    bool guard_intact = false;  // the store around the buffer still holds its fill
};

// flags < 0: ivs_qr_proc; otherwise ivs_qr_proc_ex with those flags.  The
// scratch buffer starts from the same bytes every time, at an odd address.
inline ProcOutcome proc_outcome(const Frame &frame, int64_t flags) {
    Scratch scratch = make_scratch(frame.width, frame.height, 0, 3);
    const video_frame_t rec = frame.record();
    const qr_mem_buf_t buf = scratch.buf();
    ProcOutcome out;
    out.info = patterned_info();
    out.log = stderr_of([&] {
        out.rc = flags < 0 ? ivs_qr_proc(&rec, &buf, &out.info)
                           : ivs_qr_proc_ex(&rec, &buf, &out.info, static_cast<uint32_t>(flags));
    });
    out.work.assign(scratch.data, scratch.data + scratch.size);
    // On 32-bit targets the two references hold addresses, which differ
    // between buffers; blank them so that two calls compare byte for byte.
    if constexpr (sizeof(void *) == 4) {
        std::fill(out.work.begin() + kPixelsRef, out.work.begin() + kMap, uint8_t{0});
    }
    // Nothing was written before or beyond the buffer the caller lent.
    out.guard_intact = true;
    for (const uint8_t *p = scratch.store.data(); p < scratch.data; ++p) out.guard_intact &= *p == kScratchFill;
    for (const uint8_t *p = scratch.data + scratch.size; p < scratch.store.data() + scratch.store.size(); ++p) {
        out.guard_intact &= *p == kScratchFill;
    }
    return out;
}

// A pseudo-random dark/light decision per pixel; different seeds give
// unrelated pictures.
inline bool dark_at(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h & 1u) != 0;
}

// Fills the picture (the first `width` bytes of every row) with 0 and 255
// after dark_at, and the bytes between the end of a row and the next row
// with `junk`.
inline void paint_two_level(Frame &f, uint32_t seed, uint8_t junk) {
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.stride; ++x) {
            f.at(x, y) = x < f.width ? (dark_at(x, y, seed) ? 0 : 255) : junk;
        }
    }
}

// One inaccessible page: an address the library may be handed but must
// never read.
class NoAccessPage {
public:
    NoAccessPage()
        : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
          page_(mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~NoAccessPage() {
        if (page_ != MAP_FAILED) munmap(page_, size_);
    }
    NoAccessPage(const NoAccessPage &) = delete;
    NoAccessPage &operator=(const NoAccessPage &) = delete;
    bool ok() const { return page_ != MAP_FAILED; }
    uint64_t address() const { return reinterpret_cast<uintptr_t>(page_); }

private:
    size_t size_;
    void *page_;
};

}  // namespace ivsqr::test
