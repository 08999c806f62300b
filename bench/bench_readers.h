// The readers the frame benchmarks run one call at a time: the exact mode,
// the robust mode, the multi-symbol reader (ivs_qr_scan over the whole
// frame, light-on-dark symbols too, as the robust mode reads them) and zxing-cpp with fast settings (QR only, no harder
// search, no rotation; black-box); callgrind's client requests where
// valgrind's header is installed (no-ops otherwise); and the median.
#pragma once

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
#include <cstdint>
#include <vector>

#include "ivs_qr.h"
#include "support/frames.h"

namespace ivsqr::bench {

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

    // The scratch buffers for the frame's size, made before any call is
    // counted: call it before luma() and scan().
    void fit(const test::Frame &f) {
        if (w_ != f.width || h_ != f.height) {
            scratch_ = test::make_scratch(f.width, f.height);
            uint32_t size = 0;
            scan_scratch_.assign(ivs_qr_scan_buf_size(f.width, f.height, kScanCapacity, &size) == 0 ? size : 0, 0);
            w_ = f.width;
            h_ = f.height;
        }
    }
    // Whether the library (ivs_qr_proc_ex with `flags`) reads a payload.
    bool luma(const test::Frame &f, uint32_t flags) {
        const video_frame_t frame = f.record();
        const qr_mem_buf_t buf = scratch_.buf();
        qr_info_t info{};
        (void)ivs_qr_proc_ex(&frame, &buf, &info, flags);
        return info.status == 0 && info.payload_len > 0;
    }
    // Whether ivs_qr_scan reads a symbol (false when it refuses the frame).
    bool scan(const test::Frame &f) {
        const video_frame_t frame = f.record();
        qr_mem_buf_t buf{};
        buf.virt_addr = buf.phys_addr = reinterpret_cast<uintptr_t>(scan_scratch_.data());
        buf.mem_size = static_cast<uint32_t>(scan_scratch_.size());
        qr_scan_result_t res{};
        const int32_t rc = ivs_qr_scan(&frame, &buf, nullptr, IVS_QR_SCAN_LIGHT_ON_DARK, symbols_, kScanCapacity,
                                       bytes_, sizeof bytes_, &res);
        return rc == 0 && res.count > 0;
    }
    bool zxing(const test::Frame &f) {
        const ZXing::ImageView view(f.plane, static_cast<int>(f.width), static_cast<int>(f.height),
                                    ZXing::ImageFormat::Lum, static_cast<int>(f.stride));
        return ZXing::ReadBarcode(view, hints_).isValid();
    }

private:
    static constexpr uint32_t kScanCapacity = 16;
    test::Scratch scratch_;
    std::vector<uint8_t> scan_scratch_;
    qr_symbol_t symbols_[kScanCapacity] = {};
    uint8_t bytes_[1u << 14] = {};
    uint32_t w_ = 0, h_ = 0;
    ZXing::DecodeHints hints_;
};

// The median of v (0 when it is empty).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace ivsqr::bench
