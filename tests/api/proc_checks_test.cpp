// The checks of ivs_qr_proc through the shipped library and the desktop
// host layer: order, codes and exact log lines of every failure, the frames
// and buffers that must be accepted, and the record left by an empty frame.
#include <ostream>
#include <string>
#include <vector>

#include "api/api_support.h"

namespace ivsqr::test {
namespace {

// Plane addresses for frames that must be refused before anything is
// mapped: nothing may ever read them.
constexpr uint64_t kPlane0 = 4096;
// Both addresses are non-zero multiples of 16, so they pass the address checks until a case
// changes them.
constexpr uint64_t kPlane1 = 8192;

// Everything a case may alter about one call. The defaults mean real pointers, a ready library and
// the ivs_ name, so a case sets only what it needs to break.
struct Call {
    video_frame_t frame{};
    qr_mem_buf_t buf{};
    bool frame_null = false;
    bool buf_null = false;
    bool info_null = false;
    bool not_ready = false;
    bool alias = false;  // through korvel_ivs_qr_proc
};

struct CheckCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It runs after
    // the valid values are filled in and overrides them.
    void (*arrange)(Call &);
    int32_t rc;
    // Joined in order and compared with the whole log. A frame fault prints two lines: the reason
    // from qr_img_check, then the failure from ivs_qr_proc.
    std::vector<std::string> lines;  // routine, site and message, "<nil>" for a null %p
};

// A 1920 x 1080 frame that passes every check; its buffer record is filled
// in by the test.
video_frame_t valid_frame() {
    // Each value sits inside the limits the table probes: even sizes at the upper bounds, one of
    // the two accepted formats, and strides that are multiples of 16 and no less than the width
    // rounded up to 16.
    video_frame_t f{};
    f.u32Width = 1920;
    f.u32Height = 1080;
    f.enPixelFormat = 26;
    f.stride[0] = 1920;
    f.stride[1] = 1920;
    f.u64PhyAddr[0] = kPlane0;
    f.u64PhyAddr[1] = kPlane1;
    return f;
}

std::string proc_line(int site, const char *msg) { return log_line("ivs_qr_proc", site, msg); }
std::string img_line(int site, const char *msg) { return log_line("qr_img_check", site, msg); }
// Follows every qr_img_check line, since the caller reports the failure again at its own site.
const std::string kImgFailed = proc_line(222, "Error(0xa03e8003),qr_img_check failed!\n");

void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

class ProcChecks : public ReadyLibraryWithParam<CheckCase> {};

// Starts from a call that would pass, lets the case spoil it, then checks the code, the log and
// that neither output was written. The order matters: arrange must come after the valid values or
// they would overwrite its changes.
TEST_P(ProcChecks, FailsWithItsLineAndTouchesNothing) {
    const CheckCase &c = GetParam();
    Scratch scratch = make_scratch(1920, 1080);
    Call call;
    call.frame = valid_frame();
    call.buf = scratch.buf();
    // Non-zero so that the physical address check passes; only the rows that clear it should fail
    // there.
    call.buf.phys_addr = 0x100000;
    c.arrange(call);
    // Done last, after the case has set its flag and just before the call.
    if (call.not_ready) make_not_ready();

    qr_info_t info = patterned_info();
    const qr_info_t before = info;
    // Both functions share one type, so a flag can choose between them. The alias row still
    // expects ivs_qr_proc in its log line.
    auto *proc = call.alias ? korvel_ivs_qr_proc : ivs_qr_proc;
    int32_t rc = 0;
    const std::string log = stderr_of([&] {
        rc = proc(call.frame_null ? nullptr : &call.frame, call.buf_null ? nullptr : &call.buf,
                  call.info_null ? nullptr : &info);
    });

    EXPECT_EQ(rc, c.rc);
    std::string expected;
    for (const std::string &l : c.lines) expected += l;
    EXPECT_EQ(log, with_nil(expected));
    EXPECT_TRUE(same_bytes(info, before)) << "a failing call wrote into qr_info";
    size_t touched = 0;
    // Each byte that no longer holds the 0xA5 fill adds one, so a failure reports how much was
    // written and not merely that something was.
    for (uint8_t b : scratch.store) touched += b != 0xA5;
    EXPECT_EQ(touched, 0u) << "a failing call wrote into the scratch buffer";
}

// The order of the checks is readiness, frame pointer, buffer pointer, virtual address, physical
// address, result pointer, the frame itself, and last the buffer size. Rows with Before in their
// name carry a second fault that a later check would catch; the expected line shows which one
// wins. When adding a check, add a row that pairs it with its neighbour.
const CheckCase kCheckCases[] = {
    // Readiness comes first, whatever else is wrong; note the blank after
    // the comma in this spelling of the message.
    {"NotReady",
     [](Call &c) { c.not_ready = true; },
     kNotReady,
     {proc_line(202, "Error(0xa03e8010), QR context is not ready!\n")}},
    {"NotReadyAllNull",
     [](Call &c) { c.not_ready = c.frame_null = c.buf_null = c.info_null = true; },
     kNotReady,
     {proc_line(202, "Error(0xa03e8010), QR context is not ready!\n")}},
    // Pointers and buffer addresses, in order.
    {"AllNullReportsOnlyTheFrame",
     [](Call &c) { c.frame_null = c.buf_null = c.info_null = true; },
     kNullPtr,
     {proc_line(205, "Error(0xa03e8006),src_frame(<nil>) can't be NULL!\n")}},
    {"AliasAllNull",
     [](Call &c) { c.alias = c.frame_null = c.buf_null = c.info_null = true; },
     kNullPtr,
     {proc_line(205, "Error(0xa03e8006),src_frame(<nil>) can't be NULL!\n")}},
    {"FrameNull",
     [](Call &c) { c.frame_null = true; },
     kNullPtr,
     {proc_line(205, "Error(0xa03e8006),src_frame(<nil>) can't be NULL!\n")}},
    {"BufferNullBeforeInfoNull",
     [](Call &c) { c.buf_null = c.info_null = true; },
     kNullPtr,
     {proc_line(208, "Error(0xa03e8006),tmp_buf(<nil>) can't be NULL!\n")}},
    {"VirtAddrZeroBeforePhysAddrZero",
     [](Call &c) {
         // Three faults at once, yet only site 212 may print: the first failing check ends the
         // call.
         c.buf.virt_addr = 0;
         c.buf.phys_addr = 0;
         c.info_null = true;
     },
     kIllegal,
     {proc_line(212, "Error(0xa03e8003),tmp_buf->virt_addr(0) can't be 0!\n")}},
    {"PhysAddrZero",
     [](Call &c) {
         c.buf.phys_addr = 0;
         c.info_null = true;
         // An odd width below 128 would fail frame validation, but that stage is not reached while
         // the buffer record is bad.
         c.frame.u32Width = 3;
     },
     kIllegal,
     {proc_line(216, "Error(0xa03e8003),tmp_buf->phys_addr(0) can't be 0!\n")}},
    {"InfoNullBeforeFrame",
     [](Call &c) {
         // A zero plane address would print the site 38 line, so its absence shows that the result
         // pointer is checked before the frame is looked at.
         c.info_null = true;
         c.frame.u64PhyAddr[0] = 0;
     },
     kNullPtr,
     {proc_line(219, "Error(0xa03e8006),qr_info(<nil>) can't be NULL!\n")}},
    // Frame validation: its own line, then site 222.
    {"Plane0AddressZero",
     [](Call &c) { c.frame.u64PhyAddr[0] = 0; },
     kIllegal,
     {img_line(38,
               "Error(0xa03e8003),src_img->u64PhyAddr[0](0) and src_img->phy_addr[1](8192) can't "
               "be 0!\n"),
      kImgFailed}},
    {"Plane1AddressZeroBeforeFormat",
     [](Call &c) {
         // Format 0 is not accepted either. The address line alone is expected, so the format
         // check must come later.
         c.frame.u64PhyAddr[1] = 0;
         c.frame.enPixelFormat = 0;
     },
     kIllegal,
     {img_line(38,
               "Error(0xa03e8003),src_img->u64PhyAddr[0](4096) and src_img->phy_addr[1](0) can't "
               "be 0!\n"),
      kImgFailed}},
    {"Plane0Misaligned",
     [](Call &c) { c.frame.u64PhyAddr[0] = 4104; },
     kIllegal,
     {img_line(43,
               "Error(0xa03e8003),src_img->phy_addr[0](4104) and src_img->u64PhyAddr[1](8192) "
               "should be 16 bytes aligned!\n"),
      kImgFailed}},
    {"Plane1MisalignedBeforeFormat",
     [](Call &c) {
         // 8193 is one past a multiple of 16. Plane 0 stays aligned, which shows that one
         // misaligned plane is enough, and that alignment is tested before the format.
         c.frame.u64PhyAddr[1] = 8193;
         c.frame.enPixelFormat = 27;
     },
     kIllegal,
     {img_line(43,
               "Error(0xa03e8003),src_img->phy_addr[0](4096) and src_img->u64PhyAddr[1](8193) "
               "should be 16 bytes aligned!\n"),
      kImgFailed}},
    {"FormatBeforeOddWidth",
     [](Call &c) {
         c.frame.enPixelFormat = 27;
         c.frame.u32Width = 1919;
     },
     kIllegal,
     {img_line(48, "Error(0xa03e8003),src_img->enPixelFormat(27) should be {29,26}!\n"), kImgFailed}},
    {"FormatNegative",
     [](Call &c) { c.frame.enPixelFormat = -1; },
     kIllegal,
     {img_line(48, "Error(0xa03e8003),src_img->enPixelFormat(-1) should be {29,26}!\n"), kImgFailed}},
    {"OddWidthBeforeOddHeight",
     [](Call &c) {
         c.frame.u32Width = 1919;
         c.frame.u32Height = 1079;
     },
     kIllegal,
     {img_line(51, "Error(0xa03e8003),src_img->u32Width(1919) can't be odd num!\n"), kImgFailed}},
    {"OddHeightBeforeWidthRange",
     [](Call &c) {
         // 1922 is even but above 1920, and 1079 is odd. Both parity checks run before either
         // range check, so the height is reported although the width is out of range.
         c.frame.u32Width = 1922;
         c.frame.u32Height = 1079;
     },
     kIllegal,
     {img_line(53, "Error(0xa03e8003),src_img->u32Height(1079) can't be odd num!\n"), kImgFailed}},
    {"WidthAboveRange",
     [](Call &c) { c.frame.u32Width = 1922; },
     kIllegal,
     {img_line(57, "Error(0xa03e8003),src_img->u32Width(1922) should be in [128,1920]!\n"), kImgFailed}},
    {"WidthBelowRange",
     [](Call &c) { c.frame.u32Width = 126; },
     kIllegal,
     {img_line(57, "Error(0xa03e8003),src_img->u32Width(126) should be in [128,1920]!\n"), kImgFailed}},
    {"HugeWidthIsUnsigned",
     [](Call &c) { c.frame.u32Width = 4294967294u; },
     kIllegal,
     {img_line(57, "Error(0xa03e8003),src_img->u32Width(4294967294) should be in [128,1920]!\n"), kImgFailed}},
    {"HeightAboveRangeBeforeStride",
     [](Call &c) {
         // A stride of 8 is neither a multiple of 16 nor wide enough, but the height range is
         // tested before any stride.
         c.frame.u32Height = 1082;
         c.frame.stride[0] = 8;
     },
     kIllegal,
     {img_line(61, "Error(0xa03e8003),src_img->u32Height(1082) should be in [128,1080]!\n"), kImgFailed}},
    {"HeightBelowRange",
     [](Call &c) { c.frame.u32Height = 126; },
     kIllegal,
     {img_line(61, "Error(0xa03e8003),src_img->u32Height(126) should be in [128,1080]!\n"), kImgFailed}},
    {"HugeHeightIsUnsigned",
     [](Call &c) { c.frame.u32Height = 4294967294u; },
     kIllegal,
     {img_line(61, "Error(0xa03e8003),src_img->u32Height(4294967294) should be in [128,1080]!\n"), kImgFailed}},
    {"Stride0NotMultipleOf16",
     [](Call &c) { c.frame.stride[0] = 1928; },
     kIllegal,
     {img_line(66,
               "Error(0xa03e8003),src_img->stride[0](1928) and src_img->stride[1](1920) should be "
               "16 byte aligned!\n"),
      kImgFailed}},
    {"Stride1NotMultipleOf16BeforeTooSmall",
     [](Call &c) {
         // 16 is aligned but far below the width, while 1924 is 4 past a multiple of 16. The
         // alignment of both strides is tested before the size of either.
         c.frame.stride[0] = 16;
         c.frame.stride[1] = 1924;
     },
     kIllegal,
     {img_line(66,
               "Error(0xa03e8003),src_img->stride[0](16) and src_img->stride[1](1924) should be "
               "16 byte aligned!\n"),
      kImgFailed}},
    {"Stride1BelowWidth",
     [](Call &c) { c.frame.stride[1] = 1904; },
     kIllegal,
     {img_line(71,
               "Error(0xa03e8003),src_img->stride[0](1920) and src_img->stride[1](1904) can't be "
               "less than 1920!\n"),
      kImgFailed}},
    {"Stride0BelowRoundedWidth",
     [](Call &c) {
         // The limit is the width rounded up to a multiple of 16, so 1918 gives 1920, the number
         // in the message. 1904 is 119 x 16: it passes the alignment check and fails this one.
         c.frame.u32Width = 1918;
         c.frame.stride[0] = 1904;
     },
     kIllegal,
     {img_line(71,
               "Error(0xa03e8003),src_img->stride[0](1904) and src_img->stride[1](1920) can't be "
               "less than 1920!\n"),
      kImgFailed}},
    {"StrideEqualToWidthBelowRoundedWidth",
     [](Call &c) {
         // 130 rounds up to 144. stride[0] meets that limit exactly and stride[1] misses it, so a
         // single short stride is enough to refuse the frame.
         c.frame.u32Width = 130;
         c.frame.u32Height = 128;
         c.frame.stride[0] = 144;
         c.frame.stride[1] = 128;
     },
     kIllegal,
     {img_line(71,
               "Error(0xa03e8003),src_img->stride[0](144) and src_img->stride[1](128) can't be "
               "less than 144!\n"),
      kImgFailed}},
    // The buffer size, compared unsigned; equal is enough (accepted cases
    // below).
    {"BufferOneByteShort",
     [](Call &c) { c.buf.mem_size = 2797735; },
     kIllegal,
     {proc_line(228, "Error(0xa03e8003),tmp_buf->mem_size(2797735) can't be less than 2797736!\n")}},
    {"BufferShortForSmallFrame",
     [](Call &c) {
         // The required size follows the frame and not the memory behind the buffer: 128 x 128 +
         // 724136 = 740520. The scratch area here was made for 1920 x 1080, yet a stated size one
         // byte less is refused.
         c.frame.u32Width = 128;
         c.frame.u32Height = 128;
         c.frame.stride[0] = c.frame.stride[1] = 128;
         c.buf.mem_size = 740519;
     },
     kIllegal,
     {proc_line(228, "Error(0xa03e8003),tmp_buf->mem_size(740519) can't be less than 740520!\n")}},
    {"BufferSizeZero",
     [](Call &c) { c.buf.mem_size = 0; },
     kIllegal,
     {proc_line(228, "Error(0xa03e8003),tmp_buf->mem_size(0) can't be less than 2797736!\n")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcChecks, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Frames and buffers that must be accepted.  Plane 1 points at an
// inaccessible page: it is validated, never read.

struct AcceptCase {
    const char *name;
    uint32_t w, h, stride0, stride1;
    int32_t format;
    uint32_t mem_size;  // 0: exactly ivs_qr_detect_buf_size
    uint8_t grey;       // the uniform picture
};

void PrintTo(const AcceptCase &c, std::ostream *os) { *os << c.name; }

class ProcAccepts : public ReadyLibraryWithParam<AcceptCase> {};

// Each picture is one uniform grey, so there is no symbol to find. The call must still succeed,
// print nothing and fill in the whole result record.
TEST_P(ProcAccepts, ProcessesAnEmptyFrameAndReportsNothingFound) {
    const AcceptCase &c = GetParam();
    NoAccessPage plane1;
    ASSERT_TRUE(plane1.ok());
    const Frame frame = make_frame(c.w, c.h, c.grey, c.stride0);
    video_frame_t rec = frame.record(c.format);
    rec.stride[1] = c.stride1;
    // A page address is non-zero and a multiple of 16, so it passes validation, while any read
    // through it would crash the test.
    rec.u64PhyAddr[1] = plane1.address();
    Scratch scratch = make_scratch(c.w, c.h);
    qr_mem_buf_t buf = scratch.buf();
    // Changes only the stated size, not the allocation. 4294967295 read as a signed number would
    // be -1, below the 640 x 480 + 724136 = 1031336 bytes needed, so acceptance shows an unsigned
    // comparison.
    if (c.mem_size != 0) buf.mem_size = c.mem_size;

    qr_info_t info = patterned_info();
    // Starts as a failure value, so that 0 can only have come from the call.
    int32_t rc = -1;
    const std::string log = stderr_of([&] { rc = ivs_qr_proc(&rec, &buf, &info); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(log, "");
    // status 1, payload_len -1, every other byte (all 256 of the payload
    // too) zero.
    EXPECT_TRUE(same_bytes(info, nothing_found_info()))
        << "status " << info.status << " payload_len " << info.payload_len;
}

// Widths 130 and 1918 are not multiples of 16, so their strides sit at the rounded limits of 144
// and 1920 or above them. Either stride may exceed its limit independently of the other. The greys
// run from 0 to 255, so no single background level is assumed.
const AcceptCase kAcceptCases[] = {
    {"Smallest", 128, 128, 128, 128, 26, 0, 255},
    {"LargestFormat29", 1920, 1080, 1920, 1920, 29, 0, 128},
    {"RoundedWidthStride", 130, 128, 144, 144, 29, 0, 0},
    {"Width1918Stride1920", 1918, 1080, 1920, 1920, 26, 0, 255},
    {"Width1918LargerStride0", 1918, 1080, 2048, 1920, 29, 0, 200},
    {"Width1918LargerStride1", 1918, 1080, 1920, 1936, 26, 0, 40},
    {"Width1918LargeStrides", 1918, 130, 4096, 8192, 26, 0, 255},
    {"HugeBufferComparedUnsigned", 640, 480, 640, 640, 29, 4294967295u, 255},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcAccepts, testing::ValuesIn(kAcceptCases),
                         [](const testing::TestParamInfo<AcceptCase> &i) { return std::string(i.param.name); });

// The two pixel formats differ only in plane 1, which is never read: the
// same picture gives the same work area and result record.
TEST(ProcFormats, Formats26And29AreProcessedAlike) {
    // This test has no fixture, so it sets readiness itself and clears it again at the end.
    make_ready();
    // The stride of 1024 leaves 24 bytes of padding after each row of 1000 pixels. The frame is
    // painted once, before the loop, so both formats see the same plane 0.
    Frame frame = make_frame(1000, 200, 255, 1024);
    paint_two_level(frame, 7, 0x80);
    NoAccessPage plane1;
    ASSERT_TRUE(plane1.ok());

    // Kept outside the loop because the scratch buffer of each pass is gone by the time the two
    // results are compared.
    std::vector<uint8_t> work[2];
    qr_info_t info[2];
    const int32_t formats[2] = {26, 29};
    for (int i = 0; i < 2; ++i) {
        video_frame_t rec = frame.record(formats[i]);
        rec.u64PhyAddr[1] = plane1.address();
        // A new buffer for each pass, so the second run cannot find anything the first left
        // behind.
        Scratch scratch = make_scratch(1000, 200);
        const qr_mem_buf_t buf = scratch.buf();
        // Both records start from the same pattern, so a difference at the end can only come from
        // what the two calls wrote.
        info[i] = patterned_info();
        int32_t rc = -1;
        const std::string log = stderr_of([&] { rc = ivs_qr_proc(&rec, &buf, &info[i]); });
        EXPECT_EQ(rc, 0) << "format " << formats[i];
        EXPECT_EQ(log, "");
        work[i] = work_bytes(scratch.data, 1000, 200);
    }
    EXPECT_TRUE(same_bytes(info[0], info[1]));
    // Comparing the work areas as well catches a difference in processing that the result record
    // alone would not show.
    EXPECT_EQ(work[0], work[1]);
    make_not_ready();
}

}  // namespace
}  // namespace ivsqr::test
