// cost_frames: fixed frames (PGM, PNG or JPEG files, or folders of them)
// through the exact mode, the robust mode, the multi-symbol reader
// (ivs_qr_scan, light on dark too) and zxing-cpp with fast settings (QR
// only, no harder search, no rotation; black-box), one call per frame and
// reader.
//
//   cost_frames [--readers exact,robust,scan,zxing] [--runs N] FILE|DIR...
//
// Under callgrind started with --collect-atstart=no each call is counted on
// its own: collection is switched on just around the call and a dump named
// "READER FILE" follows it (bench/cost_frames.sh runs it that way, with the
// target's cache model when asked, and tabulates the dumps).  Run plainly it
// times the calls instead: per frame the median of N (default 5) runs of
// each reader, the readers' runs interleaved, and whether each read a
// symbol; with scan and robust both, the median and largest ratio of their
// times last.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_readers.h"
#include "image_io.h"
#include "ivs_qr.h"
#include "support/frames.h"

namespace {

namespace fs = std::filesystem;
using ivsqr::bench::median;
using ivsqr::test::Frame;

enum Reader { kExact, kRobust, kScan, kZxing, kReaders };
constexpr const char *kReaderName[kReaders] = {"exact", "robust", "scan", "zxing"};

bool read(ivsqr::bench::Readers &readers, Reader r, const Frame &f) {
    if (r == kZxing) return readers.zxing(f);
    if (r == kScan) return readers.scan(f);
    return readers.luma(f, r == kRobust ? IVS_QR_FLAG_ROBUST : 0u);
}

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
    for (uint32_t y = 0; y < g.height; ++y)
        std::memcpy(&f.at(0, y), &g.pixels[static_cast<size_t>(y) * g.width], g.width);
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: cost_frames [--readers exact,robust,scan,zxing] [--runs N] FILE|DIR...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    bool use[kReaders] = {true, true, false, true};
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--readers" && i + 1 < argc) {
            const std::string list = std::string(",") + argv[++i] + ",";
            for (int r = 0; r < kReaders; ++r)
                use[r] = list.find(std::string(",") + kReaderName[r] + ",") != std::string::npos;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else if (fs::is_directory(a)) {
            std::vector<std::string> in;
            for (const auto &e : fs::directory_iterator(a))
                if (e.is_regular_file() && ivsqr::tools::picture_extension(e.path().string()))
                    in.push_back(e.path().string());
            std::sort(in.begin(), in.end());
            files.insert(files.end(), in.begin(), in.end());
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return usage();
    ivsqr::bench::Readers readers;
    const bool counted = RUNNING_ON_VALGRIND != 0;
    if (!counted) {
        std::printf("# milliseconds, median of %d runs; read: 1 when the reader found a symbol\n# file", runs);
        for (int r = 0; r < kReaders; ++r)
            if (use[r]) std::printf(" %s read", kReaderName[r]);
        std::printf("\n");
    }
    int status = 0;
    std::vector<double> scan_ratio;  // per frame, scan's median time over the robust mode's
    double worst_ratio = 0;
    std::string worst_name;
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
                const bool found = read(readers, static_cast<Reader>(r), f);
                CALLGRIND_TOGGLE_COLLECT;
                const std::string label = std::string(kReaderName[r]) + " " + name + (found ? " read" : " -");
                CALLGRIND_DUMP_STATS_AT(label.c_str());
            }
            continue;
        }
        std::vector<double> ms[kReaders];
        bool found[kReaders] = {};
        for (int r = 0; r < kReaders; ++r)
            if (use[r]) (void)read(readers, static_cast<Reader>(r), f);  // pages faulted in, caches warm
        for (int k = 0; k < runs; ++k) {
            for (int r = 0; r < kReaders; ++r) {
                if (!use[r]) continue;
                const auto t0 = std::chrono::steady_clock::now();
                found[r] = read(readers, static_cast<Reader>(r), f);
                const auto t1 = std::chrono::steady_clock::now();
                ms[r].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        }
        std::printf("%s", name.c_str());
        for (int r = 0; r < kReaders; ++r)
            if (use[r]) std::printf(" %.3f %d", median(ms[r]), found[r] ? 1 : 0);
        std::printf("\n");
        std::fflush(stdout);
        if (use[kScan] && use[kRobust]) {
            const double ratio = median(ms[kScan]) / std::max(median(ms[kRobust]), 1e-6);
            scan_ratio.push_back(ratio);
            if (ratio > worst_ratio) {
                worst_ratio = ratio;
                worst_name = name;
            }
        }
    }
    if (!scan_ratio.empty())
        std::printf("# scan / robust time: median %.2f, largest %.2f (%s)\n", median(scan_ratio), worst_ratio,
                    worst_name.c_str());
    return status;
}
