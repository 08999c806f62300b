// Time per 1920 x 1080 frame in both modes: each hostile scene beside a
// typical camera frame with a symbol, so that the worst case of each mode is
// known and bounded.  Both modes go through ivs_qr_proc_ex (flags 0 and
// IVS_QR_FLAG_ROBUST), as an application calls them.
//
// At start-up every frame is timed in both modes side by side (the runs of
// the two modes interleaved, median of kSideBySideRuns each) and the table
// is printed with the robust / exact ratio per scene and the worst case of
// each mode; the ratios are the figures to quote, since both modes see the
// same load of the machine.  Then each frame and mode is a benchmark with
// the counters "x_typical" (its time over the exact mode's on the typical
// frame) and, for the robust mode, "x_exact" (over the exact mode's on the
// same frame), both from that table.  --benchmark_filter=^$ prints the
// table only.
// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "support/frames.h"
#include "support/hostile_scenes.h"

namespace {

using ivsqr::test::Frame;
using ivsqr::test::Scratch;

constexpr uint32_t kW = 1920;
constexpr uint32_t kH = 1080;
constexpr int kSideBySideRuns = 7;

struct Mode {
    const char *name;
    uint32_t flags;
};
constexpr Mode kExact{"exact", 0u};
#if IVS_QR_ROBUST
constexpr Mode kRobust{"robust", IVS_QR_FLAG_ROBUST};
constexpr Mode kModes[] = {kExact, kRobust};
#else
constexpr Mode kModes[] = {kExact};
#endif
constexpr size_t kModeCount = sizeof kModes / sizeof kModes[0];

Frame typical_frame() {
    Frame f = ivsqr::test::make_frame(kW, kH);
    const auto sym = ivsqr::test::encode_bytes("https://example.com/typical/frame?id=0123456789", 5, QR_ECLEVEL_M);
    ivsqr::test::RenderOptions opt;
    opt.module_px = 6.0;
    opt.angle_deg = 10.0;
    opt.tilt_x = 0.05;
    opt.blur_sigma = 0.8;
    opt.noise_sigma = 4.0;
    opt.light_gradient = 0.2;
    if (sym) ivsqr::test::render_symbol(f, *sym, opt);
    return f;
}

struct Scene {
    std::string name;
    Frame frame;
    // Side-by-side medians and statuses, per mode (room for both modes in
    // every build, so that the robust mode's entries need no guard).
    double ms[2] = {};
    int32_t status[2] = {};
};

int32_t process(const Frame &f, const Scratch &s, uint32_t flags, qr_info_t &info) {
    const video_frame_t rec = f.record();
    const qr_mem_buf_t buf = s.buf();
    return ivs_qr_proc_ex(&rec, &buf, &info, flags);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The side-by-side table: per frame, the modes' runs interleaved.
void time_side_by_side(std::vector<Scene> &scenes, const Scratch &s) {
    for (Scene &sc : scenes) {
        std::vector<double> ms[kModeCount];
        qr_info_t info{};
        for (size_t m = 0; m < kModeCount; ++m) (void)process(sc.frame, s, kModes[m].flags, info);  // warm up
        for (int r = 0; r < kSideBySideRuns; ++r) {
            for (size_t m = 0; m < kModeCount; ++m) {
                const auto t0 = std::chrono::steady_clock::now();
                (void)process(sc.frame, s, kModes[m].flags, info);
                const auto t1 = std::chrono::steady_clock::now();
                ms[m].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                sc.status[m] = info.status;
            }
        }
        for (size_t m = 0; m < kModeCount; ++m) sc.ms[m] = median(ms[m]);
    }
}

void print_table(const std::vector<Scene> &scenes) {
    std::printf("Time per %u x %u frame, median of %d interleaved runs per mode:\n\n", kW, kH, kSideBySideRuns);
    std::printf("| scene | exact ms | status |");
    if (kModeCount > 1) std::printf(" robust ms | status | robust / exact |");
    std::printf("\n|---|---:|---:|%s\n", kModeCount > 1 ? "---:|---:|---:|" : "");
    size_t worst[kModeCount] = {};
    size_t worst_ratio = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const Scene &sc = scenes[i];
        std::printf("| %s | %.2f | %d |", sc.name.c_str(), sc.ms[0], sc.status[0]);
        if (kModeCount > 1) std::printf(" %.2f | %d | %.1f |", sc.ms[1], sc.status[1], sc.ms[1] / sc.ms[0]);
        std::printf("\n");
        for (size_t m = 0; m < kModeCount; ++m) {
            if (sc.ms[m] > scenes[worst[m]].ms[m]) worst[m] = i;
        }
        if (kModeCount > 1 && sc.ms[1] / sc.ms[0] > scenes[worst_ratio].ms[1] / scenes[worst_ratio].ms[0]) {
            worst_ratio = i;
        }
    }
    std::printf("\n");
    for (size_t m = 0; m < kModeCount; ++m) {
        const Scene &w = scenes[worst[m]];
        std::printf("worst %s: %.2f ms (%s)", kModes[m].name, w.ms[m], w.name.c_str());
        if (m > 0) std::printf(", %.1f x the exact mode's %.2f ms there", w.ms[m] / w.ms[0], w.ms[0]);
        std::printf("\n");
    }
    if (kModeCount > 1) {
        const Scene &w = scenes[worst_ratio];
        std::printf("largest robust / exact: %.1f (%s, %.2f ms against %.2f ms)\n", w.ms[1] / w.ms[0], w.name.c_str(),
                    w.ms[1], w.ms[0]);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void run_proc(benchmark::State &state, const Scene *sc, size_t mode, double typical_ms) {
    const Scratch s = ivsqr::test::make_scratch(kW, kH);
    qr_info_t info{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(process(sc->frame, s, kModes[mode].flags, info));
        benchmark::ClobberMemory();
    }
    state.counters["x_typical"] = sc->ms[mode] / typical_ms;
    if (mode > 0) state.counters["x_exact"] = sc->ms[mode] / sc->ms[0];
    state.counters["status"] = info.status;
    state.SetLabel("status " + std::to_string(info.status));
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (ivs_qr_init() != 0) {
        std::fprintf(stderr, "hostile_bench: ivs_qr_init failed\n");
        return 1;
    }
    static std::vector<Scene> scenes;
    scenes.reserve(ivsqr::fuzz::hostile_scenes().size() + 1);
    scenes.push_back({"typical_symbol", typical_frame()});
    for (const auto &scene : ivsqr::fuzz::hostile_scenes()) {
        Frame f = ivsqr::test::make_frame(kW, kH);
        scene.paint(f);
        scenes.push_back({scene.name, std::move(f)});
    }
    {
        const Scratch s = ivsqr::test::make_scratch(kW, kH);
        time_side_by_side(scenes, s);
    }
    print_table(scenes);
    const double typical_ms = scenes[0].ms[0];
    for (const Scene &sc : scenes) {
        for (size_t m = 0; m < kModeCount; ++m) {
            benchmark::RegisterBenchmark(("Hostile1080p/" + std::string(kModes[m].name) + "/" + sc.name).c_str(),
                                         run_proc, &sc, m, typical_ms)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    (void)ivs_qr_deinit();
    return 0;
}
