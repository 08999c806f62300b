// ivs_qr_proc_ex through the shipped library: flags 0 is ivs_qr_proc to the
// byte, unknown flag bits are refused before anything is mapped, and the
// robust mode reads what defeats the exact detection, keeps the exact
// detection's record when it reads nothing, and stays inside its buffer on
// hostile frames.
// support/render.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/render.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "support/hostile_scenes.h"
#include "support/robust_scenes.h"

namespace ivsqr::test {
namespace {

using Outcome = ProcOutcome;

Outcome run(const Frame &frame, int64_t flags) { return proc_outcome(frame, flags); }

bool read_payload(const qr_info_t &info, const std::string &payload) {
    return info.status == 0 && info.payload_len == static_cast<int32_t>(payload.size()) &&
           std::memcmp(info.payload, payload.data(), payload.size()) == 0;
}

// A result record a caller can rely on: a known status, a payload length
// within the record and a zero byte after the payload.
bool record_valid(const qr_info_t &info) {
    if (info.status < 0 || info.status > 3 || info.payload_len < -1 || info.payload_len > 255) return false;
    return info.payload_len < 0 || info.payload[info.payload_len] == 0;
}

class RobustProc : public ReadyLibrary {};

// ------------------------------------------------------------------------
// flags 0, and frames the exact detection reads

struct CorpusFrame {
    std::string name;
    Frame frame;
};

// Frames of every kind: symbols the exact detection reads and ones it does
// not, blank and cluttered pictures, in several sizes.
std::vector<CorpusFrame> generated_corpus() {
    std::vector<CorpusFrame> out;
    const struct {
        uint32_t w, h;
        int version;
        RenderOptions opt;
    } kinds[] = {
        {320, 240, 1, RenderOptions{.module_px = 4}},
        {640, 480, 3, RenderOptions{.module_px = 5, .angle_deg = 30}},
        {640, 480, 5, RenderOptions{.module_px = 4, .noise_sigma = 12, .seed = 7}},
        {640, 360, 4, RenderOptions{.module_px = 4.5, .blur_sigma = 1.8}},
        {640, 480, 4, RenderOptions{.module_px = 2.2, .blur_sigma = 0.4}},
        {1280, 720, 7, RenderOptions{.module_px = 6, .light_gradient = 0.85}},
        {1280, 720, 10, RenderOptions{.module_px = 4, .angle_deg = -8, .tilt_x = 0.15}},
        {1920, 1080, 17, RenderOptions{.module_px = 5, .angle_deg = 3}},
        {640, 480, 3,
         RenderOptions{.module_px = 4, .dark = 60, .light = 190, .background = 128, .noise_sigma = 20, .seed = 3}},
    };
    int index = 0;
    for (const auto &k : kinds) {
        const auto sym = encode_bytes("frame " + std::to_string(index), k.version, QR_ECLEVEL_M);
        EXPECT_TRUE(sym.has_value());
        if (!sym) continue;
        Frame f = make_frame(k.w, k.h);
        render_symbol(f, *sym, k.opt);
        out.push_back({"symbol_" + std::to_string(index++), std::move(f)});
    }
    Frame blank = make_frame(640, 480, 200);
    out.push_back({"blank", std::move(blank)});
    for (const fuzz::Scene &scene : fuzz::hostile_scenes()) {
        Frame f = make_frame(640, 480);
        scene.paint(f);
        out.push_back({scene.name, std::move(f)});
    }
    return out;
}

TEST_F(RobustProc, FlagsZeroIsIvsQrProcToTheByte) {
    int symbols_read = 0;
    for (const CorpusFrame &c : generated_corpus()) {
        SCOPED_TRACE(c.name);
        const Outcome exact = run(c.frame, -1);
        const Outcome ex = run(c.frame, 0);
        EXPECT_EQ(ex.rc, exact.rc);
        EXPECT_EQ(ex.log, exact.log);
        EXPECT_TRUE(same_bytes(ex.info, exact.info));
        EXPECT_TRUE(ex.work == exact.work) << "work area differs";
        symbols_read += exact.info.status == 0 && exact.info.payload_len > 0 ? 1 : 0;
    }
    // The corpus holds frames of both outcomes.
    EXPECT_GT(symbols_read, 2);
}

TEST_F(RobustProc, FramesTheExactDetectionReadsAreReadTheSameWay) {
    int compared = 0;
    for (const CorpusFrame &c : generated_corpus()) {
        const Outcome exact = run(c.frame, -1);
        if (exact.info.status != 0 || exact.info.payload_len <= 0) continue;
        SCOPED_TRACE(c.name);
        const Outcome robust = run(c.frame, IVS_QR_FLAG_ROBUST);
        EXPECT_EQ(robust.rc, 0);
        EXPECT_EQ(robust.log, "");
        EXPECT_TRUE(same_bytes(robust.info, exact.info));
        EXPECT_TRUE(robust.work == exact.work) << "the robust passes ran";
        ++compared;
    }
    EXPECT_GT(compared, 2);
}

// ------------------------------------------------------------------------
// flag checks

struct FlagCase {
    const char *name;
    uint32_t flags;
    bool info_null;
    bool odd_width;
    bool not_ready;
    std::string line;  // routine, site and message
};

void PrintTo(const FlagCase &c, std::ostream *os) { *os << c.name; }

class RobustFlags : public ReadyLibraryWithParam<FlagCase> {};

TEST_P(RobustFlags, AreCheckedAfterThePointersAndBeforeTheFrame) {
    const FlagCase &c = GetParam();
    // The planes sit on a page that may not be read, and the host layer maps
    // them 1:1: a refused call must fail before anything is mapped.
    NoAccessPage plane;
    ASSERT_TRUE(plane.ok());
    video_frame_t rec{};
    rec.u32Width = c.odd_width ? 641 : 640;
    rec.u32Height = 480;
    rec.enPixelFormat = IVS_QR_PIXEL_FORMAT_26;
    rec.stride[0] = rec.stride[1] = 640;
    rec.u64PhyAddr[0] = rec.u64PhyAddr[1] = plane.address();
    Scratch scratch = make_scratch(640, 480);
    const qr_mem_buf_t buf = scratch.buf();
    if (c.not_ready) make_not_ready();
    qr_info_t info = patterned_info();
    const qr_info_t before = info;
    int32_t rc = 0;
    const std::string log = stderr_of([&] { rc = ivs_qr_proc_ex(&rec, &buf, c.info_null ? nullptr : &info, c.flags); });
    EXPECT_EQ(rc, c.not_ready ? kNotReady : (c.info_null ? kNullPtr : kIllegal));
    EXPECT_EQ(log, with_nil(c.line));
    EXPECT_TRUE(same_bytes(info, before));
}

std::string ex_line(int site, const std::string &msg) { return log_line("ivs_qr_proc_ex", site, msg); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RobustFlags,
    testing::Values(
        FlagCase{"unknown_bit", 0x2u, false, false, false,
                 ex_line(220, "Error(0xa03e8003),flags(0x2) has unknown bits!\n")},
        FlagCase{"robust_and_top_bit", IVS_QR_FLAG_ROBUST | 0x80000000u, false, false, false,
                 ex_line(220, "Error(0xa03e8003),flags(0x80000001) has unknown bits!\n")},
        FlagCase{"all_bits", 0xFFFFFFFFu, false, false, false,
                 ex_line(220, "Error(0xa03e8003),flags(0xffffffff) has unknown bits!\n")},
        // The flags are judged before the frame: only their line appears.
        FlagCase{"before_frame_check", 0x4u, false, true, false,
                 ex_line(220, "Error(0xa03e8003),flags(0x4) has unknown bits!\n")},
        // The pointers and readiness come first.
        FlagCase{"after_pointers", 0x4u, true, false, false,
                 ex_line(219, "Error(0xa03e8006),qr_info(<nil>) can't be NULL!\n")},
        FlagCase{"after_readiness", 0x4u, false, false, true,
                 ex_line(202, "Error(0xa03e8010), QR context is not ready!\n")},
        // Known flags go on to the frame check, under this routine's name.
        FlagCase{"robust_odd_width", IVS_QR_FLAG_ROBUST, false, true, false,
                 log_line("qr_img_check", 51, "Error(0xa03e8003),src_img->u32Width(641) can't be odd num!\n") +
                     ex_line(222, "Error(0xa03e8003),qr_img_check failed!\n")},
        FlagCase{"zero_odd_width", 0u, false, true, false,
                 log_line("qr_img_check", 51, "Error(0xa03e8003),src_img->u32Width(641) can't be odd num!\n") +
                     ex_line(222, "Error(0xa03e8003),qr_img_check failed!\n")}),
    [](const testing::TestParamInfo<FlagCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------------------
// what the robust passes read

struct HardCase {
    const char *name;
    int version;
    uint32_t w, h;
    RenderOptions opt;
    bool mirrored = false;      // the symbol rendered with rows and columns swapped
    bool screen = false;        // light pixels crossed by a screen's dark pixel grid
    bool broken_rings = false;  // each finder's ring drawn as four bars, its corner modules light
};

void PrintTo(const HardCase &c, std::ostream *os) { *os << c.name; }

class RobustReads : public ReadyLibraryWithParam<HardCase> {};

TEST_P(RobustReads, WhatDefeatsTheExactDetection) {
    const HardCase &c = GetParam();
    const std::string payload = "ROBUST MODE 0123456789";
    const auto sym = encode_bytes(payload, c.version, QR_ECLEVEL_M);
    ASSERT_TRUE(sym.has_value());
    Frame frame = make_frame(c.w, c.h);
    Symbol drawn = *sym;
    if (c.broken_rings) break_finder_rings(drawn);
    render_symbol(frame, c.mirrored ? transposed(drawn) : drawn, c.opt);
    if (c.screen) add_screen_grid(frame);

    const Outcome exact = run(frame, -1);
    ASSERT_EQ(exact.rc, 0);
    EXPECT_FALSE(exact.info.status == 0 && exact.info.payload_len > 0) << "the exact detection reads this frame";

    const Outcome robust = run(frame, IVS_QR_FLAG_ROBUST);
    ASSERT_EQ(robust.rc, 0);
    EXPECT_EQ(robust.log, "");
    EXPECT_TRUE(read_payload(robust.info, payload));
    EXPECT_EQ(robust.info.version, c.version);
    EXPECT_EQ(robust.info.ecc_level, 0);  // M
    EXPECT_EQ(robust.info.payload[robust.info.payload_len > 0 ? robust.info.payload_len : 0], 0);
    EXPECT_TRUE(robust.guard_intact);
}

RenderOptions noisy_grey() {
    RenderOptions o;
    o.module_px = 4;
    o.background = 128;
    o.light = 190;
    o.dark = 60;
    o.noise_sigma = 20;
    o.seed = 2;
    return o;
}
RenderOptions gradient() {
    RenderOptions o;
    o.module_px = 8;
    o.light_gradient = 0.85;
    o.noise_sigma = 2;
    o.angle_deg = 4;
    o.seed = 2;
    return o;
}
RenderOptions small(double module, uint32_t seed) {
    RenderOptions o;
    o.module_px = module;
    o.blur_sigma = 0.4;
    o.angle_deg = 3.0 * seed;
    o.seed = seed;
    return o;
}
RenderOptions blurred() {
    RenderOptions o;
    o.module_px = 4.5;
    o.blur_sigma = 1.8;
    o.angle_deg = 2;
    o.seed = 2;
    return o;
}

RenderOptions foreshortened() {
    RenderOptions o = turned(4.0, 12);
    o.tilt_x = 0.25;
    o.blur_sigma = 0.8;
    return o;
}

// Finder rings drawn as four bars (the exact detection's region checks
// refuse them), as the symbol is or mirrored.
HardCase broken_rings(const char *name, int version, uint32_t w, uint32_t h, RenderOptions opt, bool mirrored = false) {
    return HardCase{name, version, w, h, opt, mirrored, false, true};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RobustReads,
    testing::Values(HardCase{"noisy_grey_background", 3, 640, 480, noisy_grey()},
                    HardCase{"strong_light_gradient", 3, 640, 480, gradient()},
                    HardCase{"modules_of_2px", 4, 640, 480, small(2.0, 1)},
                    HardCase{"modules_of_2_5px", 4, 640, 480, small(2.5, 1)},
                    HardCase{"moderate_blur", 3, 640, 480, blurred()},
                    HardCase{"faint_print_contrast_24_noise_6", 3, 640, 480, faint(24, 6, 2)},
                    HardCase{"faint_print_contrast_32_noise_8", 3, 640, 480, faint(32, 8, 1)},
                    HardCase{"mirrored_version_2", 2, 320, 240, turned(5.0, 0), true},
                    HardCase{"mirrored_version_7_turned", 7, 640, 480, turned(4.0, 25), true},
                    HardCase{"mirrored_foreshortened", 4, 640, 480, foreshortened(), true},
                    HardCase{"light_on_dark_version_2", 2, 640, 480, light_on_dark(5.0, 0)},
                    HardCase{"light_on_dark_version_5_turned", 5, 640, 480, light_on_dark(4.0, -30)},
                    HardCase{"light_on_dark_mirrored", 3, 640, 480, light_on_dark(4.5, 10), true},
                    HardCase{"screen_grid_large_modules", 2, 640, 480, turned(11.0, 6), false, true},
                    broken_rings("broken_rings_version_2", 2, 640, 480, turned(4.0, 0)),
                    broken_rings("broken_rings_turned", 3, 640, 480, turned(5.5, 8)),
                    broken_rings("broken_rings_turned_further", 5, 640, 480, turned(7.0, 17)),
                    broken_rings("broken_rings_version_7", 7, 1280, 720, turned(9.0, 8)),
                    broken_rings("broken_rings_foreshortened", 4, 640, 480, foreshortened()),
                    broken_rings("broken_rings_mirrored", 2, 640, 480, turned(6.0, -10), true)),
    [](const testing::TestParamInfo<HardCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------------------
// when nothing can be read, and hostile frames

TEST_F(RobustProc, NothingReadLeavesTheExactRecord) {
    std::vector<CorpusFrame> frames;
    frames.push_back({"blank", make_frame(640, 480, 200)});
    // A symbol whose data is damaged beyond correction: finders and a grid
    // are found in every pass, no decode succeeds.
    auto sym = encode_bytes("damaged beyond repair", 2, QR_ECLEVEL_L);
    ASSERT_TRUE(sym.has_value());
    for (int k = 0; k < 12; ++k) flip_codeword(*sym, 2 * k);
    Frame damaged = make_frame(640, 480);
    RenderOptions opt;
    opt.module_px = 5;
    render_symbol(damaged, *sym, opt);
    frames.push_back({"damaged_symbol", std::move(damaged)});
    Frame clutter = make_frame(1280, 720);
    fuzz::finder_field(clutter, 4, 120, 90, 240, 0);
    frames.push_back({"loose_finders", std::move(clutter)});

    for (const CorpusFrame &c : frames) {
        SCOPED_TRACE(c.name);
        const Outcome exact = run(c.frame, -1);
        const Outcome robust = run(c.frame, IVS_QR_FLAG_ROBUST);
        EXPECT_EQ(robust.rc, 0);
        EXPECT_EQ(robust.log, "");
        EXPECT_FALSE(robust.info.status == 0 && robust.info.payload_len > 0);
        EXPECT_TRUE(same_bytes(robust.info, exact.info));
    }
}

TEST_F(RobustProc, HostileFramesEndWithAValidRecordInsideTheBuffer) {
    const struct { uint32_t w, h; } sizes[] = {{1920, 1080}, {320, 240}};
    for (const auto &s : sizes) {
        for (const fuzz::Scene &scene : fuzz::hostile_scenes()) {
            SCOPED_TRACE(scene.name + " " + std::to_string(s.w));
            Frame frame = make_frame(s.w, s.h);
            scene.paint(frame);
            const Outcome robust = run(frame, IVS_QR_FLAG_ROBUST);
            EXPECT_EQ(robust.rc, 0);
            EXPECT_EQ(robust.log, "");
            EXPECT_TRUE(record_valid(robust.info));
            EXPECT_TRUE(robust.guard_intact);
        }
    }
}

}  // namespace
}  // namespace ivsqr::test
