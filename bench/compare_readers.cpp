#include "compare_readers.h"

#include "scan.h"

namespace ivsqr::compare {

namespace {

// This library through ivs_qr_proc, as qrscan and a device use it.
class LumaReader : public Reader {
public:
    std::string name() const override { return "luma"; }
    Reading read(const tools::Gray &frame) override {
        Reading r;
        const tools::ScanOutcome o = scanner_.scan_luma(frame.pixels.data(), frame.width, frame.height);
        if (o.decoded()) {
            r.found = true;
            r.forms.emplace_back(reinterpret_cast<const char *>(o.info.payload),
                                 static_cast<size_t>(o.info.payload_len));
        }
        return r;
    }

private:
    tools::Scanner scanner_;
};

}  // namespace

std::vector<std::unique_ptr<Reader>> make_readers() {
    std::vector<std::unique_ptr<Reader>> v;
    v.push_back(std::make_unique<LumaReader>());
    v.push_back(make_zbar_reader());
    v.push_back(make_zxing_reader());
    return v;
}

}  // namespace ivsqr::compare
