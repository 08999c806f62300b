// Picture files for qrscan and the comparison program: PNG, JPEG, WebP and
// PGM in,
// 8-bit luma out; PNG out for the diagnostic pictures; and the fitting of a
// picture to the library's frame rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ivsqr::tools {

// An 8-bit grey picture, rows packed (stride = width).
struct Gray {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// An 8-bit RGB picture, rows packed.
struct Rgb {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3
};

struct LoadResult {
    bool ok = false;
    std::string error;               // why the file could not be read
    bool converted = false;          // colour, alpha or more than 8 bits were folded into 8-bit luma
    std::vector<std::string> notes;  // non-fatal remarks of the decoder
};

// Pictures larger than this on either side are refused before their pixels
// are read.
constexpr uint32_t kMaxPictureSide = 30000;
constexpr uint64_t kMaxPicturePixels = 200'000'000;

enum class FileKind { png, jpeg, pgm, webp, unknown };
// The first bytes sniff() needs to tell every kind.
constexpr size_t kSniffBytes = 12;
// The kind of a picture file from its first bytes (`head`, at least
// kSniffBytes or the whole file when shorter).
FileKind sniff(const uint8_t *head, size_t n);
// True when the extension names a picture kind.
bool picture_extension(const std::string &path);
// The error for bytes of no picture kind.
inline constexpr const char *kNotAPicture = "not a PNG, JPEG, WebP or binary PGM picture";

// Reads a PNG, JPEG, WebP or PGM file ("-": standard input) into luma, its
// kind told by its content: colour through BT.601 weights, alpha composed
// over white, CMYK and YCCK JPEGs through RGB, 16-bit samples reduced to 8
// bits.  (Animated WebP is refused.)
LoadResult load_picture(const std::string &path, Gray &out);
// The same from the bytes of a file.
LoadResult load_picture(const std::vector<uint8_t> &data, Gray &out);
// All bytes of a file, "-" standard input; false with `error` set.  Only
// regular files are read (see open_regular).
bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error);
// Opens a regular file for reading without ever waiting: a FIFO, device or
// socket (whose open or read could block, or never end) is refused, null
// with `error` set ("a FIFO (named pipe): not read").
FILE *open_regular(const std::string &path, std::string &error);
// "a FIFO (named pipe)", "a character device", ... for an st_mode.
std::string special_file_kind(unsigned mode);

// Writes an RGB picture as PNG; false with `error` set on failure.
bool write_png(const std::string &path, const Rgb &img, std::string &error);
bool write_png(const std::string &path, const Gray &img, std::string &error);
bool write_jpeg(const std::string &path, const Gray &img, int quality, std::string &error);
bool write_pgm(const std::string &path, const Gray &img, std::string &error);

// The frame rules of the library: even width 128..1920, even height
// 128..1080.
struct FitReport {
    bool scaled = false;
    bool padded = false;
    uint32_t from_w = 0, from_h = 0;      // the picture as read
    uint32_t scaled_w = 0, scaled_h = 0;  // after scaling down
    uint32_t to_w = 0, to_h = 0;          // the frame handed to the library
    bool changed() const { return scaled || padded; }
    std::string describe() const;  // "scaled 4000x3000 down to 1440x1080, padded to ..."
};

// Scales a picture down (area average) to fit 1920 x 1080 when it is larger,
// then pads it with light pixels, centred, to even sides of at least 128.
Gray fit_to_frame(const Gray &in, FitReport &report);

// Area-average scaling to exactly new_w x new_h (both no larger than the
// source).
Gray scale_down(const Gray &in, uint32_t new_w, uint32_t new_h);

}  // namespace ivsqr::tools
