// Many threads calling ivs_qr_proc with their own buffers while another
// thread keeps de-initialising and re-initialising the library.  Every call
// either processes its frame exactly as a lone call does or, while the
// library is not ready, returns QR_ERR_NOT_READY having touched nothing.
// Built with -fsanitize=thread this is also the race check of the entry
// points (scripts/test-sanitizers).
// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/hostile_scenes.h"
#include "fuzz/work_snapshot.h"
#include "ivs_qr.h"
#include "support/frames.h"

namespace ivsqr::fuzz {
namespace {

constexpr int32_t kNotReady = static_cast<int32_t>(QR_ERR_NOT_READY);

struct Caller {
    const test::Frame *frame;
    test::Scratch scratch;
    WorkSnapshot alone;
    // Written by the caller's own thread only, read after join.
    int processed = 0;
    int refused = 0;
    int wrong = 0;
    int bad_code = 0;
};

WorkSnapshot process(const test::Frame &f, const test::Scratch &s, int32_t &rc) {
    const video_frame_t frame = f.record();
    const qr_mem_buf_t buf = s.buf();
    qr_info_t info;
    std::memset(&info, 0x6B, sizeof info);
    rc = ivs_qr_proc(&frame, &buf, &info);
    return snapshot(s.data, f.width, f.height, info);
}

test::Frame symbol_frame(const char *text, int version, uint32_t w, uint32_t h, double angle) {
    test::Frame f = test::make_frame(w, h);
    const auto sym = test::encode_bytes(text, version, QR_ECLEVEL_M);
    test::RenderOptions opt;
    opt.module_px = 4.0;
    opt.angle_deg = angle;
    if (sym) test::render_symbol(f, *sym, opt);
    return f;
}

TEST(ThreadsStress, CallsWithOwnBuffersAcrossDeinitAndInit) {
    const test::Frame a = symbol_frame("first caller", 2, 640, 480, 0.0);
    const test::Frame b = symbol_frame("second caller, turned", 3, 480, 360, 25.0);
    test::Frame noisy = test::make_frame(320, 240);
    noise(noisy, 99, 50, 1);
    test::Frame lattice = test::make_frame(320, 240);
    finder_field(lattice, 2, 20, 20, 320 / 6 + 4, 4);

    ASSERT_EQ(ivs_qr_init(), 0);
    std::vector<Caller> callers;
    // Two callers share the first frame (read-only), each with its own buffer.
    for (const test::Frame *f : std::initializer_list<const test::Frame *>{&a, &a, &b, &noisy, &lattice}) {
        Caller c{f, test::make_scratch(f->width, f->height), {}};
        int32_t rc = -1;
        c.alone = process(*f, c.scratch, rc);
        ASSERT_EQ(rc, 0);
        callers.push_back(std::move(c));
    }
    EXPECT_EQ(callers[0].alone.info.status, 0);
    EXPECT_EQ(callers[2].alone.info.status, 0);

    constexpr int kRounds = 16;
    std::atomic<int> running{static_cast<int>(callers.size())};
    std::atomic<int> toggle_failures{0};
    std::atomic<int> toggles{0};
    std::vector<std::thread> threads;
    for (Caller &c : callers) {
        threads.emplace_back([&c, &running] {
            for (int r = 0; r < kRounds; ++r) {
                int32_t rc = -1;
                const WorkSnapshot got = process(*c.frame, c.scratch, rc);
                if (rc == 0) {
                    ++c.processed;
                    if (!(got == c.alone)) ++c.wrong;
                } else if (rc == kNotReady) {
                    ++c.refused;
                } else {
                    ++c.bad_code;
                }
                uint32_t size = 0;
                const int32_t rs = ivs_qr_get_buf_size(c.frame->width, c.frame->height, &size);
                if (rs != 0 && rs != kNotReady) ++c.bad_code;
                if (rs == 0 && size != ivs_qr_detect_buf_size(c.frame->width, c.frame->height)) ++c.bad_code;
            }
            running.fetch_sub(1);
        });
    }
    // Only this thread changes the state, so each transition must succeed.
    threads.emplace_back([&] {
        while (running.load() > 0) {
            if (ivs_qr_deinit() != 0) toggle_failures.fetch_add(1);
            std::this_thread::yield();
            if (ivs_qr_init() != 0) toggle_failures.fetch_add(1);
            toggles.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (std::thread &t : threads) t.join();

    EXPECT_EQ(toggle_failures.load(), 0);
    EXPECT_GT(toggles.load(), 0);
    int processed = 0;
    for (size_t i = 0; i < callers.size(); ++i) {
        const Caller &c = callers[i];
        EXPECT_EQ(c.processed + c.refused, kRounds) << "caller " << i;
        EXPECT_EQ(c.wrong, 0) << "caller " << i << " got a result unlike its lone call";
        EXPECT_EQ(c.bad_code, 0) << "caller " << i;
        processed += c.processed;
    }
    EXPECT_GT(processed, 0);
    // The library ends ready (the toggler's last call was an init).
    EXPECT_EQ(ivs_qr_init(), static_cast<int32_t>(QR_ERR_EXIST));
    EXPECT_EQ(ivs_qr_deinit(), 0);
}

}  // namespace
}  // namespace ivsqr::fuzz
