/*
 * Cuts a stream of uncompressed two-plane frames into luma and chroma buffers and warns when the
 * planes don't fit the layout given. Both open calls settle the stride first and then share
 * count_frames, which turns the byte count into whole frames and a tail. After a successful open,
 * next hands out one frame per call, from the caller's bytes or from the file, and each call
 * carries on where the last one stopped. raw_layout_doubt keeps no state and judges planes already
 * read.
 */
#include "raw_frames.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "image_io.h"

namespace ivsqr::tools {

uint64_t RawLayout::chroma_bytes() const {
    // Odd heights round up: 5 rows of format 26 have 3 chroma rows. Widening before the + 1 keeps
    // the largest 32-bit height from wrapping to 0.
    const uint64_t rows = format == 29 ? height : (uint64_t{height} + 1) / 2;
    return uint64_t{stride} * rows;
}

bool parse_raw_size(const std::string &text, uint32_t &w, uint32_t &h) {
    const size_t x = text.find_first_of("xX");
    // Both sides of the x need at least one character, so "x480" and "640x" fail here; a second x
    // fails later as a non-digit.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    auto num = [](const std::string &s, uint32_t &v) {
        // Five digits give at most 99999, so the sum below can't overflow before the range check.
        if (s.empty() || s.size() > 5) return false;
        v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<uint32_t>(c - '0');
        }
        return v >= 1 && v <= 65535;
    };
    return num(text.substr(0, x), w) && num(text.substr(x + 1), h);
}

RawReader::~RawReader() {
    if (file_ != nullptr) std::fclose(file_);
}

bool RawReader::open(const std::string &path, const RawLayout &layout, std::string &error) {
    layout_ = layout;
    // The plane sizes are computed from the stride, so the 0 default must be replaced before
    // count_frames runs.
    if (layout_.stride == 0) layout_.stride = layout_.width;
    file_ = open_regular(path, error);
    if (file_ == nullptr) return false;
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return count_frames(static_cast<uint64_t>(st.st_size), error);
}

bool RawReader::open(const std::vector<uint8_t> &data, const RawLayout &layout, std::string &error) {
    layout_ = layout;
    if (layout_.stride == 0) layout_.stride = layout_.width;
    data_ = &data;
    at_ = 0;
    return count_frames(data.size(), error);
}

bool RawReader::count_frames(uint64_t size, std::string &error) {
    const uint64_t fb = layout_.frame_bytes();
    if (size == 0) {
        error = "empty file";
        return false;
    }
    if (size < fb) {
        error = std::to_string(size) + " bytes is less than one " + std::to_string(layout_.width) + "x" +
                std::to_string(layout_.height) + " frame of " + std::to_string(fb) + " bytes (stride " +
                std::to_string(layout_.stride) + ", format " + std::to_string(layout_.format) +
                "): wrong --raw size, --stride or --format, or a truncated file";
        return false;
    }
    // With 640x480, stride 640 and format 26, a frame is 460800 bytes; 1000000 bytes give 2 frames
    // and a tail of 78400.
    frames_ = size / fb;
    tail_ = size % fb;
    return true;
}

bool RawReader::next(std::vector<uint8_t> &luma, std::vector<uint8_t> &chroma, std::string &error) {
    luma.resize(static_cast<size_t>(layout_.luma_bytes()));
    chroma.resize(static_cast<size_t>(layout_.chroma_bytes()));
    if (data_ != nullptr) {
        if (at_ + luma.size() + chroma.size() > data_->size()) {
            error = "file ended inside a frame";
            return false;
        }
        std::memcpy(luma.data(), data_->data() + at_, luma.size());
        std::memcpy(chroma.data(), data_->data() + at_ + luma.size(), chroma.size());
        // The position moves on only after both planes are copied, so a failed call leaves it
        // unchanged.
        at_ += luma.size() + chroma.size();
        return true;
    }
    if (std::fread(luma.data(), 1, luma.size(), file_) != luma.size() ||
        std::fread(chroma.data(), 1, chroma.size(), file_) != chroma.size()) {
        error = "file ended inside a frame";
        return false;
    }
    return true;
}

std::string raw_layout_doubt(const std::vector<uint8_t> &luma, const std::vector<uint8_t> &chroma,
                             const RawLayout &layout) {
    const size_t w = layout.width, stride = layout.stride;
    if (layout.height >= 2 && luma.size() >= stride * layout.height) {
        bool rows_same = true, row_varies = false;
        // A blank frame also has equal rows, so the doubt needs a first row that varies as well.
        for (size_t x = 1; x < w; ++x) row_varies = row_varies || luma[x] != luma[0];
        for (size_t y = 1; y < layout.height && rows_same; ++y) {
            // Compares the picture's width only; padding up to the stride may differ.
            rows_same = std::memcmp(&luma[y * stride], &luma[0], w) == 0;
        }
        if (rows_same && row_varies) {
            return "every luma row of the first frame is the same: is the --raw width or --stride right?";
        }
    }
    // Chroma of camera frames stays near neutral grey (128).
    constexpr uint64_t kFarFromNeutral = 48;
    uint64_t off = 0, count = 0;
    const size_t rows = stride > 0 ? chroma.size() / stride : 0;
    for (size_t y = 0; y < rows; ++y) {
        for (size_t x = 0; x < w; ++x) {
            const int c = chroma[y * stride + x];
            off += static_cast<uint64_t>(c > 128 ? c - 128 : 128 - c);
            ++count;
        }
    }
    // Multiplying instead of dividing keeps the fraction: an average of 48.5 is reported, although
    // the message then prints 48.
    if (count > 0 && off > kFarFromNeutral * count) {
        return "the chroma plane of the first frame lies far from neutral grey (on average " +
               std::to_string(off / count) + " from 128), as luma does: are the --raw size and --format right?";
    }
    return {};
}

}  // namespace ivsqr::tools
