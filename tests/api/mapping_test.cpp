// The mapping of the luma plane, with this executable's own memory service
// in place of the host layer.  Frames carry made-up physical addresses that
// cannot be read; the service copies the plane into a mapping of exactly
// the requested byte count that ends at an inaccessible page, so a read
// through the physical address or past the mapping crashes the test.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>

#include "api/api_support.h"

namespace ivsqr::test {
namespace {

constexpr uint64_t kPhys0 = 0x1000;  // made-up plane addresses
constexpr uint64_t kPhys1 = 0x2000;

enum class MapMode { kCopy, kFail, kDeinitThenCopy };

struct MemoryService {
    MapMode mode = MapMode::kCopy;
    const uint8_t *source = nullptr;  // the plane behind kPhys0
    int mmap_calls = 0;
    uint64_t mmap_phys = 0;
    uint32_t mmap_size = 0;
    void *mapped = nullptr;
    int munmap_calls = 0;
    void *munmap_addr = nullptr;
    uint32_t munmap_size = 0;
    // The pages behind `mapped`, the last of them inaccessible.
    void *pages = nullptr;
    size_t pages_len = 0;
};
MemoryService g_service;

void *map_copy(uint64_t phys, uint32_t size) {
    if (phys != kPhys0 || g_service.source == nullptr) return nullptr;
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data_pages = (size + page - 1) / page;
    const size_t len = (data_pages + 1) * page;
    void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto *base = static_cast<uint8_t *>(p);
    if (mprotect(base + data_pages * page, page, PROT_NONE) != 0) {
        munmap(p, len);
        return nullptr;
    }
    uint8_t *dest = base + data_pages * page - size;
    std::memcpy(dest, g_service.source, size);
    g_service.pages = p;
    g_service.pages_len = len;
    return dest;
}

}  // namespace
}  // namespace ivsqr::test

extern "C" void *MPI_SYS_Mmap(uint64_t phys_addr, uint32_t size) {
    using namespace ivsqr::test;
    ++g_service.mmap_calls;
    g_service.mmap_phys = phys_addr;
    g_service.mmap_size = size;
    switch (g_service.mode) {
        case MapMode::kFail: return nullptr;
        case MapMode::kDeinitThenCopy: (void)ivs_qr_deinit(); break;
        case MapMode::kCopy: break;
    }
    g_service.mapped = map_copy(phys_addr, size);
    return g_service.mapped;
}

extern "C" int32_t MPI_SYS_Munmap(void *virt_addr, uint32_t size) {
    using namespace ivsqr::test;
    ++g_service.munmap_calls;
    g_service.munmap_addr = virt_addr;
    g_service.munmap_size = size;
    if (g_service.pages != nullptr) {
        munmap(g_service.pages, g_service.pages_len);
        g_service.pages = nullptr;
    }
    return 0;
}

namespace ivsqr::test {
namespace {

const std::string kMmapFailed = "[Func]:ivs_qr_proc [Line]:233 [Info]:Error(0xa03e8003), MPI_SYS_Mmap failed!\n";

class Mapping : public ReadyLibrary {
protected:
    void SetUp() override {
        g_service = MemoryService{};
        ReadyLibrary::SetUp();
    }
    void TearDown() override {
        ReadyLibrary::TearDown();
        g_service = MemoryService{};
    }

    // A blank frame over the made-up addresses, and a buffer for it.
    void prepare(uint32_t w, uint32_t h, uint32_t stride0, uint32_t stride1) {
        frame_ = make_frame(w, h, 255, stride0);
        rec_ = frame_.record(26);
        rec_.stride[1] = stride1;
        rec_.u64PhyAddr[0] = kPhys0;
        rec_.u64PhyAddr[1] = kPhys1;
        scratch_ = make_scratch(w, h);
        buf_ = scratch_.buf();
        g_service.source = frame_.plane;
    }

    int32_t run(std::string &log) {
        int32_t rc = -1;
        log = stderr_of([&] { rc = ivs_qr_proc(&rec_, &buf_, &info_); });
        return rc;
    }

    bool scratch_untouched() const {
        for (uint8_t b : scratch_.store)
            if (b != 0xA5) return false;
        return true;
    }

    Frame frame_;
    video_frame_t rec_{};
    Scratch scratch_;
    qr_mem_buf_t buf_{};
    qr_info_t info_ = patterned_info();
};

struct Geometry {
    uint32_t w, h, stride0, stride1;
};

void PrintTo(const Geometry &g, std::ostream *os) {
    *os << g.w << " x " << g.h << ", strides " << g.stride0 << " and " << g.stride1;
}

class MapsThePlane : public Mapping, public testing::WithParamInterface<Geometry> {};

// Height x stride[0] bytes of plane 0 are mapped once and released once,
// with the same address and count; the detection reads only the mapping.
TEST_P(MapsThePlane, MapsHeightRowsOfStride0AndUnmapsTheSame) {
    const Geometry g = GetParam();
    prepare(g.w, g.h, g.stride0, g.stride1);
    std::string log;
    EXPECT_EQ(run(log), 0);
    EXPECT_EQ(log, "");
    EXPECT_TRUE(same_bytes(info_, nothing_found_info()));
    EXPECT_EQ(g_service.mmap_calls, 1);
    EXPECT_EQ(g_service.mmap_phys, kPhys0);
    EXPECT_EQ(g_service.mmap_size, g.h * g.stride0);
    ASSERT_NE(g_service.mapped, nullptr);
    EXPECT_EQ(g_service.munmap_calls, 1);
    EXPECT_EQ(g_service.munmap_addr, g_service.mapped);
    EXPECT_EQ(g_service.munmap_size, g.h * g.stride0);
}

INSTANTIATE_TEST_SUITE_P(Geometries, MapsThePlane,
                         testing::Values(Geometry{128, 128, 128, 128}, Geometry{1000, 200, 1040, 1008},
                                         Geometry{1920, 1080, 1920, 2048}, Geometry{1918, 130, 4096, 1920}));

// A failing check maps nothing.
TEST_F(Mapping, NoCheckFailureMapsAnything) {
    prepare(640, 480, 640, 640);
    struct Case {
        const char *what;
        void (*spoil)(video_frame_t &, qr_mem_buf_t &);
        int32_t rc;
    };
    const Case cases[] = {
        {"format", [](video_frame_t &f, qr_mem_buf_t &) { f.enPixelFormat = 27; }, kIllegal},
        {"stride", [](video_frame_t &f, qr_mem_buf_t &) { f.stride[0] = 624; }, kIllegal},
        {"buffer size", [](video_frame_t &, qr_mem_buf_t &b) { b.mem_size -= 1; }, kIllegal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        video_frame_t rec = rec_;
        qr_mem_buf_t buf = buf_;
        c.spoil(rec, buf);
        int32_t rc = 0;
        (void)stderr_of([&] { rc = ivs_qr_proc(&rec, &buf, &info_); });
        EXPECT_EQ(rc, c.rc);
    }
    make_not_ready();
    int32_t rc = 0;
    (void)stderr_of([&] { rc = ivs_qr_proc(&rec_, &buf_, &info_); });
    EXPECT_EQ(rc, kNotReady);
    EXPECT_EQ(g_service.mmap_calls, 0);
    EXPECT_EQ(g_service.munmap_calls, 0);
}

TEST_F(Mapping, FailedMappingReleasesNothingAndTouchesNothing) {
    prepare(640, 480, 640, 640);
    g_service.mode = MapMode::kFail;
    std::string log;
    EXPECT_EQ(run(log), kIllegal);
    EXPECT_EQ(log, kMmapFailed);
    EXPECT_EQ(g_service.mmap_calls, 1);
    EXPECT_EQ(g_service.munmap_calls, 0);
    EXPECT_TRUE(same_bytes(info_, patterned_info()));
    EXPECT_TRUE(scratch_untouched());

    // The library stays ready and maps again on the next frame.
    g_service.mode = MapMode::kCopy;
    EXPECT_EQ(run(log), 0);
    EXPECT_EQ(g_service.mmap_calls, 2);
    EXPECT_EQ(g_service.munmap_calls, 1);
}

// De-initialised between the mapping and the lock: the second readiness
// check stops the call, and the mapping is still released.
TEST_F(Mapping, NotReadyAtTheSecondCheckStillUnmaps) {
    prepare(1000, 200, 1008, 1008);
    g_service.mode = MapMode::kDeinitThenCopy;
    std::string log;
    EXPECT_EQ(run(log), kNotReady);
    EXPECT_EQ(log, "[Func]:ivs_qr_proc [Line]:238 [Info]:Error(0xa03e8010),QR context is not ready!\n");
    EXPECT_EQ(g_service.mmap_calls, 1);
    ASSERT_NE(g_service.mapped, nullptr);
    EXPECT_EQ(g_service.munmap_calls, 1);
    EXPECT_EQ(g_service.munmap_addr, g_service.mapped);
    EXPECT_EQ(g_service.munmap_size, 200u * 1008u);
    EXPECT_TRUE(same_bytes(info_, patterned_info()));
    EXPECT_TRUE(scratch_untouched());

    // The de-initialisation took effect: the first check now refuses.
    g_service.mode = MapMode::kCopy;
    EXPECT_EQ(run(log), kNotReady);
    EXPECT_EQ(log, "[Func]:ivs_qr_proc [Line]:202 [Info]:Error(0xa03e8010), QR context is not ready!\n");
    EXPECT_EQ(g_service.mmap_calls, 1);
}

// Rows x stride[0] beyond 32 bits cannot be mapped whole; a wrapped count
// would leave the detector reading past the mapping.  Such a frame fails
// like a failed mapping without asking for one; the largest count that
// fits is still asked for.
struct PlaneSize {
    const char *name;
    uint32_t h, stride0;
    bool mapped;
};

void PrintTo(const PlaneSize &p, std::ostream *os) { *os << p.name; }

class LargePlanes : public Mapping, public testing::WithParamInterface<PlaneSize> {};

TEST_P(LargePlanes, CountAbove32BitsFailsWithoutMapping) {
    const PlaneSize p = GetParam();
    prepare(1920, 128, 1920, 1920);  // the plane is never read here
    rec_.u32Height = p.h;
    rec_.stride[0] = p.stride0;
    buf_.mem_size = ivs_qr_detect_buf_size(1920, p.h);
    g_service.mode = MapMode::kFail;
    std::string log;
    EXPECT_EQ(run(log), kIllegal);
    EXPECT_EQ(log, kMmapFailed);
    EXPECT_EQ(g_service.mmap_calls, p.mapped ? 1 : 0);
    if (p.mapped) {
        EXPECT_EQ(uint64_t{g_service.mmap_size}, uint64_t{p.h} * p.stride0);
    }
    EXPECT_EQ(g_service.munmap_calls, 0);
    EXPECT_TRUE(same_bytes(info_, patterned_info()));
}

INSTANTIATE_TEST_SUITE_P(Cases, LargePlanes,
                         testing::Values(PlaneSize{"Wraps", 1080, 4000000, false},
                                         PlaneSize{"ExactlyTwoTo32", 1024, 4194304, false},
                                         PlaneSize{"LargestThatFits", 1080, 3976816, true}),
                         [](const testing::TestParamInfo<PlaneSize> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ivsqr::test
