// A library built with IVS_QR_ROBUST=OFF: the exact detection only.
// ivs_qr_proc_ex refuses the robust flag as an unknown bit, before anything
// is mapped, and flags 0 is still ivs_qr_proc.
// support/render.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_support.h"

namespace ivsqr::test {
namespace {

class ExactOnly : public ReadyLibrary {};

std::string ex_line(const std::string &msg) { return log_line("ivs_qr_proc_ex", 220, msg); }

TEST_F(ExactOnly, RobustFlagIsAnUnknownBit) {
    // The plane cannot be read: a refused call must fail before mapping it.
    NoAccessPage plane;
    ASSERT_TRUE(plane.ok());
    video_frame_t rec{};
    rec.u32Width = 640;
    rec.u32Height = 480;
    rec.enPixelFormat = IVS_QR_PIXEL_FORMAT_26;
    rec.stride[0] = rec.stride[1] = 640;
    rec.u64PhyAddr[0] = rec.u64PhyAddr[1] = plane.address();
    const Scratch scratch = make_scratch(640, 480);
    const std::vector<uint8_t> work_before(scratch.data, scratch.data + scratch.size);
    const qr_mem_buf_t buf = scratch.buf();
    for (const uint32_t flags : {IVS_QR_FLAG_ROBUST, IVS_QR_FLAG_ROBUST | 0x2u}) {
        qr_info_t info = patterned_info();
        const qr_info_t before = info;
        int32_t rc = 0;
        const std::string log = stderr_of([&] { rc = ivs_qr_proc_ex(&rec, &buf, &info, flags); });
        char msg[80];
        std::snprintf(msg, sizeof msg, "Error(0xa03e8003),flags(%#x) has unknown bits!\n", flags);
        EXPECT_EQ(rc, kIllegal) << flags;
        EXPECT_EQ(log, ex_line(msg));
        EXPECT_TRUE(same_bytes(info, before));
    }
    EXPECT_TRUE(std::equal(work_before.begin(), work_before.end(), scratch.data));
}

TEST_F(ExactOnly, FlagsZeroReadsAsIvsQrProc) {
    const auto sym = encode_bytes("exact only", 2, QR_ECLEVEL_M);
    ASSERT_TRUE(sym.has_value());
    Frame frame = make_frame(640, 480);
    RenderOptions opt;
    opt.module_px = 5.0;
    render_symbol(frame, *sym, opt);
    const video_frame_t rec = frame.record();
    const Scratch a = make_scratch(640, 480);
    const Scratch b = make_scratch(640, 480);
    const qr_mem_buf_t buf_a = a.buf();
    const qr_mem_buf_t buf_b = b.buf();
    qr_info_t plain = patterned_info();
    qr_info_t ex = patterned_info();
    ASSERT_EQ(ivs_qr_proc(&rec, &buf_a, &plain), 0);
    ASSERT_EQ(ivs_qr_proc_ex(&rec, &buf_b, &ex, 0u), 0);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.payload_len, 10);
    EXPECT_EQ(std::memcmp(plain.payload, "exact only", 10), 0);
    EXPECT_TRUE(same_bytes(plain, ex));
    EXPECT_TRUE(work_bytes(a.data, 640, 480) == work_bytes(b.data, 640, 480));
}

}  // namespace
}  // namespace ivsqr::test
