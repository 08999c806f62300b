// qrscan end to end: pictures, raw frames, output forms, diagnostic
// pictures and the handling of unreadable input, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image_io.h"
#include "placement.h"
#include "support/render.h"

namespace fs = std::filesystem;
using ivsqr::tools::Gray;

namespace {

struct Ran {
    int exit_code = -1;  // -1: killed by a signal
    std::string out, err;
};

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Qrscan : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qrscan_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string &name) const { return dir_ / name; }

    // Runs qrscan with `args`, standard input from `input`.
    Ran run(const std::string &args, const std::string &input = "/dev/null") const {
        const std::string cmd = std::string("'") + QRSCAN_BIN + "' " + args + " >'" + path("out.txt").string() +
                                "' 2>'" + path("err.txt").string() + "' <'" + input + "'";
        const int st = std::system(cmd.c_str());
        Ran r;
        // The shell reports a signal-killed child as 128 + signal.
        if (st != -1 && WIFEXITED(st) && WEXITSTATUS(st) < 128) r.exit_code = WEXITSTATUS(st);
        r.out = slurp(path("out.txt"));
        r.err = slurp(path("err.txt"));
        return r;
    }

    fs::path dir_;
};

std::string quoted(const fs::path &p) { return "'" + p.string() + "'"; }

// A camera-like 640 x 360 frame holding `payload`.
Gray camera_frame(const std::string &payload, uint32_t w = 640, uint32_t h = 360) {
    auto sym = ivsqr::test::encode_bytes(payload, 2, QR_ECLEVEL_M);
    EXPECT_TRUE(sym.has_value());
    ivsqr::test::Frame f = ivsqr::test::make_frame(w, h);
    ivsqr::test::RenderOptions opt;
    opt.module_px = 5.0 * w / 640.0;
    opt.angle_deg = 8.0;
    opt.blur_sigma = 0.6;
    opt.noise_sigma = 2.0;
    if (sym) ivsqr::test::render_symbol(f, *sym, opt);
    Gray g;
    g.width = w;
    g.height = h;
    g.pixels.resize(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) g.pixels[static_cast<size_t>(y) * w + x] = f.at(x, y);
    }
    return g;
}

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
    std::map<std::string, std::string> out;
    size_t i = 0;
    auto ws = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    };
    auto str = [&](std::string &v) {
        if (i >= s.size() || s[i] != '"') return false;
        ++i;
        v.clear();
        while (i < s.size() && s[i] != '"') {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i >= s.size()) return false;
                const char e = s[i];
                if (e == 'u') {
                    if (i + 4 >= s.size()) return false;
                    v += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                } else if (e == 'n') v += '\n';
                else if (e == 't') v += '\t';
                else if (e == 'r') v += '\r';
                else if (e == '"' || e == '\\' || e == '/') v += e;
                else return false;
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
            const bool literal = val == "true" || val == "false" || val == "null";
            char *end = nullptr;
            if (!literal && (val.empty() || (std::strtod(val.c_str(), &end), *end != '\0'))) return std::nullopt;
        }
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
    if (i != s.size()) return std::nullopt;
    return out;
}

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

void write_bytes(const fs::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A raw semi-planar file: each frame's luma rows padded to `stride`, then
// the chroma plane (a byte pattern; the library never reads it).
std::string raw_file(const std::vector<Gray> &frames, uint32_t stride, int format) {
    std::string bytes;
    for (const Gray &g : frames) {
        for (uint32_t y = 0; y < g.height; ++y) {
            bytes.append(reinterpret_cast<const char *>(&g.pixels[static_cast<size_t>(y) * g.width]), g.width);
            bytes.append(stride - g.width, '\x11');
        }
        const uint32_t rows = format == 29 ? g.height : g.height / 2;
        // Chroma near neutral grey, as a camera's is.
        for (uint32_t k = 0; k < rows * stride; ++k) bytes.push_back(static_cast<char>(120 + k * 7 % 16));
    }
    return bytes;
}

TEST_F(Qrscan, EveryInputKindDecodesItsPayload) {
    struct Case {
        std::string name;
        std::string payload;
        std::string args;  // before the file
        std::string note;  // expected on stderr with -v
    };
    const std::vector<Case> cases = {
        {"grey.png", "png payload 1", "", "640x360 picture"},
        {"colour_big.png", "colour payload", "", "converted to 8-bit luma"},
        {"photo.jpg", "jpeg payload", "", "640x360 picture"},
        {"frame.pgm", "pgm payload 3", "", "640x360 picture"},
        {"small.pgm", "tiny", "", "121x99 picture"},
        {"frames26.yuv", "raw 420 frame", "--raw 640x360 --stride 656 --format 26", "frame as given"},
        {"frames29.yuv", "raw 422 frame", "--raw=640x360 --stride=640 --format=29", "frame as given"},
        {"odd_stride.yuv", "raw odd stride", "--raw 640x360 --stride 650", "stride 650 is not a multiple of 16: rows re-laid at stride 640"},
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
        } else if (c.name == "frame.pgm") {
            ASSERT_TRUE(ivsqr::tools::write_pgm(p.string(), camera_frame(c.payload), err)) << err;
        } else if (c.name == "small.pgm") {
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
            const uint32_t stride = c.args.find("656") != std::string::npos ? 656
                                    : c.args.find("650") != std::string::npos ? 650 : 640;
            write_bytes(p, raw_file({blank_frame(), camera_frame(c.payload)}, stride, format));
        }
        const Ran r = run("-v --json " + c.args + " " + quoted(p));
        const bool raw = !c.args.empty();
        EXPECT_EQ(r.exit_code, raw ? 1 : 0) << r.err;  // the blank raw frame does not decode
        const auto objs = json_lines(r.out);
        ASSERT_EQ(objs.size(), raw ? 2u : 1u) << r.out;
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
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    }
}

TEST_F(Qrscan, JsonCarriesEveryFieldAndTextLineIsReadable) {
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
    for (const char *key : {"file", "frame", "status", "status_text", "version", "ecc_level", "mask", "mode", "eci",
                            "payload", "payload_encoding", "payload_len", "text", "charset", "corners", "frames",
                            "ms"}) {
        EXPECT_EQ(objs[0].count(key), 1u) << key;
        EXPECT_EQ(objs[1].count(key), 1u) << key;
    }
    const auto &d = objs[0];
    EXPECT_EQ(d.at("status_text"), "decoded");
    EXPECT_EQ(d.at("version"), "2");
    EXPECT_EQ(d.at("ecc_level"), "Q");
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
    EXPECT_EQ(objs[1].at("status_text"), "no finder pattern found");
    EXPECT_EQ(objs[1].at("payload_len"), "-1");

    // The same two inputs as text: one line each, the payload escaped.
    r = run(quoted(path("bin.png")) + " " + quoted(path("blank.png")));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("bin.png: \"\xc3\xbf\\u0001 binary\" (version 2, level Q, mask " + std::to_string(sym->mask) +
                         ", byte, ISO-8859-1, 9 bytes, "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("blank.png: not decoded: no finder pattern found (status 1"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);

    // A folder: its pictures in name order, other files left out.
    fs::create_directories(path("folder/sub"));
    fs::copy_file(path("bin.png"), path("folder/b.png"));
    fs::copy_file(path("blank.png"), path("folder/sub/a.png"));
    write_bytes(path("folder/notes.txt"), "not a picture");
    r = run("--json " + quoted(path("folder")));
    const auto listed = json_lines(r.out);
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
    const std::string png = slurp(path("good.png")), jpg = slurp(path("good.jpg")), pgm = slurp(path("good.pgm"));
    write_bytes(path("empty.png"), "");
    write_bytes(path("cut.png"), png.substr(0, png.size() / 2));
    write_bytes(path("cut.jpg"), jpg.substr(0, jpg.size() / 2));
    write_bytes(path("cut.pgm"), pgm.substr(0, pgm.size() - 100));
    write_bytes(path("header.jpg"), jpg.substr(0, 20));
    write_bytes(path("huge.pgm"), "P5\n30000 30000\n255\n");
    write_bytes(path("text.png"), "hello, I am not a picture");
    std::string bad_png = png;
    for (size_t k = 40; k < bad_png.size(); k += 97) bad_png[k] = static_cast<char>(bad_png[k] ^ 0x5a);
    write_bytes(path("scrambled.png"), bad_png);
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
        {quoted(path("text.png")), path("text.png").string() + ": not a PNG, JPEG or binary PGM picture"},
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = run(c.args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const Ran mixed = run(quoted(path("good.pgm")) + " " + quoted(path("cut.png")));
    EXPECT_NE(mixed.out.find("good.pgm: \"fine\""), std::string::npos) << mixed.out;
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
    for (const Want &w : {Want{"sym_status0.png", 428, 360}, Want{"none_status1.png", 668, 200}}) {
        SCOPED_TRACE(w.file);
        Gray pic;
        const auto res = ivsqr::tools::load_picture(path("dumps/" + w.file).string(), pic);
        ASSERT_TRUE(res.ok) << res.error;
        EXPECT_EQ(pic.width, w.w);
        EXPECT_EQ(pic.height, w.h);
        EXPECT_TRUE(res.converted);  // drawn in colour
    }
    EXPECT_FALSE(fs::exists(path("dumps/sym_status1.png")));

    // Placed as qrscan places pictures, the window holds all of the picture
    // with a light margin.
    const Ran placed = run("--dump=" + quoted(path("placed")) + " " + quoted(path("none.pgm")));
    EXPECT_EQ(placed.exit_code, 1) << placed.err;
    Gray pic;
    const auto res = ivsqr::tools::load_picture(path("placed/none_status1.png").string(), pic);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_GE(pic.width, 1000u + 2 * ivsqr::tools::kPlacementMargin);
    EXPECT_EQ(pic.height, 200u + 2 * ivsqr::tools::kPlacementMargin);
}

}  // namespace
