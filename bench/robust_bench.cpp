// What the robust mode costs beyond the exact mode, per kind of frame: the
// frames without a symbol a camera sees most (comparison clutter, flat grey
// with sensor noise, textures, text pages, the hostile scenes) and frames
// with a symbol, each through the exact mode, the robust mode and zxing-cpp
// with fast settings (no harder search, no rotation), black-box.
//
//   robust_bench [--runs N] [--dir DIR] [--no-zxing] [KIND...]
//       median of N (default 5) timed runs per frame and reader, side by
//       side; per kind the median and largest time of each reader and of
//       the robust passes (robust minus exact), and the reads.  zxing-cpp
//       takes seconds on some hostile scenes: --no-zxing leaves it out.
//       --each prints every frame's medians on stderr as well.
//   robust_bench --write DIR [KIND...]
//       every frame (of the kinds named) as DIR/KIND-NNN.pgm, so that the runs below need not
//       render them under valgrind.
//   robust_bench --once=KIND [--dir DIR]
//       every frame of KIND once through the exact and once through the
//       robust mode, each call counted on its own: under callgrind started
//       with --collect-atstart=no, a dump per call named "exact KIND-NNN"
//       or "robust KIND-NNN" (bench/robust_cost.sh runs it and tabulates).
//   robust_bench --list
//
// Kinds: clutter (the comparison's no-symbol frames of seeds 1 to 3; its
// 1920 x 1080 ones alone: clutter_1080), grey
// (1920 x 1080 flat grey 60 to 230 with noise of deviation 0.5 to 5),
// texture, text, hostile (1920 x 1080 each), finders (six fake finder
// patterns with random modules, 1920 x 1080 and 640 x 480), reads_1080 and reads_small
// (the comparison's frames with a symbol, 1920 x 1080 and at most
// 640 x 480, seed 1); real_blank (real scenes without a symbol: the
// frames bench/real_blank.sh writes, read from --dir only).
#include "support/render.h"  // first: libqrencode's mode names clash with the public header's macros

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_readers.h"
#include "compare_corpus.h"
#include "ivs_qr.h"
#include "support/frames.h"
#include "support/hostile_scenes.h"

namespace {

using ivsqr::test::Frame;

constexpr uint32_t kW = 1920;
constexpr uint32_t kH = 1080;

struct Sample {
    std::string name;
    Frame frame;
};

struct Kind {
    const char *name;
    std::function<std::vector<Sample>()> make;
    const char *files = nullptr;  // the kind whose written frames it takes, when not its own
    uint32_t width = 0;           // only frames this wide, when not 0
};

Frame from_gray(const ivsqr::tools::Gray &g) {
    Frame f = ivsqr::test::make_frame(g.width, g.height);
    for (uint32_t y = 0; y < g.height; ++y) {
        std::memcpy(f.plane + static_cast<size_t>(y) * f.stride, &g.pixels[static_cast<size_t>(y) * g.width], g.width);
    }
    return f;
}

// Gaussian noise of deviation sigma added to every pixel, clamped.
void add_noise(Frame &f, double sigma, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            const double v = f.at(x, y) + n(rng);
            f.at(x, y) = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
        }
    }
}

// A 3 x 3 box blur, `times` over.
void blur(Frame &f, int times) {
    std::vector<uint8_t> src(static_cast<size_t>(f.width) * f.height);
    for (int t = 0; t < times; ++t) {
        for (uint32_t y = 0; y < f.height; ++y)
            std::memcpy(&src[static_cast<size_t>(y) * f.width], &f.at(0, y), f.width);
        for (uint32_t y = 1; y + 1 < f.height; ++y) {
            for (uint32_t x = 1; x + 1 < f.width; ++x) {
                int s = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) s += src[static_cast<size_t>(y + dy) * f.width + x + dx];
                f.at(x, y) = static_cast<uint8_t>((s + 4) / 9);
            }
        }
    }
}

std::vector<Sample> grey_frames() {
    // Grey 200 with deviation 2.6 is a frame that once cost the most.
    constexpr double kSigma[] = {0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 2.6, 5.0};
    std::vector<Sample> out;
    for (int k = 0; k < 18; ++k) {
        const int grey = 60 + 10 * k;
        const double sigma = kSigma[k % 8];
        Frame f = ivsqr::test::make_frame(kW, kH, static_cast<uint8_t>(grey));
        add_noise(f, sigma, 100u + static_cast<uint32_t>(k));
        char name[48];
        std::snprintf(name, sizeof name, "grey%d-s%.1f", grey, sigma);
        out.push_back({name, std::move(f)});
    }
    return out;
}

// Textures: clouds (smoothed value noise), gratings, bricks, gravel and a
// field of one-dimensional bar codes.
std::vector<Sample> texture_frames() {
    std::vector<Sample> out;
    const auto paint = [&](const char *name, double sigma, int blurs, auto &&value) {
        Frame f = ivsqr::test::make_frame(kW, kH);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) f.at(x, y) = static_cast<uint8_t>(std::clamp(value(x, y), 0.0, 255.0));
        blur(f, blurs);
        add_noise(f, sigma, static_cast<uint32_t>(out.size()) + 7u);
        out.push_back({name, std::move(f)});
    };
    for (const int cell : {6, 24, 96}) {
        std::mt19937 rng(static_cast<uint32_t>(cell));
        const uint32_t gw = kW / static_cast<uint32_t>(cell) + 2, gh = kH / static_cast<uint32_t>(cell) + 2;
        std::vector<double> lattice(static_cast<size_t>(gw) * gh);
        for (double &v : lattice) v = 40.0 + 180.0 * (rng() / 4294967296.0);
        const std::string name = "clouds" + std::to_string(cell);
        paint(name.c_str(), 3.0, 1, [&](uint32_t x, uint32_t y) {
            const double fx = static_cast<double>(x) / cell, fy = static_cast<double>(y) / cell;
            const auto ix = static_cast<uint32_t>(fx), iy = static_cast<uint32_t>(fy);
            const double tx = fx - ix, ty = fy - iy;
            const auto at = [&](uint32_t i, uint32_t j) { return lattice[static_cast<size_t>(j) * gw + i]; };
            return (at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx) * (1 - ty) +
                   (at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx) * ty;
        });
    }
    for (const double period : {5.0, 11.0, 23.0}) {
        const std::string name = "grating" + std::to_string(static_cast<int>(period));
        paint(name.c_str(), 2.0, 0, [&](uint32_t x, uint32_t y) {
            return 128.0 + 90.0 * std::sin((x * 0.8 + y * 0.6) * 2 * M_PI / period) *
                               std::sin((x * -0.6 + y * 0.8) * 2 * M_PI / (period * 1.7));
        });
    }
    paint("bricks", 4.0, 1, [](uint32_t x, uint32_t y) {
        const uint32_t row = y / 30, shift = (row % 2) * 35;
        const bool mortar = y % 30 < 4 || (x + shift) % 70 < 4;
        return mortar ? 200.0 : 110.0 + 20.0 * std::sin(x * 0.05 + row);
    });
    {
        std::mt19937 rng(99);
        Frame f = ivsqr::test::make_frame(kW, kH, 170);
        for (int k = 0; k < 60000; ++k) {
            const int32_t x0 = static_cast<int32_t>(rng() % kW), y0 = static_cast<int32_t>(rng() % kH);
            const int32_t s = 2 + static_cast<int32_t>(rng() % 7);
            const auto grey = static_cast<uint8_t>(30 + rng() % 100);
            for (int32_t y = y0; y < std::min<int32_t>(y0 + s, kH); ++y)
                for (int32_t x = x0; x < std::min<int32_t>(x0 + s, kW); ++x)
                    f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = grey;
        }
        blur(f, 1);
        add_noise(f, 3.0, 55);
        out.push_back({"gravel", std::move(f)});
    }
    {
        std::mt19937 rng(5);
        Frame f = ivsqr::test::make_frame(kW, kH, 235);
        for (uint32_t by = 40; by + 160 < kH; by += 220) {
            for (uint32_t bx = 40; bx + 400 < kW; bx += 460) {
                uint32_t x = bx;
                while (x < bx + 400) {
                    const uint32_t bar = 2 + rng() % 8, gap = 2 + rng() % 8;
                    for (uint32_t y = by; y < by + 160; ++y)
                        for (uint32_t i = 0; i < bar && x + i < kW; ++i) f.at(x + i, y) = 25;
                    x += bar + gap;
                }
            }
        }
        blur(f, 1);
        add_noise(f, 2.0, 66);
        out.push_back({"barcodes", std::move(f)});
    }
    return out;
}

// Text pages: lines of glyphs made of strokes, bowls and dots, at several
// sizes, sharp and blurred.
std::vector<Sample> text_frames() {
    std::vector<Sample> out;
    int index = 0;
    for (const int size : {8, 12, 16, 24, 32, 48}) {
        std::mt19937 rng(static_cast<uint32_t>(size));
        Frame f = ivsqr::test::make_frame(kW, kH, 225);
        const int stroke = std::max(1, size / 8);
        const auto box = [&](int x0, int y0, int w, int h) {
            for (int y = std::max(0, y0); y < std::min<int>(y0 + h, kH); ++y)
                for (int x = std::max(0, x0); x < std::min<int>(x0 + w, kW); ++x)
                    f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = 30;
        };
        for (int y = size; y + size < static_cast<int>(kH); y += size * 3 / 2 + 2) {
            int x = size;
            while (x + size < static_cast<int>(kW) - size) {
                if (rng() % 7 == 0) {  // a space
                    x += size / 2;
                    continue;
                }
                const int w = size / 2 + static_cast<int>(rng() % static_cast<uint32_t>(size / 3 + 1));
                const uint32_t shape = rng();
                if (shape & 1) box(x, y, stroke, size);                                  // left stem
                if (shape & 2) box(x + w - stroke, y + size / 3, stroke, size * 2 / 3);  // right stem
                if (shape & 4) box(x, y + size / 3, w, stroke);                          // bar
                if (shape & 8) box(x, y + size - stroke, w, stroke);                     // base
                if (shape & 16) {                                                        // bowl
                    box(x, y + size / 2, w, stroke);
                    box(x, y + size / 2, stroke, size / 2);
                    box(x + w - stroke, y + size / 2, stroke, size / 2);
                }
                if ((shape & 96) == 96) box(x + w / 2, y, stroke, stroke);  // dot
                x += w + stroke + 1;
            }
        }
        blur(f, index % 2);
        add_noise(f, 2.5, static_cast<uint32_t>(size));
        out.push_back({"text" + std::to_string(size) + (index % 2 ? "-blur" : ""), std::move(f)});
        ++index;
    }
    return out;
}

// Fake finders: six finder patterns on two rows of three, with random
// modules between them, so that finder triples form and their grids are
// scored and decoded without a symbol to read; 1920 x 1080 and 640 x 480.
std::vector<Sample> finder_frames() {
    std::vector<Sample> out;
    int index = 0;
    for (const uint32_t w : {1920u, 640u}) {
        const uint32_t h = w == 1920u ? 1080u : 480u;
        for (const int module : {2, 3, 4, 6}) {
            std::mt19937 rng(static_cast<uint32_t>(100 + index++));
            Frame f = ivsqr::test::make_frame(w, h, 210);
            const int span = 29 * module;  // finder to finder, a version 3 symbol's spacing
            const int x0 = static_cast<int>(w) / 2 - span - 4 * module,
                      y0 = static_cast<int>(h) / 2 - span / 2 - 4 * module;
            const auto put = [&](int x, int y, bool dark) {
                for (int dy = 0; dy < module; ++dy)
                    for (int dx = 0; dx < module; ++dx)
                        if (x + dx >= 0 && y + dy >= 0 && x + dx < static_cast<int>(w) && y + dy < static_cast<int>(h))
                            f.at(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)) = dark ? 30 : 210;
            };
            const int cols = 2 * 29 / 1 + 7, rows = 29 + 7;
            for (int my = 0; my < rows; ++my)
                for (int mx = 0; mx < cols; ++mx) put(x0 + mx * module, y0 + my * module, rng() % 2 == 0);
            for (int fy = 0; fy < 2; ++fy) {
                for (int fx = 0; fx < 3; ++fx) {
                    const int ox = x0 + fx * span, oy = y0 + fy * span;
                    for (int my = -1; my < 8; ++my)
                        for (int mx = -1; mx < 8; ++mx) {
                            const int d = std::max(std::abs(mx - 3), std::abs(my - 3));
                            put(ox + mx * module, oy + my * module, d != 2 && d != 4);
                        }
                }
            }
            blur(f, 1);
            add_noise(f, 2.0, static_cast<uint32_t>(index));
            out.push_back({"finders" + std::to_string(module) + "px-" + std::to_string(w), std::move(f)});
        }
    }
    return out;
}

std::vector<Sample> hostile_frames() {
    std::vector<Sample> out;
    for (const ivsqr::fuzz::Scene &scene : ivsqr::fuzz::hostile_scenes()) {
        Frame f = ivsqr::test::make_frame(kW, kH);
        scene.paint(f);
        out.push_back({scene.name, std::move(f)});
    }
    return out;
}

std::vector<Sample> clutter_frames() {
    std::vector<Sample> out;
    for (const uint32_t seed : {1u, 2u, 3u}) {
        for (const ivsqr::compare::CorpusFrame &c : ivsqr::compare::make_corpus(seed, 40, false)) {
            if (c.has_symbol) continue;
            // Appended, not "s" + ...: GCC 12 warns of an overlapping copy
            // there (-Wrestrict) that cannot happen.
            std::string name = "s";
            name += std::to_string(seed) + "-" + c.name + "-" + std::to_string(c.image.width);
            out.push_back({name, from_gray(c.image)});
        }
    }
    return out;
}

std::vector<Sample> read_frames(bool full_hd) {
    std::vector<Sample> out;
    for (const ivsqr::compare::CorpusFrame &c : ivsqr::compare::make_corpus(1, 40, false)) {
        if (!c.has_symbol) continue;
        const bool hd = c.image.width == 1920 && c.image.height == 1080;
        const bool small = static_cast<uint64_t>(c.image.width) * c.image.height <= 640u * 480u;
        if (full_hd ? hd : small) out.push_back({c.name, from_gray(c.image)});
    }
    return out;
}

std::vector<Sample> only_width(std::vector<Sample> all, uint32_t width) {
    std::vector<Sample> out;
    for (Sample &s : all) {
        if (s.frame.width == width) out.push_back(std::move(s));
    }
    return out;
}

const std::vector<Kind> &kinds() {
    static const std::vector<Kind> all = {
        {"clutter", clutter_frames},
        {"clutter_1080", [] { return only_width(clutter_frames(), kW); }, "clutter", kW},
        {"grey", grey_frames},
        {"texture", texture_frames},
        {"text", text_frames},
        {"hostile", hostile_frames},
        {"finders", finder_frames},
        {"reads_1080", [] { return read_frames(true); }},
        {"reads_small", [] { return read_frames(false); }},
        {"real_blank", [] { return std::vector<Sample>{}; }},
    };
    return all;
}

const Kind *find_kind(const std::string &name) {
    for (const Kind &k : kinds()) {
        if (name == k.name) return &k;
    }
    return nullptr;
}

std::string file_name(const std::string &dir, const char *kind, size_t i) {
    char n[32];
    std::snprintf(n, sizeof n, "-%03zu.pgm", i);
    return dir + "/" + kind + n;
}

bool write_pgm(const std::string &path, const std::string &name, const Frame &f) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n# " << name << "\n" << f.width << " " << f.height << "\n255\n";
    for (uint32_t y = 0; y < f.height; ++y)
        out.write(reinterpret_cast<const char *>(f.plane + static_cast<size_t>(y) * f.stride), f.width);
    return static_cast<bool>(out);
}

bool read_pgm(const std::string &path, Sample &s) {
    std::ifstream in(path, std::ios::binary);
    std::string magic, hash;
    if (!(in >> magic) || magic != "P5") return false;
    in >> hash;
    std::getline(in, s.name);
    s.name.erase(0, s.name.find_first_not_of(' '));
    uint32_t w = 0, h = 0, maxval = 0;
    in >> w >> h >> maxval;
    in.get();
    s.frame = ivsqr::test::make_frame(w, h);
    for (uint32_t y = 0; y < h; ++y) in.read(reinterpret_cast<char *>(&s.frame.at(0, y)), w);
    return static_cast<bool>(in);
}

// The frames of a kind: from DIR when given and written there, else made.
std::vector<Sample> load(const Kind &kind, const std::string &dir) {
    if (!dir.empty()) {
        std::vector<Sample> out;
        for (size_t i = 0;; ++i) {
            Sample s;
            if (!read_pgm(file_name(dir, kind.files != nullptr ? kind.files : kind.name, i), s)) break;
            out.push_back(std::move(s));
        }
        if (kind.width != 0) out = only_width(std::move(out), kind.width);
        if (!out.empty()) return out;
    }
    return kind.make();
}

using ivsqr::bench::median;
using ivsqr::bench::Readers;

template <class F>
double median_ms(int runs, F &&f, bool &found) {
    std::vector<double> ms;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        found = f();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return median(ms);
}

// Per-frame ratios over every kind timed, for the summary line, with the
// frame of the largest.
struct Ratios {
    std::vector<double> of_exact, of_zxing;
    double worst_exact = 0, worst_zxing = 0;
    std::string worst_exact_name, worst_zxing_name;
    void add(const std::string &name, double exact, double zxing) {
        of_exact.push_back(exact);
        if (exact > worst_exact) {
            worst_exact = exact;
            worst_exact_name = name;
        }
        if (zxing <= 0) return;
        of_zxing.push_back(zxing);
        if (zxing > worst_zxing) {
            worst_zxing = zxing;
            worst_zxing_name = name;
        }
    }
};

void time_kind(const Kind &kind, const std::string &dir, int runs, bool zxing, bool each, Readers &readers,
               Ratios &all) {
    const std::vector<Sample> samples = load(kind, dir);
    std::vector<double> te, tr, tp, tz, ratio, zratio;
    int reads[3] = {0, 0, 0};
    std::string worst_name;
    double worst_ratio = 0;
    for (const Sample &s : samples) {
        bool found[3] = {};
        readers.fit(s.frame);
        (void)readers.luma(s.frame, IVS_QR_FLAG_ROBUST);  // the scratch's pages faulted in
        te.push_back(median_ms(
            runs, [&] { return readers.luma(s.frame, 0); }, found[0]));
        tr.push_back(median_ms(
            runs, [&] { return readers.luma(s.frame, IVS_QR_FLAG_ROBUST); }, found[1]));
        tz.push_back(zxing ? median_ms(
                                 runs, [&] { return readers.zxing(s.frame); }, found[2])
                           : 0.0);
        tp.push_back(tr.back() - te.back());
        ratio.push_back(tr.back() / te.back());
        if (zxing) zratio.push_back(tr.back() / tz.back());
        all.add(std::string(kind.name) + " " + s.name, ratio.back(), zxing ? zratio.back() : 0.0);
        if (ratio.back() > worst_ratio) {
            worst_ratio = ratio.back();
            worst_name = s.name;
        }
        for (int r = 0; r < 3; ++r) reads[r] += found[r] ? 1 : 0;
        if (each) {
            std::fprintf(stderr, "%s %s exact %.2f robust %.2f zxing %.2f ratio %.2f\n", kind.name, s.name.c_str(),
                         te.back(), tr.back(), tz.back(), ratio.back());
        }
    }
    const auto mx = [](const std::vector<double> &v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    std::printf(
        "| %s | %zu | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f (%s) | %.2f / %.2f | %d / %d "
        "/ %d |\n",
        kind.name, samples.size(), median(te), mx(te), median(tr), mx(tr), median(tp), mx(tp), median(tz), mx(tz),
        median(ratio), worst_ratio, worst_name.c_str(), zratio.empty() ? 0.0 : median(zratio), mx(zratio), reads[0],
        reads[1], reads[2]);
    std::fflush(stdout);
}

// Every frame once through each mode, each call in a callgrind dump of its own.
void once(const Kind &kind, const std::string &dir, Readers &readers) {
    const std::vector<Sample> samples = load(kind, dir);
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        char label[96];
        bool read[2] = {};
        readers.fit(s.frame);
        for (int mode = 0; mode < 2; ++mode) {
            CALLGRIND_TOGGLE_COLLECT;
            read[mode] = readers.luma(s.frame, mode == 0 ? 0u : IVS_QR_FLAG_ROBUST);
            CALLGRIND_TOGGLE_COLLECT;
            std::snprintf(label, sizeof label, "%s %s-%03zu %s", mode == 0 ? "exact" : "robust", kind.name, i,
                          s.name.c_str());
            CALLGRIND_DUMP_STATS_AT(label);
        }
        std::printf("%s-%03zu %s %ux%u exact %s robust %s\n", kind.name, i, s.name.c_str(), s.frame.width,
                    s.frame.height, read[0] ? "read" : "-", read[1] ? "read" : "-");
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: robust_bench [--runs N] [--dir DIR] [--no-zxing] [--each] [KIND...] | --write DIR | "
                 "--once=KIND [--dir DIR] | --list\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 5;
    bool zxing = true;
    bool each = false;
    std::string dir, write_dir, once_kind;
    std::vector<const Kind *> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--each") {
            each = true;
        } else if (a == "--no-zxing") {
            zxing = false;
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--write" && i + 1 < argc) {
            write_dir = argv[++i];
        } else if (a.rfind("--once=", 0) == 0) {
            once_kind = a.substr(7);
        } else if (a == "--list") {
            for (const Kind &k : kinds()) std::printf("%s\n", k.name);
            return 0;
        } else if (const Kind *k = find_kind(a)) {
            chosen.push_back(k);
        } else {
            return usage();
        }
    }
    if (!write_dir.empty()) {
        // Fail before minutes of rendering when the folder cannot take them.
        std::error_code made;
        std::filesystem::create_directories(write_dir, made);
        if (made) {
            std::fprintf(stderr, "robust_bench: cannot make %s: %s\n", write_dir.c_str(), made.message().c_str());
            return 1;
        }
        for (const Kind &k : kinds()) {
            if (k.files != nullptr || (!chosen.empty() && std::find(chosen.begin(), chosen.end(), &k) == chosen.end()))
                continue;
            const std::vector<Sample> samples = k.make();
            for (size_t i = 0; i < samples.size(); ++i) {
                const std::string path = file_name(write_dir, k.name, i);
                if (!write_pgm(path, samples[i].name, samples[i].frame)) {
                    std::fprintf(stderr, "robust_bench: cannot write %s\n", path.c_str());
                    return 1;
                }
            }
        }
        return 0;
    }
    Readers readers;
    if (!once_kind.empty()) {
        const Kind *k = find_kind(once_kind);
        if (k == nullptr) return usage();
        once(*k, dir, readers);
        return 0;
    }
    if (chosen.empty()) {
        for (const Kind &k : kinds()) chosen.push_back(&k);
    }
    std::printf("Milliseconds per frame, median / largest of the per-frame medians of %d runs.\n\n", runs);
    std::printf(
        "| kind | frames | exact | robust | robust passes | zxing-cpp fast | robust / exact (worst frame) | robust / "
        "zxing-cpp fast | reads exact / robust / zxing |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    Ratios all;
    for (const Kind *k : chosen) time_kind(*k, dir, runs, zxing, each, readers, all);
    // Over every frame timed, whatever its kind.
    if (!all.of_exact.empty()) {
        std::printf("\nall %zu frames: robust / exact median %.2f, largest %.2f (%s)", all.of_exact.size(),
                    median(all.of_exact), all.worst_exact, all.worst_exact_name.c_str());
        if (!all.of_zxing.empty()) {
            std::printf("; robust / zxing-cpp fast median %.2f, largest %.2f (%s)", median(all.of_zxing),
                        all.worst_zxing, all.worst_zxing_name.c_str());
        }
        std::printf("\n");
    }
    return 0;
}
