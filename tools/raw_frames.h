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

    // Opens the file and checks that it holds a whole number (at least one)
    // of frames; false with `error` set otherwise.
    bool open(const std::string &path, const RawLayout &layout, std::string &error);
    uint64_t frames() const { return frames_; }
    // Reads the next frame: luma (stride * height) then chroma.
    bool next(std::vector<uint8_t> &luma, std::vector<uint8_t> &chroma, std::string &error);

private:
    FILE *file_ = nullptr;
    RawLayout layout_;
    uint64_t frames_ = 0;
};

}  // namespace ivsqr::tools
