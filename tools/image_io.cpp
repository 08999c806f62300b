/*
 * Reads PNG, JPEG, PGM and WebP pictures into 8-bit grey, writes pictures back out, and fits a
 * grey picture to the frame sizes the detector accepts. Reading goes from read_file to sniff,
 * which picks a loader by the leading bytes; each loader checks the dimensions before allocating
 * pixels and fills the output once the data has proved readable. Colour and alpha are reduced
 * through luma. libjpeg errors become return values by a setjmp/longjmp scheme shared by reader
 * and writer. fit_to_frame shrinks with scale_down if needed, then pads with white, and records
 * both steps in a FitReport.
 */
#include "image_io.h"

#include <fcntl.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ivs_qr.h"

namespace ivsqr::tools {

namespace {

// A dot before the last slash belongs to a folder, so "a.b/c" has no extension and gives an empty
// string.
std::string lower_ext(const std::string &path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool size_ok(uint64_t w, uint64_t h, std::string &err) {
    if (w == 0 || h == 0) {
        err = "picture has no pixels";
        return false;
    }
    // The sides are tested first so the product is formed from bounded values: two ten-digit PGM
    // sides could overflow even 64 bits.
    if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxPicturePixels) {
        err = "picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is too large";
        return false;
    }
    return true;
}

// BT.601 luma of an RGB triple composed over white with alpha a.
uint8_t luma(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) /
    // 1000 = 76.
    const uint32_t y = (299u * r + 587u * g + 114u * b + 500u) / 1000u;
    // Blends towards 255 by the missing alpha. Black at alpha 128 becomes (255 * 127 + 127) / 255
    // = 127, and alpha 0 gives white whatever the colour.
    return static_cast<uint8_t>((y * a + 255u * (255u - a) + 127u) / 255u);
}

// ---------------------------------------------------------------- PNG
// The simplified libpng interface reports every failure through its return
// value and image.message, so no longjmp crosses this code.
LoadResult load_png(const std::vector<uint8_t> &data, Gray &out) {
    LoadResult res;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
        res.error = std::string("not a readable PNG: ") + image.message;
        png_image_free(&image);
        return res;
    }
    if (!size_ok(image.width, image.height, res.error)) {
        png_image_free(&image);
        return res;
    }
    // Must be read before image.format is overwritten, because until then it describes the file.
    // The linear flag marks 16-bit samples, so a 16-bit grey PNG counts as converted too.
    res.converted = (image.format & (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_LINEAR)) != 0;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, as the loop below expects. On success libpng
    // has released its own state, so no png_image_free follows.
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        res.error = std::string("damaged or truncated PNG: ") + image.message;
        png_image_free(&image);
        return res;
    }
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t *p = &rgba[i * 4];
        out.pixels[i] = luma(p[0], p[1], p[2], p[3]);
    }
    res.ok = true;
    return res;
}

// --------------------------------------------------------------- JPEG
struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and the callbacks cast it
    // to the enclosing JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    std::vector<std::string> *notes;
};

// libjpeg requires error_exit not to return. The text is formatted into the struct before the
// jump, since the frames in between are gone once setjmp returns again in jpeg_read_all or
// jpeg_write_all.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    auto *err = static_cast<JpegError *>(static_cast<void *>(cinfo->err));
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpeg_note(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto *err = static_cast<JpegError *>(static_cast<void *>(cinfo->err));
    // A file that ends early is decoded by libjpeg as grey filler: refuse it.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(cinfo);
    // Warnings that get this far are counted, but the first alone is kept, so a badly damaged file
    // cannot flood the notes.
    if (cinfo->err->num_warnings++ == 0) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        err->notes->push_back(text);
    }
}

struct JpegRead {
    jpeg_decompress_struct cinfo;
    JpegError err;
    const std::vector<uint8_t> *data = nullptr;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    bool converted = false;
    std::string error;
    std::vector<std::string> notes;
};

// Everything the decoder touches lives in *r (not in this frame), so a
// longjmp back here leaves nothing indeterminate.
bool jpeg_read_all(JpegRead *r) {
    // jpeg_std_error fills in the default handlers, so the two overrides must follow it. setjmp
    // must in turn be armed before the first libjpeg call that can fail.
    r->cinfo.err = jpeg_std_error(&r->err.mgr);
    r->err.mgr.error_exit = jpeg_fail;
    r->err.mgr.emit_message = jpeg_note;
    r->err.notes = &r->notes;
    if (setjmp(r->err.jump) != 0) {
        r->error = std::string("damaged or truncated JPEG: ") + r->err.message;
        jpeg_destroy_decompress(&r->cinfo);
        return false;
    }
    jpeg_create_decompress(&r->cinfo);
    jpeg_mem_src(&r->cinfo, r->data->data(), static_cast<unsigned long>(r->data->size()));
    jpeg_read_header(&r->cinfo, TRUE);
    // The header gives the dimensions, so an oversized picture is refused before the decoder and
    // the pixel buffer are set up for it.
    if (!size_ok(r->cinfo.image_width, r->cinfo.image_height, r->error)) {
        jpeg_destroy_decompress(&r->cinfo);
        return false;
    }
    r->converted = r->cinfo.jpeg_color_space != JCS_GRAYSCALE;
    // The luma of a YCbCr JPEG is its Y channel, the BT.601 weighting.
    // CMYK and YCCK (print) JPEGs come out as CMYK and are turned into RGB
    // first; Adobe's writers store the inks inverted, and mark the file so.
    const bool cmyk = r->cinfo.jpeg_color_space == JCS_CMYK || r->cinfo.jpeg_color_space == JCS_YCCK;
    // Has to sit between jpeg_read_header, which picks a default output space, and
    // jpeg_start_decompress, which acts on it. libjpeg turns YCCK into CMYK itself.
    r->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
    jpeg_start_decompress(&r->cinfo);
    r->width = r->cinfo.output_width;
    r->height = r->cinfo.output_height;
    r->pixels.resize(static_cast<size_t>(r->width) * r->height);
    const bool inverted = r->cinfo.saw_Adobe_marker != 0;
    std::vector<uint8_t> inks(cmyk ? static_cast<size_t>(r->width) * 4 : 0);
    while (r->cinfo.output_scanline < r->cinfo.output_height) {
        // output_scanline advances with each jpeg_read_scanlines call, so dst is worked out before
        // it. Grey rows are decoded in place; CMYK rows pass through inks, four bytes per pixel.
        uint8_t *dst = &r->pixels[static_cast<size_t>(r->cinfo.output_scanline) * r->width];
        JSAMPROW row = cmyk ? inks.data() : dst;
        jpeg_read_scanlines(&r->cinfo, &row, 1);
        if (!cmyk) continue;
        for (uint32_t x = 0; x < r->width; ++x) {
            uint32_t v[4];
            // Both storage forms end as 255 minus the ink. With v[0] = 200 and v[3] = 128, red
            // becomes (25600 + 127) / 255 = 100; no ink at all gives 255 throughout, which is
            // white.
            for (int k = 0; k < 4; ++k) v[k] = inverted ? inks[x * 4 + k] : 255u - inks[x * 4 + k];
            // v = 255 - ink: each colour is what its ink and the black leave.
            dst[x] = luma((v[0] * v[3] + 127) / 255, (v[1] * v[3] + 127) / 255, (v[2] * v[3] + 127) / 255, 255);
        }
    }
    // Reads on to the end marker, so a file that stops after its last row can still be refused by
    // jpeg_note here.
    jpeg_finish_decompress(&r->cinfo);
    jpeg_destroy_decompress(&r->cinfo);
    return true;
}

LoadResult load_jpeg(const std::vector<uint8_t> &data, Gray &out) {
    LoadResult res;
    auto r = std::make_unique<JpegRead>();
    r->data = &data;
    const bool ok = jpeg_read_all(r.get());
    res.notes = r->notes;
    if (!ok) {
        res.error = r->error;
        return res;
    }
    out.width = r->width;
    out.height = r->height;
    out.pixels = std::move(r->pixels);
    res.converted = r->converted;
    res.ok = true;
    return res;
}

// ---------------------------------------------------------------- PGM
struct ByteCursor {
    const std::vector<uint8_t> &data;
    size_t at = 0;
    // Bytes come back as 0 to 255, so a 0xff byte is distinct from EOF, and at never moves past
    // the end.
    int get() { return at < data.size() ? data[at++] : EOF; }
};

// Skips white space and # comments, then collects up to 12 characters; a longer run fails, which
// stops early on data that is not a PGM header. A # inside a token is kept as part of it.
bool pnm_token(ByteCursor &f, std::string &tok) {
    tok.clear();
    int c = f.get();
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = f.get();
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = f.get();
    }
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        if (tok.size() >= 12) return false;
        tok.push_back(static_cast<char>(c));
        c = f.get();
    }
    return !tok.empty();  // the single white space after the max value is consumed
}

bool parse_uint(const std::string &s, uint64_t &v) {
    if (s.empty() || s.size() > 10) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

LoadResult load_pgm(const std::vector<uint8_t> &data, Gray &out) {
    LoadResult res;
    ByteCursor f{data};
    std::string magic, ws, hs, ms;
    uint64_t w = 0, h = 0, maxv = 0;
    // The || chain reads the tokens strictly in file order: magic, width, height, maximum value.
    // Nothing more is read once a token fails, and maxv == 0 is refused because it is a divisor
    // below.
    if (!pnm_token(f, magic) || magic != "P5" || !pnm_token(f, ws) || !pnm_token(f, hs) || !pnm_token(f, ms) ||
        !parse_uint(ws, w) || !parse_uint(hs, h) || !parse_uint(ms, maxv) || maxv == 0 || maxv > 65535) {
        res.error = "not a binary PGM (P5) picture";
        return res;
    }
    if (!size_ok(w, h, res.error)) {
        return res;
    }
    const size_t bytes_per = maxv > 255 ? 2 : 1;
    const size_t count = static_cast<size_t>(w * h);
    const size_t need = count * bytes_per;
    const size_t got = std::min(need, data.size() - std::min(f.at, data.size()));
    if (got != need) {
        res.error = "truncated PGM: " + std::to_string(got) + " of " + std::to_string(need) + " pixel bytes";
        return res;
    }
    const uint8_t *raw = data.data() + f.at;
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
    out.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t v = bytes_per == 2 ? (uint64_t{raw[2 * i]} << 8) | raw[2 * i + 1] : raw[i];
        // Samples above maxv are clamped, then scaled with rounding: 512 of 1023 gives (130560 +
        // 511) / 1023 = 128. With maxv 255 the formula returns v unchanged, hence converted is
        // false for it.
        out.pixels[i] = static_cast<uint8_t>((std::min(v, maxv) * 255 + maxv / 2) / maxv);
    }
    res.converted = maxv != 255;
    res.ok = true;
    return res;
}

// --------------------------------------------------------------- WebP
LoadResult load_webp(const std::vector<uint8_t> &data, Gray &out) {
    LoadResult res;
    WebPBitstreamFeatures f;
    // Reads the header alone, so the animation flag and the size can be checked before the RGBA
    // buffer is allocated.
    if (WebPGetFeatures(data.data(), data.size(), &f) != VP8_STATUS_OK) {
        res.error = "damaged or truncated WebP";
        return res;
    }
    if (f.has_animation != 0) {
        res.error = "animated WebP: not read (save one frame as a picture)";
        return res;
    }
    if (!size_ok(static_cast<uint64_t>(f.width), static_cast<uint64_t>(f.height), res.error)) return res;
    const auto w = static_cast<uint32_t>(f.width), h = static_cast<uint32_t>(f.height);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    if (WebPDecodeRGBAInto(data.data(), data.size(), rgba.data(), rgba.size(), static_cast<int>(w * 4)) == nullptr) {
        res.error = "damaged or truncated WebP";
        return res;
    }
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t *p = &rgba[i * 4];
        out.pixels[i] = luma(p[0], p[1], p[2], p[3]);
    }
    res.converted = true;  // WebP holds colour (lossy: YUV), never grey
    res.ok = true;
    return res;
}

// ---------------------------------------------------------- JPEG out
struct JpegWrite {
    jpeg_compress_struct cinfo;
    JpegError err;
    // Opened and closed by write_jpeg; jpeg_stdio_dest writes to it without closing it, on success
    // or failure.
    FILE *file = nullptr;
    const Gray *img = nullptr;
    int quality = 90;
    std::string error;
    std::vector<std::string> notes;
};

bool jpeg_write_all(JpegWrite *w) {
    w->cinfo.err = jpeg_std_error(&w->err.mgr);
    w->err.mgr.error_exit = jpeg_fail;
    w->err.notes = &w->notes;
    if (setjmp(w->err.jump) != 0) {
        w->error = w->err.message;
        jpeg_destroy_compress(&w->cinfo);
        return false;
    }
    jpeg_create_compress(&w->cinfo);
    jpeg_stdio_dest(&w->cinfo, w->file);
    w->cinfo.image_width = w->img->width;
    w->cinfo.image_height = w->img->height;
    w->cinfo.input_components = 1;
    w->cinfo.in_color_space = JCS_GRAYSCALE;
    // Needs in_color_space set beforehand and resets the quality, so jpeg_set_quality comes after.
    // TRUE there limits the quantisation tables to baseline values.
    jpeg_set_defaults(&w->cinfo);
    jpeg_set_quality(&w->cinfo, w->quality, TRUE);
    jpeg_start_compress(&w->cinfo, TRUE);
    while (w->cinfo.next_scanline < w->cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t *>(
            &w->img->pixels[static_cast<size_t>(w->cinfo.next_scanline) * w->img->width]);
        jpeg_write_scanlines(&w->cinfo, &row, 1);
    }
    jpeg_finish_compress(&w->cinfo);
    jpeg_destroy_compress(&w->cinfo);
    return true;
}

// Common end of both write_png overloads. format decides how many bytes per pixel data must hold,
// for w * h pixels with no row padding.
bool write_png_format(const std::string &path, uint32_t w, uint32_t h, uint32_t format, const uint8_t *data,
                      std::string &error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    if (png_image_write_to_file(&image, path.c_str(), 0, data, 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

// Each test checks n before touching head, so short input falls through to unknown. The PGM test
// has just two bytes to go by; load_pgm verifies the rest of the header.
FileKind sniff(const uint8_t *head, size_t n) {
    static const uint8_t png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n >= 8 && std::memcmp(head, png_sig, 8) == 0) return FileKind::png;
    if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return FileKind::jpeg;
    if (n >= 2 && head[0] == 'P' && head[1] == '5') return FileKind::pgm;
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return FileKind::webp;
    return FileKind::unknown;
}

bool picture_extension(const std::string &path) {
    const std::string ext = lower_ext(path);
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "pgm" || ext == "webp";
}

FILE *open_regular(const std::string &path, std::string &error) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // Examines the descriptor already open rather than the path, so the file checked is the file
    // that will be read.
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = special_file_kind(st.st_mode) + ": not read";
        ::close(fd);
        return nullptr;
    }
    // Back to blocking reads (a regular file never blocks, but a read must
    // not stop short with EAGAIN).
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the stream owns fd and the caller's fclose closes both; on failure fd still has
    // to be closed here.
    FILE *f = fdopen(fd, "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

std::string special_file_kind(unsigned mode) {
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

// "-" reads standard input, which is left open. On a read error data may hold the part read so
// far.
bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error) {
    data.clear();
    FILE *f = path == "-" ? stdin : open_regular(path, error);
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    if (f != stdin) std::fclose(f);
    if (failed) {
        error = std::strerror(err);
        return false;
    }
    return true;
}

LoadResult load_picture(const std::vector<uint8_t> &data, Gray &out) {
    LoadResult res;
    if (data.empty()) {
        res.error = "empty file";
        return res;
    }
    switch (sniff(data.data(), data.size())) {
        case FileKind::png: return load_png(data, out);
        case FileKind::jpeg: return load_jpeg(data, out);
        case FileKind::pgm: return load_pgm(data, out);
        case FileKind::webp: return load_webp(data, out);
        case FileKind::unknown: break;
    }
    res.error = kNotAPicture;
    return res;
}

LoadResult load_picture(const std::string &path, Gray &out) {
    LoadResult res;
    std::vector<uint8_t> data;
    if (!read_file(path, data, res.error)) return res;
    return load_picture(data, out);
}

bool write_png(const std::string &path, const Rgb &img, std::string &error) {
    return write_png_format(path, img.width, img.height, PNG_FORMAT_RGB, img.pixels.data(), error);
}

bool write_png(const std::string &path, const Gray &img, std::string &error) {
    return write_png_format(path, img.width, img.height, PNG_FORMAT_GRAY, img.pixels.data(), error);
}

bool write_jpeg(const std::string &path, const Gray &img, int quality, std::string &error) {
    auto w = std::make_unique<JpegWrite>();
    w->file = std::fopen(path.c_str(), "wb");
    if (w->file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    w->img = &img;
    w->quality = quality;
    const bool ok = jpeg_write_all(w.get());
    // Runs after an encoding failure too, so the stream does not leak, and its result counts:
    // buffered bytes may first be written out here. An encoder message takes precedence over
    // errno.
    const bool closed = std::fclose(w->file) == 0;
    if (!ok) error = w->error;
    if (ok && !closed) error = std::strerror(errno);
    return ok && closed;
}

bool write_pgm(const std::string &path, const Gray &img, std::string &error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    // Exactly one white space follows the 255, then raw bytes, matching what load_pgm expects.
    std::fprintf(f, "P5\n%u %u\n255\n", img.width, img.height);
    const bool wrote = std::fwrite(img.pixels.data(), 1, img.pixels.size(), f) == img.pixels.size();
    const bool closed = std::fclose(f) == 0;
    if (!wrote || !closed) error = std::strerror(errno);
    return wrote && closed;
}

Gray scale_down(const Gray &in, uint32_t new_w, uint32_t new_h) {
    // Each output pixel averages the source area it covers, partial source
    // pixels weighted by their overlap; rows first, then columns.
    const double sx = static_cast<double>(in.width) / new_w;
    const double sy = static_cast<double>(in.height) / new_h;
    std::vector<float> rows(static_cast<size_t>(new_w) * in.height);
    for (uint32_t x = 0; x < new_w; ++x) {
        const double a = x * sx, b = std::min((x + 1) * sx, static_cast<double>(in.width));
        const auto first = static_cast<uint32_t>(a);
        for (uint32_t y = 0; y < in.height; ++y) {
            const uint8_t *src = &in.pixels[static_cast<size_t>(y) * in.width];
            double acc = 0;
            for (uint32_t k = first; k < in.width && k < b; ++k) {
                const double lo = std::max(a, static_cast<double>(k)), hi = std::min(b, k + 1.0);
                acc += (hi - lo) * src[k];
            }
            // Dividing by b - a, the sum of the weights, turns the total into a mean. It is not
            // rounded to a byte yet, so the column pass works on fractions.
            rows[static_cast<size_t>(y) * new_w + x] = static_cast<float>(acc / (b - a));
        }
    }
    Gray out;
    out.width = new_w;
    out.height = new_h;
    out.pixels.resize(static_cast<size_t>(new_w) * new_h);
    for (uint32_t y = 0; y < new_h; ++y) {
        const double a = y * sy, b = std::min((y + 1) * sy, static_cast<double>(in.height));
        const auto first = static_cast<uint32_t>(a);
        for (uint32_t x = 0; x < new_w; ++x) {
            double acc = 0;
            for (uint32_t k = first; k < in.height && k < b; ++k) {
                const double lo = std::max(a, static_cast<double>(k)), hi = std::min(b, k + 1.0);
                acc += (hi - lo) * rows[static_cast<size_t>(k) * new_w + x];
            }
            out.pixels[static_cast<size_t>(y) * new_w + x] = static_cast<uint8_t>(
                std::clamp(acc / (b - a) + 0.5, 0.0, 255.0));
        }
    }
    return out;
}

Gray fit_to_frame(const Gray &in, FitReport &report) {
    constexpr uint32_t max_w = IVS_QR_MAX_WIDTH, max_h = IVS_QR_MAX_HEIGHT;
    report = FitReport{};
    report.from_w = in.width;
    report.from_h = in.height;
    Gray cur = in;
    if (in.width > max_w || in.height > max_h) {
        // The larger ratio wins so that both sides fit and the proportions hold. The lower clamp
        // keeps a very long, thin picture at least one pixel wide or high.
        const double s = std::max(static_cast<double>(in.width) / max_w, static_cast<double>(in.height) / max_h);
        const auto w = std::clamp(static_cast<uint32_t>(in.width / s), 1u, max_w);
        const auto h = std::clamp(static_cast<uint32_t>(in.height / s), 1u, max_h);
        cur = scale_down(in, w, h);
        report.scaled = true;
    }
    report.scaled_w = cur.width;
    report.scaled_h = cur.height;
    // Adding 1 and clearing the lowest bit rounds up to even: 641 becomes 642, 640 stays.
    const uint32_t w = std::max(IVS_QR_MIN_WIDTH, (cur.width + 1u) & ~1u);
    const uint32_t h = std::max(IVS_QR_MIN_HEIGHT, (cur.height + 1u) & ~1u);
    report.to_w = w;
    report.to_h = h;
    if (w == cur.width && h == cur.height) return cur;
    report.padded = true;
    Gray out;
    out.width = w;
    out.height = h;
    out.pixels.assign(static_cast<size_t>(w) * h, 255);
    // Centres the picture; an odd surplus leaves the extra column or row on the right or bottom,
    // as 1 / 2 gives offset 0.
    const uint32_t ox = (w - cur.width) / 2, oy = (h - cur.height) / 2;
    for (uint32_t y = 0; y < cur.height; ++y) {
        std::memcpy(&out.pixels[static_cast<size_t>(y + oy) * w + ox], &cur.pixels[static_cast<size_t>(y) * cur.width],
                    cur.width);
    }
    return out;
}

// Returns an empty string when the picture needed neither step. Padding is described from the
// scaled size, which equals the original size if nothing was scaled.
std::string FitReport::describe() const {
    std::string s;
    auto dims = [](uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); };
    if (scaled) s += "scaled " + dims(from_w, from_h) + " down to " + dims(scaled_w, scaled_h);
    if (padded) {
        if (!s.empty()) s += ", ";
        s += "padded " + dims(scaled_w, scaled_h) + " to " + dims(to_w, to_h) + " (even sides, at least " +
             std::to_string(IVS_QR_MIN_WIDTH) + " wide and " + std::to_string(IVS_QR_MIN_HEIGHT) + " high)";
    }
    return s;
}

}  // namespace ivsqr::tools
