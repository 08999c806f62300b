// The scratch buffer at any address.  Through ivs_qr_proc, with the buffer
// at every offset from a 16-byte boundary (odd ones, only 4-byte aligned
// ones), a frame with a symbol and a hostile frame give the same result
// record and the same work-area bytes as with an aligned buffer, with the
// references designating the right places.  Run under UndefinedBehaviorSanitizer
// (misaligned loads and stores are reported) and under qemu-arm (where an
// unaligned VLDR or LDRD faults), this shows every double and integer of
// the work area is reached safely.
// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ivs_qr.h"
#include "support/frames.h"
#include "support/hostile_scenes.h"
#include "support/ready_library.h"
#include "support/record_check.h"
#include "support/work_snapshot.h"

namespace ivsqr::fuzz {
namespace {

struct Placed {
    int32_t rc;
    WorkSnapshot snap;
    std::string ref_fault;
    bool tail_untouched;
};

// Processes the frame with the buffer `misalign` bytes past a 16-byte
// boundary; the buffer is followed by guard bytes that must stay as they are.
Placed proc_at(const test::Frame &f, uint32_t misalign) {
    constexpr uint8_t kGuard = 0xA5;  // make_scratch's fill
    const uint32_t size = ivs_qr_detect_buf_size(f.width, f.height);
    const test::Scratch s = test::make_scratch(f.width, f.height, size, misalign);
    const video_frame_t frame = f.record();
    const qr_mem_buf_t buf = s.buf();
    qr_info_t info;
    std::memset(&info, 0x3C, sizeof info);
    Placed p{ivs_qr_proc(&frame, &buf, &info), snapshot(s.data, f.width, f.height, info),
             reference_fault(s.data, f.width, f.height), true};
    const uint8_t *end = s.data + size;
    for (const uint8_t *g = end; g < s.store.data() + s.store.size(); ++g) p.tail_untouched &= *g == kGuard;
    for (const uint8_t *g = s.store.data(); g < s.data; ++g) p.tail_untouched &= *g == kGuard;
    return p;
}

class ScratchPlacement : public test::ReadyLibrary {};

TEST_F(ScratchPlacement, EveryOffsetGivesTheSameOutcome) {
    const auto sym = test::encode_bytes("scratch at any address", 3, QR_ECLEVEL_M);
    ASSERT_TRUE(sym.has_value());
    test::Frame symbol_frame = test::make_frame(640, 480);
    test::RenderOptions opt;
    opt.module_px = 5.0;
    opt.angle_deg = 12.0;
    test::render_symbol(symbol_frame, *sym, opt);
    test::Frame lattice = test::make_frame(640, 480);
    finder_field(lattice, 3, 30, 30, 640 / 6 + 10, 4);

    for (const test::Frame *f : {&symbol_frame, &lattice}) {
        const Placed aligned = proc_at(*f, 0);
        ASSERT_EQ(aligned.rc, 0);
        const char *fault = record_fault(aligned.snap.info);
        ASSERT_TRUE(fault == nullptr) << fault;
        for (uint32_t misalign = 1; misalign < 16; ++misalign) {
            const Placed p = proc_at(*f, misalign);
            EXPECT_EQ(p.rc, 0) << misalign;
            EXPECT_EQ(p.ref_fault, "") << misalign;
            EXPECT_TRUE(p.tail_untouched) << "bytes outside the buffer written at misalign " << misalign;
            EXPECT_TRUE(p.snap == aligned.snap) << "outcome differs at misalign " << misalign;
        }
    }
    // The symbol frame is a real read, so the comparison covers the grid
    // and decoder paths too.
    const Placed read = proc_at(symbol_frame, 5);
    EXPECT_EQ(read.snap.info.status, 0);
    EXPECT_EQ(read.snap.info.payload_len, 22);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(read.snap.info.payload)), "scratch at any address");
}

}  // namespace
}  // namespace ivsqr::fuzz
