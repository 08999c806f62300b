// Writes the seed corpus of the two fuzz targets: real symbols made with
// libqrencode, as frames (frame/) and as cell bitmaps (decode/), plus a few
// hostile scenes.  Usage: fuzz_seeds OUTPUT_DIR
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"
#include "fuzz/frame_input.h"
#include "fuzz/hostile_scenes.h"

namespace {

// The public header's QR_MODE_KANJI macro hides libqrencode's enumerator.
#pragma push_macro("QR_MODE_KANJI")
#undef QR_MODE_KANJI
constexpr QRencodeMode kEncodeKanji = QR_MODE_KANJI;
#pragma pop_macro("QR_MODE_KANJI")

using ivsqr::test::Segment;
using ivsqr::test::Symbol;

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The symbol at one pixel per module with a 4-module quiet zone.
std::vector<uint8_t> module_image(const Symbol &s, uint32_t &side) {
    side = static_cast<uint32_t>(s.size) + 8;
    std::vector<uint8_t> img(static_cast<size_t>(side) * side, 235);
    for (int y = 0; y < s.size; ++y) {
        for (int x = 0; x < s.size; ++x) {
            if (s.dark(x, y)) img[static_cast<size_t>(y + 4) * side + static_cast<size_t>(x + 4)] = 25;
        }
    }
    return img;
}

// The decode target's input: the size selector, then the cell bytes in use.
std::vector<uint8_t> decode_input(const Symbol &s) {
    const qr_code code = ivsqr::test::to_code(s);
    const size_t bytes = (static_cast<size_t>(s.size) * static_cast<size_t>(s.size) + 7) / 8;
    std::vector<uint8_t> out(1 + bytes);
    out[0] = static_cast<uint8_t>((s.size - 17) / 4);
    std::memcpy(out.data() + 1, code.cells, bytes);
    return out;
}

std::vector<uint8_t> whole_frame_input(const ivsqr::test::Frame &f, uint8_t flags) {
    std::vector<uint8_t> src(static_cast<size_t>(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) src[static_cast<size_t>(y) * f.width + x] = f.at(x, y);
    }
    return ivsqr::fuzz::make_frame_input(f.width, f.height, 1, 0, 0, f.width, src, flags);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::string frame_dir = root + "/frame";
    const std::string decode_dir = root + "/decode";
    for (const std::string &d : {root, frame_dir, decode_dir}) {
        if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(d.c_str());
            return 1;
        }
    }

    struct SeedCase {
        const char *name;
        std::vector<Segment> segments;
        int version;
        QRecLevel level;
        unsigned eci;
    };
    const std::string long_text(300, 'x');
    const std::vector<SeedCase> cases = {
        {"v1_alnum", {{QR_MODE_AN, "HELLO WORLD"}}, 1, QR_ECLEVEL_M, 0},
        {"v2_bytes", {{QR_MODE_8, "luma fuzz seed"}}, 2, QR_ECLEVEL_Q, 0},
        {"v3_numeric", {{QR_MODE_NUM, "31415926535897932384626433"}}, 3, QR_ECLEVEL_H, 0},
        {"v5_kanji", {{kEncodeKanji, "\x93\xfa\x96\x7b\x8c\xea"}, {QR_MODE_8, "ok"}}, 5, QR_ECLEVEL_L, 0},
        {"v7_eci", {{QR_MODE_8, "\xc3\xa9t\xc3\xa9"}}, 7, QR_ECLEVEL_M, 26},
        {"v10_mixed", {{QR_MODE_NUM, "0123456789"}, {QR_MODE_AN, "AB-CD"}, {QR_MODE_8, "mixed"}}, 10,
         QR_ECLEVEL_Q, 0},
        {"v17_over_limit", {{QR_MODE_8, long_text}}, 17, QR_ECLEVEL_L, 0},
    };

    size_t written = 0;
    for (const SeedCase &seed : cases) {
        const auto sym = ivsqr::test::encode_segments(seed.segments, seed.version, seed.level, seed.eci);
        if (!sym) {
            std::fprintf(stderr, "libqrencode refused %s\n", seed.name);
            return 1;
        }
        bool ok = write_file(decode_dir + "/" + seed.name, decode_input(*sym));
        // Frame seeds of the smaller symbols: the module image scaled up,
        // centred in a small frame, through both entry points.
        if (ok && sym->size <= 57) {
            uint32_t side = 0;
            const std::vector<uint8_t> img = module_image(*sym, side);
            const uint32_t scale = sym->size <= 29 ? 4 : 3;
            const uint32_t w = 320;
            const uint32_t h = 256;
            const uint32_t x0 = (w - side * scale) / 2;
            const uint32_t y0 = (h - side * scale) / 2;
            ok = write_file(frame_dir + "/" + seed.name,
                            ivsqr::fuzz::make_frame_input(w, h, scale, x0, y0, side, img, 0)) &&
                 write_file(frame_dir + "/" + seed.name + "_direct_odd",
                            ivsqr::fuzz::make_frame_input(w, h, scale, x0, y0, side, img, 0x80 | (3u << 2) | 1u));
            written += 2;
        }
        if (!ok) {
            std::fprintf(stderr, "cannot write the seeds of %s\n", seed.name);
            return 1;
        }
        ++written;
    }

    // A camera-like frame: rotated, foreshortened, blurred and noisy.
    const auto sym = ivsqr::test::encode_bytes("camera seed", 2, QR_ECLEVEL_M);
    ivsqr::test::Frame cam = ivsqr::test::make_frame(320, 240);
    ivsqr::test::RenderOptions opt;
    opt.module_px = 4.5;
    opt.angle_deg = 27.0;
    opt.tilt_x = 0.1;
    opt.blur_sigma = 0.8;
    opt.noise_sigma = 6.0;
    if (!sym) return 1;
    ivsqr::test::render_symbol(cam, *sym, opt);
    bool ok = write_file(frame_dir + "/camera_v2", whole_frame_input(cam, 0));
    // Hostile scenes in small frames.
    for (const auto &scene : ivsqr::fuzz::hostile_scenes()) {
        ivsqr::test::Frame f = ivsqr::test::make_frame(256, 192);
        scene.paint(f);
        ok = ok && write_file(frame_dir + "/" + scene.name, whole_frame_input(f, 0));
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write the frame seeds\n");
        return 1;
    }
    written += 1 + ivsqr::fuzz::hostile_scenes().size();
    std::printf("wrote %zu seeds to %s\n", written, root.c_str());
    return 0;
}
