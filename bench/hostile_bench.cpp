// Time per 1920 x 1080 frame: each hostile scene beside a typical camera
// frame with a symbol, so that the worst case is known and bounded.
// Each benchmark reports its time relative to the typical frame
// ("x_typical"), measured once at start-up.
// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/hostile_scenes.h"
#include "ivs_qr.h"
#include "support/frames.h"

namespace {

using ivsqr::test::Frame;
using ivsqr::test::Scratch;

constexpr uint32_t kW = 1920;
constexpr uint32_t kH = 1080;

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

double seconds_per_frame(const Frame &f, const Scratch &s, int reps) {
    const qr_image_t image = f.image();
    qr_info_t info;
    (void)ivs_qr_detect(&image, s.work(), &info);  // fault the buffer's pages in first
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) (void)ivs_qr_detect(&image, s.work(), &info);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count() / reps;
}

void run_detect(benchmark::State &state, const Frame *f, double typical_s) {
    const Scratch s = ivsqr::test::make_scratch(kW, kH);
    const qr_image_t image = f->image();
    qr_info_t info{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ivs_qr_detect(&image, s.work(), &info));
        benchmark::ClobberMemory();
    }
    const double per_frame = seconds_per_frame(*f, s, 10);
    state.counters["x_typical"] = typical_s > 0 ? per_frame / typical_s : 0.0;
    state.counters["status"] = info.status;
    state.SetLabel("status " + std::to_string(info.status));
}

}  // namespace

int main(int argc, char **argv) {
    static std::vector<Frame> frames;
    static std::vector<std::string> names;
    frames.reserve(ivsqr::fuzz::hostile_scenes().size() + 1);
    frames.push_back(typical_frame());
    names.push_back("typical_symbol");
    for (const auto &scene : ivsqr::fuzz::hostile_scenes()) {
        Frame f = ivsqr::test::make_frame(kW, kH);
        scene.paint(f);
        frames.push_back(std::move(f));
        names.push_back(scene.name);
    }
    const Scratch s = ivsqr::test::make_scratch(kW, kH);
    const double typical_s = seconds_per_frame(frames[0], s, 50);
    for (size_t i = 0; i < frames.size(); ++i) {
        benchmark::RegisterBenchmark(("Detect1080p/" + names[i]).c_str(), run_detect, &frames[i], typical_s)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
