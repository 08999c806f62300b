// cost_frames: fixed frames (PGM, PNG or JPEG files, or folders of them)
// through the exact mode, the robust mode and zxing-cpp with fast settings
// (QR only, no harder search, no rotation; black-box), one call per frame
// and reader.
//
//   cost_frames [--readers exact,robust,zxing] [--runs N] FILE|DIR...
//
// Under callgrind started with --collect-atstart=no each call is counted on
// its own: collection is switched on just around the call and a dump named
// "READER FILE" follows it (bench/cost_frames.sh runs it that way, with the
// target's cache model when asked, and tabulates the dumps).  Run plainly it
// times the calls instead: per frame the median of N (default 5) runs of
// each reader, the readers' runs interleaved, and whether each read a
// symbol.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif
#endif
#ifndef CALLGRIND_DUMP_STATS_AT
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#define RUNNING_ON_VALGRIND 0
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image_io.h"
#include "ivs_qr.h"
#include "support/frames.h"

namespace {

namespace fs = std::filesystem;
using ivsqr::test::Frame;

enum Reader { kExact, kRobust, kZxing, kReaders };
constexpr const char *kReaderName[kReaders] = {"exact", "robust", "zxing"};

class Readers {
public:
    Readers() {
        (void)ivs_qr_init();
        hints_.setFormats(ZXing::BarcodeFormat::QRCode);
        hints_.setTryHarder(false);
        hints_.setTryRotate(false);
    }
    ~Readers() { (void)ivs_qr_deinit(); }
    Readers(const Readers &) = delete;
    Readers &operator=(const Readers &) = delete;

    // The scratch buffer for the frame's size, made before any call is counted.
    void fit(const Frame &f) {
        if (w_ != f.width || h_ != f.height) {
            scratch_ = ivsqr::test::make_scratch(f.width, f.height);
            w_ = f.width;
            h_ = f.height;
        }
    }
    bool read(Reader r, const Frame &f) {
        if (r == kZxing) {
            const ZXing::ImageView view(f.plane, static_cast<int>(f.width), static_cast<int>(f.height),
                                        ZXing::ImageFormat::Lum, static_cast<int>(f.stride));
            return ZXing::ReadBarcode(view, hints_).isValid();
        }
        const video_frame_t frame = f.record();
        const qr_mem_buf_t buf = scratch_.buf();
        qr_info_t info{};
        (void)ivs_qr_proc_ex(&frame, &buf, &info, r == kRobust ? IVS_QR_FLAG_ROBUST : 0u);
        return info.status == 0 && info.payload_len > 0;
    }

private:
    ivsqr::test::Scratch scratch_;
    uint32_t w_ = 0, h_ = 0;
    ZXing::DecodeHints hints_;
};

bool load(const std::string &path, Frame &f) {
    ivsqr::tools::Gray g;
    const ivsqr::tools::LoadResult r = ivsqr::tools::load_picture(path, g);
    if (!r.ok) {
        std::fprintf(stderr, "cost_frames: %s: %s\n", path.c_str(), r.error.c_str());
        return false;
    }
    ivsqr::tools::FitReport report;
    g = ivsqr::tools::fit_to_frame(g, report);
    f = ivsqr::test::make_frame(g.width, g.height);
    for (uint32_t y = 0; y < g.height; ++y) std::memcpy(&f.at(0, y), &g.pixels[static_cast<size_t>(y) * g.width], g.width);
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int usage() {
    std::fprintf(stderr, "usage: cost_frames [--readers exact,robust,zxing] [--runs N] FILE|DIR...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    bool use[kReaders] = {true, true, true};
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--readers" && i + 1 < argc) {
            const std::string list = std::string(",") + argv[++i] + ",";
            for (int r = 0; r < kReaders; ++r) use[r] = list.find(std::string(",") + kReaderName[r] + ",") != std::string::npos;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else if (fs::is_directory(a)) {
            std::vector<std::string> in;
            for (const auto &e : fs::directory_iterator(a))
                if (e.is_regular_file() && ivsqr::tools::picture_extension(e.path().string())) in.push_back(e.path().string());
            std::sort(in.begin(), in.end());
            files.insert(files.end(), in.begin(), in.end());
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return usage();
    Readers readers;
    const bool counted = RUNNING_ON_VALGRIND != 0;
    if (!counted) {
        std::printf("# milliseconds, median of %d runs; read: 1 when the reader found a symbol\n# file", runs);
        for (int r = 0; r < kReaders; ++r)
            if (use[r]) std::printf(" %s read", kReaderName[r]);
        std::printf("\n");
    }
    int status = 0;
    for (const std::string &path : files) {
        Frame f;
        if (!load(path, f)) {
            status = 1;
            continue;
        }
        readers.fit(f);
        const std::string name = fs::path(path).filename().string();
        if (counted) {
            for (int r = 0; r < kReaders; ++r) {
                if (!use[r]) continue;
                CALLGRIND_TOGGLE_COLLECT;
                const bool found = readers.read(static_cast<Reader>(r), f);
                CALLGRIND_TOGGLE_COLLECT;
                const std::string label = std::string(kReaderName[r]) + " " + name + (found ? " read" : " -");
                CALLGRIND_DUMP_STATS_AT(label.c_str());
            }
            continue;
        }
        std::vector<double> ms[kReaders];
        bool found[kReaders] = {};
        for (int r = 0; r < kReaders; ++r)
            if (use[r]) (void)readers.read(static_cast<Reader>(r), f);  // pages faulted in, caches warm
        for (int k = 0; k < runs; ++k) {
            for (int r = 0; r < kReaders; ++r) {
                if (!use[r]) continue;
                const auto t0 = std::chrono::steady_clock::now();
                found[r] = readers.read(static_cast<Reader>(r), f);
                const auto t1 = std::chrono::steady_clock::now();
                ms[r].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        }
        std::printf("%s", name.c_str());
        for (int r = 0; r < kReaders; ++r)
            if (use[r]) std::printf(" %.3f %d", median(ms[r]), found[r] ? 1 : 0);
        std::printf("\n");
        std::fflush(stdout);
    }
    return status;
}
