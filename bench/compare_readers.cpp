#include "compare_readers.h"

#include <utility>

#include "scan.h"

namespace ivsqr::compare {

namespace {

// The library is made ready once for both of its readers.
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

}  // namespace

std::vector<std::unique_ptr<Reader>> make_readers() {
    std::vector<std::unique_ptr<Reader>> v;
    v.push_back(std::make_unique<LumaReader>("luma", 0u));
#if IVS_QR_ROBUST
    v.push_back(std::make_unique<LumaReader>("luma-robust", IVS_QR_FLAG_ROBUST));
#endif
    v.push_back(make_zbar_reader());
    v.push_back(make_zxing_reader());
    return v;
}

}  // namespace ivsqr::compare
