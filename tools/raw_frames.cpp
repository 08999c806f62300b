#include "raw_frames.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace ivsqr::tools {

uint64_t RawLayout::chroma_bytes() const {
    const uint64_t rows = format == 29 ? height : (uint64_t{height} + 1) / 2;
    return uint64_t{stride} * rows;
}

bool parse_raw_size(const std::string &text, uint32_t &w, uint32_t &h) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    auto num = [](const std::string &s, uint32_t &v) {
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
    if (layout_.stride == 0) layout_.stride = layout_.width;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    const uint64_t fb = layout_.frame_bytes();
    if (size == 0) {
        error = "empty file";
        return false;
    }
    if (size % fb != 0) {
        error = std::to_string(size) + " bytes is not a whole number of " + std::to_string(layout_.width) + "x" +
                std::to_string(layout_.height) + " frames of " + std::to_string(fb) + " bytes (stride " +
                std::to_string(layout_.stride) + ", format " + std::to_string(layout_.format) +
                "): wrong --raw size, --stride or --format, or a truncated file";
        return false;
    }
    frames_ = size / fb;
    return true;
}

bool RawReader::next(std::vector<uint8_t> &luma, std::vector<uint8_t> &chroma, std::string &error) {
    luma.resize(static_cast<size_t>(layout_.luma_bytes()));
    chroma.resize(static_cast<size_t>(layout_.chroma_bytes()));
    if (std::fread(luma.data(), 1, luma.size(), file_) != luma.size() ||
        std::fread(chroma.data(), 1, chroma.size(), file_) != chroma.size()) {
        error = "file ended inside a frame";
        return false;
    }
    return true;
}

}  // namespace ivsqr::tools
