// Many threads calling ivs_qr_proc, and ivs_qr_proc_ex in the robust mode,
// with their own buffers while another thread keeps de-initialising and
// re-initialising the library.  Every call either processes its frame
// exactly as a lone call does or, while the library is not ready, returns
// QR_ERR_NOT_READY having touched nothing.
// Built with -fsanitize=thread this is also the race check of the entry
// points (scripts/test-sanitizers).
// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ivs_qr.h"
#include "support/frames.h"
#include "support/hostile_scenes.h"
#include "support/work_snapshot.h"

namespace ivsqr::fuzz {
namespace {

constexpr int32_t kNotReady = static_cast<int32_t>(QR_ERR_NOT_READY);

struct Caller {
    const test::Frame *frame;
    int64_t flags;  // < 0: ivs_qr_proc, otherwise ivs_qr_proc_ex with these
    test::Scratch scratch;
    WorkSnapshot alone;
    // Written by the caller's own thread only, read after join.
    int processed = 0;
    int refused = 0;
    int wrong = 0;
    int bad_code = 0;
};

WorkSnapshot process(const test::Frame &f, int64_t flags, const test::Scratch &s, int32_t &rc) {
    const video_frame_t frame = f.record();
    const qr_mem_buf_t buf = s.buf();
    qr_info_t info;
    std::memset(&info, 0x6B, sizeof info);
    rc = flags < 0 ? ivs_qr_proc(&frame, &buf, &info)
                   : ivs_qr_proc_ex(&frame, &buf, &info, static_cast<uint32_t>(flags));
    return snapshot(s.data, f.width, f.height, info);
}

test::Frame symbol_frame(const char *text, int version, uint32_t w, uint32_t h, test::RenderOptions opt) {
    test::Frame f = test::make_frame(w, h);
    const auto sym = test::encode_bytes(text, version, QR_ECLEVEL_M);
    if (sym) test::render_symbol(f, *sym, opt);
    return f;
}

test::RenderOptions turned(double angle) {
    test::RenderOptions opt;
    opt.module_px = 4.0;
    opt.angle_deg = angle;
    return opt;
}

// Light falling off across the frame: only the robust passes read it.
test::RenderOptions falling_light() {
    test::RenderOptions opt = turned(4.0);
    opt.module_px = 6.0;
    opt.light_gradient = 0.85;
    opt.noise_sigma = 2.0;
    opt.seed = 2;
    return opt;
}

TEST(ThreadsStress, CallsWithOwnBuffersAcrossDeinitAndInit) {
    const test::Frame a = symbol_frame("first caller", 2, 640, 480, turned(0.0));
    const test::Frame b = symbol_frame("second caller, turned", 3, 480, 360, turned(25.0));
    const test::Frame hard = symbol_frame("robust caller", 2, 320, 240, falling_light());
    test::Frame noisy = test::make_frame(320, 240);
    noise(noisy, 99, 50, 1);
    test::Frame lattice = test::make_frame(320, 240);
    finder_field(lattice, 2, 20, 20, 320 / 6 + 4, 4);

    ASSERT_EQ(ivs_qr_init(), 0);
    std::vector<Caller> callers;
    // Three callers share the first frame (read-only), each with its own
    // buffer; the robust callers read it through the exact detection, read
    // a frame only their passes read, and run every pass on noise.
    constexpr int64_t kExact = -1;
#if IVS_QR_ROBUST
    constexpr int64_t kRobust = IVS_QR_FLAG_ROBUST;
    const std::initializer_list<std::pair<const test::Frame *, int64_t>> calls{
        {&a, kExact},       {&a, kExact},  {&b, kExact},     {&noisy, kExact},
        {&lattice, kExact}, {&a, kRobust}, {&hard, kRobust}, {&noisy, kRobust}};
#else
    const std::initializer_list<std::pair<const test::Frame *, int64_t>> calls{
        {&a, kExact}, {&a, kExact}, {&b, kExact}, {&noisy, kExact}, {&lattice, kExact}};
#endif
    for (const auto &[f, flags] : calls) {
        Caller c{f, flags, test::make_scratch(f->width, f->height), {}};
        int32_t rc = -1;
        c.alone = process(*f, flags, c.scratch, rc);
        ASSERT_EQ(rc, 0);
        callers.push_back(std::move(c));
    }
    EXPECT_EQ(callers[0].alone.info.status, 0);
    EXPECT_EQ(callers[2].alone.info.status, 0);
#if IVS_QR_ROBUST
    EXPECT_TRUE(callers[5].alone == callers[0].alone) << "the robust mode reads the first frame as the exact one";
    int32_t probe_rc = -1;
    const test::Scratch probe = test::make_scratch(hard.width, hard.height);
    EXPECT_NE(process(hard, kExact, probe, probe_rc).info.status, 0)
        << "the exact detection reads the robust caller's frame";
    EXPECT_EQ(callers[6].alone.info.status, 0) << "the robust passes do not read their frame";
    EXPECT_EQ(callers[7].alone.info.status, callers[3].alone.info.status);
#endif

    constexpr int kRounds = 16;
    std::atomic<int> running{static_cast<int>(callers.size())};
    std::atomic<int> toggle_failures{0};
    std::atomic<int> toggles{0};
    std::atomic<int> processed_total{0};
    std::vector<std::thread> threads;
    for (Caller &c : callers) {
        threads.emplace_back([&c, &running, &processed_total] {
            for (int r = 0; r < kRounds; ++r) {
                int32_t rc = -1;
                const WorkSnapshot got = process(*c.frame, c.flags, c.scratch, rc);
                if (rc == 0) {
                    ++c.processed;
                    processed_total.fetch_add(1);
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
    // After each init it lets at least one call through before the next
    // deinit, so that calls are processed however the threads are scheduled.
    threads.emplace_back([&] {
        while (running.load() > 0) {
            if (ivs_qr_deinit() != 0) toggle_failures.fetch_add(1);
            std::this_thread::yield();
            if (ivs_qr_init() != 0) toggle_failures.fetch_add(1);
            toggles.fetch_add(1);
            const int before = processed_total.load();
            while (running.load() > 0 && processed_total.load() == before) {
                std::this_thread::yield();
            }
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
