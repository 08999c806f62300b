// Writes the seed corpus of the two fuzz targets: real symbols made with
// libqrencode, as frames (frame/) and as cell bitmaps (decode/), a few
// hostile scenes, and frames in the robust mode that only its passes read
// (checked here: the exact detection does not read them, the robust mode
// reads their payload; the program fails otherwise).
// Usage: fuzz_seeds OUTPUT_DIR
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/multi_symbols.h"
#include "support/qr_symbols.h"
#include "support/render.h"

#include "fuzz/frame_input.h"
#include "support/hostile_scenes.h"

namespace {

// The public header's QR_MODE_KANJI macro hides libqrencode's enumerator.
#pragma push_macro("QR_MODE_KANJI")
#undef QR_MODE_KANJI
constexpr QRencodeMode kEncodeKanji = QR_MODE_KANJI;
#pragma pop_macro("QR_MODE_KANJI")

using ivsqr::test::Segment;
using ivsqr::test::Symbol;

// Creates the file or replaces what was in it, so a second run over the same directory overwrites
// its seeds. A failure leaves whatever was already written on disk; the caller only learns that
// the file is not good.
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its own result
    // counts too, because buffered bytes may reach the disk only here, and a full disk can show up
    // no earlier.
    return std::fclose(f) == 0 && ok;
}

// The symbol at one pixel per module with a 4-module quiet zone.
std::vector<uint8_t> module_image(const Symbol &s, uint32_t &side) {
    // Four light modules on each side add 8: a version 1 symbol of 21 modules gives a side of 29.
    // The caller needs this value as the row length of the returned image.
    side = static_cast<uint32_t>(s.size) + 8;
    std::vector<uint8_t> img(static_cast<size_t>(side) * side, 235);
    for (int y = 0; y < s.size; ++y) {
        for (int x = 0; x < s.size; ++x) {
            // Only dark modules are written, since the fill above already made the quiet zone and
            // the light modules 235. The +4 on both axes keeps module (0, 0) clear of the border.
            if (s.dark(x, y)) img[static_cast<size_t>(y + 4) * side + static_cast<size_t>(x + 4)] = 25;
        }
    }
    return img;
}

// The decode target's input: the size selector, then the cell bytes in use.
std::vector<uint8_t> decode_input(const Symbol &s) {
    const qr_code code = ivsqr::test::to_code(s);
    // One bit per module, rounded up to whole bytes: 21 * 21 = 441 bits take 56 bytes.
    const size_t bytes = (static_cast<size_t>(s.size) * static_cast<size_t>(s.size) + 7) / 8;
    std::vector<uint8_t> out(1 + bytes);
    // A QR symbol has 17 + 4 * version modules a side, so this is the version number: 21 gives 1,
    // 57 gives 10.
    out[0] = static_cast<uint8_t>((s.size - 17) / 4);
    std::memcpy(out.data() + 1, code.cells, bytes);
    return out;
}

// Packs a rendered frame as its own source image, at scale 1 and offset (0, 0), so the seed holds
// every pixel as drawn. The pixels are copied through at() into rows of exactly f.width bytes,
// which is the row length passed on below.
std::vector<uint8_t> whole_frame_input(const ivsqr::test::Frame &f, uint8_t flags) {
    std::vector<uint8_t> src(static_cast<size_t>(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) src[static_cast<size_t>(y) * f.width + x] = f.at(x, y);
    }
    return ivsqr::fuzz::make_frame_input(f.width, f.height, 1, 0, 0, f.width, src, flags);
}

#if IVS_QR_ROBUST
// A frame only the robust passes read.
struct RobustSeed {
    // Serves as file name and, without its first 7 characters, as the symbol's payload. It must
    // therefore start with "robust_", and renaming a case also changes the symbol that is drawn.
    const char *name;
    int version;
    uint32_t width, height;
    ivsqr::test::RenderOptions opt;
    uint8_t flags;  // byte 4 besides the robust bit
};

// The first five arguments are all doubles, so a swapped pair in the table below would still
// compile. Options not set here, such as tilt_x, keep the defaults of RenderOptions.
ivsqr::test::RenderOptions render_options(double module_px, double angle, double blur, double noise, double gradient,
                                          uint8_t dark, uint8_t light, uint8_t background) {
    ivsqr::test::RenderOptions o;
    o.module_px = module_px;
    o.angle_deg = angle;
    o.blur_sigma = blur;
    o.noise_sigma = noise;
    o.light_gradient = gradient;
    o.dark = dark;
    o.light = light;
    o.background = background;
    o.seed = 2;
    return o;
}

// Runs the seed as the frame fuzz target rebuilds it, in both modes; an
// empty string when only the robust passes read `payload` from it.
std::string robust_only_fault(const std::vector<uint8_t> &seed, const std::string &payload) {
    // Returns a message instead of aborting, so that main can print it with the seed's name. The
    // library must be initialised already; main does that before its loop over the hard frames.
    ivsqr::fuzz::FrameInput in;
    if (!ivsqr::fuzz::parse_frame_input(seed.data(), seed.size(), in)) return "no header";
    const size_t plane_bytes = static_cast<size_t>(in.stride()) * in.height;
    std::vector<uint8_t> plane_store(plane_bytes + 16);
    // Moves the start up to the next 16-byte boundary. An address with remainder 8 moves by 8;
    // with remainder 0 the outer % 16 turns 16 into 0. The shift is at most 15, which the 16 spare
    // bytes cover.
    uint8_t *plane = plane_store.data() + (16 - reinterpret_cast<uintptr_t>(plane_store.data()) % 16) % 16;
    in.paint(plane, 0x5A);
    std::vector<uint8_t> work(ivs_qr_detect_buf_size(in.width, in.height));
    video_frame_t frame{};
    frame.u32Width = in.width;
    frame.u32Height = in.height;
    frame.enPixelFormat = IVS_QR_PIXEL_FORMAT_26;
    // Both plane entries get the same stride and address, so one buffer serves for the whole frame
    // record.
    frame.stride[0] = frame.stride[1] = in.stride();
    frame.u64PhyAddr[0] = frame.u64PhyAddr[1] = reinterpret_cast<uintptr_t>(plane);
    qr_mem_buf_t buf{};
    buf.virt_addr = buf.phys_addr = reinterpret_cast<uintptr_t>(work.data());
    buf.mem_size = static_cast<uint32_t>(work.size());
    qr_info_t exact{};
    qr_info_t robust{};
    if (ivs_qr_proc(&frame, &buf, &exact) != 0) return "ivs_qr_proc failed";
    // Status 0 means the payload was decoded. Such a frame is too easy to be a seed for the robust
    // passes, so success of the exact detection is the fault here.
    if (exact.status == 0) return "the exact detection decodes it (status 0)";
    if (ivs_qr_proc_ex(&frame, &buf, &robust, IVS_QR_FLAG_ROBUST) != 0) return "ivs_qr_proc_ex failed";
    // The lengths are compared before memcmp runs, so the comparison covers exactly the bytes
    // reported as payload. A wrong payload with status 0 also ends here, and the message then
    // shows status 0.
    if (robust.status != 0 || robust.payload_len != static_cast<int32_t>(payload.size()) ||
        std::memcmp(robust.payload, payload.data(), payload.size()) != 0) {
        return "the robust mode does not read it (status " + std::to_string(robust.status) + ")";
    }
    return {};
}
#endif

}  // namespace

// Writes the seeds group by group: single-symbol cases, matrices for the multi-symbol decoder,
// camera and hostile frames, then the robust frames if that mode is built in. Returns 2 for wrong
// usage and 1 at a failure, leaving the files written so far in place.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::string frame_dir = root + "/frame";
    const std::string decode_dir = root + "/decode";
    const std::string multi_dir = root + "/multi_decode";
    // The root comes first because mkdir creates one level only. EEXIST is accepted so that the
    // program can run again over an earlier corpus.
    for (const std::string &d : {root, frame_dir, decode_dir, multi_dir}) {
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
        {"v10_mixed", {{QR_MODE_NUM, "0123456789"}, {QR_MODE_AN, "AB-CD"}, {QR_MODE_8, "mixed"}}, 10, QR_ECLEVEL_Q, 0},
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
        // centred in a small frame, through both entry points and in the
        // robust mode.
        if (ok && sym->size <= 57) {
            uint32_t side = 0;
            const std::vector<uint8_t> img = module_image(*sym, side);
            // The size limit of 57 modules (version 10) keeps the unsigned offsets below from
            // wrapping. Version 10 has side 65, at scale 3 that is 195 pixels, so x0 = 62 and y0 =
            // 30. Version 17 would need 93 * 3 = 279 rows of the 256, and gets a decode seed only.
            const uint32_t scale = sym->size <= 29 ? 4 : 3;
            const uint32_t w = 320;
            const uint32_t h = 256;
            const uint32_t x0 = (w - side * scale) / 2;
            const uint32_t y0 = (h - side * scale) / 2;
            const std::vector<uint8_t> frame_seed = ivsqr::fuzz::make_frame_input(w, h, scale, x0, y0, side, img, 0);
            std::vector<uint8_t> robust_seed = frame_seed;
            // Byte 4 holds the flags, so this seed differs from the plain one in that byte alone
            // and both modes meet the same picture.
            robust_seed[4] |= ivsqr::fuzz::kRobustBit;
            // The third file has 0x8D in byte 4. The scan target takes from it a stride of 320 + 7
            // = 327 and a capacity of 1 + 3 = 4.
            ok = write_file(frame_dir + "/" + seed.name, frame_seed) &&
                 write_file(frame_dir + "/" + seed.name + "_robust", robust_seed) &&
                 write_file(frame_dir + "/" + seed.name + "_direct_odd",
                            ivsqr::fuzz::make_frame_input(w, h, scale, x0, y0, side, img, 0x80 | (3u << 2) | 1u));
            written += 3;
        }
        if (!ok) {
            std::fprintf(stderr, "cannot write the seeds of %s\n", seed.name);
            return 1;
        }
        ++written;
    }

    // The multi-symbol decoder's seeds: matrices of every kind it reads.
    {
        struct MultiSeed {
            const char *name;
            std::optional<Symbol> sym;
            // Micro QR M1 to M4 use 0 to 3 and QR versions use version + 3, so version 7 is 10 and
            // version 40 is 43. It must match the symbol beside it, or the target would read the
            // bitmap at another size.
            int selector;  // the target's size byte
        };
        const MultiSeed seeds[] = {
            {"v1_bytes", ivsqr::test::encode_data("multi seed", 1, QR_ECLEVEL_M), 4},
            {"v7_text", ivsqr::test::encode_text("VERSION 7 0123456789 text", 7, QR_ECLEVEL_Q), 10},
            {"v27_eci", ivsqr::test::encode_segments({{QR_MODE_8, "\xc3\xa9"}}, 27, QR_ECLEVEL_H, 26), 30},
            {"v40_long", ivsqr::test::encode_data(std::string(2000, 'z'), 40, QR_ECLEVEL_L), 43},
            {"m1", ivsqr::test::encode_micro("12345", 1, QR_ECLEVEL_L), 0},
            {"m2", ivsqr::test::encode_micro("AB12", 2, QR_ECLEVEL_M), 1},
            {"m3", ivsqr::test::encode_micro("micro", 3, QR_ECLEVEL_L), 2},
            {"m4", ivsqr::test::encode_micro("MICRO QR M4", 4, QR_ECLEVEL_Q), 3},
        };
        for (const MultiSeed &seed : seeds) {
            // All symbols were encoded while the array was built; a refused one is an empty
            // optional and has to be caught before to_matrix dereferences it.
            if (!seed.sym) {
                std::fprintf(stderr, "libqrencode refused %s\n", seed.name);
                return 1;
            }
            const ivsqr::multi::ModuleMatrix m = ivsqr::test::to_matrix(*seed.sym);
            const size_t bytes = (static_cast<size_t>(m.size) * static_cast<size_t>(m.size) + 7) / 8;
            std::vector<uint8_t> input(2 + bytes);
            input[0] = static_cast<uint8_t>(seed.selector);
            // Room enough for the longest payload here, the 2000 bytes of v40_long.
            input[1] = 200;  // 3200 bytes of room
            std::memcpy(input.data() + 2, m.bits.data(), bytes);
            if (!write_file(multi_dir + "/" + seed.name, input)) {
                std::fprintf(stderr, "cannot write the seed %s\n", seed.name);
                return 1;
            }
            ++written;
        }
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
    // Must come before render_symbol, which dereferences the optional.
    if (!sym) return 1;
    ivsqr::test::render_symbol(cam, *sym, opt);
    bool ok = write_file(frame_dir + "/camera_v2", whole_frame_input(cam, 0));
    // Hostile scenes in small frames, in both modes.
    const uint8_t robust = ivsqr::fuzz::kRobustBit;
    for (const auto &scene : ivsqr::fuzz::hostile_scenes()) {
        // A fresh frame for each scene, so nothing of the previous one shows through.
        ivsqr::test::Frame f = ivsqr::test::make_frame(256, 192);
        scene.paint(f);
        // After one failed write the leading ok skips all later ones, and the failure is reported
        // once after the loop.
        ok = ok && write_file(frame_dir + "/" + scene.name, whole_frame_input(f, 0)) &&
             write_file(frame_dir + "/" + scene.name + "_robust", whole_frame_input(f, robust));
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write the frame seeds\n");
        return 1;
    }
    // One camera frame and two files per scene, counted only once all of them are known to be
    // written.
    written += 1 + 2 * ivsqr::fuzz::hostile_scenes().size();

    // Frames that only the robust passes read.
#if IVS_QR_ROBUST
    if (ivs_qr_init() != 0) {
        std::fprintf(stderr, "ivs_qr_init failed\n");
        return 1;
    }
    const RobustSeed hard[] = {
        {"robust_noisy_grey", 3, 640, 480, render_options(4, 0, 0, 20, 0, 60, 190, 128), 0},
        {"robust_light_gradient", 2, 320, 240, render_options(6, 4, 0, 2, 0.85, 20, 230, 230), 1u | (5u << 2)},
        {"robust_modules_2px", 2, 320, 240, render_options(2.0, 3, 0.4, 0, 0, 20, 230, 230), 2u | (1u << 2)},
        {"robust_blur", 2, 320, 240, render_options(4.5, 2, 1.8, 0, 0, 20, 230, 230), 0},
        {"robust_blur_strong", 2, 320, 240, render_options(5, 2, 2.0, 0, 0, 20, 230, 230), 3u},
        {"robust_low_contrast", 2, 320, 240, render_options(4, 5, 0.5, 2, 0.5, 90, 160, 150), 0},
    };
    for (const RobustSeed &h : hard) {
        const std::string payload = h.name + 7;  // without "robust_"
        const auto hsym = ivsqr::test::encode_bytes(payload, h.version, QR_ECLEVEL_M);
        if (!hsym) {
            std::fprintf(stderr, "libqrencode refused %s\n", h.name);
            return 1;
        }
        ivsqr::test::Frame f = ivsqr::test::make_frame(h.width, h.height);
        ivsqr::test::render_symbol(f, *hsym, h.opt);
        // The robust bit is added here for every case, so the table's flags hold only the other
        // bits: 1 | (5 << 2) asks the scan target for stride width + 7 and capacity 6.
        const std::vector<uint8_t> bytes = whole_frame_input(f, static_cast<uint8_t>(h.flags | robust));
        // Checked before writing, so a frame that fails the check never enters the corpus. If the
        // exact detection comes to read one of these frames, the run stops here and that case
        // needs a harder picture.
        const std::string fault = robust_only_fault(bytes, payload);
        if (!fault.empty()) {
            std::fprintf(stderr, "seed %s: %s\n", h.name, fault.c_str());
            return 1;
        }
        ok = ok && write_file(frame_dir + "/" + h.name, bytes);
        ++written;
    }
    (void)ivs_qr_deinit();
    if (!ok) {
        std::fprintf(stderr, "cannot write the robust-mode frame seeds\n");
        return 1;
    }
#endif
    std::printf("wrote %zu seeds to %s\n", written, root.c_str());
    return 0;
}
