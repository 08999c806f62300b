// qrscan end to end: pictures, raw frames, output forms, diagnostic
// pictures and the handling of unreadable input, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>
#include <webp/encode.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image_io.h"
#include "output.h"
#include "placement.h"
#include "support/multi_symbols.h"
#include "support/render.h"
#include "text.h"

namespace fs = std::filesystem;
using ivsqr::tools::Gray;

// GCC 12 at -O3 reports an overlapping copy (-Wrestrict) inside libstdc++'s
// "literal" + std::string wherever its inlining lands, a compiler false
// positive: rewriting one of this file's fifty such expressions moves it to
// the next.  Off for this file with that compiler only.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

// One finished child process as the tests judge it. run() and shell() fill it from the wait status
// and the captured output files. exit_code keeps its -1 unless the shell exited normally with a
// code below 128, so a crash cannot pass for one of qrscan's own codes 0, 1 and 2. shell() leaves
// out empty.
struct Ran {
    int exit_code = -1;  // -1: killed by a signal
    std::string out, err;
};

// Reads the file in binary, so payload bytes and line ends come through unchanged. A file that
// cannot be opened gives an empty string, just as an empty file does. A test that must tell the
// two apart has to check existence itself.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives each test a folder of its own and runs the built qrscan there through the system shell.
// run() and shell() write to the same out.txt and err.txt on each call, so a test compares earlier
// results through the copies held in Ran, not through the files.
class Qrscan : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the test name does
        // the same for tests within one process. A folder left by an aborted earlier process can
        // still have the same name, so it is removed before the new one is made.
        dir_ = fs::temp_directory_path() / ("qrscan_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Runs after failed tests too, so the pictures and captured output are gone afterwards. To
    // look at them, stop the test before this point or take the removal out for a while.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string &name) const { return dir_ / name; }

    // Runs qrscan with `args`, standard input from `input`.
    Ran run(const std::string &args, const std::string &input = "/dev/null") const {
        // The program and the capture files are quoted here, but args goes in as it is, so that it
        // can hold several options and files. File names in it must pass through quoted() first,
        // or a space in the temporary folder's path would split them.
        const std::string cmd = std::string("'") + QRSCAN_BIN + "' " + args + " >'" + path("out.txt").string() +
                                "' 2>'" + path("err.txt").string() + "' <'" + input + "'";
        const int st = std::system(cmd.c_str());
        Ran r;
        // The shell reports a signal-killed child as 128 + signal.
        if (st != -1 && WIFEXITED(st) && WEXITSTATUS(st) < 128) r.exit_code = WEXITSTATUS(st);
        // std::system returns only once the child has ended, so both files are complete here. They
        // are read even after a crash, which lets a failing check print what qrscan said before it
        // died.
        r.out = slurp(path("out.txt"));
        r.err = slurp(path("err.txt"));
        return r;
    }

    // Runs a shell command line in the test folder, $Q standing for qrscan;
    // standard error is kept, standard output is the command's own affair.
    // Each run is bounded in time (124: timed out), so that a qrscan that
    // waits on its input fails the test instead of hanging it.
    Ran shell(const std::string &cmd) const {
        // timeout starts a program rather than a shell line, hence the inner sh -c. It sees Q
        // because the variable is exported. The command stands in single quotes, so it must
        // contain none itself: the cases quote with double quotes. The cd lets cases use bare file
        // names, and qrscan's messages then show those bare names.
        const std::string line = "cd '" + dir_.string() + "' && export Q='" + QRSCAN_BIN + "' && timeout 120 sh -c '" +
                                 cmd + "' 2>'" + path("err.txt").string() + "'";
        const int st = std::system(line.c_str());
        Ran r;
        // A run that hits the time limit ends with 124, which is below 128 and so reaches the
        // caller as exit_code 124. It then differs from the expected 0 or 2 and fails the check.
        if (st != -1 && WIFEXITED(st) && WEXITSTATUS(st) < 128) r.exit_code = WEXITSTATUS(st);
        r.err = slurp(path("err.txt"));
        return r;
    }

    fs::path dir_;
};

// Makes a path one shell word even when it holds spaces or dollar signs. A single quote within the
// path would end the word early, so the tests' file names have none.
std::string quoted(const fs::path &p) { return "'" + p.string() + "'"; }

// A camera-like 640 x 360 frame holding `payload`.
Gray camera_frame(const std::string &payload, uint32_t w = 640, uint32_t h = 360) {
    // The payload must fit a version 2 symbol at level M. With the quiet zone that is 33 modules,
    // 165 pixels across at 5 pixels a module, which leaves ample room in 360 rows for the turn of
    // 8 degrees.
    auto sym = ivsqr::test::encode_bytes(payload, 2, QR_ECLEVEL_M);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns a Gray. The run goes on with an empty frame when
    // encoding fails, which is why the rendering below tests sym again.
    EXPECT_TRUE(sym.has_value());
    ivsqr::test::Frame f = ivsqr::test::make_frame(w, h);
    ivsqr::test::RenderOptions opt;
    // The module size grows with the frame width, so the symbol keeps its share of the picture: 5
    // pixels a module at 640 columns, 15.625 at 2000.
    opt.module_px = 5.0 * w / 640.0;
    opt.angle_deg = 8.0;
    opt.blur_sigma = 0.6;
    opt.noise_sigma = 2.0;
    if (sym) ivsqr::test::render_symbol(f, *sym, opt);
    Gray g;
    g.width = w;
    g.height = h;
    g.pixels.resize(static_cast<size_t>(w) * h);
    // Copied pixel by pixel because a Frame's rows may carry bytes past the width, while
    // Gray.pixels is packed with exactly w bytes a row. Copying the frame's memory in one go would
    // shear the picture wherever the two differ.
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) g.pixels[static_cast<size_t>(y) * w + x] = f.at(x, y);
    }
    return g;
}

// One even grey has no edge anywhere, so there is no finder pattern to find. Tests use it where
// they expect status 1 and exit code 1.
Gray blank_frame(uint32_t w = 640, uint32_t h = 360) {
    Gray g;
    g.width = w;
    g.height = h;
    g.pixels.assign(static_cast<size_t>(w) * h, 200);
    return g;
}

// A tinted colour PNG of a grey picture (red-ish light, blue-ish dark):
// exercises the conversion to luma.
void write_colour_png(const fs::path &p, const Gray &g) {
    ivsqr::tools::Rgb rgb;
    rgb.width = g.width;
    rgb.height = g.height;
    rgb.pixels.resize(g.pixels.size() * 3);
    for (size_t i = 0; i < g.pixels.size(); ++i) {
        // Held as int so that the shifts below can leave the byte range before they are clamped. A
        // grey of 250 plus 20 becomes 255, where a plain cast of 270 would wrap to 14. A light 230
        // turns into (250, 230, 200) and a dark 20 into (40, 20, 0), so the contrast survives the
        // tint.
        const int v = g.pixels[i];
        rgb.pixels[i * 3] = static_cast<uint8_t>(std::min(255, v + 20));
        rgb.pixels[i * 3 + 1] = static_cast<uint8_t>(v);
        rgb.pixels[i * 3 + 2] = static_cast<uint8_t>(std::max(0, v - 30));
    }
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(p.string(), rgb, err)) << err;
}

// A flat JSON object (string, number, true/false/null values, arrays kept
// as their text) parsed strictly; nullopt on any syntax error.
std::optional<std::map<std::string, std::string>> parse_flat_json(const std::string &s) {
    // Each value is stored as text without its type: the number 1 and the string "1" both come out
    // as 1. Callers therefore compare with strings such as "0", "true" or "null". The index i is
    // shared by the two lambdas, which move it past what they accept.
    std::map<std::string, std::string> out;
    size_t i = 0;
    auto ws = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    };
    // Reads one quoted string at i into v and leaves i behind the closing quote. On failure it
    // returns false with i somewhere inside the string. That does no harm, as each caller gives up
    // the whole parse then.
    auto str = [&](std::string &v) {
        if (i >= s.size() || s[i] != '"') return false;
        ++i;
        v.clear();
        while (i < s.size() && s[i] != '"') {
            const auto c = static_cast<unsigned char>(s[i]);
            // JSON forbids bare control characters inside a string. Refusing them here is what
            // makes the tests notice a payload's newline or 0x01 byte that was written without its
            // escape.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i >= s.size()) return false;
                const char e = s[i];
                if (e == 'u') {
                    // i stands on the letter u, so the four digits lie at i + 1 to i + 4 and the
                    // last of them must still be inside the text. The common step at the loop's
                    // end then moves past the final digit.
                    if (i + 4 >= s.size()) return false;
                    v += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                } else if (e == 'n')
                    v += '\n';
                else if (e == 't')
                    v += '\t';
                else if (e == 'r')
                    v += '\r';
                else if (e == '"' || e == '\\' || e == '/')
                    v += e;
                else
                    return false;
            } else {
                v += static_cast<char>(c);
            }
            ++i;
        }
        if (i >= s.size()) return false;
        ++i;
        return true;
    };
    ws();
    if (i >= s.size() || s[i++] != '{') return std::nullopt;
    // One round a member. After a comma the loop demands another key, so a trailing comma fails.
    // An empty object fails as well, since a key must follow the opening brace.
    for (;;) {
        ws();
        std::string key, val;
        if (!str(key)) return std::nullopt;
        ws();
        if (i >= s.size() || s[i++] != ':') return std::nullopt;
        ws();
        if (i < s.size() && s[i] == '"') {
            if (!str(val)) return std::nullopt;
        } else if (i < s.size() && s[i] == '[') {
            const size_t start = i;
            // Arrays are kept as their source text, nested ones included: [[7,0]] ends where the
            // depth is back at 0. Brackets are counted without regard to quotes, so strings inside
            // an array must hold none for the end to be found rightly.
            int depth = 0;
            do {
                if (s[i] == '[') ++depth;
                if (s[i] == ']') --depth;
                ++i;
            } while (i < s.size() && depth > 0);
            if (depth != 0) return std::nullopt;
            val = s.substr(start, i - start);
        } else {
            const size_t start = i;
            while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ') ++i;
            val = s.substr(start, i - start);
            // A bare value must be one of the three literals or a number that strtod reads to its
            // last character, so 12x fails. The test for an empty value comes first because strtod
            // on an empty string also stops at the terminator and would let it pass.
            const bool literal = val == "true" || val == "false" || val == "null";
            char *end = nullptr;
            if (!literal && (val.empty() || (std::strtod(val.c_str(), &end), *end != '\0'))) return std::nullopt;
        }
        // A repeated key is refused rather than overwritten. A field printed twice by mistake thus
        // fails the test instead of hiding behind its later value.
        if (out.count(key) != 0) return std::nullopt;
        out[key] = val;
        ws();
        if (i >= s.size()) return std::nullopt;
        if (s[i] == ',') {
            ++i;
            continue;
        }
        if (s[i++] != '}') return std::nullopt;
        break;
    }
    ws();
    // Anything left after the closing brace makes the line invalid, so two objects run together on
    // one line are not taken for one.
    if (i != s.size()) return std::nullopt;
    return out;
}

// Expects one object a line. A line that does not parse is reported and dropped, so the result is
// then shorter than the output. Callers assert the size before they index, which keeps such a
// failure from turning into an access past the end.
std::vector<std::map<std::string, std::string>> json_lines(const std::string &out) {
    std::vector<std::map<std::string, std::string>> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto obj = parse_flat_json(line);
        EXPECT_TRUE(obj.has_value()) << "not JSON: " << line;
        if (obj) v.push_back(*obj);
    }
    return v;
}

// The stream is a temporary, so it is flushed and closed at the end of this statement. The file is
// complete before a following run opens it. An existing file of that name is replaced.
void write_bytes(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A WebP of a grey picture, made with libwebp: lossy (as photos are
// stored) at `quality`, or lossless when quality is negative.
void write_webp(const fs::path &p, const Gray &g, int quality) {
    std::vector<uint8_t> rgb(g.pixels.size() * 3);
    // The encoder calls used here take RGB, so the grey is repeated in the three channels. Rows
    // are packed, which makes the stride passed below w * 3.
    for (size_t i = 0; i < g.pixels.size(); ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = g.pixels[i];
    uint8_t *out = nullptr;
    const int w = static_cast<int>(g.width), h = static_cast<int>(g.height);
    const size_t n = quality < 0 ? WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out)
                                 : WebPEncodeRGB(rgb.data(), w, h, w * 3, static_cast<float>(quality), &out);
    // libwebp reports failure by a size of 0. The assertion returns from this helper alone: the
    // calling test carries on, and qrscan then fails to find the file.
    ASSERT_GT(n, 0u);
    write_bytes(p, std::string(reinterpret_cast<const char *>(out), n));
    // The encoder allocated this buffer itself, so it goes back through libwebp's own release
    // function rather than delete or free.
    WebPFree(out);
}

// A raw semi-planar file: each frame's luma rows padded to `stride`, then
// the chroma plane (a byte pattern; the library never reads it).
std::string raw_file(const std::vector<Gray> &frames, uint32_t stride, int format) {
    // The frames follow one another without a header, so the reader can split them only by the
    // size, stride and format it is told. stride must be at least the width: the padding is an
    // unsigned difference and would wrap to a huge count otherwise.
    std::string bytes;
    for (const Gray &g : frames) {
        for (uint32_t y = 0; y < g.height; ++y) {
            bytes.append(reinterpret_cast<const char *>(&g.pixels[static_cast<size_t>(y) * g.width]), g.width);
            bytes.append(stride - g.width, '\x11');
        }
        // Format 29 has as many chroma rows as luma rows, the other format half as many. A 640 x
        // 360 frame at stride 640 thus takes 460800 bytes in format 29 and 345600 in format 26,
        // and a wrong choice shifts each later frame.
        const uint32_t rows = format == 29 ? g.height : g.height / 2;
        // Chroma near neutral grey, as a camera's is.
        for (uint32_t k = 0; k < rows * stride; ++k) bytes.push_back(static_cast<char>(120 + k * 7 % 16));
    }
    return bytes;
}

// Writes one file per case, runs qrscan on it alone and checks the whole chain from file reading
// to payload. The case name picks the writer. Names not listed in the branches are taken as raw
// files, so a new picture case needs a branch of its own.
TEST_F(Qrscan, EveryInputKindDecodesItsPayload) {
    struct Case {
        std::string name;
        std::string payload;
        std::string args;  // before the file
        std::string note;  // expected on stderr with -v
    };
    // Non-empty args mark a case as a raw file, which further down decides the expected number of
    // results and the exit code. A picture case must therefore leave args empty.
    const std::vector<Case> cases = {
        {"grey.png", "png payload 1", "", "640x360 picture"},
        {"colour_big.png", "colour payload", "", "converted to 8-bit luma"},
        {"photo.jpg", "jpeg payload", "", "640x360 picture"},
        {"frame.pgm", "pgm payload 3", "", "640x360 picture"},
        {"photo.webp", "lossy webp payload", "", "converted to 8-bit luma"},
        {"lossless.webp", "lossless webp payload", "", "640x360 picture"},
        {"small.pgm", "tiny", "", "121x99 picture"},
        {"frames26.yuv", "raw 420 frame", "--raw 640x360 --stride 656 --format 26", "frame as given"},
        {"frames29.yuv", "raw 422 frame", "--raw=640x360 --stride=640 --format=29", "frame as given"},
        // ivs_qr_scan takes any stride; ivs_qr_proc_ex a multiple of 16.
        {"odd_stride.yuv", "raw odd stride", "--raw 640x360 --stride 650", "frame as given"},
        {"odd_stride_robust.yuv", "raw odd stride", "--robust --raw 640x360 --stride 650",
         "stride 650 is not a multiple of 16: rows re-laid at stride 640"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = path(c.name);
        std::string err;
        if (c.name == "grey.png") {
            ASSERT_TRUE(ivsqr::tools::write_png(p.string(), camera_frame(c.payload), err)) << err;
        } else if (c.name == "colour_big.png") {
            write_colour_png(p, camera_frame(c.payload, 2000, 1126));
        } else if (c.name == "photo.jpg") {
            ASSERT_TRUE(ivsqr::tools::write_jpeg(p.string(), camera_frame(c.payload), 85, err)) << err;
        } else if (c.name == "photo.webp") {
            write_webp(p, camera_frame(c.payload), 75);
        } else if (c.name == "lossless.webp") {
            write_webp(p, camera_frame(c.payload), -1);
        } else if (c.name == "frame.pgm") {
            ASSERT_TRUE(ivsqr::tools::write_pgm(p.string(), camera_frame(c.payload), err)) << err;
        } else if (c.name == "small.pgm") {
            // The symbol is small enough for this frame: version 1 has 21 modules, 23 with the
            // quiet zone of one module on each side, which makes 69 pixels at 3 a module against a
            // height of 99.
            auto sym = ivsqr::test::encode_bytes(c.payload, 1, QR_ECLEVEL_L);
            ASSERT_TRUE(sym.has_value());
            ivsqr::test::Frame f = ivsqr::test::make_frame(121, 99);
            ivsqr::test::RenderOptions opt;
            opt.module_px = 3.0;
            opt.quiet_zone = 1;
            ivsqr::test::render_symbol(f, *sym, opt);
            Gray g;
            g.width = 121;
            g.height = 99;
            for (uint32_t y = 0; y < 99; ++y)
                for (uint32_t x = 0; x < 121; ++x) g.pixels.push_back(f.at(x, y));
            ASSERT_TRUE(ivsqr::tools::write_pgm(p.string(), g, err)) << err;
        } else {
            // Raw files: a blank frame, then the symbol, so that a wrong frame
            // split shows up as a wrong index or no decode.
            const int format = c.args.find("29") != std::string::npos ? 29 : 26;
            // Stride and format are found by searching the option text, so the file and the
            // command line cannot disagree. The search takes the digits anywhere in args, so a new
            // case must not contain 29, 656 or 650 with another meaning.
            const uint32_t stride = c.args.find("656") != std::string::npos   ? 656
                                    : c.args.find("650") != std::string::npos ? 650
                                                                              : 640;
            write_bytes(p, raw_file({blank_frame(), camera_frame(c.payload)}, stride, format));
        }
        const Ran r = run("-v --json " + c.args + " " + quoted(p));
        const bool raw = !c.args.empty();
        EXPECT_EQ(r.exit_code, raw ? 1 : 0) << r.err;  // the blank raw frame does not decode
        const auto objs = json_lines(r.out);
        ASSERT_EQ(objs.size(), raw ? 2u : 1u) << r.out;
        // The last object is the symbol's in both kinds: the only one for a picture, and frame 1
        // for a raw file, whose frame 0 is blank.
        const auto &o = objs.back();
        EXPECT_EQ(o.at("file"), p.string());
        EXPECT_EQ(o.at("frame"), raw ? "1" : "0");
        EXPECT_EQ(o.at("decoded"), "true");
        EXPECT_EQ(o.at("status"), "0");
        EXPECT_EQ(o.at("payload"), c.payload);
        EXPECT_EQ(o.at("payload_len"), std::to_string(c.payload.size()));
        if (raw) {
            EXPECT_EQ(objs.front().at("decoded"), "false");
        }
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        // These inputs are well formed, so the layout warnings must stay silent. The test of
        // doubtful raw layouts checks that they do appear when they should.
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    }
}

TEST_F(Qrscan, JsonCarriesEveryFieldAndTextLineIsReadable) {
    // The byte 0xFF cannot occur in UTF-8, so this payload takes the paths for binary data: hex in
    // the payload field and ISO 8859-1 in the text. The nine bytes ff 01 20 62 69 6e 61 72 79 make
    // the expected hex string. The text has 0xFF as its two UTF-8 bytes c3 bf.
    auto sym = ivsqr::test::encode_segments({{QR_MODE_8, "\xff\x01 binary"}}, 2, QR_ECLEVEL_Q);
    ASSERT_TRUE(sym.has_value());
    ivsqr::test::Frame f = ivsqr::test::make_frame(640, 360);
    ivsqr::test::RenderOptions opt;
    opt.module_px = 5;
    ivsqr::test::render_symbol(f, *sym, opt);
    Gray g;
    g.width = 640;
    g.height = 360;
    for (uint32_t y = 0; y < 360; ++y)
        for (uint32_t x = 0; x < 640; ++x) g.pixels.push_back(f.at(x, y));
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(path("bin.png").string(), g, err));
    ASSERT_TRUE(ivsqr::tools::write_png(path("blank.png").string(), blank_frame(), err));

    Ran r = run("--json " + quoted(path("bin.png")) + " " + quoted(path("blank.png")));
    EXPECT_EQ(r.exit_code, 1);
    const auto objs = json_lines(r.out);
    ASSERT_EQ(objs.size(), 2u);
    // Both objects must have each of these keys, the blank picture's too. Whoever reads the output
    // can then look up a field without first asking whether the picture was decoded.
    for (const char *key :
         {"file", "frame", "status", "status_text", "version", "ecc_level", "mask", "mode", "eci", "payload",
          "payload_encoding", "payload_len", "text", "charset", "corners", "frames", "ms"}) {
        EXPECT_EQ(objs[0].count(key), 1u) << key;
        EXPECT_EQ(objs[1].count(key), 1u) << key;
    }
    const auto &d = objs[0];
    EXPECT_EQ(d.at("status_text"), "decoded");
    EXPECT_EQ(d.at("version"), "2");
    EXPECT_EQ(d.at("ecc_level"), "Q");
    // The encoder chose the mask, so the expectation comes from the symbol and not from a
    // constant.
    EXPECT_EQ(d.at("mask"), std::to_string(sym->mask));
    EXPECT_EQ(d.at("mode"), "byte");
    EXPECT_EQ(d.at("eci"), "0");
    EXPECT_EQ(d.at("payload_encoding"), "hex");
    EXPECT_EQ(d.at("payload"), "ff012062696e617279");
    EXPECT_EQ(d.at("payload_len"), "9");
    EXPECT_EQ(d.at("text"), "\xc3\xbf\x01 binary");  // not UTF-8: ISO 8859-1
    EXPECT_EQ(d.at("charset"), "ISO-8859-1");
    EXPECT_EQ(d.at("symbol"), "0");
    EXPECT_GE(std::stod(d.at("ms")), 0.0);
    EXPECT_EQ(objs[1].at("corners"), "null");
    EXPECT_EQ(objs[1].at("status"), "1");
    // What ivs_qr_scan saw: no finder pattern in the windows it searched.
    EXPECT_EQ(objs[1].at("status_text").rfind("no finder pattern found in ", 0), 0u) << objs[1].at("status_text");
    EXPECT_EQ(objs[1].at("finders"), "0");
    EXPECT_EQ(objs[1].at("payload_len"), "-1");

    // The same two inputs as text: one line each, the payload escaped.
    r = run(quoted(path("bin.png")) + " " + quoted(path("blank.png")));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("bin.png: \"\xc3\xbf\\u0001 binary\" (version 2, level Q, mask " + std::to_string(sym->mask) +
                         ", byte, ISO-8859-1, 9 bytes, "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("blank.png: not decoded: no finder pattern found in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("windows searched (status 1, "), std::string::npos) << r.out;
    // Two inputs must give exactly two newlines. The control character in the payload has to be
    // escaped for that to hold for payloads in general, as a raw newline would split a result.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);

    // A folder: its pictures in name order, other files left out.
    fs::create_directories(path("folder/sub"));
    fs::copy_file(path("bin.png"), path("folder/b.png"));
    fs::copy_file(path("blank.png"), path("folder/sub/a.png"));
    write_bytes(path("folder/notes.txt"), "not a picture");
    r = run("--json " + quoted(path("folder")));
    const auto listed = json_lines(r.out);
    // The order is that of the path within the folder, not of the file name alone: b.png comes
    // before sub/a.png although a.png sorts before b.png. The text file gives no object.
    ASSERT_EQ(listed.size(), 2u) << r.out << r.err;
    EXPECT_EQ(listed[0].at("file"), path("folder/b.png").string());
    EXPECT_EQ(listed[1].at("file"), path("folder/sub/a.png").string());
    EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Qrscan, UnreadableInputsAndBadUsageExitWithTwo) {
    std::string err;
    const Gray good = camera_frame("fine");
    ASSERT_TRUE(ivsqr::tools::write_png(path("good.png").string(), good, err));
    ASSERT_TRUE(ivsqr::tools::write_jpeg(path("good.jpg").string(), good, 90, err));
    ASSERT_TRUE(ivsqr::tools::write_pgm(path("good.pgm").string(), good, err));
    // The damaged files below are cut from good ones made by the same writers. What makes them
    // unreadable is therefore the cut, not an unusual encoding.
    const std::string png = slurp(path("good.png")), jpg = slurp(path("good.jpg")), pgm = slurp(path("good.pgm"));
    write_bytes(path("empty.png"), "");
    write_bytes(path("cut.png"), png.substr(0, png.size() / 2));
    write_bytes(path("cut.jpg"), jpg.substr(0, jpg.size() / 2));
    // The header stays whole and just the last 100 pixels are missing, so the reader has to
    // compare the promised size with the bytes present.
    write_bytes(path("cut.pgm"), pgm.substr(0, pgm.size() - 100));
    write_bytes(path("header.jpg"), jpg.substr(0, 20));
    write_webp(path("good.webp"), good, 80);
    const std::string webp = slurp(path("good.webp"));
    write_bytes(path("cut.webp"), webp.substr(0, webp.size() / 2));
    // A header that promises 900 million pixels with no data behind it. The expected message is
    // about the size and not about truncation, so the size has to be judged before the pixel data
    // is looked for.
    write_bytes(path("huge.pgm"), "P5\n30000 30000\n255\n");
    write_bytes(path("text.png"), "hello, I am not a picture");
    std::string bad_png = png;
    // The changes start at byte 40, behind the PNG signature (8 bytes) and the header chunk (25
    // bytes). The file is thus still recognised as a PNG and fails later. Where it fails depends
    // on the compressed data, so its case expects just the file name and not a certain message.
    for (size_t k = 40; k < bad_png.size(); k += 97) bad_png[k] = static_cast<char>(bad_png[k] ^ 0x5a);
    write_bytes(path("scrambled.png"), bad_png);
    // Holds the 230400 luma bytes of a 640 x 360 frame and 1000 more, but not the whole chroma
    // plane of either format. A reader that counted luma alone would accept it.
    write_bytes(path("short.yuv"), std::string(640 * 360 + 1000, '\x80'));
    write_bytes(path("empty.yuv"), "");

    struct Case {
        std::string args;
        std::string message;  // expected in stderr
    };
    const std::vector<Case> cases = {
        {quoted(path("missing.png")), path("missing.png").string() + ": No such file"},
        {quoted(path("empty.png")), path("empty.png").string() + ": empty file"},
        {quoted(path("cut.png")), path("cut.png").string() + ": damaged or truncated PNG"},
        {quoted(path("cut.jpg")), path("cut.jpg").string() + ": damaged or truncated JPEG"},
        {quoted(path("header.jpg")), path("header.jpg").string() + ": damaged or truncated JPEG"},
        {quoted(path("cut.pgm")), path("cut.pgm").string() + ": truncated PGM"},
        {quoted(path("huge.pgm")), path("huge.pgm").string() + ": picture of 30000x30000 pixels is too large"},
        {quoted(path("text.png")), path("text.png").string() + ": not a PNG, JPEG, WebP or binary PGM picture"},
        {quoted(path("cut.webp")), path("cut.webp").string() + ": damaged or truncated WebP"},
        {quoted(path("scrambled.png")), path("scrambled.png").string() + ": "},
        {"--raw 640x360 " + quoted(path("short.yuv")), "is less than one 640x360 frame"},
        {"--raw 640x360 " + quoted(path("empty.yuv")), path("empty.yuv").string() + ": empty file"},
        {"--raw 640 " + quoted(path("short.yuv")), "--raw needs WIDTHxHEIGHT"},
        {"--raw 0x360 " + quoted(path("short.yuv")), "--raw needs WIDTHxHEIGHT"},
        {"--raw 640x360 --stride 600 " + quoted(path("short.yuv")), "less than the width"},
        {"--raw 640x360 --format 27 " + quoted(path("short.yuv")), "--format must be 26 or 29"},
        {"--bogus " + quoted(path("good.png")), "unknown option --bogus"},
        {"", "no input given"},
        // One bad file among good ones still gives 2, and the good ones are read.
        {quoted(path("good.pgm")) + " " + quoted(path("cut.png")), path("cut.png").string()},
    };
    // The exit code and the message are both checked: code 2 alone would also arise if a case
    // failed for another reason than the one it is meant for.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = run(c.args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const Ran mixed = run(quoted(path("good.pgm")) + " " + quoted(path("cut.png")));
    EXPECT_NE(mixed.out.find("good.pgm: \"fine\""), std::string::npos) << mixed.out;
}

// Sets up a folder with pictures, links, a FIFO and a text file, then checks both what is read and
// what is named as skipped. The later steps add to the same folder, so their expected counts build
// on the first run.
TEST_F(Qrscan, FoldersReadEveryPictureAndNameWhatTheySkip) {
    std::string err;
    fs::create_directories(path("shots/sub"));
    fs::create_directories(path("elsewhere"));
    write_webp(path("shots/a.webp"), camera_frame("webp in a folder"), 80);
    write_webp(path("shots/sub/b.WEBP"), camera_frame("lossless in a folder"), -1);
    // A PNG under an extension no picture has. It is listed only if the reader looks at the
    // content, just as a.txt is skipped for its content.
    ASSERT_TRUE(ivsqr::tools::write_png(path("shots/c.dat").string(), camera_frame("a png by its content"), err));
    ASSERT_TRUE(ivsqr::tools::write_png(path("elsewhere/d.png").string(), camera_frame("through a link"), err));
    fs::create_symlink(path("elsewhere/d.png"), path("shots/d.png"));
    write_bytes(path("shots/a.txt"), "the expected text of a.webp");
    // The link to the folder leads to d.png a second time. If it were followed, that picture would
    // be listed twice and there would be five results instead of four.
    fs::create_symlink(path("elsewhere"), path("shots/folder_link"));
    ASSERT_EQ(mkfifo(path("shots/pipe").c_str(), 0600), 0);

    // Every picture read, told by content; each other entry named once as
    // skipped and counted; a folder of pictures and other files exits 0.
    Ran r = run("--json " + quoted(path("shots")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto objs = json_lines(r.out);
    // Asserted before the loop, which indexes objs with the positions of the expected list. The
    // objects must come in path order for the two to match.
    ASSERT_EQ(objs.size(), 4u) << r.out << r.err;
    const std::vector<std::pair<std::string, std::string>> read = {
        {"shots/a.webp", "webp in a folder"},
        {"shots/c.dat", "a png by its content"},
        {"shots/d.png", "through a link"},
        {"shots/sub/b.WEBP", "lossless in a folder"},
    };
    for (size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(objs[k].at("file"), path(read[k].first).string());
        EXPECT_EQ(objs[k].at("payload"), read[k].second);
    }
    for (const auto &[name, why] : std::vector<std::pair<std::string, std::string>>{
             {"a.txt", "skipped: not a PNG, JPEG, WebP or binary PGM picture"},
             {"folder_link", "skipped: a link to a folder, not followed"},
             {"pipe", "skipped: a FIFO (named pipe)"}}) {
        const std::string line = "qrscan: " + path("shots/" + name).string() + ": " + why + "\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    }
    EXPECT_NE(r.err.find("qrscan: 4 of 4 pictures decoded, 4 symbols, 3 files skipped\n"), std::string::npos) << r.err;
    // Three skipped entries and the closing summary make four lines. The count catches any further
    // message that the searches above would overlook.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;

    // A broken link in a folder is an unreadable input, named with its
    // target; -q leaves out the skipped entries but not the error.
    fs::create_symlink(path("gone.png"), path("shots/e.png"));
    r = run("-q --json " + quoted(path("shots")));
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err,
              "qrscan: " + path("shots/e.png").string() + ": broken link to " + path("gone.png").string() + "\n");
    const auto with_error = json_lines(r.out);
    ASSERT_EQ(with_error.size(), 5u) << r.out;
    // The broken link has its object in its sorted place: after a.webp, c.dat and d.png and before
    // sub/b.WEBP, hence index 3.
    EXPECT_EQ(with_error[3].at("file"), path("shots/e.png").string());
    EXPECT_NE(with_error[3].at("error").find("broken link"), std::string::npos);

    // A folder with nothing to read is bad usage, and says what it holds.
    fs::create_directories(path("notes"));
    write_bytes(path("notes/readme.txt"), "no pictures here");
    r = run(quoted(path("notes")));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("no pictures in this folder (1 other entry)"), std::string::npos) << r.err;
}

TEST_F(Qrscan, FifosDevicesAndBrokenLinksAreRefusedNotWaitedOn) {
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(path("good.png").string(), camera_frame("through a pipe"), err));
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_symlink(path("gone.png"), path("broken.png"));
    struct Case {
        std::string cmd;
        int exit_code;
        std::string message;  // expected on standard error
    };
    // (Nothing ever writes to the FIFO: a qrscan that opened it to read
    // would wait until the run's time limit.)
    const std::vector<Case> cases = {
        {"$Q pipe", 2, "qrscan: pipe: a FIFO (named pipe): not read (qrscan - < pipe reads it)\n"},
        {"$Q --json pipe good.png > out.json", 2, "qrscan: pipe: a FIFO (named pipe): not read"},
        {"$Q --raw 640x360 pipe", 2, "qrscan: pipe: a FIFO (named pipe): not read"},
        {"$Q /dev/zero", 2, "qrscan: /dev/zero: a character device: not read\n"},
        {"$Q broken.png", 2, "qrscan: broken.png: broken link to " + path("gone.png").string() + "\n"},
        // The standard input named as a file is read as - would be.
        {"cat good.png | $Q /dev/stdin > out.txt && grep -q \"through a pipe\" out.txt", 0, ""},
        {"cat good.png | $Q - > out.txt && grep -q \"through a pipe\" out.txt", 0, ""},
    };
    // Runs in the test folder, so the expected messages hold bare names. An empty message means
    // that nothing at all may be written to standard error, not that it goes unchecked.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        const Ran r = shell(c.cmd);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
    // With --json the refused input has its object beside the others.
    const Ran r = shell("$Q --json pipe good.png > out.json");
    EXPECT_EQ(r.exit_code, 2);
    const auto objs = json_lines(slurp(path("out.json")));
    // The refused FIFO keeps its place in the order of the command line, so it is object 0 and the
    // good picture object 1.
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_NE(objs[0].at("error").find("FIFO"), std::string::npos);
    EXPECT_EQ(objs[1].at("payload"), "through a pipe");
}

TEST_F(Qrscan, OutputThatCannotBeWrittenIsAnError) {
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(path("good.png").string(), camera_frame("nowhere to go"), err));
    ASSERT_TRUE(ivsqr::tools::write_png(path("blank.png").string(), blank_frame(), err));
    // Many results, more than one buffer of standard output holds.
    std::string many;
    // 60 rounds of two pictures give 120 results. The write error then already shows up while
    // pictures are being read, whereas a single result may sit in the buffer until the end.
    for (int k = 0; k < 60; ++k) many += " good.png blank.png";
    struct Case {
        std::string cmd;
        std::string message;
    };
    // Two ways to lose the output: /dev/full is the Linux device on which each write fails for
    // want of space, and >&- starts qrscan with no standard output at all. Each needs its own
    // message, as a closed output is known before anything is written.
    const std::vector<Case> cases = {
        {"$Q good.png > /dev/full", "qrscan: standard output: cannot write the results: No space left on device\n"},
        {"$Q --json" + many + " > /dev/full", "cannot write the results: No space left on device"},
        {"$Q -q blank.png > /dev/full", "cannot write the results"},  // a failure line is a result too
        {"$Q --help > /dev/full", "cannot write the results"},
        {"$Q --version > /dev/full", "cannot write the results"},
        {"$Q good.png >&-", "qrscan: standard output is closed"},
        {"$Q --json" + many + " >&-", "qrscan: standard output is closed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd.substr(0, 60));
        const Ran r = shell(c.cmd);
        // The code is 2 even for good.png, which is decoded: a result that never reached its
        // reader must not count as a success for a script.
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Said once, and reading stops: no summary of pictures not read.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Closed standard error alone changes nothing.
    const Ran quiet = shell("$Q good.png > out.txt 2>&-");
    // The 2>&- inside the command takes the place of the capture that shell() sets up, so r.err
    // would tell nothing here. The proof is in out.txt.
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_NE(slurp(path("out.txt")).find("\"nowhere to go\""), std::string::npos);
}

TEST_F(Qrscan, DumpWritesTheSearchWindowNamedByStatus) {
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_pgm(path("sym.pgm").string(), camera_frame("dump me"), err));
    ASSERT_TRUE(ivsqr::tools::write_pgm(path("none.pgm").string(), blank_frame(1000, 200), err));
    const Ran r = run("--camera --dump " + quoted(path("dumps")) + " " + quoted(path("sym.pgm")) + " " +
                      quoted(path("none.pgm")));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // A picture handed as a camera frame: the search window is the central
    // two thirds of the width: 640 gives 428 columns, 1000 gives 668.
    struct Want {
        std::string file;
        uint32_t w, h;
    };
    // The widths follow from leaving out a sixth of the frame, rounded down, on each side: 106
    // columns of 640 leave 428, and 166 of 1000 leave 668. The height is not cut.
    for (const Want &w : {Want{"sym_status0.png", 428, 360}, Want{"none_status1.png", 668, 200}}) {
        SCOPED_TRACE(w.file);
        Gray pic;
        const auto res = ivsqr::tools::load_picture(path("dumps/" + w.file).string(), pic);
        ASSERT_TRUE(res.ok) << res.error;
        EXPECT_EQ(pic.width, w.w);
        EXPECT_EQ(pic.height, w.h);
        EXPECT_TRUE(res.converted);  // drawn in colour
    }
    // The symbol was read, so there must be a picture for status 0 alone and none of a failed
    // attempt beside it.
    EXPECT_FALSE(fs::exists(path("dumps/sym_status1.png")));

    // Placed as qrscan places pictures for the robust mode, the window
    // holds all of the picture with a light margin.
    const Ran placed = run("--robust --dump=" + quoted(path("placed")) + " " + quoted(path("none.pgm")));
    EXPECT_EQ(placed.exit_code, 1) << placed.err;
    Gray pic;
    const auto res = ivsqr::tools::load_picture(path("placed/none_status1.png").string(), pic);
    ASSERT_TRUE(res.ok) << res.error;
    // At least, not exactly: frame widths go in steps of two, so the window can come out a little
    // wider than the picture and its two margins. The height has no such cut and must match
    // exactly.
    EXPECT_GE(pic.width, 1000u + 2 * ivsqr::tools::kPlacementMargin);
    EXPECT_EQ(pic.height, 200u + 2 * ivsqr::tools::kPlacementMargin);
}

// ------------------------------------------------------------------
// Pictures as a newcomer hands them over.

// A picture as the qrencode command writes it.
Gray qrencode_picture(const fs::path &p, const std::string &text, const std::string &args) {
    // Needs the qrencode command on the search path. The text stands in single quotes and so must
    // contain none. Options such as -s (pixels a module) and -m (margin in modules) go in as they
    // are.
    const std::string cmd = "qrencode " + args + " -o '" + p.string() + "' '" + text + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Gray g;
    // Reads the file back instead of working out its size, because qrencode picks the version from
    // the text. Callers take the symbol's side from the picture's width.
    const auto res = ivsqr::tools::load_picture(p.string(), g);
    EXPECT_TRUE(res.ok) << res.error;
    return g;
}

// Copies the light margin along with the symbol, so whatever lay below it is covered. Parts beyond
// the right or bottom edge are cut off, and a start outside the picture copies nothing.
void paste(Gray &dst, const Gray &src, uint32_t x0, uint32_t y0) {
    for (uint32_t y = 0; y < src.height && y0 + y < dst.height; ++y) {
        for (uint32_t x = 0; x < src.width && x0 + x < dst.width; ++x) {
            dst.pixels[static_cast<size_t>(y0 + y) * dst.width + x0 + x] =
                src.pixels[static_cast<size_t>(y) * src.width + x];
        }
    }
}

// A light page with rows of dark word-like bars, as a screenshot of text.
Gray text_page(uint32_t w, uint32_t h, uint32_t first_row = 60) {
    Gray g;
    g.width = w;
    g.height = h;
    g.pixels.assign(static_cast<size_t>(w) * h, 245);
    // A fixed seed makes the page the same on each run, so a failure can be repeated. The numbers
    // are taken from the upper bits because the low bits of such a generator repeat after a short
    // cycle.
    uint32_t seed = 7;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // With first_row beyond the height the loop does not run and the page stays plain light grey.
    // Callers pass 2000 for that purpose.
    for (uint32_t y = first_row; y + 12 < h; y += 22) {
        // A bar is at most 69 pixels long (15 + 54), so the 80 columns kept free to the right hold
        // any bar without a check of its own.
        for (uint32_t x = 20 + next(20); x + 80 < w;) {
            const uint32_t len = 15 + next(55);
            for (uint32_t yy = y; yy < y + 9; ++yy)
                for (uint32_t xx = x; xx < x + len; ++xx) g.pixels[static_cast<size_t>(yy) * w + xx] = 60;
            x += len + 8;
        }
    }
    return g;
}

// Corners parsed from the JSON "corners" text [[x,y],[x,y],[x,y],[x,y]].
std::vector<std::pair<double, double>> corners_of(const std::string &json) {
    std::vector<std::pair<double, double>> v;
    double x = 0, y = 0;
    // The opening brackets are part of the search, so the null of an undecoded picture finds
    // nothing and gives an empty list.
    const size_t from = json.find("\"corners\":[[");
    if (from == std::string::npos) return v;
    const size_t end = json.find("]]", from);
    // The first round stands on the outer bracket, where the scan fails on the second bracket and
    // adds nothing. Each further bracket opens one x,y pair. The closing ]] bounds the loop, so
    // arrays in later fields are not read as corners.
    for (size_t i = json.find("[[", from); i != std::string::npos && i < end; i = json.find('[', i + 1)) {
        if (std::sscanf(json.c_str() + i, "[%lf,%lf]", &x, &y) == 2) v.emplace_back(x, y);
    }
    return v;
}

// The symbol's quiet-zone-less square: its top-left corner and side.
struct Square {
    double x, y, side;
};

// The corners are expected clockwise from the top left, in picture pixels. An answer with the
// right points in another order therefore fails, so this also checks the orientation. tol applies
// to x and y separately.
void expect_corners(const std::string &json, const Square &sq, double tol) {
    const auto c = corners_of(json);
    ASSERT_EQ(c.size(), 4u) << json;
    const double want[4][2] = {
        {sq.x, sq.y}, {sq.x + sq.side, sq.y}, {sq.x + sq.side, sq.y + sq.side}, {sq.x, sq.y + sq.side}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(c[k].first, want[k][0], tol) << "corner " << k << " of " << json;
        EXPECT_NEAR(c[k].second, want[k][1], tol) << "corner " << k << " of " << json;
    }
}

TEST_F(Qrscan, NewcomerPicturesAreReadByDefault) {
    struct Case {
        std::string name;
        std::string text;
        int scale;   // qrencode -s (3 is its default)
        int margin;  // qrencode -m (4 is its default)
        // "" the qrencode picture itself; else it is pasted into a page
        std::string page;
        // Read with --robust: ivs_qr_scan measures the three finder
        // patterns of the small symbol on the textured 4000 x 3000 picture
        // (or any crop of it) but reads no symbol from them.
        bool robust = false;
    };
    std::vector<Case> cases = {
        {"default_short.png", "hello newcomer", 3, 4, ""},
        {"default_long.png",
         "https://example.org/a/rather/long/address/that/makes/a/larger/symbol?with=parameters&and=more", 3, 4, ""},
        {"screenshot.png", "https://example.com/page/in/a/corner", 4, 2, "screenshot"},
        {"large.jpg", "small symbol near the edge", 4, 3, "large", true},
    };
    // Ten scales with the margins 0 to 4 run through twice. The hardest is scale 1 with margin 0,
    // one pixel a module and no light border in the file at all.
    for (int sc = 1; sc <= 10; ++sc) {
        const int m = (sc - 1) % 5;
        cases.push_back({"s" + std::to_string(sc) + "_m" + std::to_string(m) + ".png",
                         "module size " + std::to_string(sc) + " margin " + std::to_string(m), sc, m, ""});
    }
    // Two lists because the mode holds for a whole run: the robust cases need a run of their own.
    // The results are brought together by file name further down.
    std::string files, robust_files;
    std::map<std::string, Square> where;
    for (const Case &c : cases) {
        const fs::path p = path(c.name);
        const std::string args = "-s " + std::to_string(c.scale) + " -m " + std::to_string(c.margin);
        // For a page case the bare symbol is saved under another name. The case's own name then
        // belongs to the finished page alone, and the symbol picture is not among the inputs.
        const Gray sym = qrencode_picture(c.page.empty() ? p : path("sym_" + c.name + ".png"), c.text, args);
        // The corners lie at the symbol's modules, without the margin. At the defaults the margin
        // is 4 x 3 = 12 pixels, so the top-left corner is expected at (12, 12).
        const double quiet = c.margin * c.scale, side = sym.width - 2 * quiet;
        std::string err;
        if (c.page == "screenshot") {
            // 1366 x 768 of text lines, the symbol in the bottom-right corner.
            Gray page = text_page(1366, 768);
            // Leaves 12 pixels between the symbol picture and the edges of the page. The text bars
            // end higher and further left or are covered by the paste.
            const uint32_t x = 1366 - sym.width - 12, y = 768 - sym.height - 12;
            paste(page, sym, x, y);
            ASSERT_TRUE(ivsqr::tools::write_png(p.string(), page, err)) << err;
            where[p.string()] = {x + quiet, y + quiet, side};
        } else if (c.page == "large") {
            // 4000 x 3000, mid grey with a gentle texture, the symbol 10
            // pixels from the left edge.
            Gray big;
            big.width = 4000;
            big.height = 3000;
            big.pixels.resize(static_cast<size_t>(big.width) * big.height);
            for (size_t k = 0; k < big.pixels.size(); ++k)
                big.pixels[k] = static_cast<uint8_t>(140 + (k * 2654435761u >> 28));
            paste(big, sym, 10, 1400);
            ASSERT_TRUE(ivsqr::tools::write_jpeg(p.string(), big, 90, err)) << err;
            where[p.string()] = {10 + quiet, 1400 + quiet, side};
        } else {
            where[p.string()] = {quiet, quiet, side};
        }
        (c.robust ? robust_files : files) += " " + quoted(p);
    }
    const Ran r = run("--json" + files);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const Ran robust = run("--robust --json" + robust_files);
    EXPECT_EQ(robust.exit_code, 0) << robust.out << robust.err;
    std::map<std::string, std::map<std::string, std::string>> by_file;
    for (const auto &o : json_lines(r.out)) by_file[o.at("file")] = o;
    for (const auto &o : json_lines(robust.out)) by_file[o.at("file")] = o;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = path(c.name).string();
        ASSERT_EQ(by_file.count(f), 1u) << r.out;
        const auto &o = by_file[f];
        EXPECT_EQ(o.at("decoded"), "true");
        EXPECT_EQ(o.at("payload"), c.text);
        // The corners are those of the symbol in the picture, wherever
        // the frame that read it was cut from and however it was scaled.
        const std::string &out = c.robust ? robust.out : r.out;
        // expect_corners takes the raw line, as by_file holds parsed fields only. The line is
        // found by the file name in its JSON form and runs to the next newline. The tolerance is 3
        // pixels or one module, whichever is larger: 3 at scale 2 but 10 at scale 10.
        const size_t at = out.find("\"file\":" + ivsqr::tools::json_string(f));
        expect_corners(out.substr(at, out.find('\n', at) - at), where[f], std::max(3.0, 1.0 * c.scale));
    }
    // Three named cases and the ten of the loop. The fourth named case is in the robust run and is
    // not counted here.
    EXPECT_NE(r.err.find("13 of 13 pictures decoded, 13 symbols"), std::string::npos) << r.err;
}

TEST_F(Qrscan, AllReadsEverySymbolWithItsCorners) {
    // Three symbols in a picture wider than one frame's window.
    Gray page = text_page(1500, 700, 600);
    const std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> symbols = {
        {"first of three", {60, 80}}, {"second of three", {640, 300}}, {"third of three", {1200, 60}}};
    std::map<std::string, Square> where;
    for (const auto &[text, at] : symbols) {
        // sym.png is written anew for each text. That is fine because the pixels are already
        // loaded when the next one replaces the file.
        const Gray sym = qrencode_picture(path("sym.png"), text, "-s 5 -m 2");
        paste(page, sym, at.first, at.second);
        where[text] = {at.first + 10.0, at.second + 10.0, sym.width - 20.0};
    }
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(path("three.png").string(), page, err)) << err;

    Ran r = run("--all --json " + quoted(path("three.png")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        const auto o = parse_flat_json(line);
        ASSERT_TRUE(o.has_value()) << line;
        const std::string text = o->at("text");
        ASSERT_EQ(where.count(text), 1u) << line;
        // The frames of a tiled picture overlap, so one symbol can be read more than once. The set
        // catches a second listing, which a plain count of lines would report without saying which
        // symbol it was.
        EXPECT_TRUE(seen.insert(text).second) << "read twice: " << line;
        expect_corners(line, where[text], 3.0);
    }
    EXPECT_EQ(seen.size(), 3u) << r.out;

    // Without --all, one symbol; as text, each line carries its corners.
    r = run(quoted(path("three.png")));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    r = run("--all " + quoted(path("three.png")));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    EXPECT_NE(r.out.find("\"second of three\" (version 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(") at ("), std::string::npos) << r.out;
}

// The picture of a rendered symbol: module_px pixels a module on a light
// ground, dark modules light when `inverted`, rows and columns swapped
// (a mirror image) when `mirrored`.
Gray symbol_picture(const ivsqr::test::Symbol &sym, double module_px, bool inverted = false, bool mirrored = false) {
    // The symbol and its quiet zone of 4 modules a side, with 20 pixels more all round: version 2
    // at 5 pixels gives 33 x 5 + 40 = 205. The side is the same both ways, which the mirroring
    // below relies on.
    const auto side = static_cast<uint32_t>(std::lround((sym.size + 8) * module_px)) + 40;
    ivsqr::test::Frame f = ivsqr::test::make_frame(side, side);
    ivsqr::test::RenderOptions opt;
    opt.module_px = module_px;
    ivsqr::test::render_symbol(f, sym, opt);
    Gray g;
    g.width = g.height = side;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            // Swapping x and y mirrors the picture about its diagonal. The indices stay in range
            // because the frame is square.
            const uint8_t v = mirrored ? f.at(y, x) : f.at(x, y);
            g.pixels.push_back(inverted ? static_cast<uint8_t>(255 - v) : v);
        }
    }
    return g;
}

TEST_F(Qrscan, AllListsTwentySymbolsOfOnePageWithoutACap) {
    // Twenty qrencode pictures on one page, five by four: more than the
    // painting-out reader's sixteen.
    Gray page = text_page(1400, 1000, 2000);
    std::map<std::string, Square> where;
    for (int k = 0; k < 20; ++k) {
        const std::string text = "symbol " + std::to_string(k + 1) + " of twenty";
        const Gray sym = qrencode_picture(path("sym.png"), text, "-s 4 -m 2");
        // Columns are 270 pixels apart and rows 240. The last symbol, k = 19, is in column 4 and
        // row 3 and so starts at (1120, 760).
        const uint32_t x = 40 + static_cast<uint32_t>(k % 5) * 270, y = 40 + static_cast<uint32_t>(k / 5) * 240;
        paste(page, sym, x, y);
        where[text] = {x + 8.0, y + 8.0, sym.width - 16.0};
    }
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(path("twenty.png").string(), page, err)) << err;

    Ran r = run("--all --json " + quoted(path("twenty.png")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> seen;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto o = parse_flat_json(line);
        ASSERT_TRUE(o.has_value()) << line;
        ASSERT_EQ(where.count(o->at("text")), 1u) << line;
        EXPECT_TRUE(seen.insert(o->at("text")).second) << "listed twice: " << line;
        EXPECT_EQ(o->at("frames"), "1");  // one call for the whole page
        // The record must also say that nothing was left out. Twenty lines alone would not show
        // whether a twenty-first symbol had been dropped.
        EXPECT_EQ(o->at("more_symbols"), "false");
        expect_corners(line, where[o->at("text")], 2.0);
    }
    EXPECT_EQ(seen.size(), 20u) << r.out << r.err;
    EXPECT_EQ(r.err.find("more than"), std::string::npos) << r.err;

    // Without --all the first symbol alone.
    r = run(quoted(path("twenty.png")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST_F(Qrscan, PicturesPastTheLargestScanFrameAreTiledAndEachSymbolListedOnce) {
    // 5000 pixels wide: handed scaled down whole, then as two 4096-wide
    // tiles that both hold the symbol at x = 2000.
    Gray page = text_page(5000, 400, 2000);
    const Gray sym = qrencode_picture(path("sym.png"), "in both tiles", "-s 6 -m 2");
    // Tiles of 4096 columns that cover 5000 start at 0 and at 904. The symbol at 2000 lies in the
    // overlap of 904 to 4095 and is met in both.
    paste(page, sym, 2000, 60);
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(path("wide.png").string(), page, err)) << err;
    const Ran r = run("--all --json " + quoted(path("wide.png")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto objs = json_lines(r.out);
    ASSERT_EQ(objs.size(), 1u) << r.out;
    EXPECT_EQ(objs[0].at("text"), "in both tiles");
    // The whole picture scaled down and the two tiles. Each was handed in, so the single object
    // shows that repeats were merged and not that reading stopped early.
    EXPECT_EQ(objs[0].at("frames"), "3");
    expect_corners(r.out, {2012.0, 72.0, sym.width - 24.0}, 3.0);
}

TEST_F(Qrscan, LargeSymbolsAndLongPayloadsAreReadByDefault) {
    // Version 25 and a payload past the 255 bytes of the specified record:
    // read by default, refused by the robust mode.
    std::string long_text;
    // Adds numbered parts until there are at least 1000 bytes and then trims to exactly 1000. The
    // numbers make each stretch different, so a lost or repeated block would show in the
    // comparison.
    for (int k = 0; long_text.size() < 1000; ++k) long_text += "part " + std::to_string(k) + " of a long payload; ";
    long_text.resize(1000);
    struct Case {
        std::string name, text, args, version;
    };
    const std::vector<Case> cases = {
        {"v25.png", "version twenty-five", "-v 25 -l M -s 3", "25"},
        {"long.png", long_text, "-l L -s 3", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        (void)qrencode_picture(path(c.name), c.text, c.args);
        const Ran r = run("--json " + quoted(path(c.name)));
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const auto objs = json_lines(r.out);
        ASSERT_EQ(objs.size(), 1u) << r.out;
        EXPECT_EQ(objs[0].at("payload"), c.text);
        EXPECT_EQ(objs[0].at("payload_len"), std::to_string(c.text.size()));
        EXPECT_EQ(objs[0].at("kind"), "QR");
        // The version is checked only where the command line forces it. For the long text qrencode
        // chooses, and an empty entry means any version will do.
        if (!c.version.empty()) {
            EXPECT_EQ(objs[0].at("version"), c.version);
        }
        const Ran robust = run("--robust " + quoted(path(c.name)));
        EXPECT_EQ(robust.exit_code, 1) << robust.out;
    }
}

// Each case builds a symbol with one special property and lists just the fields that property
// should set. All are version 2, which the loop checks for the lot, so a new case has to keep to
// that version.
TEST_F(Qrscan, JsonCarriesTheRecordOfEachSymbol) {
    using ivsqr::test::Segment;
    struct Case {
        std::string name;
        std::optional<ivsqr::test::Symbol> sym;
        bool inverted, mirrored;
        std::map<std::string, std::string> want;
    };
    // Cyrillic "Привет" in ISO 8859-5 bytes under ECI 7.
    const std::string cyrillic = "\xbf\xe0\xd8\xd2\xd5\xe2";
    std::vector<Case> cases;
    cases.push_back({"eci.png",
                     ivsqr::test::encode_segments({{QR_MODE_8, cyrillic}}, 2, QR_ECLEVEL_M, 7),
                     false,
                     false,
                     {{"eci", "7"},
                      {"eci_designators", "[[7,0]]"},
                      {"symbology_identifier", "]Q2"},
                      {"charset", "ISO-8859-5"},
                      {"text", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
                      {"modes", "[\"byte\",\"eci\"]"},
                      {"ecc_level", "M"},
                      {"fnc1", "none"}}});
    cases.push_back({"gs1.png",
                     ivsqr::test::encode_fnc1_second({{QR_MODE_8, "ABC123"}}, 2, QR_ECLEVEL_Q, 37),
                     false,
                     false,
                     {{"fnc1", "second"},
                      {"application_indicator", "37"},
                      {"symbology_identifier", "]Q5"},
                      {"ecc_level", "Q"},
                      {"structured_append", "false"},
                      {"sa_index", "null"}}});
    const std::vector<std::string> parts = {"first part ", "second part ", "third part"};
    // The parity is the exclusive-or of the bytes of the whole message, all three parts together.
    // The symbol under test holds the second part alone, so the expected value cannot be had from
    // its text.
    uint8_t parity = 0;
    for (const std::string &p : parts)
        for (const char ch : p) parity ^= static_cast<uint8_t>(ch);
    // sa_index counts from 0, so the second of three parts has index 1. The text line counts from
    // 1 and says part 2 of 3.
    cases.push_back({"series.png",
                     ivsqr::test::encode_structured(parts, 1, 2, QR_ECLEVEL_L),
                     false,
                     false,
                     {{"structured_append", "true"},
                      {"sa_index", "1"},
                      {"sa_count", "3"},
                      {"sa_parity", std::to_string(parity)},
                      {"text", "second part "},
                      {"ecc_level", "L"}}});
    cases.push_back({"inverted.png",
                     ivsqr::test::encode_bytes("light on dark", 2, QR_ECLEVEL_H),
                     true,
                     false,
                     {{"light_on_dark", "true"}, {"mirrored", "false"}, {"ecc_level", "H"}, {"corrected", "0"}}});
    cases.push_back({"mirrored.png",
                     ivsqr::test::encode_bytes("seen in a mirror", 2, QR_ECLEVEL_M),
                     false,
                     true,
                     {{"mirrored", "true"}, {"light_on_dark", "false"}, {"symbology_identifier", "]Q1"}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The symbols were encoded while the table was filled, where a failure could not stop the
        // test. This check has to come before c.sym is used.
        ASSERT_TRUE(c.sym.has_value());
        std::string err;
        ASSERT_TRUE(
            ivsqr::tools::write_png(path(c.name).string(), symbol_picture(*c.sym, 5, c.inverted, c.mirrored), err))
            << err;
        const Ran r = run("--json " + quoted(path(c.name)));
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const auto objs = json_lines(r.out);
        ASSERT_EQ(objs.size(), 1u) << r.out;
        const auto &o = objs[0];
        EXPECT_EQ(o.at("kind"), "QR");
        EXPECT_EQ(o.at("version"), "2");
        EXPECT_EQ(o.at("mask"), std::to_string(c.sym->mask));
        for (const auto &[key, value] : c.want) {
            EXPECT_EQ(o.at(key), value) << key;
        }
        // Corners from the record, to a fraction of a pixel.
        EXPECT_NE(o.at("corners").find('.'), std::string::npos) << o.at("corners");
    }
    // The text line names what is set.
    const Ran r = run(quoted(path("inverted.png")) + " " + quoted(path("series.png")) + " " + quoted(path("gs1.png")));
    EXPECT_NE(r.out.find(", light on dark, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", part 2 of 3, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", FNC1 second, "), std::string::npos) << r.out;
    // Without light-on-dark search the inverted symbol is not read.
    const Ran dark = run("--dark-on-light " + quoted(path("inverted.png")));
    EXPECT_EQ(dark.exit_code, 1) << dark.out;
}

// A finder pattern of `m` pixels a module with its top-left corner at (x, y).
void draw_finder(Gray &g, uint32_t x, uint32_t y, uint32_t m) {
    for (uint32_t r = 0; r < 7 * m; ++r) {
        for (uint32_t c = 0; c < 7 * m; ++c) {
            // The distance to the nearest edge, in modules: ring 0 is the dark border, ring 1 the
            // light one, rings 2 and 3 the dark centre of 3 x 3. With m = 5 the pixel (7, 12) is 7
            // pixels from the edge, hence in ring 1 and light. The whole square of 7 * m pixels
            // must lie in the picture.
            const uint32_t ring = std::min(std::min(r, c), std::min(7 * m - 1 - r, 7 * m - 1 - c)) / m;
            g.pixels[static_cast<size_t>(y + r) * g.width + x + c] = ring == 1 ? 255 : 0;
        }
    }
}

TEST_F(Qrscan, FailuresSayWhatTheReaderSaw) {
    Gray one = blank_frame(400, 300);
    draw_finder(one, 100, 100, 5);
    // Three finder patterns round a field of dots: no symbol between them.
    Gray three = blank_frame(400, 400);
    for (const auto &[x, y] : {std::pair{50u, 50u}, {250u, 50u}, {50u, 250u}}) draw_finder(three, x, y, 5);
    for (uint32_t k = 0; k < 300; ++k) {
        // The dots start at 90 in both directions, past the finder patterns that end at 84, and so
        // leave all three intact. The formula has no random part, which keeps the picture the same
        // on each run.
        const uint32_t x = 90 + (k * 37) % 190, y = 90 + (k * 53) % 190;
        for (uint32_t d = 0; d < 25; ++d) three.pixels[static_cast<size_t>(y + d / 5) * three.width + x + d % 5] = 0;
    }
    // Symbols whose data is beyond correction: every data module of a band
    // across the middle turned over.
    const auto damaged = [](ivsqr::test::Symbol sym) {
        for (int y = sym.size / 3; y < 2 * sym.size / 3; ++y) {
            for (int x = 0; x < sym.size; ++x) {
                // Modules marked as function patterns are left alone, so finders, timing and
                // format stay readable and just the data is spoiled. In version 7, with 45
                // modules, the band covers rows 15 to 29. sym is a copy, so the caller's symbol
                // stays whole.
                if (sym.function[static_cast<size_t>(y) * sym.size + x] == 0) sym.set(x, y, !sym.dark(x, y));
            }
        }
        return sym;
    };
    const auto v7 = ivsqr::test::encode_bytes("version information reads, the data does not", 7, QR_ECLEVEL_L);
    const auto micro = ivsqr::test::encode_micro("MICRO QR", 3, QR_ECLEVEL_L);
    // A Model 1-like symbol: version 2 without its alignment pattern (the
    // pattern turned over), its data beyond correction.
    auto model1 = ivsqr::test::encode_bytes("no alignment pattern", 2, QR_ECLEVEL_L);
    ASSERT_TRUE(v7.has_value() && micro.has_value() && model1.has_value());
    // The alignment pattern of version 2 is the 5 x 5 square centred on module (18, 18), that is
    // 16 to 20 both ways. damaged() would skip these function modules, so they are turned over
    // here.
    for (int y = 16; y < 21; ++y)
        for (int x = 16; x < 21; ++x) model1->set(x, y, !model1->dark(x, y));
    // 144 finder patterns: more triples than the 256 fitted.
    Gray many = blank_frame(800, 800);
    for (uint32_t i = 0; i < 12; ++i)
        for (uint32_t j = 0; j < 12; ++j) draw_finder(many, 20 + i * 64, 20 + j * 64, 4);
    struct Case {
        std::string name;
        Gray picture;
        std::string text;  // the start of the status text
        std::string status, flags;
        std::string version = "0";  // saw_version
    };
    // The texts are only the start of the status line, because window counts and the like follow.
    // The empty one for many.png matches anything: that case is judged by its flag and by the
    // remark on untried triples instead.
    const std::vector<Case> cases = {
        {"blank.png", blank_frame(), "no finder pattern found in ", "1", "[]"},
        {"one.png", one, "finder patterns only: 1 finder pattern measured in ", "2", "[]"},
        {"three.png", three, "finder patterns only: 3 finder patterns measured in ", "2", "[]"},
        {"many.png", many, "", "2", "[\"budget_spent\"]"},
        {"version7.png", symbol_picture(damaged(*v7), 4),
         "a version 7 symbol (its version information read) whose data", "2", "[\"saw_grid\",\"saw_format\"]", "7"},
        {"model1.png", symbol_picture(damaged(*model1), 5), "a Model 1 symbol (format information read, no alignment",
         "2", "[\"saw_grid\",\"saw_format\",\"saw_model1\"]"},
        {"micro.png", symbol_picture(damaged(*micro), 6), "a Micro QR finder pattern with its timing patterns", "2",
         "[\"saw_micro\"]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        ASSERT_TRUE(ivsqr::tools::write_png(path(c.name).string(), c.picture, err)) << err;
        const Ran r = run("--json " + quoted(path(c.name)));
        EXPECT_EQ(r.exit_code, 1) << r.out;
        const auto objs = json_lines(r.out);
        ASSERT_EQ(objs.size(), 1u) << r.out;
        const auto &o = objs[0];
        EXPECT_EQ(o.at("decoded"), "false");
        EXPECT_EQ(o.at("status"), c.status);
        EXPECT_EQ(o.at("scan_flags"), c.flags);
        EXPECT_EQ(o.at("saw_version"), c.version);
        EXPECT_EQ(o.at("status_text").rfind(c.text, 0), 0u) << o.at("status_text");
        EXPECT_NE(o.at("status_text").find(" windows"), std::string::npos) << o.at("status_text");
        if (c.flags.find("budget_spent") != std::string::npos) {
            EXPECT_NE(o.at("status_text").find("finder triples were left untried when 256 had been fitted"),
                      std::string::npos)
                << o.at("status_text");
        }
        // The same picture as text: the line must repeat the status text and number of the JSON,
        // so the two forms cannot drift apart.
        const Ran line = run(quoted(path(c.name)));
        EXPECT_NE(line.out.find(": not decoded: " + o.at("status_text") + " (status " + c.status), std::string::npos)
            << line.out;
    }
}

// ------------------------------------------------------------------
// Text as people read it.

// A version 2-M symbol of one Hanzi segment (subset GB 2312) holding the
// GB 2312 bytes `gb`: no encoder writes the mode, so its bits are laid out
// here (mode 1101, subset 0001, the count, 13 bits per character).
std::optional<ivsqr::test::Symbol> hanzi_symbol(const std::string &gb) {
    // Each entry is a value and its number of bits, written in this order. The count is in
    // characters, two bytes each, so gb must have an even length.
    std::vector<ivsqr::test::BitField> fields = {{13, 4}, {1, 4}, {static_cast<uint32_t>(gb.size() / 2), 8}};
    for (size_t i = 0; i + 1 < gb.size(); i += 2) {
        const uint32_t code = static_cast<uint32_t>(static_cast<uint8_t>(gb[i]) << 8 | static_cast<uint8_t>(gb[i + 1]));
        // Two ranges of codes share the 13 bits, each with its own base. The first character used
        // below, D6D0, is above AAFE: less A6A1 it is 302F, and 0x30 * 0x60 + 0x2F gives 4655,
        // which fits under the limit of 8192.
        const uint32_t w = code <= 0xAAFE ? code - 0xA1A1 : code - 0xA6A1;
        fields.push_back({(w >> 8) * 0x60 + (w & 0xFF), 13});
    }
    const int level = ivsqr::test::level_bits(QR_ECLEVEL_M);
    return ivsqr::test::encode_codewords(ivsqr::test::data_codewords(fields, 2, level), 2, QR_ECLEVEL_M);
}

TEST_F(Qrscan, TextIsShownByCharacterSetAndQuotedToParseBack) {
    using ivsqr::test::Segment;
    struct Case {
        std::string name;
        std::vector<Segment> segments;
        unsigned eci;
        std::string text;
        std::string charset;
        bool hanzi = false;  // the one segment's bytes written in the Hanzi mode
    };
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // without the break after \xdf the letter e would become part of the number. The expected
    // texts are UTF-8, whatever the symbol's own character set.
    const std::vector<Case> cases = {
        {"latin1.png",
         {{QR_MODE_8,
           "Stra\xdf"
           "e"}},
         0,
         "Stra\xc3\x9f"
         "e",
         "ISO-8859-1"},
        {"eci7.png",
         {{QR_MODE_8, "\xbf\xe0\xd8\xd2\xd5\xe2"}},
         7,
         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
         "ISO-8859-5"},
        {"kanji.png", {{ivsqr::test::kEncodeKanji, "\x8a\xbf\x8e\x9a"}}, 0, "\xe6\xbc\xa2\xe5\xad\x97", "Shift_JIS"},
        {"utf8.png", {{QR_MODE_8, "\xe2\x82\xac 5"}}, 0, "\xe2\x82\xac 5", "UTF-8"},
        {"quotes.png",
         {{QR_MODE_8, "say \"hi\" \\ back\nline\t\x01 end"}},
         0,
         "say \"hi\" \\ back\nline\t\x01 end",
         "UTF-8"},
        // Shift JIS in the byte mode, without a designator, as many Japanese
        // symbols are written.
        {"sjis.png",
         {{QR_MODE_8, "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"}},
         0,
         "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf",
         "Shift_JIS"},
        {"sjis_kana.png",
         {{QR_MODE_8, "No.\xb1\xb2\xb3-7"}},
         0,
         "No.\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3-7",
         "Shift_JIS"},
        {"hanzi.png", {{QR_MODE_8, "\xd6\xd0\xce\xc4"}}, 0, "\xe4\xb8\xad\xe6\x96\x87", "GB2312", true},
    };
    std::string files;
    for (const Case &c : cases) {
        auto sym = c.hanzi ? hanzi_symbol(c.segments[0].data)
                           : ivsqr::test::encode_segments(c.segments, 2, QR_ECLEVEL_M, c.eci);
        ASSERT_TRUE(sym.has_value()) << c.name;
        ivsqr::test::Frame f = ivsqr::test::make_frame(400, 300);
        ivsqr::test::RenderOptions opt;
        opt.module_px = 5;
        ivsqr::test::render_symbol(f, *sym, opt);
        Gray g;
        g.width = 400;
        g.height = 300;
        for (uint32_t y = 0; y < 300; ++y)
            for (uint32_t x = 0; x < 400; ++x) g.pixels.push_back(f.at(x, y));
        std::string err;
        ASSERT_TRUE(ivsqr::tools::write_png(path(c.name).string(), g, err)) << err;
        files += " " + quoted(path(c.name));
    }
    const Ran js = run("--json" + files);
    // Both runs get the same files in the same order, so line k of the text and object k of the
    // JSON belong to case k.
    const Ran tx = run(files);
    EXPECT_EQ(js.exit_code, 0) << js.err;
    const auto objs = json_lines(js.out);
    ASSERT_EQ(objs.size(), cases.size()) << js.out;
    std::istringstream text_lines(tx.out);
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(objs[k].at("text"), cases[k].text);
        EXPECT_EQ(objs[k].at("charset"), cases[k].charset);
        // The text line's quoted payload is a JSON string of the same text.
        std::string line;
        ASSERT_TRUE(static_cast<bool>(std::getline(text_lines, line)));
        // open is the opening quote of the payload and close the closing one. The end is searched
        // from the back, so that a payload with similar text inside would not cut it short. Both
        // quotes are kept, as the parser needs them.
        const size_t open = line.find(": \"") + 2, close = line.rfind("\" (version");
        ASSERT_LT(open, close) << line;
        // Wrapped in an object so that the strict parser above can read it. Equal text after that
        // proves that quotes, backslashes, newline, tab and control bytes were all escaped in a
        // way that can be undone.
        const auto back = parse_flat_json("{\"t\":" + line.substr(open, close + 1 - open) + "}");
        ASSERT_TRUE(back.has_value()) << line;
        EXPECT_EQ(back->at("t"), cases[k].text) << line;
        EXPECT_NE(line.find(", " + cases[k].charset + ", "), std::string::npos) << line;
    }
}

// ------------------------------------------------------------------
// The conventions of a command-line tool.

TEST_F(Qrscan, StandardInputIsReadByItsContent) {
    const Gray g = camera_frame("from stdin");
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(path("in.dat").string(), g, err));
    ASSERT_TRUE(ivsqr::tools::write_jpeg(path("in.png").string(), g, 90, err));  // a JPEG named .png
    ASSERT_TRUE(ivsqr::tools::write_pgm(path("in.jpg").string(), g, err));       // a PGM named .jpg
    for (const char *name : {"in.dat", "in.png", "in.jpg"}) {
        SCOPED_TRACE(name);
        const Ran r = run("--json -", path(name).string());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const auto objs = json_lines(r.out);
        ASSERT_EQ(objs.size(), 1u) << r.out;
        EXPECT_EQ(objs[0].at("file"), "-");
        EXPECT_EQ(objs[0].at("payload"), "from stdin");
    }
    // Standard input can be read through just once, so naming it twice is refused as bad usage
    // instead of giving a second, empty picture.
    const Ran twice = run("- -", path("in.dat").string());
    EXPECT_EQ(twice.exit_code, 2);
}

// A JPEG of CMYK inks as print software writes it: inverted, with Adobe's
// marker, stored as CMYK or YCCK.
void write_cmyk_jpeg(const fs::path &p, const Gray &g, J_COLOR_SPACE stored) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // libjpeg wants its steps in this order: the error handler before the object is created, and
    // the size, component count and input colours before the defaults, which are derived from
    // them.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    FILE *f = std::fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = g.width;
    cinfo.image_height = g.height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // Must follow the defaults, which pick a stored colour space themselves and would undo this
    // choice. For CMYK and YCCK it also switches on the Adobe marker that readers go by.
    jpeg_set_colorspace(&cinfo, stored);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(g.width) * 4);
    // libjpeg advances next_scanline with each row written, so the loop has no step of its own and
    // the same counter picks the source row.
    while (cinfo.next_scanline < g.height) {
        for (uint32_t x = 0; x < g.width; ++x) {
            const uint8_t v = g.pixels[static_cast<size_t>(cinfo.next_scanline) * g.width + x];
            // Black ink only, stored inverted (255 = no ink), with a little cyan.
            row[x * 4] = 240;
            row[x * 4 + 1] = 255;
            row[x * 4 + 2] = 255;
            // The grey goes into the black ink. Stored inverted, 255 means no ink, so light pixels
            // stay light and the dark modules get nearly full black.
            row[x * 4 + 3] = v;
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    // Writes out what the encoder still holds, so it must come before the file is closed.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

TEST_F(Qrscan, ConventionalOptions) {
    std::string err;
    const Gray good = camera_frame("conventional");
    ASSERT_TRUE(ivsqr::tools::write_png(path("good.png").string(), good, err));
    ASSERT_TRUE(ivsqr::tools::write_png(path("blank.png").string(), blank_frame(), err));
    write_colour_png(path("colour.png"), good);

    // --version
    Ran r = run("--version");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("qrscan ", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.size() > 7 && std::isdigit(static_cast<unsigned char>(r.out[7]))) << r.out;

    // Nothing but the result by default; -v tells how each frame was handed.
    r = run(quoted(path("colour.png")));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    r = run("-v " + quoted(path("colour.png")));
    EXPECT_NE(r.err.find("converted to 8-bit luma"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frame 1/"), std::string::npos) << r.err;

    // Several inputs: a closing summary, left out with -q; errors stay.
    r = run(quoted(path("good.png")) + " " + quoted(path("blank.png")));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("qrscan: 1 of 2 pictures decoded, 1 symbol\n"), std::string::npos) << r.err;
    r = run("-q " + quoted(path("good.png")) + " " + quoted(path("blank.png")) + " " + quoted(path("missing.png")));
    EXPECT_EQ(r.exit_code, 2);
    // The missing file gets no line on standard output in the text form, only its message on
    // standard error. With --json it would have an object.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_NE(r.err.find("missing.png: No such file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("decoded,"), std::string::npos) << r.err;

    // --: what follows is an input, even when it looks like an option.
    fs::copy_file(path("good.png"), path("-v"));
    // (run in the test folder so that the name stays "-v")
    const std::string cmd = "cd '" + dir_.string() + "' && '" + QRSCAN_BIN + "' --json -- -v > out2.txt 2>&1";
    // Only tells whether a shell could be started. The verdict comes from out2.txt, which takes
    // standard error too: any complaint about the name would fail to parse as JSON.
    ASSERT_NE(std::system(cmd.c_str()), -1);
    const auto dashed = json_lines(slurp(path("out2.txt")));
    ASSERT_EQ(dashed.size(), 1u);
    EXPECT_EQ(dashed[0].at("file"), "-v");
    EXPECT_EQ(dashed[0].at("payload"), "conventional");

    // JSON for every input, unreadable ones with an error.
    write_bytes(path("text.png"), "not a picture");
    r = run("--json " + quoted(path("good.png")) + " " + quoted(path("missing.png")) + " " + quoted(path("text.png")));
    EXPECT_EQ(r.exit_code, 2);
    const auto objs = json_lines(r.out);
    ASSERT_EQ(objs.size(), 3u) << r.out;
    EXPECT_EQ(objs[0].count("error"), 0u);
    EXPECT_EQ(objs[1].at("file"), path("missing.png").string());
    EXPECT_EQ(objs[1].at("decoded"), "false");
    EXPECT_NE(objs[1].at("error").find("No such file"), std::string::npos);
    EXPECT_EQ(objs[2].at("error"), "not a PNG, JPEG, WebP or binary PGM picture");

    // An empty folder is bad usage.
    fs::create_directories(path("empty"));
    r = run(quoted(path("empty")));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("no pictures in this folder"), std::string::npos) << r.err;

    // Same-named inputs get their own diagnostic pictures, and the dump
    // folder inside the searched folder is not searched on the next run.
    fs::create_directories(path("tree/x"));
    fs::create_directories(path("tree/y"));
    fs::copy_file(path("good.png"), path("tree/x/a.png"));
    fs::copy_file(path("blank.png"), path("tree/y/a.png"));
    // The first pass creates the dump folder inside the searched tree, so it is the second that
    // could take the dumps for input. Two results both times show that it does not.
    for (int pass = 0; pass < 2; ++pass) {
        r = run("--json --dump " + quoted(path("tree/dumps")) + " " + quoted(path("tree")));
        EXPECT_EQ(json_lines(r.out).size(), 2u) << "pass " << pass << ": " << r.out;
    }
    size_t dumps = 0;
    for (const auto &e : fs::directory_iterator(path("tree/dumps"))) {
        EXPECT_EQ(e.path().filename().string().rfind("a_", 0), 0u) << e.path();
        ++dumps;
    }
    // Still two after both passes, one for each a.png: the inputs did not overwrite each other and
    // the second pass left no further files.
    EXPECT_EQ(dumps, 2u);

    // With --raw, a picture is still read as a picture.
    r = run("--json --raw 640x360 " + quoted(path("good.png")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\"payload\":\"conventional\""), std::string::npos) << r.out;

    // CMYK and YCCK JPEGs are converted.
    write_cmyk_jpeg(path("cmyk.jpg"), good, JCS_CMYK);
    write_cmyk_jpeg(path("ycck.jpg"), good, JCS_YCCK);
    r = run("--json " + quoted(path("cmyk.jpg")) + " " + quoted(path("ycck.jpg")));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto inks = json_lines(r.out);
    ASSERT_EQ(inks.size(), 2u) << r.out;
    for (const auto &o : inks) EXPECT_EQ(o.at("payload"), "conventional") << o.at("file");
}

TEST_F(Qrscan, RawFilesKeepTheirWholeFramesAndDoubtfulLayoutsAreTold) {
    // Two whole frames (blank, then the symbol) and half of a third.
    std::string bytes = raw_file({blank_frame(), camera_frame("before the cut"), blank_frame()}, 640, 26);
    const size_t frame_bytes = 640 * 360 * 3 / 2;
    // Two and a half frames of 345600 bytes, 864000 in all. The remaining 172800 bytes are fewer
    // than the 230400 of a frame's luma, so the third frame cannot be read even in part.
    bytes.resize(2 * frame_bytes + frame_bytes / 2);
    write_bytes(path("cut.yuv"), bytes);
    Ran r = run("--json --raw 640x360 " + quoted(path("cut.yuv")));
    // The cut frame has an error in its object, yet the code is 1 and not 2: the file itself was
    // readable, and its whole frames count as usual.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto objs = json_lines(r.out);
    ASSERT_EQ(objs.size(), 3u) << r.out;
    EXPECT_EQ(objs[0].at("decoded"), "false");
    EXPECT_EQ(objs[1].at("frame"), "1");
    EXPECT_EQ(objs[1].at("payload"), "before the cut");
    EXPECT_EQ(objs[2].at("frame"), "2");
    EXPECT_NE(objs[2].at("error").find("cut off"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cut.yuv#2: cut off: " + std::to_string(frame_bytes / 2) + " bytes"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

    // Every row the same: the width is likely wrong.
    Gray stripes;
    stripes.width = 640;
    stripes.height = 360;
    // The value depends on x alone, so each row repeats the one above. Real pictures do not do
    // that, but a file read with a wrong width or layout can.
    for (uint32_t y = 0; y < 360; ++y)
        for (uint32_t x = 0; x < 640; ++x) stripes.pixels.push_back(static_cast<uint8_t>(x % 7 * 30));
    write_bytes(path("stripes.yuv"), raw_file({stripes}, 640, 26));
    r = run("--raw 640x360 " + quoted(path("stripes.yuv")));
    EXPECT_NE(r.err.find("warning: every luma row"), std::string::npos) << r.err;
    // A 4:2:2 file read as 4:2:0 puts chroma where luma should be and luma
    // where chroma should be.
    std::string luma_as_chroma = raw_file({camera_frame("x")}, 640, 26);
    // Overwrites everything behind the luma plane with jumps between 20 and 230. raw_file had put
    // values from 120 to 135 there, close to neutral, so it is this contrast that calls up the
    // warning.
    for (size_t k = 640 * 360; k < luma_as_chroma.size(); ++k) luma_as_chroma[k] = static_cast<char>(k % 3 ? 230 : 20);
    write_bytes(path("odd.yuv"), luma_as_chroma);
    r = run("--raw 640x360 " + quoted(path("odd.yuv")));
    EXPECT_NE(r.err.find("warning: the chroma plane"), std::string::npos) << r.err;
}

TEST_F(Qrscan, ExactModeTellsWhenTheRegionTableFilledUp) {
    // Lines of text above the symbol, of letters whose strokes run dark and
    // light as a finder's do (1:1:3:1:1): the exact detection spends its
    // region table on the letters.  (The picture is too small to be handed
    // at half its size, where the letters would no longer look so.)
    Gray page;
    page.width = 800;
    page.height = 240;
    page.pixels.assign(800 * 240, 245);
    for (uint32_t y = 6; y < 120; y += 22) {
        // 25 letters a line, from x = 20 to 740, on six lines from y = 6 to 116 make 150 letters
        // of three separate strokes each. The lowest line ends at row 126, clear of the symbol
        // pasted at 140.
        for (uint32_t x = 20; x + 40 < 800; x += 30) {
            // The dark strokes take columns 0 to 2, 6 to 14 and 18 to 20, with 3 light columns
            // between them: runs of 3, 3, 9, 3 and 3 pixels, which is 1:1:3:1:1.
            for (const auto &[a, b] : {std::pair{0u, 3u}, std::pair{6u, 15u}, std::pair{18u, 21u}}) {
                for (uint32_t yy = y; yy < y + 10; ++yy)
                    for (uint32_t xx = x + a; xx < x + b; ++xx) page.pixels[static_cast<size_t>(yy) * 800 + xx] = 60;
            }
        }
    }
    const Gray sym = qrencode_picture(path("sym.png"), "below the text", "-s 3 -m 2");
    paste(page, sym, 300, 140);
    std::string err;
    ASSERT_TRUE(ivsqr::tools::write_png(path("page.png").string(), page, err)) << err;
    Ran r = run("--exact " + quoted(path("page.png")));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("not decoded: the region table filled up"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("robust mode"), std::string::npos) << r.out;
    // The same page read in the default mode and then in the robust one. Both succeed, so the
    // failure above comes from the exact detection's table and not from a symbol that cannot be
    // read.
    r = run(quoted(path("page.png")));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("\"below the text\""), std::string::npos) << r.out;
    r = run("--robust " + quoted(path("page.png")));
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

}  // namespace
