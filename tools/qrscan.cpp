// qrscan: decodes QR symbols in luma images through the library's frame
// entry point, exactly as a device application does: a frame record over a
// plane whose stride is rounded up to 16, and a scratch buffer sized by
// ivs_qr_get_buf_size.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ivs_qr.h"

namespace {

struct Gray {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height
};

// Reads one token of a PNM header, skipping white space and comments.
bool pnm_token(FILE *f, std::string &out) {
    out.clear();
    int c = std::fgetc(f);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(f);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = std::fgetc(f);
    }
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        out.push_back(static_cast<char>(c));
        if (out.size() > 16) return false;
        c = std::fgetc(f);
    }
    return !out.empty();
}

bool read_pgm(const char *path, Gray &img, std::string &err) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        err = std::strerror(errno);
        return false;
    }
    std::string magic, w, h, maxval;
    bool ok = pnm_token(f, magic) && magic == "P5" && pnm_token(f, w) && pnm_token(f, h) &&
              pnm_token(f, maxval);
    unsigned long width = 0, height = 0, maxv = 0;
    if (ok) {
        width = std::strtoul(w.c_str(), nullptr, 10);
        height = std::strtoul(h.c_str(), nullptr, 10);
        maxv = std::strtoul(maxval.c_str(), nullptr, 10);
        ok = width > 0 && height > 0 && width <= 65535 && height <= 65535 && maxv == 255;
    }
    if (!ok) {
        std::fclose(f);
        err = "not an 8-bit binary PGM (P5) image";
        return false;
    }
    img.width = static_cast<uint32_t>(width);
    img.height = static_cast<uint32_t>(height);
    img.pixels.resize(static_cast<size_t>(width) * height);
    const size_t got = std::fread(img.pixels.data(), 1, img.pixels.size(), f);
    std::fclose(f);
    if (got != img.pixels.size()) {
        err = "truncated image data";
        return false;
    }
    return true;
}

// Fits a picture to the frame rules: even dimensions of at least 128, at
// most 1920 x 1080 (larger pictures are refused here), padded with white.
bool fit_frame(const Gray &in, Gray &out, std::string &err) {
    if (in.width > IVS_QR_MAX_WIDTH || in.height > IVS_QR_MAX_HEIGHT) {
        err = "image larger than 1920 x 1080";
        return false;
    }
    out.width = in.width < IVS_QR_MIN_WIDTH ? IVS_QR_MIN_WIDTH : (in.width + 1u) & ~1u;
    out.height = in.height < IVS_QR_MIN_HEIGHT ? IVS_QR_MIN_HEIGHT : (in.height + 1u) & ~1u;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 255);
    for (uint32_t y = 0; y < in.height; ++y) {
        std::memcpy(&out.pixels[static_cast<size_t>(y) * out.width], &in.pixels[static_cast<size_t>(y) * in.width],
                    in.width);
    }
    return true;
}

void print_payload(const qr_info_t &info) {
    for (int32_t i = 0; i < info.payload_len && i < 255; ++i) {
        const unsigned char c = info.payload[i];
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            std::putchar(c);
        } else {
            std::printf("\\x%02x", c);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qrscan IMAGE.pgm...\n");
        return 2;
    }
    if (ivs_qr_init() != 0) return 2;
    int exit_code = 0;
    for (int i = 1; i < argc; ++i) {
        Gray raw, img;
        std::string err;
        if (!read_pgm(argv[i], raw, err) || !fit_frame(raw, img, err)) {
            std::fprintf(stderr, "qrscan: %s: %s\n", argv[i], err.c_str());
            exit_code = 2;
            continue;
        }
        const uint32_t stride = (img.width + 15u) & ~15u;
        // Plane addresses must be multiples of 16: over-allocate and align.
        std::vector<uint8_t> plane_store(static_cast<size_t>(stride) * img.height + 16, 255);
        uint8_t *plane = plane_store.data() + (16 - reinterpret_cast<uintptr_t>(plane_store.data()) % 16) % 16;
        for (uint32_t y = 0; y < img.height; ++y) {
            std::memcpy(plane + static_cast<size_t>(y) * stride, &img.pixels[static_cast<size_t>(y) * img.width],
                        img.width);
        }
        uint32_t size = 0;
        if (ivs_qr_get_buf_size(img.width, img.height, &size) != 0) {
            exit_code = 2;
            continue;
        }
        std::vector<uint8_t> scratch(size);
        video_frame_t frame{};
        frame.u32Width = img.width;
        frame.u32Height = img.height;
        frame.enPixelFormat = IVS_QR_PIXEL_FORMAT_26;
        frame.stride[0] = stride;
        frame.stride[1] = stride;
        frame.u64PhyAddr[0] = reinterpret_cast<uintptr_t>(plane);
        frame.u64PhyAddr[1] = reinterpret_cast<uintptr_t>(plane);  // chroma is never read
        qr_mem_buf_t buf{};
        buf.virt_addr = reinterpret_cast<uintptr_t>(scratch.data());
        buf.phys_addr = buf.virt_addr;
        buf.mem_size = size;
        qr_info_t info{};
        if (ivs_qr_proc(&frame, &buf, &info) != 0) {
            exit_code = 2;
            continue;
        }
        std::printf("%s: status=%d version=%d ecc_level=%d mask=%d data_type=%d eci=%d payload_len=%d payload=",
                    argv[i], info.status, info.version, info.ecc_level, info.mask, info.data_type, info.eci,
                    info.payload_len);
        print_payload(info);
        std::putchar('\n');
        if (!(info.status == 0 && info.payload_len > 0) && exit_code == 0) exit_code = 1;
    }
    (void)ivs_qr_deinit();
    return exit_code;
}
