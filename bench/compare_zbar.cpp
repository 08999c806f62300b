// zbar's C header pulls in C++ wrappers that clash with zxing-cpp's
// names, so each peer lives in a file of its own.
#include "compare_readers.h"

#include <zbar.h>

using namespace zbar;  // in C++ the C interface sits in namespace zbar

namespace ivsqr::compare {

namespace {

// zbar, QR symbols only, payload bytes unconverted.
class ZbarReader : public Reader {
public:
    ZbarReader() : scanner_(zbar_image_scanner_create()) {
        zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
        zbar_image_scanner_set_config(scanner_, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
        // The payload bytes as they are: zbar's own text conversion guesses
        // the character set and turns UTF-8 byte segments into mojibake.
        zbar_image_scanner_set_config(scanner_, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    }
    ~ZbarReader() override { zbar_image_scanner_destroy(scanner_); }
    ZbarReader(const ZbarReader &) = delete;
    ZbarReader &operator=(const ZbarReader &) = delete;

    std::string name() const override { return "zbar"; }
    Reading read(const tools::Gray &frame) override { return scan(frame, false); }
    // zbar reads every symbol of a frame in one scan.
    Reading read_all(const tools::Gray &frame) override { return scan(frame, true); }

private:
    Reading scan(const tools::Gray &frame, bool all) {
        Reading r;
        zbar_image_t *img = zbar_image_create();
        zbar_image_set_format(img, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(img, frame.width, frame.height);
        zbar_image_set_data(img, frame.pixels.data(), frame.pixels.size(), nullptr);
        if (zbar_scan_image(scanner_, img) > 0) {
            for (const zbar_symbol_t *s = zbar_image_first_symbol(img); s != nullptr; s = zbar_symbol_next(s)) {
                if (zbar_symbol_get_type(s) != ZBAR_QRCODE) continue;
                std::string bytes(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
                if (!r.found) r.forms.push_back(bytes);
                r.found = true;
                if (!all) break;
                r.symbols.push_back({std::move(bytes)});
            }
        }
        zbar_image_destroy(img);
        return r;
    }

    zbar_image_scanner_t *scanner_;
};

}  // namespace

std::unique_ptr<Reader> make_zbar_reader() { return std::make_unique<ZbarReader>(); }

}  // namespace ivsqr::compare
