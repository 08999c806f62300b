// zbar's C header pulls in C++ wrappers that clash with zxing-cpp's
// names, so each peer lives in a file of its own.
#include "compare_readers.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace ivsqr::compare {

namespace {

// zxing-cpp, QR only, with its default effort.
class ZxingReader : public Reader {
public:
    ZxingReader() { hints_.setFormats(ZXing::BarcodeFormat::QRCode); }
    std::string name() const override { return "zxing-cpp"; }
    Reading read(const tools::Gray &frame) override {
        Reading r;
        const ZXing::ImageView view(frame.pixels.data(), static_cast<int>(frame.width), static_cast<int>(frame.height),
                                    ZXing::ImageFormat::Lum);
        const ZXing::Result res = ZXing::ReadBarcode(view, hints_);
        if (res.isValid()) {
            r.found = true;
            const ZXing::ByteArray &b = res.bytes();
            r.forms.emplace_back(reinterpret_cast<const char *>(b.data()), b.size());
            r.forms.push_back(res.text());  // UTF-8 with ZX_USE_UTF8
        }
        return r;
    }

private:
    ZXing::DecodeHints hints_;
};

}  // namespace

std::unique_ptr<Reader> make_zxing_reader() { return std::make_unique<ZxingReader>(); }

}  // namespace ivsqr::compare
