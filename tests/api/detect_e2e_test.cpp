// End to end through ivs_qr_proc and the host memory service: symbols made
// by libqrencode, rendered into camera frames (placement, rotation,
// foreshortening, blur, noise), read back with the exact payload and fields.
#include "support/render.h"  // first: libqrencode's mode names clash with the public header's macros

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "support/frames.h"
#include "support/qr_symbols.h"
#include "support/ready_library.h"

namespace ivsqr::test {
namespace {

constexpr size_t kRegionCountOffset = 4104;  // region_count in the work area
constexpr size_t kFinderCountOffset = 4108;  // finder_count

class Library : public ReadyLibrary {
protected:
    // One whole ivs_qr_proc on the frame, with a buffer sized for it.
    qr_info_t read(const Frame &frame, std::vector<uint8_t> *work_copy = nullptr) {
        Scratch scratch = make_scratch(frame.width, frame.height, 0, 3);
        const video_frame_t record = frame.record();
        const qr_mem_buf_t buf = scratch.buf();
        qr_info_t info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(ivs_qr_proc(&record, &buf, &info), 0);
        if (work_copy != nullptr) work_copy->assign(scratch.data, scratch.data + 4136);
        return info;
    }
};

struct Case {
    const char *name;
    int version;
    QRecLevel level;
    std::vector<Segment> segments;
    unsigned eci;
    std::string payload;  // the bytes expected back
    int32_t data_type;
    int32_t eci_field;
    uint32_t width, height;
    RenderOptions opt;
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// libqrencode's Kanji mode; its enumerator is hidden behind the public
// header's macro of the same name.
constexpr QRencodeMode kEncodeKanji = static_cast<QRencodeMode>(3);
const std::string kKanji = "\x93\x5f\xe4\xaa\x88\x9f";  // three Shift JIS characters

Case byte_case(const char *name, int version, QRecLevel level, const std::string &text, uint32_t w, uint32_t h,
               RenderOptions opt) {
    return Case{name, version, level, {Segment{QR_MODE_8, text}}, 0, text, QR_MODE_BYTE, 0, w, h, opt};
}

const Case kCases[] = {
    Case{"v1_numeric_2px_128",
         1,
         QR_ECLEVEL_M,
         {Segment{QR_MODE_NUM, "0123456789"}},
         0,
         "0123456789",
         QR_MODE_NUMERIC,
         0,
         128,
         128,
         RenderOptions{.module_px = 2.0, .quiet_zone = 2}},
    Case{"v1_alnum_4px",
         1,
         QR_ECLEVEL_Q,
         {Segment{QR_MODE_AN, "HELLO LUMA"}},
         0,
         "HELLO LUMA",
         QR_MODE_ALNUM,
         0,
         320,
         240,
         RenderOptions{.module_px = 4.0}},
    byte_case("v2_quarter_turn", 2, QR_ECLEVEL_M, "turned a quarter", 640, 480,
              RenderOptions{.module_px = 3.0, .angle_deg = 90.0}),
    byte_case("v3_half_turn", 3, QR_ECLEVEL_H, "upside down", 640, 480,
              RenderOptions{.module_px = 5.0, .angle_deg = 180.0}),
    byte_case("v4_three_quarter_turn", 4, QR_ECLEVEL_L, "three quarters round", 800, 600,
              RenderOptions{.module_px = 4.0, .angle_deg = 270.0}),
    byte_case("v5_arbitrary_angle", 5, QR_ECLEVEL_M, "seventeen degrees", 800, 600,
              RenderOptions{.module_px = 4.0, .angle_deg = 17.0}),
    byte_case("v6_tilted", 6, QR_ECLEVEL_M, "seen at a slant", 1024, 768,
              RenderOptions{.module_px = 5.0, .tilt_x = 0.12, .tilt_y = 0.05}),
    byte_case("v7_blur_noise", 7, QR_ECLEVEL_M, "a little soft and grainy", 1280, 720,
              RenderOptions{.module_px = 4.0, .blur_sigma = 0.7, .noise_sigma = 6.0, .seed = 5}),
    Case{"v9_kanji",
         9,
         QR_ECLEVEL_M,
         {Segment{kEncodeKanji, kKanji}},
         0,
         kKanji,
         QR_MODE_KANJI,
         0,
         1280,
         720,
         RenderOptions{.module_px = 4.0, .angle_deg = -8.0}},
    Case{"v10_mixed_segments",
         10,
         QR_ECLEVEL_M,
         {Segment{QR_MODE_NUM, "31415926"}, Segment{QR_MODE_AN, "PI-"}, Segment{QR_MODE_8, "digits"}},
         0,
         "31415926PI-digits",
         QR_MODE_BYTE,
         0,
         1280,
         720,
         RenderOptions{.module_px = 4.0}},
    Case{"v12_eci_one_byte",
         12,
         QR_ECLEVEL_L,
         {Segment{QR_MODE_8, "utf-8 text"}},
         26,
         "utf-8 text",
         QR_MODE_BYTE,
         26,
         1280,
         1024,
         RenderOptions{.module_px = 5.0, .angle_deg = 3.0}},
    Case{"v13_eci_two_bytes",
         13,
         QR_ECLEVEL_M,
         {Segment{QR_MODE_8, "designator 899"}},
         899,
         "designator 899",
         QR_MODE_BYTE,
         0x8000 | 899,
         1280,
         1024,
         RenderOptions{.module_px = 5.0}},
    byte_case("v8_2px_full_hd", 8, QR_ECLEVEL_L, "small modules on a large frame", 1920, 1080,
              RenderOptions{.module_px = 2.0}),
    byte_case("v14_3px_full_hd", 14, QR_ECLEVEL_M, "version fourteen at three pixels", 1920, 1080,
              RenderOptions{.module_px = 3.0, .angle_deg = 5.0}),
    byte_case("v17_6px_full_hd", 17, QR_ECLEVEL_H, "the largest version, high correction", 1920, 1080,
              RenderOptions{.module_px = 6.0}),
    byte_case("v17_tilted_blurred", 17, QR_ECLEVEL_M, "large, tilted and soft", 1920, 1080,
              RenderOptions{.module_px = 8.0, .tilt_y = 0.05, .blur_sigma = 0.8, .noise_sigma = 4.0}),
    byte_case("v2_10px_full_hd", 2, QR_ECLEVEL_Q, "ten pixels a module", 1920, 1080,
              RenderOptions{.module_px = 10.0, .angle_deg = 30.0}),
    byte_case(
        "v3_off_centre_dim", 3, QR_ECLEVEL_M, "off centre in uneven light", 1280, 720,
        RenderOptions{
            .module_px = 4.0, .center_x = 480.0, .center_y = 200.0, .dark = 60, .light = 200, .light_gradient = 0.3}),
};

class Read : public Library, public ::testing::WithParamInterface<Case> {};

TEST_P(Read, ExactPayloadAndFields) {
    const Case &c = GetParam();
    const auto symbol = encode_segments(c.segments, c.version, c.level, c.eci);
    ASSERT_TRUE(symbol.has_value()) << "libqrencode refused the case";
    Frame frame = make_frame(c.width, c.height);
    render_symbol(frame, *symbol, c.opt);

    const qr_info_t info = read(frame);
    EXPECT_EQ(info.status, 0);
    ASSERT_EQ(info.payload_len, static_cast<int32_t>(c.payload.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.payload), c.payload.size()), c.payload);
    EXPECT_EQ(info.payload[c.payload.size()], 0);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.ecc_level, symbol->level_bits);
    EXPECT_EQ(info.mask, symbol->mask);
    EXPECT_EQ(info.data_type, c.data_type);
    EXPECT_EQ(info.eci, c.eci_field);
}

INSTANTIATE_TEST_SUITE_P(Symbols, Read, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Nothing in the result record beyond status 1 and payload_len -1.
void expect_nothing_found(const qr_info_t &info) {
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.payload_len, -1);
    qr_info_t zero{};
    zero.status = 1;
    zero.payload_len = -1;
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}

// Only the central two thirds of the width are searched: a clean symbol
// wholly inside the left or the right sixth is not seen.
TEST_F(Library, SymbolInOuterSixthIsNotSearched) {
    const auto symbol = encode_bytes("outside", 1, QR_ECLEVEL_M);
    ASSERT_TRUE(symbol.has_value());
    for (const double cx : {120.0, 1800.0}) {
        Frame frame = make_frame(1920, 1080);
        render_symbol(frame, *symbol, RenderOptions{.module_px = 6.0, .center_x = cx, .quiet_zone = 2});
        expect_nothing_found(read(frame));
        // Moved into the window, the same symbol reads.
        render_symbol(frame, *symbol, RenderOptions{.module_px = 6.0, .center_x = 960.0, .quiet_zone = 2});
        EXPECT_EQ(read(frame).status, 0);
    }
}

TEST_F(Library, BlankAndNoiseFramesFindNothing) {
    Frame blank = make_frame(1920, 1080, 128);
    expect_nothing_found(read(blank));
    Frame noise = make_frame(640, 480);
    std::mt19937 rng(9);
    for (uint32_t y = 0; y < noise.height; ++y)
        for (uint32_t x = 0; x < noise.width; ++x) noise.at(x, y) = static_cast<uint8_t>(rng());
    const qr_info_t info = read(noise);
    EXPECT_NE(info.status, 0);
}

// Dark square ring, light ring, dark centre: a finder pattern of `px`
// pixels a module with its top-left pixel at (x, y).
void draw_finder(Frame &frame, int32_t x, int32_t y, int32_t px) {
    for (int32_t my = 0; my < 7; ++my)
        for (int32_t mx = 0; mx < 7; ++mx) {
            const int32_t r = std::max(std::abs(mx - 3), std::abs(my - 3));
            const uint8_t grey = r == 2 ? 230 : 20;
            for (int32_t dy = 0; dy < px; ++dy)
                for (int32_t dx = 0; dx < px; ++dx)
                    frame.at(static_cast<uint32_t>(x + mx * px + dx), static_cast<uint32_t>(y + my * px + dy)) = grey;
        }
}

// Finder patterns of many sizes scattered over the frame, some touching:
// every candidate is examined, none makes a symbol.
TEST_F(Library, FinderClutterFindsNoSymbol) {
    Frame frame = make_frame(1280, 720, 230);
    std::mt19937 rng(21);
    for (int n = 0; n < 60; ++n) {
        const int32_t px = 1 + static_cast<int32_t>(rng() % 6);
        const int32_t x = 220 + static_cast<int32_t>(rng() % (840 - 7 * px));
        const int32_t y = static_cast<int32_t>(rng() % (720 - 7 * px));
        draw_finder(frame, x, y, px);
    }
    std::vector<uint8_t> work;
    const qr_info_t info = read(frame, &work);
    EXPECT_EQ(info.status, 2);
    EXPECT_LE(info.payload_len, 0);
    int32_t finders = 0;
    std::memcpy(&finders, work.data() + kFinderCountOffset, 4);
    EXPECT_GE(finders, 3);
}

// 126 region ids serve one frame.  A textured band between the top finders
// and the bottom-left one (groups of three separate bars in 1:1:3:1:1
// runs, three new regions per group) uses them all up before the third
// finder is reached: its regions cannot be made, and the frame ends with
// status 2.  Without the band the same symbol reads.
TEST_F(Library, RegionIdsRunOutBeforeTheThirdFinder) {
    const auto symbol = encode_bytes("ids run out", 3, QR_ECLEVEL_M);  // 29 modules
    ASSERT_TRUE(symbol.has_value());
    const RenderOptions opt{.module_px = 6.0, .center_x = 700.0, .center_y = 400.0};
    Frame frame = make_frame(1280, 800);
    render_symbol(frame, *symbol, opt);
    EXPECT_EQ(read(frame).status, 0);

    // The symbol spans rows 313 to 487; its top finders' centre rows are
    // near 334, the bottom-left finder starts at row 445.
    const int32_t bars[5] = {2, 2, 6, 2, 2};
    for (int32_t g = 0; g < 48; ++g) {
        int32_t x = 230 + (g % 8) * 24;
        const int32_t y = 360 + (g / 8) * 12;
        for (int32_t b = 0; b < 5; ++b) {
            if (b % 2 == 0)
                for (int32_t dy = 0; dy < 8; ++dy)
                    for (int32_t dx = 0; dx < bars[b]; ++dx)
                        frame.at(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)) = 20;
            x += bars[b];
        }
    }
    std::vector<uint8_t> work;
    const qr_info_t info = read(frame, &work);
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(info.payload_len, -1);
    int32_t region_count = 0;
    std::memcpy(&region_count, work.data() + kRegionCountOffset, 4);
    EXPECT_EQ(region_count, 128);
    int32_t finders = 0;
    std::memcpy(&finders, work.data() + kFinderCountOffset, 4);
    EXPECT_EQ(finders, 2);
}

}  // namespace
}  // namespace ivsqr::test
