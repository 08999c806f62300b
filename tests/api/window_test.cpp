// The search window and the scratch-buffer layout after a frame has been
// processed: the counters, the two references and the pixel map, which
// holds the binarised window (a picture of 0 and 255 turns into dark and
// light whatever threshold the histogram gives; dark pixels may carry a
// region id instead of 1).
#include <ostream>
#include <string>
#include <vector>

#include "api/api_support.h"

namespace ivsqr::test {
namespace {

struct WindowCase {
    const char *name;
    uint32_t w, h, stride;
    uint32_t misalign;  // scratch buffer offset from a 16-byte boundary
    int32_t x0, x1, roi_w;
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class Window : public ReadyLibraryWithParam<WindowCase> {};

TEST_P(Window, CentralTwoThirdsAreCopiedAndBinarised) {
    const WindowCase &c = GetParam();
    Frame frame = make_frame(c.w, c.h, 255, c.stride);
    // Junk between the end of each row and the next row: never part of the
    // window.
    paint_two_level(frame, c.w, 0x00);
    const video_frame_t rec = frame.record(29);
    Scratch scratch = make_scratch(c.w, c.h, 0, c.misalign);
    const qr_mem_buf_t buf = scratch.buf();
    qr_info_t info = patterned_info();
    int32_t rc = -1;
    const std::string log = stderr_of([&] { rc = ivs_qr_proc(&rec, &buf, &info); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(log, "");

    const uint8_t *work = scratch.data;
    EXPECT_EQ(read_i32(work, kRoiX0), c.x0);
    EXPECT_EQ(read_i32(work, kRoiX1), c.x1);
    EXPECT_EQ(read_i32(work, kRoiY0), 0);
    EXPECT_EQ(read_i32(work, kRoiY1), static_cast<int32_t>(c.h) - 1);
    EXPECT_EQ(read_i32(work, kRoiW), c.roi_w);
    EXPECT_EQ(read_i32(work, kRoiH), static_cast<int32_t>(c.h));

    // The references hold addresses where they fit in 32 bits, offsets
    // from the start of the buffer otherwise.
    const size_t stack = kMap + static_cast<size_t>(c.w) * c.h;
    if constexpr (sizeof(void *) == 4) {
        EXPECT_EQ(read_u32(work, kPixelsRef), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(work + kMap)));
        EXPECT_EQ(read_u32(work, kFillStackRef), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(work + stack)));
    } else {
        EXPECT_EQ(read_u32(work, kPixelsRef), kMap);
        EXPECT_EQ(read_u32(work, kFillStackRef), stack);
    }

    // Map pixel (x, y) is frame pixel (x0 + x, y), rows packed without gaps.
    const auto roi_w = static_cast<uint32_t>(c.roi_w);
    size_t wrong = 0;
    std::string first_wrong;
    for (uint32_t y = 0; y < c.h; ++y) {
        for (uint32_t x = 0; x < roi_w; ++x) {
            const bool dark = work[kMap + static_cast<size_t>(y) * roi_w + x] != 0;
            if (dark != dark_at(static_cast<uint32_t>(c.x0) + x, y, c.w) && wrong++ == 0) {
                first_wrong = "map (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "first at " << first_wrong;
    // The rest of the frame-sized map zone is not written.
    size_t beyond = 0;
    for (size_t i = kMap + static_cast<size_t>(roi_w) * c.h; i < stack; ++i) beyond += work[i] != 0xA5;
    EXPECT_EQ(beyond, 0u);
}

const WindowCase kWindowCases[] = {
    {"Width128", 128, 128, 160, 1, 21, 106, 86},
    {"Width1000", 1000, 130, 1040, 3, 166, 833, 668},
    {"Width1920", 1920, 1080, 1936, 0, 320, 1599, 1280},
};

INSTANTIATE_TEST_SUITE_P(Cases, Window, testing::ValuesIn(kWindowCases),
                         [](const testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

// The lower-level entry point, called directly on the same picture, leaves
// the same work area and result as the checked path.
TEST(DirectDetection, MatchesTheCheckedPath) {
    make_ready();
    Frame frame = make_frame(640, 240, 255, 656);
    paint_two_level(frame, 11, 0x40);
    const video_frame_t rec = frame.record(26);
    Scratch via_proc = make_scratch(640, 240);
    Scratch direct = make_scratch(640, 240);
    const qr_mem_buf_t buf = via_proc.buf();
    qr_info_t info_proc = patterned_info();
    qr_info_t info_direct = patterned_info();
    int32_t rc = -1;
    (void)stderr_of([&] { rc = ivs_qr_proc(&rec, &buf, &info_proc); });
    ASSERT_EQ(rc, 0);
    const qr_image_t image = frame.image();
    EXPECT_EQ(ivs_qr_detect(&image, direct.work(), &info_direct), 0);

    EXPECT_TRUE(same_bytes(info_proc, info_direct));
    EXPECT_EQ(work_bytes(via_proc.data, 640, 240), work_bytes(direct.data, 640, 240));
    make_not_ready();
}

}  // namespace
}  // namespace ivsqr::test
