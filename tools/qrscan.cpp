// qrscan: reads the QR symbols in pictures (PNG, JPEG, WebP, PGM) and raw
// semi-planar camera frames through the library's frame entry point,
// each frame handed exactly as a device application hands it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dump.h"
#include "image_io.h"
#include "inputs.h"
#include "ivs_qr.h"  // IVS_QR_VERSION_STRING
#include "output.h"
#include "placement.h"
#include "raw_frames.h"
#include "reader.h"
#include "scan.h"

namespace fs = std::filesystem;
using namespace ivsqr::tools;

namespace {

// Printed with fputs, so a percent sign in it would need no doubling. The sizes in it are plain
// text, not built from the constants: the margin of 8, the half-size limit of 256 and the 4096
// side repeat values of placement.h and ivs_qr.h, so a change there has to be made here too.
constexpr const char *kUsage =
    "usage: qrscan [options] INPUT...\n"
    "\n"
    "Reads the QR symbols in pictures and camera frames through the library,\n"
    "each frame handed to it as a device hands it.\n"
    "\n"
    "Common tasks:\n"
    "  qrscan code.png                 the symbol's text, its details and position\n"
    "  qrscan --all page.png           every symbol in the picture\n"
    "  qrscan --json photos/           one JSON object per symbol (or per input\n"
    "                                  that gave none); folders are searched\n"
    "                                  recursively for pictures\n"
    "  qrencode -o - TEXT | qrscan -   a picture on standard input\n"
    "  qrscan --raw 1920x1080 cam.yuv  raw semi-planar frames of a camera\n"
    "  qrscan --camera photo.jpg       what a camera framing this picture reads\n"
    "\n"
    "An INPUT is a PNG, JPEG (grey, colour, CMYK), WebP or binary PGM picture,\n"
    "told by its content, a folder, or - for standard input.  In a folder,\n"
    "every file that is a picture by its content or its extension is read;\n"
    "each other file (and FIFO, device or link to a folder) is named on\n"
    "standard error as skipped, and counted.  A FIFO or device named as an\n"
    "INPUT is refused (give - for a pipe), unless it is the standard input\n"
    "(/dev/stdin); a broken link is an unreadable input.\n"
    "\n"
    "By default every picture is read with ivs_qr_scan, which searches the\n"
    "whole frame for every QR symbol of versions 1 to 40: a picture of up to\n"
    "4096x4096 is handed whole as it is; when that reads nothing, again with\n"
    "a light margin of 8 pixels where the frame has room, then at half its\n"
    "size (256 pixels or more a side) or, when small, enlarged.\n"
    "A larger picture is handed scaled down whole, then at finer scales up to\n"
    "its own resolution as overlapping 4096x4096 tiles (a symbol seen in two\n"
    "tiles is listed once).  A picture in which ivs_qr_scan reads nothing is\n"
    "read again in the robust mode, as --robust reads it (not with\n"
    "--dark-on-light).\n"
    "The specified entry points (--exact, --robust) search only the central\n"
    "two thirds of a frame's width, in frames of at most 1920x1080: qrscan\n"
    "places a picture in the middle of a frame wide enough that all of it\n"
    "lies inside that window, padded with light pixels; a picture too large\n"
    "for one frame is tiled as above in frames of that size; one that fits is\n"
    "also handed at half its size, a small one enlarged.\n"
    "Reading stops at the first symbol unless --all is given.  Positions are\n"
    "in the picture's pixels.\n"
    "\n"
    "Modes and what is read:\n"
    "  (default)           ivs_qr_scan: every symbol of the frame, QR versions\n"
    "                      1-40 with payloads of any length, light-on-dark\n"
    "                      symbols too (IVS_QR_SCAN_LIGHT_ON_DARK; without\n"
    "                      --all only when a call without it read nothing)\n"
    "  --dark-on-light     ivs_qr_scan without IVS_QR_SCAN_LIGHT_ON_DARK:\n"
    "                      dark-on-light symbols only, each frame searched once\n"
    "  --robust            robust mode: ivs_qr_proc_ex with IVS_QR_FLAG_ROBUST,\n"
    "                      the exact detection, then passes of its own\n"
    "                      (versions 1-17, payloads up to 255 bytes)\n"
    "  --exact             exact mode: ivs_qr_proc alone\n"
    "  --all               every symbol: by default those of one ivs_qr_scan\n"
    "                      call per frame (up to 255, said when there were\n"
    "                      more); with --exact or --robust a symbol read is\n"
    "                      painted light and the frame handed again, up to 16\n"
    "                      symbols per frame\n"
    "  --camera            each picture as one frame as it is (scaled down to\n"
    "                      fit 1920x1080, padded to even sides of at least 128):\n"
    "                      with --exact or --robust only its central two thirds\n"
    "                      are searched\n"
    "\n"
    "Output:\n"
    "  (default)           per symbol: FILE: \"TEXT\" (version, level, mask, mode,\n"
    "                      [ECI,] [FNC1, part of a series, mirrored, light on\n"
    "                      dark,] character set, bytes, [frames,] ms) at (x,y)\n"
    "                      (x,y) (x,y) (x,y), the corners top-left, top-right,\n"
    "                      bottom-right, bottom-left of the symbol; TEXT is the\n"
    "                      payload in UTF-8, quoted as a JSON string.  Per\n"
    "                      input without a symbol: FILE: not decoded: WHY\n"
    "                      (status S, ...); by default WHY says what the reader\n"
    "                      saw: a Model 1 symbol, a version its version\n"
    "                      information names, format information without\n"
    "                      data, a Micro QR finder, finder patterns only; the\n"
    "                      finder patterns it measured, the windows it searched\n"
    "                      and the limits it met\n"
    "  --json              the same as one JSON object per line, with the exact\n"
    "                      bytes (payload), text, charset and corners, and by\n"
    "                      default the symbol's record: kind, modes, ECI\n"
    "                      designators with offsets, symbology identifier, FNC1,\n"
    "                      structured append, mirrored, light on dark,\n"
    "                      codewords corrected; inputs that cannot be read\n"
    "                      carry an \"error\" field\n"
    "  -q, --quiet         results only (errors and warnings still shown)\n"
    "  -v, --verbose       also how each picture was fitted and each frame handed\n"
    "  --dump DIR          write DIR/<name>_status<S>.png for each input: the\n"
    "                      binarised search window of the frame that read the\n"
    "                      first symbol (else the first frame) as the robust\n"
    "                      mode searches it (frames up to 1920x1080), region\n"
    "                      labels in colour, finder patterns (red, centres\n"
    "                      blue), the last\n"
    "                      grid (green) and its module centres (orange dark, cyan\n"
    "                      light); DIR itself is never searched for inputs\n"
    "\n"
    "Text: the payload's bytes are read in the character set of its ECI\n"
    "designator (each ECI segment in its own); without one, Kanji data as\n"
    "Shift JIS, Hanzi data as GB 2312,\n"
    "other bytes as UTF-8 when they are valid UTF-8, else as Shift JIS when\n"
    "they are valid Shift JIS and hold Japanese characters (a double-byte\n"
    "character whose first byte is 0x81..0x9F: kana, Japanese punctuation,\n"
    "common kanji; or three half-width katakana in a row), else as ISO-8859-1.\n"
    "\n"
    "Raw frames:\n"
    "  --raw WIDTHxHEIGHT  inputs that are not pictures are raw semi-planar\n"
    "                      frames, several per file one after another (folders:\n"
    "                      every file in them); each frame is handed as it is\n"
    "                      (ivs_qr_scan: 32 to 4096 pixels a side, any stride)\n"
    "  --stride BYTES      bytes per row of both planes (default: the width)\n"
    "  --format 26|29      26: 4:2:0, the chroma plane has height/2 rows;\n"
    "                      29: 4:2:2, it has height rows (default 26)\n"
    "\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "  --                  everything after it is an input\n"
    "Options take their value as --opt VALUE or --opt=VALUE.\n"
    "\n"
    "Exit status: 0 every input decoded, 1 some did not, 2 bad usage, an\n"
    "unreadable input or output that could not be written.\n";

// Two of the fields pick the entry point together: exact set means ivs_qr_proc, robust set means
// ivs_qr_proc_ex, both clear means ivs_qr_scan. parse_args clears one when it sets the other, so
// they do not end up both true. Where the library has no robust mode, exact starts true and
// --robust is refused, so the ivs_qr_scan default is not reached.
struct Options {
    bool json = false;
    bool exact = !IVS_QR_ROBUST;  // a library built without the robust mode has the exact one only
    bool robust = false;          // --robust: ivs_qr_proc_ex; neither: ivs_qr_scan
    bool dark_only = false;       // --dark-on-light: ivs_qr_scan without IVS_QR_SCAN_LIGHT_ON_DARK
    bool all = false;
    bool camera = false;
    bool quiet = false;
    bool verbose = false;
    std::string dump_dir;
    bool raw = false;
    // Used only with --raw. Its stride is settled after the whole command line is read, since the
    // default depends on the width.
    RawLayout layout;
    std::vector<std::string> inputs;
};

// Returns the exit status for bad usage, so that a caller can print the message and leave in a
// single return statement.
int usage_error(const std::string &msg) {
    std::fprintf(stderr, "qrscan: %s\n(qrscan --help for usage)\n", msg.c_str());
    return 2;
}

// Accepts plain decimal digits: no sign, space or unit. The limit of nine characters keeps the sum
// from wrapping, as 999999999 is below 2^32. On a bad character v keeps the digits before it
// ("12x" fails and leaves 12), so callers must not use v after false.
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
    // Remembered apart from the stride's value, because --stride may come before --raw and its
    // absence has to be told from a given number once the loop is over.
    bool stride_given = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "-" is an input (standard input), and so is an empty argument, which later fails
        // as an unreadable one. After "--" even names that begin with a dash land here.
        if (options_done || a == "-" || a.empty() || a[0] != '-') {
            opt.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        // --opt=value
        std::string inline_value;
        bool has_inline = false;
        // Only long options are split, and at the first "=": --dump=a=b gives the option --dump
        // and the value "a=b". A short option such as -q=1 stays whole and ends as an unknown
        // option.
        if (a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                inline_value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
        // Gives the text after "=" or else takes the next argument, moving i past it, so an option
        // must call it no more than once. The next argument is taken whatever it looks like:
        // "--dump --all" names a folder "--all". Null means that the arguments ran out, whereas
        // "--dump=" gives an empty string. The pointer may point into inline_value, so it has to
        // be copied or parsed within this round of the loop.
        auto value = [&]() -> const char * {
            if (has_inline) return inline_value.c_str();
            if (i + 1 >= argc) return nullptr;
            return argv[++i];
        };
        // For options that are switches. With an inline value it leaves the switch alone and
        // returns false, which the shared check at the end of the loop turns into "--json takes no
        // value" for --json=1.
        auto flag = [&](bool &f) {
            if (has_inline) return false;
            f = true;
            return true;
        };
        bool ok = true;
        // Acts at once: arguments after it are not looked at, and a mistake before it has already
        // ended the run.
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("qrscan %s\n", IVS_QR_VERSION_STRING);
            return 0;
        } else if (a == "--json") {
            ok = flag(opt.json);
        } else if (a == "--robust") {
            bool robust = false;
            ok = flag(robust);
            if (!IVS_QR_ROBUST) {
                std::fputs("qrscan: this build of the library has no robust mode (IVS_QR_ROBUST=OFF)\n", stderr);
                return 2;
            }
            opt.exact = false;
            opt.robust = true;
        } else if (a == "--exact") {
            // Between --exact and --robust the later one on the command line wins, since both set
            // their own field and clear the other.
            ok = flag(opt.exact);
            opt.robust = false;
        } else if (a == "--dark-on-light") {
            ok = flag(opt.dark_only);
        } else if (a == "--all") {
            ok = flag(opt.all);
        } else if (a == "--camera") {
            ok = flag(opt.camera);
        } else if (a == "-q" || a == "--quiet") {
            ok = flag(opt.quiet);
        } else if (a == "-v" || a == "--verbose") {
            ok = flag(opt.verbose);
        } else if (a == "--dump") {
            const char *v = value();
            if (v == nullptr || *v == '\0') return usage_error("--dump needs a folder");
            opt.dump_dir = v;
        } else if (a == "--raw") {
            const char *v = value();
            if (v == nullptr || !parse_raw_size(v, opt.layout.width, opt.layout.height)) {
                return usage_error(std::string("--raw needs WIDTHxHEIGHT, e.g. 1920x1080") +
                                   (v ? std::string(", not '") + v + "'" : ""));
            }
            opt.raw = true;
        } else if (a == "--stride") {
            const char *v = value();
            if (v == nullptr || !parse_u32(v, opt.layout.stride) || opt.layout.stride == 0) {
                return usage_error("--stride needs a positive number of bytes");
            }
            stride_given = true;
        } else if (a == "--format") {
            const char *v = value();
            // A missing value becomes the empty string, so the one comparison below rejects it
            // together with wrong numbers.
            const std::string f = v ? v : "";
            if (f != "26" && f != "29") return usage_error("--format must be 26 or 29");
            opt.layout.format = f == "26" ? 26 : 29;
        } else {
            return usage_error("unknown option " + a);
        }
        if (!ok) return usage_error(a + " takes no value");
    }
    // The checks that involve several options stand after the loop, so that the options can be
    // given in whatever order.
    if (opt.quiet && opt.verbose) return usage_error("-q and -v exclude each other");
    if (opt.inputs.empty()) return usage_error("no input given");
    if (!opt.raw && stride_given) return usage_error("--stride applies to --raw frames only");
    // Standard input is consumed by the first read; a second "-" would find it at its end.
    if (std::count(opt.inputs.begin(), opt.inputs.end(), "-") > 1) {
        return usage_error("standard input (-) can be read only once");
    }
    if (opt.raw) {
        // Rows without padding are assumed unless --stride was given: --raw 1920x1080 alone means
        // 1920 bytes per row.
        if (!stride_given) opt.layout.stride = opt.layout.width;
        // raw() copies width bytes out of rows that lie stride bytes apart, so with a smaller
        // stride the rows would run into one another and the last copy of a plane could pass its
        // end.
        if (opt.layout.stride < opt.layout.width) {
            return usage_error("--stride " + std::to_string(opt.layout.stride) + " is less than the width " +
                               std::to_string(opt.layout.width));
        }
    }
    return -1;
}

// Compares the folders themselves rather than their spelling, so "out", "./out/" and a link to it
// count as the same. An empty b stands for a run without --dump. The error_code form makes a path
// that cannot be examined compare as different instead of throwing.
bool same_folder(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    return !b.empty() && fs::equivalent(a, b, ec);
}

// Files to read, in order: folders expanded (sorted), files as given.  The
// dump folder is never searched.  Returns the exit status on bad usage,
// else -1.
int expand_inputs(const Options &opt, const fs::path &dump_dir, std::vector<InputEntry> &files, bool &ok) {
    for (const std::string &in : opt.inputs) {
        // Whatever is not a folder passes through unjudged, missing files and broken links
        // included. Run::input checks them again in their turn, so that their error appears among
        // the results in input order and is counted.
        if (check_input(in, true).kind != InputKind::folder) {
            files.push_back({in, ""});
            continue;
        }
        if (same_folder(in, dump_dir)) {
            if (opt.verbose) std::fprintf(stderr, "qrscan: %s: the dump folder, not searched\n", in.c_str());
            continue;
        }
        std::vector<InputEntry> found;
        std::string err;
        if (!folder_entries(in, FolderOptions{opt.raw, dump_dir.string()}, found, err)) {
            std::fprintf(stderr, "qrscan: %s: cannot read folder: %s\n", in.c_str(), err.c_str());
            // An unreadable folder does not end the run: the other inputs are still read, and main
            // turns ok into exit status 2.
            ok = false;
            continue;
        }
        // The list also holds entries that will not be read, marked by a reason in skipped, so a
        // list that is not empty may still have nothing to read.
        const bool any_read = std::any_of(found.begin(), found.end(),
                                          [](const InputEntry &e) { return e.skipped.empty(); });
        if (!any_read) {
            const size_t others = found.size();
            // Ends the whole run before a single picture is read, even when other inputs were
            // fine. A folder with three text files and no picture is reported with "(3 other
            // entries)".
            return usage_error(
                in + ": no " + std::string(opt.raw ? "files" : "pictures") + " in this folder" +
                (others > 0 ? " (" + std::to_string(others) + " other " + (others == 1 ? "entry" : "entries") + ")"
                            : ""));
        }
        // Skipped entries stay in the list, so Run::skip can name and count them at their place in
        // the order.
        files.insert(files.end(), found.begin(), found.end());
    }
    return -1;
}

// A single status line on the terminal that is rewritten in place. Other output has to call
// clear() first, or it would be appended to the half-finished line; Run::say and Run::print do so.
class Progress {
public:
    // Stays off for fewer than ten files, and when standard error is not a terminal, where the
    // control sequences would end up as text in a log.
    Progress(size_t total, bool quiet) : total_(total), on_(!quiet && total >= 10 && isatty(STDERR_FILENO) != 0) {}
    void show(size_t done, const std::string &name) {
        if (!on_) return;
        // Long names keep their end: three dots and the last 47 characters make 50. The carriage
        // return goes back to the start of the current row only, so a line that wrapped would
        // leave remains behind.
        std::string n = name.size() > 50 ? "..." + name.substr(name.size() - 47) : name;
        std::fprintf(stderr, "\r\033[Kqrscan: %zu/%zu %s", done + 1, total_, n.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Clears the line before anything else is printed to the terminal.
    void clear() {
        // Without a line on show this does nothing, which makes it cheap to call before each
        // message and keeps control sequences out of redirected output.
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

// The state of one run: input() sends a file to picture() or raw(), these hand their readings to
// report(), and the counters and flags gathered on the way give main its summary and exit status.
// It keeps references to the options, scanner and progress line, which must outlive it.
struct Run {
    const Options &opt;
    Scanner &scanner;
    Progress &progress;
    SymbolReader reader;
    // Read by main at the end: unreadable gives exit status 2, undecoded alone gives 1.
    bool unreadable = false;
    bool undecoded = false;
    bool output_failed = false;  // standard output could not be written: stop
    // A unit is one picture or one raw frame, so a raw file with 30 frames adds 30. symbols can
    // exceed decoded_units, as one unit may hold several.
    size_t units = 0, decoded_units = 0, symbols = 0;
    size_t raw_units = 0;
    size_t skipped = 0;

    // The notice handed to the reader captures this, so a Run must not be copied or moved: the
    // copy's reader would go on writing through the old object. It also uses current, which is
    // declared after reader and so does not exist until construction is over.
    Run(const Options &o, Scanner &s, Progress &p)
        : opt(o), scanner(s), progress(p),
          reader(
              s, o.all,
              o.verbose ? SymbolReader::Notice([this](const std::string &m) { detail(m); }) : SymbolReader::Notice()) {
        // Keeping a frame is asked for only with --dump, whose dump() is the one user of
        // kept_frame().
        reader.keep_frames(!o.dump_dir.empty());
    }

    // Has to be set before the reader is called, as its notices carry no name of their own and
    // would otherwise appear under the previous input.
    std::string current;  // label of the input being read, for details

    void say(const std::string &label, const std::string &what) {
        progress.clear();
        std::fprintf(stderr, "qrscan: %s: %s\n", label.c_str(), what.c_str());
    }
    void detail(const std::string &what) { say(current, what); }
    // Remarks that are neither results nor errors.
    void note(const std::string &label, const std::string &what) {
        if (!opt.quiet) say(label, what);
    }
    void verbose(const std::string &label, const std::string &what) {
        if (opt.verbose) say(label, what);
    }
    // An input (or part of one) that could not be read.
    void fail(const InputName &name, const std::string &why, bool counts = true) {
        // The reason goes to standard error in both output forms; with --json it is also printed
        // as an object, so a consumer of standard output sees the failed input too. counts is
        // false for a failure to write the diagnostic picture, because report() has already
        // counted that input.
        say(name.label(), why);
        if (opt.json) print(error_json(name, why));
        unreadable = true;
        if (counts) ++units;
    }
    void print(const std::string &line) {
        if (output_failed) return;
        progress.clear();
        // Flushed line by line: printf may merely fill the buffer, so a full disk or closed pipe
        // would otherwise show up much later. It also keeps results and messages in order when
        // both streams go to the same place. After the first failure nothing more is printed and
        // main's loop takes no further file.
        if (std::printf("%s\n", line.c_str()) < 0 || std::fflush(stdout) != 0) {
            output_failed = true;
            say("standard output", std::string("cannot write the results: ") + std::strerror(errno));
        }
    }
    // A file of a folder that is not read.
    void skip(const std::string &file, const std::string &why) {
        ++skipped;
        note(file, "skipped: " + why);
    }

    // Books one unit and prints its result: a line for each symbol, or one failure line. The stem
    // is used only for the name of the diagnostic picture.
    void report(const InputName &name, const Reading &r, const std::string &stem) {
        ++units;
        const FailureContext ctx{opt.exact};
        if (r.more_symbols) {
            say(name.label(), "more than " + std::to_string(IVS_QR_SCAN_MAX_RESULTS) +
                                  " symbols in a frame: the first " + std::to_string(IVS_QR_SCAN_MAX_RESULTS) +
                                  " of it are listed");
        }
        if (r.bytes_short) say(name.label(), "some symbol's bytes did not fit in the byte buffer");
        if (r.decoded()) {
            ++decoded_units;
            symbols += r.symbols.size();
            for (size_t k = 0; k < r.symbols.size(); ++k) {
                print(opt.json ? symbol_json(name, k, r.symbols[k], r) : symbol_line(name, r.symbols[k], r));
            }
        } else {
            undecoded = true;
            print(opt.json ? failure_json(name, r, ctx) : failure_line(name, r, ctx));
            // A nonzero return code means that the call itself failed, not that the frame held no
            // symbol, so the exit status rises from 1 to 2.
            if (r.rc != 0) unreadable = true;
        }
        // Needs a frame that was really handed over without error; with no frames there is no kept
        // one to draw.
        if (!opt.dump_dir.empty() && r.rc == 0 && r.frames > 0) dump(name, stem);
    }

    // The diagnostic picture of the kept frame, handed once more.
    void dump(const InputName &name, const std::string &stem) {
        // The kept frame is scanned again because render_dump draws from the scanner's scratch
        // memory, which other frames may have used since. Nothing may be scanned between this call
        // and render_dump. The status in the file name comes from this second scan, so it can
        // differ from the one reported for the input.
        const Gray &frame = reader.kept_frame();
        const ScanOutcome o = scanner.scan_luma(frame.pixels.data(), frame.width, frame.height);
        if (o.rc != 0) {
            // The picture is drawn as the robust mode searches it, in frames
            // of at most 1920 x 1080; ivs_qr_scan's frames may be larger.
            note(name.label(), "no diagnostic picture: its " + std::to_string(frame.width) + "x" +
                                   std::to_string(frame.height) + " frame is not one the robust mode takes");
            return;
        }
        Rgb pic;
        std::string err;
        const std::string path = dump_path(opt.dump_dir, stem, name.frame, o.info.status);
        if (!render_dump(scanner.scratch(), scanner.scratch_size(), frame.width, frame.height, pic, err) ||
            !write_png(path, pic, err)) {
            fail(InputName{path, -1}, "cannot write the diagnostic picture: " + err, false);
        }
    }

    void picture(const std::string &file, const std::vector<uint8_t> *bytes, const std::string &stem) {
        Gray img;
        // bytes is set when the picture came from standard input, which cannot be opened a second
        // time; otherwise the file is loaded by name.
        const LoadResult res = bytes ? load_picture(*bytes, img) : load_picture(file, img);
        for (const std::string &n : res.notes) note(file, n);
        if (!res.ok) {
            fail(InputName{file, -1}, res.error);
            return;
        }
        if (res.converted) verbose(file, "converted to 8-bit luma");
        current = file;
        // The plans must suit the entry point. A 1000x800 picture gets three for ivs_qr_scan:
        // whole, whole with the margin, and 500x400. For the modes that search the central window
        // it gets two, whole and half size. With --camera there is a single frame and no second
        // try.
        const std::vector<FramePlan> plans = opt.camera ? std::vector<FramePlan>{camera_plan(img.width, img.height)}
                                             : scanner.scan_mode() ? plan_scan_frames(img.width, img.height)
                                                                   : plan_frames(img.width, img.height);
        // It says "up to" because some plans are handed only when the earlier ones read nothing,
        // and reading may stop at the first symbol.
        verbose(file, std::to_string(img.width) + "x" + std::to_string(img.height) + " picture, up to " +
                          std::to_string(plans.size()) + (plans.size() == 1 ? " frame" : " frames"));
        Reading reading = reader.read_picture(img, plans);
        // ivs_qr_scan does not yet read every symbol the robust mode reads:
        // a picture it reads nothing in is read again as --robust reads it
        // (its failure, which says what the scan saw, is kept otherwise).
        // (Not with --dark-on-light: the robust mode reads light-on-dark
        // symbols too.)
        if (scanner.scan_mode() && !opt.camera && !opt.dark_only && !reading.decoded() && reading.rc == 0) {
            // Saved so that the scan mode can be put back exactly as main set it, light-on-dark
            // flag included.
            const uint32_t scan_flags = scanner.scan_flags();
            // Leaving the scan mode is enough to get the robust mode, because main sets
            // IVS_QR_FLAG_ROBUST whenever it turns the scan mode on.
            scanner.set_scan_mode(false, 0);
            // The plans are made anew: those for ivs_qr_scan may fill the whole frame, while this
            // entry point searches just the central two thirds of the width, so symbols near the
            // sides would be missed.
            Reading robust = reader.read_picture(img, plan_frames(img.width, img.height));
            // Must come before the next input is read, whether or not this pass found something;
            // the Scanner is shared by the whole run, and later inputs would otherwise skip
            // ivs_qr_scan.
            scanner.set_scan_mode(true, scan_flags);
            verbose(file,
                    robust.decoded() ? "read again in the robust mode" : "nothing read in the robust mode either");
            if (robust.decoded()) {
                // The result then stands for both passes: three frames of the scan and two of the
                // robust mode are reported as five, with their times added.
                robust.frames += reading.frames;
                robust.ms += reading.ms;
                reading = std::move(robust);
            }
        }
        report(InputName{file, -1}, reading, stem);
    }

    // Reads a file of frames one by one. A frame takes one of three ways: handed as it is, copied
    // to rows of a suitable stride, or, when its size is not allowed, its luma fitted like a
    // picture. The choice depends on the layout alone, so it is the same for each frame of the
    // file.
    void raw(const std::string &file, const std::vector<uint8_t> *bytes, const std::string &stem) {
        RawReader rr;
        std::string err;
        if (!(bytes ? rr.open(*bytes, opt.layout, err) : rr.open(file, opt.layout, err))) {
            fail(InputName{file, -1}, err);
            return;
        }
        const RawLayout &l = opt.layout;
        // ivs_qr_scan takes any side in its range and any stride.
        const bool scan = scanner.scan_mode();
        // Judges the size only; the stride is judged apart, because a wrong stride can be mended
        // by copying rows while a wrong size needs another frame. Outside the scan mode both sides
        // must also be even.
        const bool rules_ok = scan ? l.width >= IVS_QR_SCAN_MIN_SIDE && l.width <= IVS_QR_SCAN_MAX_SIDE &&
                                         l.height >= IVS_QR_SCAN_MIN_SIDE && l.height <= IVS_QR_SCAN_MAX_SIDE
                                   : l.width % 2 == 0 && l.height % 2 == 0 && l.width >= IVS_QR_MIN_WIDTH &&
                                         l.width <= IVS_QR_MAX_WIDTH && l.height >= IVS_QR_MIN_HEIGHT &&
                                         l.height <= IVS_QR_MAX_HEIGHT;
        // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 1000 becomes
        // 1008, and 1920 stays 1920.
        const uint32_t round16 = (l.width + 15u) & ~15u;
        // A 1000-pixel width with the default stride fails here, as 1000 leaves 8 when divided by
        // 16, and its rows are then laid out at 1008.
        const bool stride_ok = scan || (l.stride % 16 == 0 && l.stride >= round16);
        std::vector<uint8_t> luma, chroma;
        for (uint64_t k = 0; k < rr.frames(); ++k) {
            const InputName name{file, static_cast<int64_t>(k)};
            current = name.label();
            ++raw_units;
            // A frame that cannot be read ends the file, since the position of the following ones
            // is no longer certain. The frame is still counted, and the cut-off check after the
            // loop is passed over.
            if (!rr.next(luma, chroma, err)) {
                fail(name, err);
                return;
            }
            // Checked on the first frame only, so a doubtful layout gives one warning per file and
            // not one per frame.
            if (k == 0) {
                const std::string doubt = raw_layout_doubt(luma, chroma, l);
                if (!doubt.empty()) say(file, "warning: " + doubt);
            }
            Reading r;
            FramePlan identity;
            // The plan's other defaults, scale 1 and offsets 0, make to_picture return points
            // unchanged, so corners come out in the frame's own pixels.
            identity.frame_w = identity.content_w = identity.level_w = l.width;
            identity.frame_h = identity.content_h = identity.level_h = l.height;
            reader.set_frame_label("frame as given");
            if (rules_ok && stride_ok) {
                FrameInput f;
                f.width = l.width;
                f.height = l.height;
                f.stride = l.stride;
                f.format = l.format;
                f.luma = luma.data();
                f.chroma = chroma.data();
                // Both planes have the same stride, so the plane's size divided by it gives the
                // rows: for a height of 1080, 540 with format 26 and 1080 with format 29.
                f.chroma_rows = static_cast<uint32_t>(l.chroma_bytes() / l.stride);
                reader.read_frame(f, identity, r);
                report(name, r, stem);
                continue;
            }
            if (rules_ok) {
                // Same frame, stride rounded up, chroma carried along.
                if (k == 0) {
                    verbose(file, "stride " + std::to_string(l.stride) +
                                      (l.stride % 16 != 0 ? " is not a multiple of 16"
                                                          : " is less than the width rounded up to 16") +
                                      ": rows re-laid at stride " + std::to_string(round16));
                }
                const uint32_t s = round16;
                const uint32_t crow = static_cast<uint32_t>(l.chroma_bytes() / l.stride);
                // The bytes added at the end of the rows are light in luma and neutral in chroma.
                // Both buffers must live until read_frame returns, as the frame input holds bare
                // pointers to them.
                std::vector<uint8_t> y0(static_cast<size_t>(s) * l.height, 255), c0(static_cast<size_t>(s) * crow, 128);
                for (uint32_t y = 0; y < l.height; ++y) {
                    // Copies the picture part of the row and drops the old padding. It fits
                    // because round16 is at least the width, and parse_args has made sure that the
                    // source stride is too.
                    std::memcpy(&y0[static_cast<size_t>(y) * s], &luma[static_cast<size_t>(y) * l.stride], l.width);
                }
                for (uint32_t y = 0; y < crow; ++y) {
                    // A semi-planar chroma row holds its two components interleaved, so it takes
                    // width bytes just like a luma row.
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
                reader.read_frame(f, identity, r);
                report(name, r, stem);
                continue;
            }
            // Frames that break the frame rules: their luma fitted as a
            // camera picture would be.
            Gray img;
            img.width = l.width;
            img.height = l.height;
            img.pixels.resize(static_cast<size_t>(l.width) * l.height);
            for (uint32_t y = 0; y < l.height; ++y) {
                // A Gray has no stride, its rows follow one another directly, so the padding has
                // to be taken out here.
                std::memcpy(&img.pixels[static_cast<size_t>(y) * l.width], &luma[static_cast<size_t>(y) * l.stride],
                            l.width);
            }
            // In the scan mode a frame that is too large is scaled and tiled, and one that is too
            // small is padded. Otherwise the one camera frame is used: 1001x500 is placed in
            // 1002x500, because the sides must be even.
            const std::vector<FramePlan> plans = scan ? plan_scan_frames(img.width, img.height)
                                                      : std::vector<FramePlan>{camera_plan(img.width, img.height)};
            if (k == 0) {
                verbose(file, "breaks the frame rules, its luma handed as " + plans.front().describe() +
                                  " (chroma left out)");
            }
            report(name, reader.read_picture(img, plans), stem);
        }
        // Bytes left after the last whole frame. With 1920x1080 in format 26 a frame has 3110400
        // bytes, so a file of 7000000 gives two frames and 779200 bytes over, 2331200 short of a
        // third.
        if (rr.tail_bytes() > 0) {
            // Frame indexes start at 0, so the number of whole frames is the index of the
            // incomplete one: after two whole frames it is labelled file#2.
            const InputName name{file, static_cast<int64_t>(rr.frames())};
            say(name.label(), "cut off: " + std::to_string(rr.tail_bytes()) + " bytes after the last whole frame, " +
                                  std::to_string(l.frame_bytes() - rr.tail_bytes()) +
                                  " short of a frame (a truncated file, or a wrong --raw size, --stride or --format)");
            if (opt.json) {
                print(error_json(name, "cut off: " + std::to_string(rr.tail_bytes()) + " of " +
                                           std::to_string(l.frame_bytes()) + " frame bytes"));
            }
            ++units;
            ++raw_units;
            // The remainder counts as a frame that was not decoded, not as an unreadable input, so
            // by itself it gives exit status 1.
            undecoded = true;
        }
    }

    void input(const std::string &file, const std::string &stem) {
        const InputCheck c = check_input(file, true);
        // Folders among the inputs were replaced by their files in expand_inputs, so this catches
        // a path that turns out to be a folder only now.
        if (c.kind == InputKind::folder) {
            fail(InputName{file, -1}, "is a folder");
            return;
        }
        if (c.kind == InputKind::special || c.kind == InputKind::broken_link || c.kind == InputKind::missing) {
            fail(InputName{file, -1}, c.why);
            return;
        }
        std::vector<uint8_t> bytes;
        const bool from_stdin = c.kind == InputKind::standard_input;
        if (from_stdin) {
            std::string err;
            // Read completely up front: with --raw the first bytes decide how the data is treated,
            // and a pipe cannot be rewound to read them again.
            if (!read_file("-", bytes, err)) {
                fail(InputName{file, -1}, err);
                return;
            }
        }
        if (!opt.raw) {
            picture(file, from_stdin ? &bytes : nullptr, stem);
            return;
        }
        // With --raw, files that are pictures are still read as pictures.
        uint8_t head[kSniffBytes] = {};
        // Stays 0 when the file is empty or cannot be opened. Both cases then go on to raw(),
        // whose own open reports the error, so err is not printed here.
        size_t n = 0;
        std::string err;
        if (from_stdin) {
            n = std::min(bytes.size(), sizeof head);
            std::memcpy(head, bytes.data(), n);
        } else if (FILE *f = open_regular(file, err)) {
            n = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
        }
        if (n > 0 && sniff(head, n) != FileKind::unknown) {
            verbose(file, "a picture: read as one, not as raw frames");
            picture(file, from_stdin ? &bytes : nullptr, stem);
        } else {
            raw(file, from_stdin ? &bytes : nullptr, stem);
        }
    }
};

}  // namespace

// Standard input and error made valid when the caller closed them, so
// that no file opened later takes their numbers (a diagnostic picture
// would receive the messages).  False when standard output is closed:
// the results would be lost.
bool standard_streams_open() {
    // open() returns the lowest free descriptor. With standard input closed that is 0 itself and
    // nothing is left to do. With 1 and 2 both closed, the round for standard error gets 1, copies
    // it to 2 and closes 1 again; without that close, the test at the end would take /dev/null for
    // a working standard output.
    for (const int fd : {STDIN_FILENO, STDERR_FILENO}) {
        // F_GETFD changes nothing; it fails with EBADF when the descriptor is not open, which
        // makes it a plain test for that.
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                dup2(null_fd, fd);
                close(null_fd);
            }
        }
    }
    return !(fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF);
}

// The exit status once standard output is written out: 2 when any of it
// could not be (a full disk, /dev/full, a closed pipe or descriptor).
int finish_output(int status, bool failed_before) {
    // ferror also catches a write that failed earlier, after which the last flush may well
    // succeed. errno is saved at once because fclose can change it.
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int err = errno;
    const bool closed = std::fclose(stdout) == 0;
    // A failure that Run::print has already reported is not announced again, but it still makes
    // the status 2. Standard output is closed from here on, so nothing may be printed to it after
    // this call.
    if (!failed_before && (!flushed || !closed)) {
        std::fprintf(stderr, "qrscan: standard output: cannot write the results: %s\n",
                     std::strerror(flushed ? errno : err));
    }
    return failed_before || !flushed || !closed ? 2 : status;
}

int main(int argc, char **argv) {
    // Comes before anything that opens a file, since the first file opened would take the number
    // of a closed standard stream.
    if (!standard_streams_open()) {
        std::fputs("qrscan: standard output is closed: the results could not be written\n", stderr);
        return 2;
    }
    Options opt;
    const int parsed = parse_args(argc, argv, opt);
    // Help and version text also pass through finish_output, so qrscan --help into a full disk
    // ends with 2 and not 0.
    if (parsed >= 0) return finish_output(parsed, false);

    fs::path dump_dir;
    if (!opt.dump_dir.empty()) {
        std::error_code ec;
        // Made before the inputs are expanded, because same_folder can recognise the dump folder
        // only once it exists. A folder that is already there is no error; missing parents are
        // made too.
        fs::create_directories(opt.dump_dir, ec);
        if (ec || !fs::is_directory(opt.dump_dir)) {
            std::fprintf(stderr, "qrscan: %s: cannot make the dump folder: %s\n", opt.dump_dir.c_str(),
                         ec ? ec.message().c_str() : "not a folder");
            return 2;
        }
        dump_dir = opt.dump_dir;
    }
    std::vector<InputEntry> entries;
    bool ok = true;
    const int bad = expand_inputs(opt, dump_dir, entries, ok);
    if (bad >= 0) return bad;
    std::vector<std::string> files;
    // files, stems and entries share one index in the loop below, so skipped entries are kept in
    // files as well; leaving them out would pair names with the wrong reasons.
    for (const InputEntry &e : entries) files.push_back(e.path);

    Scanner scanner;
    if (!scanner.ready()) {
        std::fprintf(stderr, "qrscan: the library could not be made ready\n");
        return 2;
    }
    // Set for the default mode too, although ivs_qr_scan is called there: the second pass in
    // Run::picture and the scan for the diagnostic picture depend on it.
    if (!opt.exact) scanner.set_flags(IVS_QR_FLAG_ROBUST);
    // The default: ivs_qr_scan, light-on-dark symbols too, as the robust
    // mode reads them.
    if (!opt.exact && !opt.robust) scanner.set_scan_mode(true, opt.dark_only ? 0u : IVS_QR_SCAN_LIGHT_ON_DARK);
    const std::vector<std::string> stems = dump_stems(files);
    Progress progress(files.size(), opt.quiet);
    Run run(opt, scanner, progress);
    for (size_t i = 0; i < files.size() && !run.output_failed; ++i) {
        progress.show(i, files[i]);
        if (entries[i].skipped.empty()) {
            run.input(files[i], stems[i]);
        } else {
            run.skip(files[i], entries[i].skipped);
        }
    }
    progress.clear();
    // Written to standard error, so that standard output carries results alone. A single input
    // without skipped files gets no summary, as its own line says it all.
    if ((run.units > 1 || run.skipped > 0) && !opt.quiet && !run.output_failed) {
        const char *what = run.raw_units == 0           ? "pictures"
                           : run.raw_units == run.units ? "frames"
                                                        : "pictures and frames";
        std::string skipped;
        if (run.skipped > 0) {
            skipped = ", " + std::to_string(run.skipped) + (run.skipped == 1 ? " file" : " files") + " skipped";
        }
        std::fprintf(stderr, "qrscan: %zu of %zu %s decoded, %zu symbol%s%s\n", run.decoded_units, run.units, what,
                     run.symbols, run.symbols == 1 ? "" : "s", skipped.c_str());
    }
    // Status 2 overrides 1, so one unreadable input outweighs those that merely held no symbol. A
    // run that read nothing, for instance when the dump folder was the sole input, does not count
    // as a success.
    int status = run.undecoded || run.units == 0 ? 1 : 0;
    if (!ok || run.unreadable) status = 2;
    return finish_output(status, run.output_failed);
}
