// qrscan: decodes QR symbols in pictures (PNG, JPEG, PGM) and raw
// semi-planar camera frames through the library's frame entry point,
// exactly as a device application does.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dump.h"
#include "image_io.h"
#include "output.h"
#include "raw_frames.h"
#include "scan.h"

namespace fs = std::filesystem;
using namespace ivsqr::tools;

namespace {

constexpr const char *kUsage =
    "usage: qrscan [options] INPUT...\n"
    "\n"
    "Decodes the QR symbol in each input through ivs_qr_proc, as a device\n"
    "application does. An INPUT is a PNG, JPEG or binary PGM picture, or a\n"
    "folder (searched recursively for *.png, *.jpg, *.jpeg, *.pgm).\n"
    "\n"
    "Pictures that break the frame rules are fitted and you are told so on\n"
    "standard error: colour converted to luma (BT.601, alpha over white),\n"
    "scaled down (area average) to fit 1920x1080, padded with light pixels to\n"
    "even sides of at least 128. Only the central two thirds of a frame's\n"
    "width are searched.\n"
    "\n"
    "options:\n"
    "  --json              one JSON object per input instead of a text line\n"
    "  --robust            robust mode (ivs_qr_proc_ex with IVS_QR_FLAG_ROBUST):\n"
    "                      when the exact detection reads nothing, further\n"
    "                      passes try a threshold adapted to local light and\n"
    "                      finder tests suited to small modules; GS1 (FNC1),\n"
    "                      structured-append and Hanzi data are read in full\n"
    "  --dump DIR          write DIR/<name>_status<S>.png for each input: the\n"
    "                      binarised search window, region labels in colour,\n"
    "                      finder patterns (red, centres blue), the last grid\n"
    "                      (green) and its module centres (orange dark, cyan light)\n"
    "  --raw WIDTHxHEIGHT  the inputs are raw semi-planar frames, several per file\n"
    "                      one after another (folders: every file in them)\n"
    "  --stride BYTES      bytes per row of both planes (default: the width)\n"
    "  --format 26|29      26: 4:2:0, the chroma plane has height/2 rows;\n"
    "                      29: 4:2:2, it has height rows (default 26)\n"
    "  -h, --help          this text\n"
    "\n"
    "Exit status: 0 every input decoded, 1 some did not, 2 bad usage or an\n"
    "unreadable input.\n";

struct Options {
    bool json = false;
    bool robust = false;
    std::string dump_dir;
    bool raw = false;
    RawLayout layout;
    std::vector<std::string> inputs;
};

int usage_error(const std::string &msg) {
    std::fprintf(stderr, "qrscan: %s\n(qrscan --help for usage)\n", msg.c_str());
    return 2;
}

bool parse_u32(const char *s, uint32_t &v) {
    if (*s == '\0' || std::strlen(s) > 9) return false;
    v = 0;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + static_cast<uint32_t>(*s - '0');
    }
    return true;
}

// Returns -1 when parsing went well, else the exit status.
int parse_args(int argc, char **argv, Options &opt) {
    bool stride_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--json") {
            opt.json = true;
        } else if (a == "--robust") {
            opt.robust = true;
        } else if (a == "--dump") {
            const char *v = value("--dump");
            if (v == nullptr) return usage_error("--dump needs a folder");
            opt.dump_dir = v;
        } else if (a == "--raw") {
            const char *v = value("--raw");
            if (v == nullptr || !parse_raw_size(v, opt.layout.width, opt.layout.height)) {
                return usage_error(std::string("--raw needs WIDTHxHEIGHT, e.g. 1920x1080") +
                                   (v ? std::string(", not '") + v + "'" : ""));
            }
            opt.raw = true;
        } else if (a == "--stride") {
            const char *v = value("--stride");
            if (v == nullptr || !parse_u32(v, opt.layout.stride) || opt.layout.stride == 0) {
                return usage_error("--stride needs a positive number of bytes");
            }
            stride_given = true;
        } else if (a == "--format") {
            const char *v = value("--format");
            const std::string f = v ? v : "";
            if (f != "26" && f != "29") return usage_error("--format must be 26 or 29");
            opt.layout.format = f == "26" ? 26 : 29;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return usage_error("unknown option " + a);
        } else {
            opt.inputs.push_back(a);
        }
    }
    if (opt.inputs.empty()) return usage_error("no input given");
    if (!opt.raw && (stride_given)) return usage_error("--stride applies to --raw frames only");
    if (opt.raw) {
        if (!stride_given) opt.layout.stride = opt.layout.width;
        if (opt.layout.stride < opt.layout.width) {
            return usage_error("--stride " + std::to_string(opt.layout.stride) + " is less than the width " +
                               std::to_string(opt.layout.width));
        }
    }
    return -1;
}

// Files to read, in order: folders expanded (sorted), files as given.
bool expand_inputs(const Options &opt, std::vector<std::string> &files) {
    bool ok = true;
    for (const std::string &in : opt.inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found;
            for (auto it = fs::recursive_directory_iterator(in, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                if (!it->is_regular_file(ec)) continue;
                const std::string p = it->path().string();
                if (opt.raw || picture_extension(p)) found.push_back(p);
            }
            if (ec) {
                std::fprintf(stderr, "qrscan: %s: cannot read folder: %s\n", in.c_str(), ec.message().c_str());
                ok = false;
            }
            std::sort(found.begin(), found.end());
            if (found.empty()) std::fprintf(stderr, "qrscan: %s: no pictures in this folder\n", in.c_str());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(in);
        }
    }
    return ok;
}

class Progress {
public:
    Progress(size_t total) : total_(total), on_(total >= 10 && isatty(STDERR_FILENO) != 0) {}
    void show(size_t done, const std::string &name) {
        if (!on_) return;
        std::string n = name.size() > 50 ? "..." + name.substr(name.size() - 47) : name;
        std::fprintf(stderr, "\r\033[Kqrscan: %zu/%zu %s", done + 1, total_, n.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Clears the line before anything else is printed to the terminal.
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    size_t total_;
    bool on_;
    bool shown_ = false;
};

struct Run {
    const Options &opt;
    Scanner &scanner;
    Progress &progress;
    bool unreadable = false;
    bool undecoded = false;

    void fail(const std::string &file, const std::string &why) {
        progress.clear();
        std::fprintf(stderr, "qrscan: %s: %s\n", file.c_str(), why.c_str());
        unreadable = true;
    }
    void note(const std::string &label, const std::string &what) {
        progress.clear();
        std::fprintf(stderr, "qrscan: %s: %s\n", label.c_str(), what.c_str());
    }

    void report(const InputName &name, const ScanOutcome &o, uint32_t w, uint32_t h) {
        progress.clear();
        if (o.rc != 0) {
            fail(name.label(), "the library refused the frame");
        }
        const std::string line = opt.json ? json_line(name, o) : text_line(name, o);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        if (!o.decoded()) undecoded = true;
        if (!opt.dump_dir.empty() && o.rc == 0) {
            Rgb pic;
            std::string err;
            const std::string path = dump_path(opt.dump_dir, name.file, name.frame, o.info.status);
            if (!render_dump(scanner.scratch(), scanner.scratch_size(), w, h, pic, err) ||
                !write_png(path, pic, err)) {
                fail(path, "cannot write the diagnostic picture: " + err);
            }
        }
    }

    void picture(const std::string &file) {
        Gray img;
        const LoadResult res = load_picture(file, img);
        for (const std::string &n : res.notes) note(file, n);
        if (!res.ok) {
            fail(file, res.error);
            return;
        }
        FitReport fit;
        const Gray frame = fit_to_frame(img, fit);
        std::string what;
        if (res.converted) what = "converted to 8-bit luma";
        if (fit.changed()) what += (what.empty() ? "" : ", ") + fit.describe();
        if (!what.empty()) note(file, "fitted to the frame rules: " + what);
        const ScanOutcome o = scanner.scan_luma(frame.pixels.data(), frame.width, frame.height);
        report(InputName{file, -1}, o, frame.width, frame.height);
    }

    void raw(const std::string &file) {
        RawReader reader;
        std::string err;
        if (!reader.open(file, opt.layout, err)) {
            fail(file, err);
            return;
        }
        const RawLayout &l = opt.layout;
        const bool rules_ok = l.width % 2 == 0 && l.height % 2 == 0 && l.width >= 128 && l.width <= 1920 &&
                              l.height >= 128 && l.height <= 1080;
        const uint32_t round16 = (l.width + 15u) & ~15u;
        const bool stride_ok = l.stride % 16 == 0 && l.stride >= round16;
        std::vector<uint8_t> luma, chroma;
        for (uint64_t k = 0; k < reader.frames(); ++k) {
            const InputName name{file, static_cast<int64_t>(k)};
            if (!reader.next(luma, chroma, err)) {
                fail(name.label(), err);
                return;
            }
            if (rules_ok && stride_ok) {
                FrameInput f;
                f.width = l.width;
                f.height = l.height;
                f.stride = l.stride;
                f.format = l.format;
                f.luma = luma.data();
                f.chroma = chroma.data();
                f.chroma_rows = static_cast<uint32_t>(l.chroma_bytes() / l.stride);
                report(name, scanner.scan(f), l.width, l.height);
                continue;
            }
            // Pack the luma rows, then fit them as a picture.
            Gray img;
            img.width = l.width;
            img.height = l.height;
            img.pixels.resize(static_cast<size_t>(l.width) * l.height);
            for (uint32_t y = 0; y < l.height; ++y) {
                std::memcpy(&img.pixels[static_cast<size_t>(y) * l.width], &luma[static_cast<size_t>(y) * l.stride],
                            l.width);
            }
            FitReport fit;
            const Gray frame = rules_ok ? img : fit_to_frame(img, fit);
            if (k == 0) {
                std::string what;
                if (!stride_ok) {
                    what = "stride " + std::to_string(l.stride) +
                           (l.stride % 16 != 0 ? " is not a multiple of 16" : " is less than the width rounded up to 16") +
                           ": rows re-laid at stride " + std::to_string((frame.width + 15u) & ~15u);
                }
                if (fit.changed()) what += (what.empty() ? "" : ", ") + fit.describe();
                note(file, "fitted to the frame rules: " + what + (rules_ok ? "" : " (chroma left out)"));
            }
            if (rules_ok && !stride_ok) {
                // Same frame, stride rounded up, chroma carried along.
                const uint32_t s = round16;
                const uint32_t crow = static_cast<uint32_t>(l.chroma_bytes() / l.stride);
                std::vector<uint8_t> y0(static_cast<size_t>(s) * l.height, 255), c0(static_cast<size_t>(s) * crow, 128);
                for (uint32_t y = 0; y < l.height; ++y) {
                    std::memcpy(&y0[static_cast<size_t>(y) * s], &luma[static_cast<size_t>(y) * l.stride], l.width);
                }
                for (uint32_t y = 0; y < crow; ++y) {
                    std::memcpy(&c0[static_cast<size_t>(y) * s], &chroma[static_cast<size_t>(y) * l.stride], l.width);
                }
                FrameInput f;
                f.width = l.width;
                f.height = l.height;
                f.stride = s;
                f.format = l.format;
                f.luma = y0.data();
                f.chroma = c0.data();
                f.chroma_rows = crow;
                report(name, scanner.scan(f), l.width, l.height);
            } else {
                report(name, scanner.scan_luma(frame.pixels.data(), frame.width, frame.height), frame.width,
                       frame.height);
            }
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    const int parsed = parse_args(argc, argv, opt);
    if (parsed >= 0) return parsed;

    if (!opt.dump_dir.empty()) {
        std::error_code ec;
        fs::create_directories(opt.dump_dir, ec);
        if (ec || !fs::is_directory(opt.dump_dir)) {
            std::fprintf(stderr, "qrscan: %s: cannot make the dump folder: %s\n", opt.dump_dir.c_str(),
                         ec ? ec.message().c_str() : "not a folder");
            return 2;
        }
    }
    std::vector<std::string> files;
    bool ok = expand_inputs(opt, files);

    Scanner scanner;
    if (!scanner.ready()) {
        std::fprintf(stderr, "qrscan: the library could not be made ready\n");
        return 2;
    }
    if (opt.robust) scanner.set_flags(IVS_QR_FLAG_ROBUST);
    Progress progress(files.size());
    Run run{opt, scanner, progress};
    for (size_t i = 0; i < files.size(); ++i) {
        progress.show(i, files[i]);
        std::error_code ec;
        if (fs::is_directory(files[i], ec)) {
            run.fail(files[i], "is a folder");
        } else if (opt.raw) {
            run.raw(files[i]);
        } else {
            run.picture(files[i]);
        }
    }
    progress.clear();
    if (!ok || run.unreadable) return 2;
    return run.undecoded || files.empty() ? 1 : 0;
}
