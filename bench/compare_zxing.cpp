// zbar's C header pulls in C++ wrappers that clash with zxing-cpp's
// names, so each peer lives in a file of its own.
#include "compare_readers.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace ivsqr::compare {

namespace {

void add_forms(const ZXing::Result &res, std::vector<std::string> &forms) {
    const ZXing::ByteArray &b = res.bytes();
    forms.emplace_back(reinterpret_cast<const char *>(b.data()), b.size());
    forms.push_back(res.text());  // UTF-8 with ZX_USE_UTF8
}

// zxing-cpp with its default effort, QR and Micro QR (in every category:
// the setting a user who wants Micro QR read makes), one symbol per frame
// through ReadBarcode or all of them through ReadBarcodes.
class ZxingReader : public Reader {
public:
    ZxingReader() { hints_.setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode); }
    std::string name() const override { return "zxing-cpp"; }
    Reading read(const tools::Gray &frame) override {
        Reading r;
        const ZXing::Result res = ZXing::ReadBarcode(view(frame), hints_);
        if (res.isValid()) {
            r.found = true;
            add_forms(res, r.forms);
        }
        return r;
    }
    Reading read_all(const tools::Gray &frame) override {
        Reading r;
        for (const ZXing::Result &res : ZXing::ReadBarcodes(view(frame), hints_)) {
            if (!res.isValid()) continue;
            r.symbols.emplace_back();
            add_forms(res, r.symbols.back());
        }
        r.found = !r.symbols.empty();
        if (r.found) r.forms = r.symbols.front();
        return r;
    }

private:
    static ZXing::ImageView view(const tools::Gray &frame) {
        return {frame.pixels.data(), static_cast<int>(frame.width), static_cast<int>(frame.height),
                ZXing::ImageFormat::Lum};
    }
    ZXing::DecodeHints hints_;
};

}  // namespace

std::unique_ptr<Reader> make_zxing_reader() { return std::make_unique<ZxingReader>(); }

}  // namespace ivsqr::compare
