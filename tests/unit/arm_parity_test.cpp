// The same frames give the same bytes everywhere: on every buffer address,
// and on the 32-bit Arm target as on the desktop.
//
// Each case is a deterministic frame; its digest covers the work area's
// fixed zones (references as offsets), the pixel map and the result record
// after ivs_qr_detect, and after ivs_qr_proc_ex in the robust mode (line
// "NAME/robust"), whose passes leave their own tables.  Besides the frames
// of the exact cases, a few frames only the robust passes read.  Across
// targets the digests are compared through a file: the desktop build writes
// it (IVS_QR_PARITY_WRITE=path) and the cross build, run under qemu-arm,
// checks against it (IVS_QR_PARITY_EXPECT=path); scripts/test-arm does both.
// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "support/frames.h"
#include "support/hostile_scenes.h"
#include "support/work_snapshot.h"

namespace ivsqr::fuzz {
namespace {

struct ParityCase {
    std::string name;
    test::Frame frame;
};

struct SymbolCase {
    const char *name;
    const char *text;
    int version;
    QRecLevel level;
    uint32_t width, height;
    test::RenderOptions opt;
    bool broken_rings = false;  // the finders' ring corners light
};

test::RenderOptions options(double module_px, double angle, double tilt, double blur, double noise) {
    test::RenderOptions o;
    o.module_px = module_px;
    o.angle_deg = angle;
    o.tilt_x = tilt;
    o.blur_sigma = blur;
    o.noise_sigma = noise;
    return o;
}

test::RenderOptions lighting(test::RenderOptions o, uint8_t dark, uint8_t light, uint8_t background, double gradient) {
    o.dark = dark;
    o.light = light;
    o.background = background;
    o.light_gradient = gradient;
    o.seed = 2;
    return o;
}

// Frames the exact detection does not read and the robust passes do
// (RobustOnlyFramesAreReadByTheRobustPasses checks that): the passes'
// thresholds, finder tests and grids all reach the digests.
const std::vector<SymbolCase> &robust_only_symbols() {
    static const std::vector<SymbolCase> v = {
        {"robust_noisy_grey", "noisy grey", 3, QR_ECLEVEL_M, 640, 480,
         lighting(options(4.0, 0, 0, 0, 20.0), 60, 190, 128, 0)},
        {"robust_light_gradient", "light falls across", 2, QR_ECLEVEL_M, 320, 240,
         lighting(options(6.0, 4.0, 0, 0, 2.0), 20, 230, 230, 0.85)},
        {"robust_modules_2px", "two pixels a module", 2, QR_ECLEVEL_M, 320, 240, options(2.0, 3.0, 0, 0.4, 0)},
        {"robust_blur", "blurred", 2, QR_ECLEVEL_M, 320, 240, options(4.0, 2.0, 0, 1.8, 0)},
        {"robust_low_contrast", "low contrast", 2, QR_ECLEVEL_M, 320, 240,
         lighting(options(4.0, 5.0, 0, 0.5, 2.0), 90, 160, 150, 0.5)},
        {"robust_broken_rings", "rings of four bars", 3, QR_ECLEVEL_M, 640, 480, options(5.0, 8.0, 0.1, 0.4, 3.0),
         true},
    };
    return v;
}

#if IVS_QR_ROBUST
bool robust_only(const std::string &name) { return name.rfind("robust_", 0) == 0; }
#endif

const std::vector<ParityCase> &cases() {
    static const std::vector<ParityCase> all = [] {
        std::vector<ParityCase> v;
        const SymbolCase symbols[] = {
            {"v1_upright_small", "PARITY 1", 1, QR_ECLEVEL_M, 128, 128, options(2.0, 0, 0, 0, 0)},
            {"v2_upright", "parity, targets", 2, QR_ECLEVEL_Q, 640, 480, options(4.0, 0, 0, 0, 0)},
            {"v4_turned_blurred", "turned, tilted, blurred and noisy", 4, QR_ECLEVEL_M, 1280, 720,
             options(5.0, 20.0, 0.1, 0.8, 5.0)},
            {"v7_full_frame", "a larger symbol in the largest frame, turned the other way", 7, QR_ECLEVEL_H, 1920, 1080,
             options(4.5, -35.0, 0.0, 0.6, 3.0)},
        };
        for (const SymbolCase &s : symbols) {
            const auto sym = test::encode_bytes(s.text, s.version, s.level);
            test::Frame f = test::make_frame(s.width, s.height);
            EXPECT_TRUE(sym.has_value()) << s.name;  // SymbolFramesAreRead then fails too
            if (sym) test::render_symbol(f, *sym, s.opt);
            v.push_back({s.name, std::move(f)});
        }
        for (const Scene &scene : hostile_scenes()) {
            test::Frame f = test::make_frame(640, 480);
            scene.paint(f);
            v.push_back({scene.name, std::move(f)});
        }
        for (const SymbolCase &s : robust_only_symbols()) {
            auto sym = test::encode_bytes(s.text, s.version, s.level);
            test::Frame f = test::make_frame(s.width, s.height);
            EXPECT_TRUE(sym.has_value()) << s.name;
            if (sym && s.broken_rings) test::break_finder_rings(*sym);
            if (sym) test::render_symbol(f, *sym, s.opt);
            v.push_back({s.name, std::move(f)});
        }
        return v;
    }();
    return all;
}

WorkSnapshot detect_at(const test::Frame &f, uint32_t misalign) {
    const test::Scratch s = test::make_scratch(f.width, f.height, 0, misalign);
    qr_info_t info;
    std::memset(&info, 0x77, sizeof info);
    const qr_image_t image = f.image();
    EXPECT_EQ(ivs_qr_detect(&image, s.work(), &info), 0);
    EXPECT_EQ(reference_fault(s.data, f.width, f.height), "") << "misalign " << misalign;
    return snapshot(s.data, f.width, f.height, info);
}

#if IVS_QR_ROBUST
// The same through ivs_qr_proc_ex in the robust mode.
WorkSnapshot robust_at(const test::Frame &f, uint32_t misalign) {
    static const bool ready = ivs_qr_init() == 0;
    EXPECT_TRUE(ready);
    const test::Scratch s = test::make_scratch(f.width, f.height, 0, misalign);
    qr_info_t info;
    std::memset(&info, 0x77, sizeof info);
    const video_frame_t rec = f.record();
    const qr_mem_buf_t buf = s.buf();
    EXPECT_EQ(ivs_qr_proc_ex(&rec, &buf, &info, IVS_QR_FLAG_ROBUST), 0);
    EXPECT_EQ(reference_fault(s.data, f.width, f.height), "") << "misalign " << misalign;
    return snapshot(s.data, f.width, f.height, info);
}
#endif

uint64_t frame_digest(const test::Frame &f) {
    uint64_t h = fnv1a(nullptr, 0);
    for (uint32_t y = 0; y < f.height; ++y) h = fnv1a(f.plane + static_cast<size_t>(y) * f.stride, f.width, h);
    return h;
}

std::string digest_line(const ParityCase &c, const WorkSnapshot &s) {
    char line[160];
    std::snprintf(line, sizeof line, "%016" PRIx64 " %016" PRIx64 " status %d payload_len %d", frame_digest(c.frame),
                  digest(s), s.info.status, s.info.payload_len);
    return line;
}

TEST(Parity, SymbolFramesAreRead) {
    // Guards the corpus: the symbol cases are real reads, so the digests
    // cover the whole pipeline and not only an empty search.
    for (const ParityCase &c : cases()) {
        if (c.name.rfind("v", 0) != 0) continue;
        const WorkSnapshot s = detect_at(c.frame, 0);
        EXPECT_EQ(s.info.status, 0) << c.name;
        EXPECT_GT(s.info.payload_len, 0) << c.name;
    }
}

TEST(Parity, SameBytesAtEveryBufferAddress) {
    for (const ParityCase &c : cases()) {
        const WorkSnapshot aligned = detect_at(c.frame, 0);
        for (uint32_t misalign : {1u, 2u, 3u, 4u, 7u, 12u}) {
            EXPECT_TRUE(detect_at(c.frame, misalign) == aligned) << c.name << " at misalign " << misalign;
        }
    }
}

#if IVS_QR_ROBUST
TEST(Parity, RobustOnlyFramesAreReadByTheRobustPasses) {
    for (const ParityCase &c : cases()) {
        if (!robust_only(c.name)) continue;
        const WorkSnapshot exact = detect_at(c.frame, 0);
        EXPECT_NE(exact.info.status, 0) << c.name << ": the exact detection decodes it";
        const WorkSnapshot robust = robust_at(c.frame, 0);
        EXPECT_EQ(robust.info.status, 0) << c.name;
        EXPECT_GT(robust.info.payload_len, 0) << c.name;
    }
}

TEST(Parity, RobustModeSameBytesAtEveryBufferAddress) {
    for (const ParityCase &c : cases()) {
        const WorkSnapshot aligned = robust_at(c.frame, 0);
        for (uint32_t misalign : {1u, 3u, 7u}) {
            EXPECT_TRUE(robust_at(c.frame, misalign) == aligned) << c.name << " at misalign " << misalign;
        }
    }
}
#endif

TEST(Parity, SameBytesAsTheDesktopBuild) {
    const char *write_path = std::getenv("IVS_QR_PARITY_WRITE");
    const char *expect_path = std::getenv("IVS_QR_PARITY_EXPECT");
    if (write_path == nullptr && expect_path == nullptr) {
        GTEST_SKIP() << "set IVS_QR_PARITY_WRITE or IVS_QR_PARITY_EXPECT (scripts/test-arm does)";
    }
    std::map<std::string, std::string> lines;
    for (const ParityCase &c : cases()) {
        lines[c.name] = digest_line(c, detect_at(c.frame, 3));
#if IVS_QR_ROBUST
        lines[c.name + "/robust"] = digest_line(c, robust_at(c.frame, 3));
#endif
    }
    if (write_path != nullptr) {
        std::ofstream out(write_path);
        for (const auto &[name, line] : lines) out << name << ' ' << line << '\n';
        ASSERT_TRUE(out.good()) << write_path;
    }
    if (expect_path != nullptr) {
        std::ifstream in(expect_path);
        ASSERT_TRUE(in.good()) << expect_path;
        std::map<std::string, std::string> expected;
        std::string row;
        while (std::getline(in, row)) {
            const size_t sp = row.find(' ');
            if (sp != std::string::npos) expected[row.substr(0, sp)] = row.substr(sp + 1);
        }
        EXPECT_EQ(expected.size(), lines.size());
        for (const auto &[name, line] : lines) {
            // Frame digest first: a difference there is the renderer's, not
            // the library's.
            EXPECT_EQ(expected[name], line) << name;
        }
    }
}

}  // namespace
}  // namespace ivsqr::fuzz
