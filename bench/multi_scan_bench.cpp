// The multi-symbol reader, whole frames through ivs_qr_scan, with 1, 2 and
// 4 threads on the same frames, each thread with its own buffer, records
// and bytes.  items_per_second is frames per second over all threads
// (wall clock: compare the thread counts with each other in one run);
// BM_robust is ivs_qr_proc_ex's robust mode on the same frames; BM_zxing
// zxing-cpp (Debian's package, black-box, QR only) at its fast setting
// (no harder search, no rotation: fast 1) and its default (fast 0), one
// thread, where the build found it.
//
//   build/bench/multi_scan_bench
//   (frames: 1920 x 1080 with six symbols of versions 2-10 (0), with one
//   version-40 symbol (1), without a symbol: mid-grey sensor noise (2),
//   with one version-40 symbol as a camera sees it: tilted, blurred and
//   under noise (3))
//
// Instructions per call under callgrind, counted inside the call alone:
//   valgrind --tool=callgrind --toggle-collect=ivs_qr_scan
//     build/bench/multi_scan_bench --benchmark_filter='BM_scan/frame:1/threads:1'
// (and --toggle-collect='ZXing::ReadBarcode*' with BM_zxing), the total
// over the calls the dump counts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "support/render.h"

#ifdef IVS_QR_BENCH_ZXING
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#endif

namespace {

using namespace ivsqr::test;

constexpr uint8_t kGround = 230;

// How a camera sees a symbol beyond the plain renderer's blur.
struct Camera {
    double tilt_x = 0.0, tilt_y = 0.0;
    double blur_sigma = 0.5;
    double noise_sigma = 0.0;
};

void draw(Frame &page, const std::string &data, int version, double cx, double cy, double module_px, double angle,
          const Camera &cam = {}) {
    const std::optional<Symbol> sym = encode_bytes(data, version, QR_ECLEVEL_M);
    if (!sym) return;
    Frame one = make_frame(page.width, page.height, kGround);
    RenderOptions opt;
    opt.module_px = module_px;
    opt.center_x = cx;
    opt.center_y = cy;
    opt.angle_deg = angle;
    opt.light = opt.background = kGround;
    opt.blur_sigma = cam.blur_sigma;
    opt.tilt_x = cam.tilt_x;
    opt.tilt_y = cam.tilt_y;
    opt.noise_sigma = cam.noise_sigma;
    render_symbol(one, *sym, opt);
    for (uint32_t y = 0; y < page.height; ++y) {
        for (uint32_t x = 0; x < page.width; ++x) {
            if (one.at(x, y) != kGround) page.at(x, y) = one.at(x, y);
        }
    }
}

const Frame &frame_of(int which) {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        Frame six = make_frame(1920, 1080, kGround);
        for (int i = 0; i < 6; ++i) {
            draw(six, "symbol " + std::to_string(i) + " of a page of six", 2 + 2 * (i % 5), 250 + 700 * (i % 3),
                 280 + 520 * (i / 3), 4.0, 15.0 * i);
        }
        out.push_back(std::move(six));
        Frame v40 = make_frame(1920, 1080, kGround);
        std::string data;
        for (int i = 0; data.size() < 1500; ++i) data += std::to_string(i * 7919) + ",";
        draw(v40, data, 40, 960, 540, 5.0, 4.0);
        out.push_back(std::move(v40));

        Frame noise = make_frame(1920, 1080, kGround);
        std::mt19937 rng(7);
        std::normal_distribution<double> n(128.0, 12.0);
        for (uint32_t y = 0; y < noise.height; ++y) {
            for (uint32_t x = 0; x < noise.width; ++x) {
                const double v = n(rng);
                noise.at(x, y) = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
        out.push_back(std::move(noise));
        Frame camera = make_frame(1920, 1080, kGround);
        draw(camera, data, 40, 960, 540, 5.0, -7.0, Camera{0.04, 0.02, 0.8, 3.0});
        out.push_back(std::move(camera));
        return out;
    }();
    return frames[static_cast<size_t>(which)];
}

void BM_scan(benchmark::State &state) {
    static const int32_t ready = ivs_qr_init();  // once, whichever thread comes first
    (void)ready;
    const Frame &f = frame_of(static_cast<int>(state.range(0)));
    constexpr uint32_t kCapacity = 16;
    uint32_t size = 0;
    (void)ivs_qr_scan_buf_size(f.width, f.height, kCapacity, &size);
    std::vector<uint8_t> scratch(size);
    std::vector<qr_symbol_t> records(kCapacity);
    std::vector<uint8_t> bytes(8192);
    const video_frame_t rec = f.record();
    qr_mem_buf_t buf{};
    buf.virt_addr = reinterpret_cast<uintptr_t>(scratch.data());
    buf.phys_addr = buf.virt_addr;
    buf.mem_size = size;
    qr_scan_result_t result{};
    uint32_t read = 0;
    for (auto _ : state) {
        (void)ivs_qr_scan(&rec, &buf, nullptr, 0, records.data(), kCapacity, bytes.data(),
                          static_cast<uint32_t>(bytes.size()), &result);
        read = result.count;
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["symbols"] = benchmark::Counter(read, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_scan)->ArgName("frame")->DenseRange(0, 3)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// The robust mode of ivs_qr_proc_ex on the same frames, side by side (one
// thread: its detections take the process-wide lock).
void BM_robust(benchmark::State &state) {
    static const int32_t ready = ivs_qr_init();
    (void)ready;
    const Frame &f = frame_of(static_cast<int>(state.range(0)));
    const Scratch scratch = make_scratch(f.width, f.height);
    const video_frame_t rec = f.record();
    const qr_mem_buf_t buf = scratch.buf();
    qr_info_t info{};
    for (auto _ : state) {
        (void)ivs_qr_proc_ex(&rec, &buf, &info, IVS_QR_FLAG_ROBUST);
        benchmark::DoNotOptimize(info);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["symbols"] = info.status == 0 && info.payload_len > 0 ? 1 : 0;
}
BENCHMARK(BM_robust)->ArgName("frame")->DenseRange(0, 3)->UseRealTime();

#ifdef IVS_QR_BENCH_ZXING
// zxing-cpp on the same frames: QR only, at its fast setting or its default.
void BM_zxing(benchmark::State &state) {
    const Frame &f = frame_of(static_cast<int>(state.range(0)));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    if (state.range(1) != 0) {
        hints.setTryHarder(false);
        hints.setTryRotate(false);
    }
    const ZXing::ImageView view(f.plane, static_cast<int>(f.width), static_cast<int>(f.height), ZXing::ImageFormat::Lum,
                                static_cast<int>(f.stride));
    size_t read = 0;
    for (auto _ : state) {
        const ZXing::Results res = ZXing::ReadBarcodes(view, hints);
        read = res.size();
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["symbols"] = static_cast<double>(read);
}
BENCHMARK(BM_zxing)->ArgNames({"frame", "fast"})->ArgsProduct({{0, 1, 2, 3}, {1, 0}})->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
