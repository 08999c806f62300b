// Several threads using the library at once, through the shipped library
// and the desktop host layer.
// support/render.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/render.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/api_support.h"

namespace ivsqr::test {
namespace {

// What one frame leaves behind: the result record and the work area up to
// the end of the pixel-map zone.
struct Outcome {
    int32_t rc = -1;
    qr_info_t info{};
    std::vector<uint8_t> work;
};

// flags < 0: ivs_qr_proc; otherwise ivs_qr_proc_ex with those flags.
Outcome process(const Frame &frame, const Scratch &scratch, int64_t flags = -1) {
    Outcome out;
    const video_frame_t rec = frame.record(26);
    const qr_mem_buf_t buf = scratch.buf();
    out.info = patterned_info();
    out.rc = flags < 0 ? ivs_qr_proc(&rec, &buf, &out.info)
                       : ivs_qr_proc_ex(&rec, &buf, &out.info, static_cast<uint32_t>(flags));
    out.work = work_bytes(scratch.data, frame.width, frame.height);
    return out;
}

bool same_outcome(const Outcome &a, const Outcome &b) {
    return a.rc == b.rc && same_bytes(a.info, b.info) && a.work == b.work;
}

// Callers with their own frames and buffers get exactly what each would
// get alone.
TEST(Concurrency, ParallelCallersWithTheirOwnBuffers) {
    make_ready();
    struct Caller {
        uint32_t w, h, stride;
        Frame frame;
        Scratch scratch;
        Outcome alone;
    };
    std::vector<Caller> callers;
    const uint32_t sizes[][3] = {{1920, 1080, 1920}, {640, 480, 672}, {128, 128, 128}, {1000, 130, 1008}};
    for (const auto &s : sizes) {
        Caller c{s[0], s[1], s[2], make_frame(s[0], s[1], 255, s[2]), make_scratch(s[0], s[1]), {}};
        paint_two_level(c.frame, s[0] + 17, 0x80);
        c.alone = process(c.frame, c.scratch);
        ASSERT_EQ(c.alone.rc, 0);
        callers.push_back(std::move(c));
    }

    constexpr int kRounds = 6;
    std::atomic<bool> go{false};
    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    for (Caller &c : callers) {
        threads.emplace_back([&c, &go, &differing] {
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                if (!same_outcome(process(c.frame, c.scratch), c.alone)) differing.fetch_add(1);
            }
        });
    }
    go.store(true);
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(differing.load(), 0);
    make_not_ready();
}

// A de-initialisation issued while a detection runs waits for it to end.
//
// The detecting thread is caught inside its detection, under the lock: the
// first page of its plane is inaccessible, and the fault handler opens the
// page when the copy of the search window touches it.  The handler then
// holds the detection until the other thread has called ivs_qr_deinit and
// either come back from it (the fault: it did not wait) or gone to sleep in
// it (waiting for the lock).  When ivs_qr_deinit returns, the detection
// must have left its complete result behind.
//
// To catch a call at a later read of that page (the robust passes copy the
// window again), the page after it traps in turn: a read there opens it and
// closes the first page again, so every return of the reads to the first
// page faults once more, and the handler counts them and holds the call at
// the one chosen.
std::atomic<uint8_t *> g_trap_page{nullptr};
std::atomic<uint8_t *> g_next_page{nullptr};  // null: only the first page traps
std::atomic<int> g_first_page_faults{0};
std::atomic<int> g_hold_at{1};  // hold the call at this fault of the first page, 0 never
std::atomic<bool> g_trapped{false};
std::atomic<int> g_deinit_stage{0};  // 1 calling ivs_qr_deinit, 2 returned and looked
size_t g_page_size = 0;
char g_deinit_thread_stat[64];  // /proc path of the thread calling ivs_qr_deinit

// Whether the thread behind g_deinit_thread_stat is blocked in the kernel.
// Async-signal-safe: open, read and close only.
bool deinit_thread_sleeps() {
    const int fd = open(g_deinit_thread_stat, O_RDONLY);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    ssize_t paren = -1;  // the state follows the last ')', after the command name
    for (ssize_t i = 0; i < n; ++i)
        if (text[i] == ')') paren = i;
    return paren >= 0 && paren + 2 < n && (text[paren + 2] == 'S' || text[paren + 2] == 'D');
}

void on_fault(int, siginfo_t *info, void *) {
    auto *addr = static_cast<uint8_t *>(info->si_addr);
    uint8_t *page = g_trap_page.load();
    uint8_t *next = g_next_page.load();
    if (next != nullptr && addr >= next && addr < next + g_page_size) {
        (void)mprotect(next, g_page_size, PROT_READ | PROT_WRITE);
        (void)mprotect(page, g_page_size, PROT_NONE);
        return;
    }
    if (page == nullptr || addr < page || addr >= page + g_page_size) {
        signal(SIGSEGV, SIG_DFL);  // not ours: the access faults again and ends the test
        return;
    }
    (void)mprotect(page, g_page_size, PROT_READ | PROT_WRITE);
    if (next != nullptr) (void)mprotect(next, g_page_size, PROT_NONE);
    if (g_first_page_faults.fetch_add(1) + 1 != g_hold_at.load()) return;
    g_trapped.store(true);
    while (g_deinit_stage.load() == 0) {
    }
    while (g_deinit_stage.load() == 1 && !deinit_thread_sleeps()) {
    }
}

// A copy of the picture in page-aligned memory whose pages the tests trap,
// the frame record over it, and on_fault installed for SIGSEGV (with the
// calling thread's stat file named for it) until release.
class TrappablePlane {
public:
    explicit TrappablePlane(const Frame &picture) {
        g_page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t bytes = static_cast<size_t>(picture.stride) * picture.height;
        len_ = (bytes + g_page_size - 1) / g_page_size * g_page_size;
        void *mem = mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) return;
        plane_ = static_cast<uint8_t *>(mem);
        std::memcpy(plane_, picture.plane, bytes);
        rec_ = picture.record(26);
        rec_.u64PhyAddr[0] = rec_.u64PhyAddr[1] = reinterpret_cast<uintptr_t>(plane_);
        std::snprintf(g_deinit_thread_stat, sizeof g_deinit_thread_stat, "/proc/self/task/%ld/stat",
                      static_cast<long>(syscall(SYS_gettid)));
        struct sigaction act {};
        act.sa_sigaction = on_fault;
        act.sa_flags = SA_SIGINFO;
        sigemptyset(&act.sa_mask);
        installed_ = sigaction(SIGSEGV, &act, &old_) == 0;
    }
    TrappablePlane(const TrappablePlane &) = delete;
    TrappablePlane &operator=(const TrappablePlane &) = delete;
    ~TrappablePlane() { release(); }

    bool ready() const { return plane_ != nullptr && installed_; }
    uint8_t *plane() const { return plane_; }
    const video_frame_t &record() const { return rec_; }

    // No page trapped any more, the old handler back, the memory unmapped.
    void release() {
        g_trap_page.store(nullptr);
        g_next_page.store(nullptr);
        if (installed_) (void)sigaction(SIGSEGV, &old_, nullptr);
        installed_ = false;
        if (plane_ != nullptr) munmap(plane_, len_);
        plane_ = nullptr;
    }

private:
    uint8_t *plane_ = nullptr;
    size_t len_ = 0;
    video_frame_t rec_{};
    struct sigaction old_ {};
    bool installed_ = false;
};

TEST(Concurrency, DeinitWaitsForARunningDetection) {
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<uint8_t *>::is_always_lock_free);
    constexpr uint32_t kW = 1920, kH = 1080;
    make_ready();
    Frame picture = make_frame(kW, kH, 255);
    paint_two_level(picture, 5, 0xFF);
    const Scratch ref_scratch = make_scratch(kW, kH);
    const Outcome alone = process(picture, ref_scratch);
    ASSERT_EQ(alone.rc, 0);

    // The same picture in a page-aligned plane whose first page traps.
    TrappablePlane trap(picture);
    ASSERT_TRUE(trap.ready());
    uint8_t *plane = trap.plane();
    const video_frame_t rec = trap.record();
    const Scratch scratch = make_scratch(kW, kH);
    const qr_mem_buf_t buf = scratch.buf();
    qr_info_t info = patterned_info();

    ASSERT_EQ(mprotect(plane, g_page_size, PROT_NONE), 0);
    g_trapped.store(false);
    g_deinit_stage.store(0);
    g_next_page.store(nullptr);
    g_first_page_faults.store(0);
    g_hold_at.store(1);
    g_trap_page.store(plane);

    int32_t rc_proc = -1;
    int32_t rc_deinit = -1;
    bool info_done = false, work_done = false;
    const std::string log = stderr_of([&] {
        std::thread detecting([&] { rc_proc = ivs_qr_proc(&rec, &buf, &info); });
        while (!g_trapped.load()) std::this_thread::yield();
        g_deinit_stage.store(1);
        rc_deinit = ivs_qr_deinit();
        info_done = same_bytes(info, alone.info);
        work_done = work_bytes(scratch.data, kW, kH) == alone.work;
        g_deinit_stage.store(2);
        detecting.join();
    });
    trap.release();

    EXPECT_EQ(rc_deinit, 0);
    EXPECT_EQ(rc_proc, 0) << "the detection had passed the second readiness check";
    EXPECT_EQ(log, "");
    EXPECT_TRUE(info_done) << "ivs_qr_deinit returned before the detection had written its result";
    EXPECT_TRUE(work_done) << "ivs_qr_deinit returned before the detection had finished its work area";
    uint32_t size = 0;
    int32_t rc_size = 0;
    (void)stderr_of([&] { rc_size = ivs_qr_get_buf_size(128, 128, &size); });
    EXPECT_EQ(rc_size, kNotReady);
}

#if IVS_QR_ROBUST
// The same while the robust passes run.  The frame is one that only the
// robust passes read; its rows are 1024 bytes apart, so every row of the
// search window lies within one page and the first page holds whole rows.
// The exact detection's reads of the first page are counted in a run of
// ivs_qr_proc; the robust call is held at the next one, which is the first
// robust pass copying the window again.
TEST(Concurrency, DeinitWaitsForRunningRobustPasses) {
    constexpr uint32_t kW = 640, kH = 480, kStride = 1024;
    make_ready();
    Frame picture = make_frame(kW, kH, 255, kStride);
    const auto sym = encode_bytes("held in the robust passes", 3, QR_ECLEVEL_M);
    ASSERT_TRUE(sym.has_value());
    RenderOptions opt;  // noise on a grey background: the exact detection reads nothing
    opt.module_px = 4;
    opt.background = 128;
    opt.light = 190;
    opt.dark = 60;
    opt.noise_sigma = 20;
    opt.seed = 2;
    render_symbol(picture, *sym, opt);
    const Scratch ref_scratch = make_scratch(kW, kH);
    ASSERT_NE(process(picture, ref_scratch).info.status, 0);
    const Outcome alone = process(picture, ref_scratch, IVS_QR_FLAG_ROBUST);
    ASSERT_EQ(alone.rc, 0);
    ASSERT_EQ(alone.info.status, 0) << "the robust passes read the picture";

    TrappablePlane trap(picture);
    ASSERT_TRUE(trap.ready());
    ASSERT_EQ(g_page_size % kStride, 0u);
    uint8_t *plane = trap.plane();
    const video_frame_t rec = trap.record();
    const Scratch scratch = make_scratch(kW, kH);
    const qr_mem_buf_t buf = scratch.buf();

    g_next_page.store(plane + g_page_size);
    g_trap_page.store(plane);
    // Counts the returns to the first page of one call, without holding it.
    auto first_page_reads = [&](uint32_t flags) {
        (void)mprotect(plane + g_page_size, g_page_size, PROT_READ | PROT_WRITE);
        (void)mprotect(plane, g_page_size, PROT_NONE);
        g_first_page_faults.store(0);
        g_hold_at.store(0);
        qr_info_t info = patterned_info();
        EXPECT_EQ(ivs_qr_proc_ex(&rec, &buf, &info, flags), 0);
        return g_first_page_faults.load();
    };
    const int exact_reads = first_page_reads(0);
    const int robust_reads = first_page_reads(IVS_QR_FLAG_ROBUST);

    (void)mprotect(plane + g_page_size, g_page_size, PROT_READ | PROT_WRITE);
    (void)mprotect(plane, g_page_size, PROT_NONE);
    g_first_page_faults.store(0);
    g_hold_at.store(exact_reads + 1);
    g_trapped.store(false);
    g_deinit_stage.store(0);
    qr_info_t info = patterned_info();
    int32_t rc_proc = -1;
    int32_t rc_deinit = -1;
    bool trapped = false, info_done = false, work_done = false;
    std::atomic<bool> returned{false};
    const std::string log = stderr_of([&] {
        std::thread detecting([&] {
            rc_proc = ivs_qr_proc_ex(&rec, &buf, &info, IVS_QR_FLAG_ROBUST);
            returned.store(true);
        });
        while (!g_trapped.load() && !returned.load()) std::this_thread::yield();
        trapped = g_trapped.load();
        g_deinit_stage.store(1);
        rc_deinit = ivs_qr_deinit();
        info_done = same_bytes(info, alone.info);
        work_done = work_bytes(scratch.data, kW, kH) == alone.work;
        g_deinit_stage.store(2);
        detecting.join();
    });
    trap.release();

    EXPECT_GE(exact_reads, 1) << "the exact detection never read the first page";
    EXPECT_GT(robust_reads, exact_reads) << "the robust passes never read the first page again";
    ASSERT_TRUE(trapped) << "the robust call ended without reading the first page again";
    EXPECT_EQ(rc_deinit, 0);
    EXPECT_EQ(rc_proc, 0) << "the call had passed the second readiness check";
    EXPECT_EQ(log, "");
    EXPECT_TRUE(info_done) << "ivs_qr_deinit returned before the robust passes had written their result";
    EXPECT_TRUE(work_done) << "ivs_qr_deinit returned before the robust passes had finished the work area";
    uint32_t size = 0;
    int32_t rc_size = 0;
    (void)stderr_of([&] { rc_size = ivs_qr_get_buf_size(128, 128, &size); });
    EXPECT_EQ(rc_size, kNotReady);
}
#endif

}  // namespace
}  // namespace ivsqr::test
