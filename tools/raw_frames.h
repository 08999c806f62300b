// Raw semi-planar camera frames, several in one file one after another.
// Each frame is plane 0, height rows of `stride` luma bytes, followed by
// plane 1, the interleaved chroma: height/2 rows of `stride` bytes for
// format 26 (4:2:0), height rows for format 29 (4:2:2).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ivsqr::tools {

struct RawLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // 0: the width
    int32_t format = 26;
    uint64_t luma_bytes() const { return uint64_t{stride} * height; }
    uint64_t chroma_bytes() const;
    uint64_t frame_bytes() const { return luma_bytes() + chroma_bytes(); }
};

// Parses "WIDTHxHEIGHT" (both 1..65535).
bool parse_raw_size(const std::string &text, uint32_t &w, uint32_t &h);

// Sequential reader over the frames of one file.
class RawReader {
public:
    RawReader() = default;
    ~RawReader();
    RawReader(const RawReader &) = delete;
    RawReader &operator=(const RawReader &) = delete;

    // Opens the file and checks that it holds at least one whole frame;
    // false with `error` set otherwise.  Bytes after the last whole frame
    // are left over (tail_bytes).
    bool open(const std::string &path, const RawLayout &layout, std::string &error);
    // The same over bytes already read (standard input); `data` must
    // outlive the reader.
    bool open(const std::vector<uint8_t> &data, const RawLayout &layout, std::string &error);
    uint64_t frames() const { return frames_; }
    uint64_t tail_bytes() const { return tail_; }
    // Reads the next frame: luma (stride * height) then chroma.
    bool next(std::vector<uint8_t> &luma, std::vector<uint8_t> &chroma, std::string &error);

private:
    bool count_frames(uint64_t size, std::string &error);
    FILE *file_ = nullptr;
    const std::vector<uint8_t> *data_ = nullptr;
    uint64_t at_ = 0;
    RawLayout layout_;
    uint64_t frames_ = 0;
    uint64_t tail_ = 0;
};

// Why the frame's planes look wrong for the layout given ("" when they look
// right): every luma row the same while a row varies (a wrong width or
// stride), or a chroma plane whose bytes lie far from neutral grey on
// average (a wrong size or format that puts luma where the chroma should be).
std::string raw_layout_doubt(const std::vector<uint8_t> &luma, const std::vector<uint8_t> &chroma,
                             const RawLayout &layout);

}  // namespace ivsqr::tools
