// contrast_sweep: symbols of low print contrast under sensor noise and
// blur, over a grid of the three, through this library's two modes and the
// peers; and frames without a symbol made the same way, where any read is
// a false positive.  The comparison's "low contrast" and "blur" categories
// vary one thing at a time with mild noise; here they come together, so
// the table shows where each reader stops.
//
//   contrast_sweep [--seed N] [--per-cell N] [--readers NAME,...] [--misses READER]
//                  [--write DIR]
//
// Cells: print contrast (light minus dark grey) 24, 32, 48, 64 around a
// mid grey of 90 to 170, noise deviation 2, 5, 8, 12 grey levels, blur
// deviation 0.6, 1.3, 2.0 pixels; --per-cell frames in each (default 8),
// 640 x 480 or 1280 x 720, 3.5 to 7 pixels per module, versions 1 to 7,
// turned by up to 10 degrees, light falling by up to a fifth across the
// frame.  Then as many frames without a symbol as a contrast row has
// (low-contrast boxes, rings and module-sized speckle under the same
// noise and blur).  Prints correct and wrong reads per reader by contrast
// and noise, by blur, and in all, and the false positives.  --misses names
// each symbol frame a reader does not read (on stderr); --write saves every
// frame as DIR/NAME.pgm.
#include "support/render.h"  // first: libqrencode's mode names clash with the public header's macros

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compare_readers.h"
#include "image_io.h"

using namespace ivsqr;

namespace {

constexpr int kContrasts[] = {24, 32, 48, 64};
constexpr int kNoises[] = {2, 5, 8, 12};
constexpr double kBlurs[] = {0.6, 1.3, 2.0};

class Rng {
public:
    explicit Rng(uint32_t seed) : gen_(seed) {}
    double uniform(double lo, double hi) { return lo + (hi - lo) * (gen_() / 4294967296.0); }
    int integer(int lo, int hi) { return lo + static_cast<int>(gen_() % static_cast<uint32_t>(hi - lo + 1)); }
    uint32_t raw() { return gen_(); }

private:
    std::mt19937 gen_;
};

struct Frame {
    std::string name;
    int contrast = 0, noise = 0, blur = 0;  // indices into the tables
    bool has_symbol = false;
    std::string payload;
    tools::Gray image;
};

tools::Gray to_gray(const test::Frame &f) {
    tools::Gray g;
    g.width = f.width;
    g.height = f.height;
    g.pixels.resize(static_cast<size_t>(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        std::memcpy(&g.pixels[static_cast<size_t>(y) * f.width], f.plane + static_cast<size_t>(y) * f.stride, f.width);
    return g;
}

std::string random_text(Rng &rng, int len) {
    static const char set[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-./:";
    std::string s;
    for (int i = 0; i < len; ++i) s.push_back(set[rng.integer(0, static_cast<int>(sizeof set) - 2)]);
    return s;
}

bool make_symbol_frame(Rng &rng, int ci, int ni, int bi, Frame &out) {
    const bool wide = rng.integer(0, 1) == 1;
    const uint32_t w = wide ? 1280 : 640, h = wide ? 720 : 480;
    static const QRecLevel levels[4] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    test::RenderOptions o;
    o.module_px = rng.uniform(3.5, 7.0);
    o.angle_deg = rng.uniform(-10, 10);
    o.light_gradient = rng.uniform(0, 0.2);
    o.noise_sigma = kNoises[ni];
    o.blur_sigma = kBlurs[bi];
    const int mid = rng.integer(90, 170);
    o.dark = static_cast<uint8_t>(mid - kContrasts[ci] / 2);
    o.light = static_cast<uint8_t>(mid + kContrasts[ci] / 2);
    o.background = static_cast<uint8_t>(std::clamp(mid + rng.integer(-30, 30), 0, 255));
    o.seed = rng.raw();
    // A version whose symbol with its quiet zone fits the searched middle
    // two thirds of the frame.
    const double room = std::min(w * 2.0 / 3.0, static_cast<double>(h)) * 0.9 / 1.2;
    const int vmax = std::clamp(static_cast<int>((room / o.module_px - 25) / 4) + 1, 1, 7);
    const int version = rng.integer(1, vmax);
    const QRecLevel level = levels[rng.integer(0, 3)];
    std::optional<test::Symbol> sym;
    std::string text;
    for (int len = version * 12; len >= 1 && !sym; len = len * 3 / 4) {
        text = random_text(rng, len);
        sym = test::encode_bytes(text, version, level);
    }
    if (!sym) return false;
    const double half = (sym->size + 2.0 * o.quiet_zone) * o.module_px / 2 * 1.2;
    const double x_lo = w / 6.0 + half, x_hi = w - w / 6.0 - half, y_lo = half, y_hi = h - half;
    o.center_x = x_hi > x_lo ? rng.uniform(x_lo, x_hi) : w / 2.0;
    o.center_y = y_hi > y_lo ? rng.uniform(y_lo, y_hi) : h / 2.0;
    test::Frame f = test::make_frame(w, h);
    test::render_symbol(f, *sym, o);
    out.image = to_gray(f);
    out.has_symbol = true;
    out.payload = text;
    return true;
}

// Box-Muller normals for the frames without a symbol.
double normal(Rng &rng) {
    const double u1 = (rng.raw() + 1.0) / 4294967297.0, u2 = rng.raw() / 4294967296.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * 3.14159265358979 * u2);
}

// A frame without a symbol: a mid grey with boxes, rings and patches of
// module-sized speckle, all within the cell's contrast, then the cell's
// blur (a box blur of about its deviation, three times) and noise.
tools::Gray make_blank_frame(Rng &rng, int ci, int ni, int bi) {
    const bool wide = rng.integer(0, 1) == 1;
    const int w = wide ? 1280 : 640, h = wide ? 720 : 480;
    const double mid = rng.integer(90, 170), c = kContrasts[ci];
    std::vector<double> v(static_cast<size_t>(w) * h, mid + c / 2);
    const int shapes = rng.integer(5, 30);
    for (int k = 0; k < shapes; ++k) {
        const int sw = rng.integer(4, w / 4), sh = rng.integer(4, h / 4);
        const int x0 = rng.integer(0, w - 1), y0 = rng.integer(0, h - 1);
        const int kind = rng.integer(0, 2);  // box, ring, speckle
        const int t = std::max(1, std::min(sw, sh) / 6);
        const double cell = rng.uniform(3.5, 7.0);
        const uint32_t salt = rng.raw();
        for (int y = y0; y < std::min(y0 + sh, h); ++y) {
            for (int x = x0; x < std::min(x0 + sw, w); ++x) {
                bool dark = true;
                if (kind == 1) dark = x < x0 + t || y < y0 + t || x >= x0 + sw - t || y >= y0 + sh - t;
                if (kind == 2) {
                    const uint32_t gx = static_cast<uint32_t>((x - x0) / cell),
                                   gy = static_cast<uint32_t>((y - y0) / cell);
                    dark = (((gx * 2654435761u) ^ (gy * 40503u) ^ salt) * 2246822519u >> 31) != 0;
                }
                if (dark) v[static_cast<size_t>(y) * w + x] = mid - c / 2;
            }
        }
    }
    const int r = std::max(0, static_cast<int>(std::lround(kBlurs[bi])));
    std::vector<double> tmp(v.size());
    for (int pass = 0; pass < 3 && r > 0; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                for (int k = -r; k <= r; ++k) s += v[static_cast<size_t>(y) * w + std::clamp(x + k, 0, w - 1)];
                tmp[static_cast<size_t>(y) * w + x] = s / (2 * r + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                for (int k = -r; k <= r; ++k) s += tmp[static_cast<size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
                v[static_cast<size_t>(y) * w + x] = s / (2 * r + 1);
            }
    }
    tools::Gray g;
    g.width = static_cast<uint32_t>(w);
    g.height = static_cast<uint32_t>(h);
    g.pixels.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        g.pixels[i] = static_cast<uint8_t>(std::clamp(v[i] + kNoises[ni] * normal(rng), 0.0, 255.0) + 0.5);
    return g;
}

struct Count {
    int frames = 0, correct = 0, wrong = 0;
};

int usage(const char *msg) {
    std::fprintf(stderr,
                 "contrast_sweep: %s\nusage: contrast_sweep [--seed N] [--per-cell N] [--readers NAME,...] "
                 "[--misses READER] [--write DIR]\n",
                 msg);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t seed = 1;
    int per_cell = 8;
    std::vector<std::string> names;
    std::string misses_of, write_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--per-cell" && i + 1 < argc) {
            per_cell = std::atoi(argv[++i]);
            if (per_cell < 1) return usage("--per-cell needs a count");
        } else if (a == "--readers" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');) names.push_back(n);
        } else if (a == "--misses" && i + 1 < argc) {
            misses_of = argv[++i];
        } else if (a == "--write" && i + 1 < argc) {
            write_dir = argv[++i];
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    std::vector<std::unique_ptr<compare::Reader>> readers;
    for (auto &r : compare::make_readers()) {
        if (names.empty() || std::find(names.begin(), names.end(), r->name()) != names.end()) {
            readers.push_back(std::move(r));
        }
    }
    if (readers.empty()) return usage("no reader chosen");

    // Frames one at a time: made, read by every reader, dropped.
    constexpr int kC = std::size(kContrasts), kN = std::size(kNoises), kB = std::size(kBlurs);
    std::vector<std::map<std::pair<int, int>, Count>> by_cn(readers.size());
    std::vector<std::map<int, Count>> by_blur(readers.size());
    std::vector<Count> all(readers.size()), blank(readers.size());
    Rng rng(seed * 2654435761u + 777u);
    int index = 0;
    auto run = [&](Frame &f) {
        if (!write_dir.empty()) {
            std::string err;
            if (!tools::write_pgm(write_dir + "/" + f.name + ".pgm", f.image, err))
                std::fprintf(stderr, "contrast_sweep: %s\n", err.c_str());
        }
        for (size_t r = 0; r < readers.size(); ++r) {
            const compare::Reading got = readers[r]->read(f.image);
            const bool right = got.found && f.has_symbol &&
                               std::find(got.forms.begin(), got.forms.end(), f.payload) != got.forms.end();
            const bool wrong = got.found && !right;
            if (!f.has_symbol) {
                ++blank[r].frames;
                blank[r].wrong += wrong ? 1 : 0;
                continue;
            }
            for (Count *c : {&by_cn[r][{f.contrast, f.noise}], &by_blur[r][f.blur], &all[r]}) {
                ++c->frames;
                c->correct += right ? 1 : 0;
                c->wrong += wrong ? 1 : 0;
            }
            if (!right && readers[r]->name() == misses_of) {
                std::fprintf(stderr, "%s %s\n", wrong ? "wrong" : "missed", f.name.c_str());
            }
        }
    };
    for (int ci = 0; ci < kC; ++ci) {
        for (int ni = 0; ni < kN; ++ni) {
            for (int bi = 0; bi < kB; ++bi) {
                for (int k = 0; k < per_cell; ++k) {
                    Frame f;
                    f.contrast = ci;
                    f.noise = ni;
                    f.blur = bi;
                    char name[64];
                    std::snprintf(name, sizeof name, "%04d_c%d_n%d_b%.1f", index++, kContrasts[ci], kNoises[ni],
                                  kBlurs[bi]);
                    f.name = name;
                    if (make_symbol_frame(rng, ci, ni, bi, f)) run(f);
                }
            }
        }
    }
    for (int ci = 0; ci < kC; ++ci) {
        for (int k = 0; k < kN * kB * per_cell / 4; ++k) {
            Frame f;
            const int ni = k % kN, bi = (k / kN) % kB;
            char name[64];
            std::snprintf(name, sizeof name, "%04d_blank_c%d_n%d_b%.1f", index++, kContrasts[ci], kNoises[ni],
                          kBlurs[bi]);
            f.name = name;
            f.image = make_blank_frame(rng, ci, ni, bi);
            run(f);
        }
    }

    std::printf("Sweep seed %u, %d frames per cell (contrast x noise x blur).\n\n", seed, per_cell);
    std::printf("Correct reads (wrong in brackets when any), by print contrast and noise, over the blurs:\n\n");
    std::printf("| contrast | noise |");
    for (const auto &r : readers) std::printf(" %s |", r->name().c_str());
    std::printf("\n|---:|---:|");
    for (size_t r = 0; r < readers.size(); ++r) std::printf("---:|");
    std::printf("\n");
    auto cell = [](const Count &c) {
        char s[48];
        if (c.wrong > 0) {
            std::snprintf(s, sizeof s, "%d/%d (%d)", c.correct, c.frames, c.wrong);
        } else {
            std::snprintf(s, sizeof s, "%d/%d", c.correct, c.frames);
        }
        return std::string(s);
    };
    for (int ci = 0; ci < kC; ++ci) {
        for (int ni = 0; ni < kN; ++ni) {
            std::printf("| %d | %d |", kContrasts[ci], kNoises[ni]);
            for (size_t r = 0; r < readers.size(); ++r) std::printf(" %s |", cell(by_cn[r][{ci, ni}]).c_str());
            std::printf("\n");
        }
    }
    std::printf("\nBy blur, over contrast and noise:\n\n| blur |");
    for (const auto &r : readers) std::printf(" %s |", r->name().c_str());
    std::printf("\n|---:|");
    for (size_t r = 0; r < readers.size(); ++r) std::printf("---:|");
    std::printf("\n");
    for (int bi = 0; bi < kB; ++bi) {
        std::printf("| %.1f |", kBlurs[bi]);
        for (size_t r = 0; r < readers.size(); ++r) std::printf(" %s |", cell(by_blur[r][bi]).c_str());
        std::printf("\n");
    }
    std::printf("| **all** |");
    for (size_t r = 0; r < readers.size(); ++r) std::printf(" %s |", cell(all[r]).c_str());
    std::printf("\n\nFalse positives on %d frames without a symbol:", blank.empty() ? 0 : blank[0].frames);
    for (size_t r = 0; r < readers.size(); ++r) std::printf(" %s %d;", readers[r]->name().c_str(), blank[r].wrong);
    std::printf("\n");
    return 0;
}
