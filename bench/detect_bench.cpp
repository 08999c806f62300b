// One whole ivs_qr_proc on 1920 x 1080 frames (blank, noise, and symbols
// of versions 2, 7 and 17), beside the floor: a plain copy of the search
// window plus one threshold pass.  After the runs, each frame's median is
// printed as a multiple of the floor's median of the same run.
//
//   detect_bench [benchmark flags]      timings and ratios
//   detect_bench --once=NAME [N]        N (default 5) untimed runs of one
//                                       workload (floor, blank, noise, v2,
//                                       v7, v17, score_v17, extract_v17),
//                                       for instruction counts:
//     valgrind --tool=callgrind --toggle-collect=ivs_qr_proc
//              --toggle-collect='*floor_copy_threshold*' detect_bench --once=v7
#include "support/render.h"  // first: libqrencode's mode names clash with the public header's macros

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "detect/cell_extract.h"
#include "detect/grid_scoring.h"
#include "detect/work_area.h"
#include "ivs_qr.h"
#include "support/frames.h"
#include "support/qr_symbols.h"

namespace {

using namespace ivsqr::test;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

struct Workload {
    const char *name;
    Frame frame;
    bool symbol;  // a symbol that must be read
};

Frame symbol_frame(int version, double module_px, const char *text) {
    Frame frame = make_frame(kWidth, kHeight);
    const auto s = encode_bytes(text, version, QR_ECLEVEL_M);
    if (!s) {
        std::fprintf(stderr, "libqrencode could not make a version %d symbol\n", version);
        std::exit(1);
    }
    render_symbol(frame, *s,
                  RenderOptions{.module_px = module_px, .angle_deg = 4.0, .blur_sigma = 0.6, .noise_sigma = 3.0});
    return frame;
}

std::vector<Workload> &workloads() {
    static std::vector<Workload> all = [] {
        std::vector<Workload> w;
        w.push_back({"blank", make_frame(kWidth, kHeight, 128), false});
        Frame noise = make_frame(kWidth, kHeight);
        std::mt19937 rng(1);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) noise.at(x, y) = static_cast<uint8_t>(rng());
        w.push_back({"noise", std::move(noise), false});
        w.push_back({"v2", symbol_frame(2, 8.0, "version 2 symbol"), true});
        w.push_back({"v7", symbol_frame(7, 6.0, "a version 7 symbol on a full HD frame"), true});
        w.push_back({"v17", symbol_frame(17, 5.0, "the largest version this reader takes"), true});
        return w;
    }();
    return all;
}

// The floor: the search window copied row by row into a gap-free map, then
// every byte turned into 0 or 1 against one threshold.
__attribute__((noinline)) void floor_copy_threshold(const Frame &frame, uint8_t *map, uint8_t threshold) {
    const uint32_t x0 = frame.width / 6;
    const uint32_t w = frame.width - 2 * x0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        std::memcpy(map + static_cast<size_t>(y) * w, frame.plane + static_cast<size_t>(y) * frame.stride + x0, w);
    }
    // In blocks of a fixed size, so that the compiler vectorises the pass.
    constexpr size_t kBlock = 64;
    const size_t n = static_cast<size_t>(w) * frame.height;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        uint8_t *block = map + i;
        for (size_t j = 0; j < kBlock; ++j) block[j] = static_cast<uint8_t>(block[j] < threshold);
    }
    for (; i < n; ++i) map[i] = static_cast<uint8_t>(map[i] < threshold);
}

void BM_Floor(benchmark::State &state) {
    const Frame &frame = workloads()[0].frame;
    std::vector<uint8_t> map(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        floor_copy_threshold(frame, map.data(), 100);
        benchmark::DoNotOptimize(map.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor)->Name("floor")->Unit(benchmark::kMicrosecond);

// One detection, checked once before timing.
bool run_once(const Workload &w, Scratch &scratch, qr_info_t &info) {
    const video_frame_t record = w.frame.record();
    const qr_mem_buf_t buf = scratch.buf();
    if (ivs_qr_proc(&record, &buf, &info) != 0) return false;
    return w.symbol ? (info.status == 0 && info.payload_len > 0) : info.status != 0;
}

void BM_Proc(benchmark::State &state, size_t index) {
    const Workload &w = workloads()[index];
    Scratch scratch = make_scratch(kWidth, kHeight);
    qr_info_t info{};
    if (!run_once(w, scratch, info)) {
        state.SkipWithError(w.symbol ? "symbol not read" : "unexpected read");
        return;
    }
    const video_frame_t record = w.frame.record();
    const qr_mem_buf_t buf = scratch.buf();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ivs_qr_proc(&record, &buf, &info));
        benchmark::ClobberMemory();
    }
}

// The hot loop of refinement on its own: one score (5310 samples) and one
// extraction (7225 samples) of the version 17 grid left by a detection.
void BM_Stage(benchmark::State &state, bool score) {
    const Workload &w = workloads()[4];
    Scratch scratch = make_scratch(kWidth, kHeight);
    qr_info_t info{};
    if (!run_once(w, scratch, info)) {
        state.SkipWithError("symbol not read");
        return;
    }
    const ivsqr::detect::WorkArea work(scratch.data, kWidth, kHeight);
    qr_code code{};
    int64_t sink = 0;
    for (auto _ : state) {
        if (score) {
            sink += ivsqr::detect::qr_score_grid(work);
        } else {
            sink += ivsqr::detect::qr_extract(work, code);
            benchmark::DoNotOptimize(code.cells);
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK_CAPTURE(BM_Stage, score_v17, true)->Name("score_v17")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Stage, extract_v17, false)->Name("extract_v17")->Unit(benchmark::kMicrosecond);

// Console output as usual, with each benchmark's median (or its single
// run) kept for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            if (median || single) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }

    void print_ratios() const {
        const auto floor = times_.find("floor");
        if (floor == times_.end() || floor->second <= 0) return;
        std::printf("\nmedian time as a multiple of the floor (%.1f us)\n", floor->second);
        for (const auto &[name, t] : times_) {
            if (name != "floor" && name.rfind("score", 0) != 0 && name.rfind("extract", 0) != 0)
                std::printf("  %-12s %7.1f us  %6.2f x\n", name.c_str(), t, t / floor->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

int run_untimed(const std::string &name, int count) {
    std::vector<uint8_t> map(static_cast<size_t>(kWidth) * kHeight);
    if (name == "score_v17" || name == "extract_v17") {
        Scratch scratch = make_scratch(kWidth, kHeight);
        qr_info_t info{};
        if (!run_once(workloads()[4], scratch, info)) return 1;
        const ivsqr::detect::WorkArea work(scratch.data, kWidth, kHeight);
        qr_code code{};
        // The scores, or a hash of the bitmaps, to compare builds by.
        uint64_t sum = 1469598103934665603u;
        for (int n = 0; n < count; ++n) {
            if (name == "score_v17") {
                sum = sum * 1099511628211u + static_cast<uint64_t>(ivsqr::detect::qr_score_grid(work));
            } else {
                ivsqr::detect::qr_extract(work, code);
                for (const uint8_t b : code.cells) sum = (sum ^ b) * 1099511628211u;
            }
        }
        std::printf("%s: %d runs, check %016llx\n", name.c_str(), count, static_cast<unsigned long long>(sum));
        return 0;
    }
    for (size_t i = 0; i < workloads().size(); ++i) {
        const Workload &w = workloads()[i];
        if (name == "floor") {
            for (int n = 0; n < count; ++n) floor_copy_threshold(w.frame, map.data(), 100);
            std::printf("floor: %d runs\n", count);
            return 0;
        }
        if (name != w.name) continue;
        Scratch scratch = make_scratch(kWidth, kHeight);
        qr_info_t info{};
        for (int n = 0; n < count; ++n) {
            if (!run_once(w, scratch, info)) {
                std::fprintf(stderr, "%s: unexpected result (status %d)\n", w.name, info.status);
                return 1;
            }
        }
        std::printf("%s: %d runs, status %d, payload_len %d\n", w.name, count, info.status, info.payload_len);
        return 0;
    }
    std::fprintf(stderr, "no workload named %s\n", name.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (ivs_qr_init() != 0) return 1;
    if (argc >= 2 && std::strncmp(argv[1], "--once=", 7) == 0) {
        const int count = argc >= 3 ? std::atoi(argv[2]) : 5;
        const int rc = run_untimed(argv[1] + 7, count > 0 ? count : 5);
        ivs_qr_deinit();
        return rc;
    }
    for (size_t i = 0; i < workloads().size(); ++i) {
        benchmark::RegisterBenchmark(workloads()[i].name, BM_Proc, i)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    ivs_qr_deinit();
    return 0;
}
