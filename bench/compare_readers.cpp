#include "compare_readers.h"

#include <utility>

#include "scan.h"

namespace ivsqr::compare {

namespace {

// The library is made ready once for all of its readers.
tools::Scanner &shared_scanner() {
    static tools::Scanner scanner;
    return scanner;
}

// This library through ivs_qr_proc (flags 0), as qrscan and a device use
// it, or through ivs_qr_proc_ex with other flags.
class LumaReader : public Reader {
public:
    LumaReader(std::string name, uint32_t flags) : name_(std::move(name)), flags_(flags) {}
    std::string name() const override { return name_; }
    Reading read(const tools::Gray &frame) override {
        Reading r;
        // Both entry points refuse a larger frame (and log it): read nothing
        // without asking.
        if (frame.width > IVS_QR_MAX_WIDTH || frame.height > IVS_QR_MAX_HEIGHT) return r;
        tools::Scanner &scanner = shared_scanner();
        scanner.set_flags(flags_);
        const tools::ScanOutcome o = scanner.scan_luma(frame.pixels.data(), frame.width, frame.height);
        if (o.decoded()) {
            r.found = true;
            r.forms.emplace_back(reinterpret_cast<const char *>(o.info.payload),
                                 static_cast<size_t>(o.info.payload_len));
        }
        return r;
    }

private:
    std::string name_;
    uint32_t flags_;
};

#ifdef IVS_QR_SCAN_MAX_SIDE
// luma-all: ivs_qr_scan, the reader of every symbol in the whole frame,
// with room for its largest count of records and 1 MiB of bytes; read
// gives the first record, read_all every record whose bytes it holds.  The
// light-on-dark search is on, as the robust mode's is.
class LumaAllReader : public Reader {
public:
    std::string name() const override { return "luma-all"; }
    Reading read(const tools::Gray &frame) override {
        Reading r = read_all(frame);
        r.symbols.clear();
        return r;
    }
    Reading read_all(const tools::Gray &frame) override {
        Reading r;
        (void)shared_scanner();  // ivs_qr_init
        uint32_t size = 0;
        if (ivs_qr_scan_buf_size(frame.width, frame.height, kCapacity, &size) != 0) return r;
        if (scratch_.size() < size) scratch_.resize(size);
        video_frame_t f{};
        f.u32Width = frame.width;
        f.u32Height = frame.height;
        f.enPixelFormat = IVS_QR_PIXEL_FORMAT_26;
        // The packed picture as it is (any stride, any address), as the
        // peers are handed it.
        f.stride[0] = f.stride[1] = frame.width;
        f.u64PhyAddr[0] = f.u64PhyAddr[1] = reinterpret_cast<uintptr_t>(frame.pixels.data());
        qr_mem_buf_t buf{};
        buf.virt_addr = buf.phys_addr = reinterpret_cast<uintptr_t>(scratch_.data());
        buf.mem_size = size;
        symbols_.resize(kCapacity);
        bytes_.resize(kBytes);
        qr_scan_result_t res{};
        const int32_t rc = ivs_qr_scan(&f, &buf, nullptr, kFlags, symbols_.data(), kCapacity, bytes_.data(),
                                       static_cast<uint32_t>(bytes_.size()), &res);
        if (rc != 0) return r;
        for (uint32_t k = 0; k < res.count; ++k) {
            const qr_symbol_t &s = symbols_[k];
            if ((s.flags & QR_SYMBOL_BYTES_MISSING) != 0) continue;
            r.symbols.push_back(
                {std::string(reinterpret_cast<const char *>(bytes_.data()) + s.bytes_offset, s.bytes_length)});
        }
        r.found = !r.symbols.empty();
        if (r.found) r.forms = r.symbols.front();
        return r;
    }

private:
    static constexpr uint32_t kCapacity = IVS_QR_SCAN_MAX_RESULTS;
    static constexpr size_t kBytes = 1u << 20;
#ifdef IVS_QR_SCAN_LIGHT_ON_DARK
    static constexpr uint32_t kFlags = IVS_QR_SCAN_LIGHT_ON_DARK;
#else
    static constexpr uint32_t kFlags = 0;
#endif
    std::vector<uint8_t> scratch_, bytes_;
    std::vector<qr_symbol_t> symbols_;
};
#endif

}  // namespace

std::vector<std::unique_ptr<Reader>> make_readers() {
    std::vector<std::unique_ptr<Reader>> v;
    v.push_back(std::make_unique<LumaReader>("luma", 0u));
#if IVS_QR_ROBUST
    v.push_back(std::make_unique<LumaReader>("luma-robust", IVS_QR_FLAG_ROBUST));
#endif
#if defined(IVS_QR_SCAN_MAX_SIDE) && IVS_QR_ROBUST
    // A library without the robust mode fails every ivs_qr_scan call.
    v.push_back(std::make_unique<LumaAllReader>());
#endif
    v.push_back(make_zbar_reader());
    v.push_back(make_zxing_reader());
    return v;
}

}  // namespace ivsqr::compare
