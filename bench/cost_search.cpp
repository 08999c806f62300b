// cost_search: looks for the frames on which the robust mode spends the
// most work.  A frame is a recipe: a list of layers painted in turn (flat
// areas, fake finder fields at any module size and spacing, whole symbols
// and fragments of them, checkerboards at any pitch and angle, text-like
// strokes, tiles of real photos, the hostile scenes, speckle, noise, blur,
// inverted areas).  An evolutionary search mutates and recombines recipes
// and keeps those that raise the count, for a chosen time.
//
//   cost_search [--seconds N] [--size WxH] [--seed N] [--score robust|passes]
//               [--keep N] [--photos DIR] [--out DIR] [--from FILE]...
//   cost_search --render FILE [--shrink] [--png] [--size WxH] [--photos DIR] [--out DIR]
//
// The count is the number of basic blocks the library runs inside the call
// (this program links a copy of the library built with
// -fsanitize-coverage=trace-pc and counts the hook's calls while a call
// runs): deterministic, and a fourth to a sixth of the instructions (the
// hardware instruction counter of perf_event is missing in a virtual
// machine).  --score robust (default) ranks by the robust call, --score
// passes by robust minus exact.
//
// Every minute and at the end it writes its --keep (default 10) costliest
// frames to --out (default cost_search_out) as RANK.pgm, and counts.txt:
// per frame the blocks of the exact and the robust call, the passes
// (robust - exact) and the recipe.  The instructions of those frames:
// bench/cost_frames.sh (callgrind, inside the call).
//
// --from FILE starts the search from the recipes of an earlier run's
// counts.txt (as many as given), so that a search goes on where another
// stopped, on another build.  --render FILE writes the frames of its
// recipes to --out as they are (same size and photos as the run that made
// them), counted again on this build; with --shrink it first drops every
// layer whose removal keeps at least 97 % of the recipe's count (smaller
// files, and the layers that make the cost stand out); --png writes PNG
// files (NN.png) instead of PGM.
#include "support/render.h"  // first: libqrencode's mode names clash with the public header's macros

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "image_io.h"
#include "ivs_qr.h"
#include "support/frames.h"
#include "support/hostile_scenes.h"

namespace {

// The coverage hook: every basic block of the instrumented library calls it.
uint64_t g_blocks = 0;
bool g_counting = false;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    if (g_counting) ++g_blocks;
}

namespace {

namespace fs = std::filesystem;
using ivsqr::test::Frame;

// ---------------------------------------------------------------------------
// Recipes.  Every parameter is a number 0..65535 that the layer maps onto
// its own range, so mutation is the same for every kind of layer.

enum Kind : uint8_t {
    kFill,     // rect, grey
    kFinders,  // rect, module, step x, step y, ink, paper, variant
    kSymbol,   // version, payload, module px, angle, centre, tilt, fragment, grey
    kChecker,  // rect, pitch, angle, ink, paper
    kText,     // rect, glyph size, seed, ink, paper
    kPhoto,    // photo, source point, size, scale, destination
    kHostile,  // scene, rect (copied from the same place of the scene)
    kSpeckle,  // rect, density, cell, seed, ink, paper
    kNoise,    // sigma, seed (whole frame)
    kBlur,     // rect
    kInvert,   // rect
    kKinds
};
constexpr const char *kKindName[kKinds] = {"fill",    "finders", "symbol", "checker", "text",  "photo",
                                           "hostile", "speckle", "noise",  "blur",    "invert"};
constexpr int kParams = 12;
constexpr size_t kMaxLayers = 24;

struct Layer {
    uint8_t kind = kFill;
    uint16_t p[kParams] = {};
};

struct Recipe {
    std::vector<Layer> layers;
};

// The inverse of describe(); false when the text is not a recipe.
bool parse(const std::string &text, Recipe &r) {
    r.layers.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        const size_t colon = word.find(':');
        if (colon == std::string::npos) return false;
        Layer l;
        l.kind = kKinds;
        for (uint8_t k = 0; k < kKinds; ++k)
            if (word.compare(0, colon, kKindName[k]) == 0 && std::strlen(kKindName[k]) == colon) l.kind = k;
        if (l.kind == kKinds) return false;
        const char *c = word.c_str() + colon + 1;
        for (int i = 0; i < kParams; ++i) {
            char *next = nullptr;
            const unsigned long v = std::strtoul(c, &next, 10);
            if (next == c || v > 65535 || (i + 1 < kParams ? *next != ',' : *next != 0)) return false;
            l.p[i] = static_cast<uint16_t>(v);
            c = next + 1;
        }
        if (r.layers.size() == kMaxLayers) return false;
        r.layers.push_back(l);
    }
    return !r.layers.empty();
}

std::string describe(const Recipe &r) {
    std::string s;
    for (const Layer &l : r.layers) {
        if (!s.empty()) s += ' ';
        s += kKindName[l.kind];
        for (int i = 0; i < kParams; ++i) s += (i == 0 ? ':' : ',') + std::to_string(l.p[i]);
    }
    return s;
}

// p in 0..65535 onto lo..hi.
int32_t span(uint16_t p, int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>((static_cast<int64_t>(p) * (hi - lo + 1)) >> 16);
}

struct Rect {
    int32_t x0, y0, x1, y1;  // half open
};

// Parameters p[0..3]: a rectangle of the frame (corner and size, at least
// 16 pixels a side).
Rect rect_of(const Layer &l, const Frame &f) {
    const auto w = static_cast<int32_t>(f.width), h = static_cast<int32_t>(f.height);
    const int32_t x0 = span(l.p[0], 0, w - 16), y0 = span(l.p[1], 0, h - 16);
    const int32_t rw = span(l.p[2], 16, w), rh = span(l.p[3], 16, h);
    return {x0, y0, std::min(w, x0 + rw), std::min(h, y0 + rh)};
}

uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

// Material shared by every frame: the photos and the hostile scenes.
struct Material {
    std::vector<ivsqr::tools::Gray> photos;
    std::vector<Frame> hostile;  // each scene at the frame's size
    std::map<uint32_t, std::optional<ivsqr::test::Symbol>> symbols;
};

const ivsqr::test::Symbol *symbol_for(Material &m, int version, uint32_t payload) {
    const uint32_t key = static_cast<uint32_t>(version) << 16 | (payload & 0xffffu);
    auto it = m.symbols.find(key);
    if (it == m.symbols.end()) {
        std::mt19937 rng(key);
        std::string data;
        const int len = 4 + static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) data += static_cast<char>('a' + rng() % 26);
        const QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
        auto sym = ivsqr::test::encode_bytes(data, version, levels[rng() % 4]);
        if (!sym) sym = ivsqr::test::encode_bytes("x", version, QR_ECLEVEL_L);
        it = m.symbols.emplace(key, std::move(sym)).first;
    }
    return it->second ? &*it->second : nullptr;
}

void paint_finder(Frame &f, const Rect &r, int32_t x0, int32_t y0, int32_t m, uint8_t ink, uint8_t paper, int variant) {
    const auto box = [&](int32_t x, int32_t y, int32_t w, int32_t h, uint8_t v) {
        for (int32_t yy = std::max(y, r.y0); yy < std::min(y + h, r.y1); ++yy)
            for (int32_t xx = std::max(x, r.x0); xx < std::min(x + w, r.x1); ++xx)
                f.at(static_cast<uint32_t>(xx), static_cast<uint32_t>(yy)) = v;
    };
    box(x0, y0, 7 * m, 7 * m, ink);
    box(x0 + m, y0 + m, 5 * m, 5 * m, paper);
    if (variant != 1) box(x0 + 2 * m, y0 + 2 * m, 3 * m, 3 * m, ink);  // 1: no core
    if (variant == 2) {  // 2: ring corners cut, as styled symbols draw them
        for (const int32_t cx : {x0, x0 + 6 * m})
            for (const int32_t cy : {y0, y0 + 6 * m}) box(cx, cy, m, m, paper);
    }
}

void paint(const Layer &l, Frame &f, Material &mat) {
    const auto W = static_cast<int32_t>(f.width), H = static_cast<int32_t>(f.height);
    const Rect r = rect_of(l, f);
    switch (l.kind) {
        case kFill: {
            const auto g = static_cast<uint8_t>(span(l.p[4], 0, 255));
            for (int32_t y = r.y0; y < r.y1; ++y)
                std::memset(&f.at(static_cast<uint32_t>(r.x0), static_cast<uint32_t>(y)), g,
                            static_cast<size_t>(r.x1 - r.x0));
            break;
        }
        case kFinders: {
            const int32_t m = span(l.p[4], 1, 16);
            const int32_t sx = span(l.p[5], 7 * m, 7 * m + 40 * m), sy = span(l.p[6], 7 * m, 7 * m + 40 * m);
            const auto ink = static_cast<uint8_t>(span(l.p[7], 0, 120)),
                       paper = static_cast<uint8_t>(span(l.p[8], 130, 255));
            const int variant = span(l.p[9], 0, 3);
            const bool light_on_dark = variant == 3;
            for (int32_t y = r.y0; y < r.y1; y += sy)
                for (int32_t x = r.x0; x < r.x1; x += sx)
                    paint_finder(f, r, x, y, m, light_on_dark ? paper : ink, light_on_dark ? ink : paper, variant);
            break;
        }
        case kSymbol: {
            const int version = span(l.p[0], 1, 12);
            const ivsqr::test::Symbol *sym = symbol_for(mat, version, l.p[1]);
            if (sym == nullptr) break;
            ivsqr::test::RenderOptions opt;
            opt.module_px = 1.2 + 10.0 * l.p[2] / 65535.0;
            const double side = (sym->size + 8) * opt.module_px;
            if (side > 700) opt.module_px *= 700 / side;
            opt.angle_deg = 360.0 * l.p[3] / 65536.0;
            opt.tilt_x = 0.3 * (l.p[6] / 65535.0 - 0.5);
            opt.tilt_y = 0.3 * (l.p[7] / 65535.0 - 0.5);
            opt.dark = static_cast<uint8_t>(span(l.p[10], 0, 110));
            opt.light = opt.background = static_cast<uint8_t>(span(l.p[11], 140, 255));
            opt.supersample = 2;
            const auto t = static_cast<uint32_t>(std::min(1.5 * (sym->size + 8) * opt.module_px + 8, 1080.0)) & ~1u;
            Frame tile = ivsqr::test::make_frame(std::max(t, 32u), std::max(t, 32u));
            ivsqr::test::render_symbol(tile, *sym, opt);
            // The fragment: a part of the tile (p[8] its share of each side, p[9] where it starts).
            const auto ts = static_cast<int32_t>(tile.width);
            const int32_t fw = std::max<int32_t>(8, span(l.p[8], ts / 5, ts));
            const int32_t fx = span(l.p[9], 0, ts - fw), fy = span(static_cast<uint16_t>(l.p[9] * 7919u), 0, ts - fw);
            const int32_t dx = span(l.p[4], -fw / 2, W - fw / 2), dy = span(l.p[5], -fw / 2, H - fw / 2);
            for (int32_t y = 0; y < fw; ++y)
                for (int32_t x = 0; x < fw; ++x) {
                    const int32_t X = dx + x, Y = dy + y;
                    if (X >= 0 && Y >= 0 && X < W && Y < H)
                        f.at(static_cast<uint32_t>(X), static_cast<uint32_t>(Y)) = tile.at(
                            static_cast<uint32_t>(fx + x), static_cast<uint32_t>(fy + y));
                }
            break;
        }
        case kChecker: {
            const double pitch = 1.0 + 40.0 * l.p[4] / 65535.0;
            const double a = M_PI / 2 * l.p[5] / 65536.0, c = std::cos(a), s = std::sin(a);
            const auto ink = static_cast<uint8_t>(span(l.p[6], 0, 120)),
                       paper = static_cast<uint8_t>(span(l.p[7], 130, 255));
            for (int32_t y = r.y0; y < r.y1; ++y)
                for (int32_t x = r.x0; x < r.x1; ++x) {
                    const double u = (c * x + s * y) / pitch, v = (-s * x + c * y) / pitch;
                    const auto k = static_cast<int64_t>(std::floor(u)) + static_cast<int64_t>(std::floor(v));
                    f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = (k & 1) ? ink : paper;
                }
            break;
        }
        case kText: {
            const int32_t size = span(l.p[4], 6, 60), stroke = std::max(1, size / 8);
            const auto ink = static_cast<uint8_t>(span(l.p[6], 0, 120));
            std::mt19937 rng(l.p[5]);
            const auto box = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
                for (int32_t yy = std::max(y, r.y0); yy < std::min(y + h, r.y1); ++yy)
                    for (int32_t xx = std::max(x, r.x0); xx < std::min(x + w, r.x1); ++xx)
                        f.at(static_cast<uint32_t>(xx), static_cast<uint32_t>(yy)) = ink;
            };
            for (int32_t y = r.y0; y + size < r.y1; y += size * 3 / 2 + 2) {
                for (int32_t x = r.x0; x + size < r.x1;) {
                    if (rng() % 7 == 0) {
                        x += size / 2;
                        continue;
                    }
                    const int32_t w = size / 2 + static_cast<int32_t>(rng() % static_cast<uint32_t>(size / 3 + 1));
                    const uint32_t shape = rng();
                    if (shape & 1) box(x, y, stroke, size);
                    if (shape & 2) box(x + w - stroke, y + size / 3, stroke, size * 2 / 3);
                    if (shape & 4) box(x, y + size / 3, w, stroke);
                    if (shape & 8) box(x, y + size - stroke, w, stroke);
                    if (shape & 16) {
                        box(x, y + size / 2, w, stroke);
                        box(x, y + size / 2, stroke, size / 2);
                        box(x + w - stroke, y + size / 2, stroke, size / 2);
                    }
                    x += w + stroke + 1;
                }
            }
            break;
        }
        case kPhoto: {
            if (mat.photos.empty()) break;
            const ivsqr::tools::Gray &ph = mat.photos[l.p[4] % mat.photos.size()];
            const double scale = 0.25 + 1.75 * l.p[5] / 65535.0;  // destination pixels per photo pixel
            const int32_t tw = span(l.p[2], 16, W), th = span(l.p[3], 16, H);
            const double sx0 = (ph.width - 1) * (l.p[6] / 65535.0), sy0 = (ph.height - 1) * (l.p[7] / 65535.0);
            for (int32_t y = 0; y < th; ++y) {
                const int32_t Y = r.y0 + y;
                if (Y >= H) break;
                const auto py = static_cast<uint32_t>(sy0 + y / scale);
                if (py >= ph.height) break;
                for (int32_t x = 0; x < tw; ++x) {
                    const int32_t X = r.x0 + x;
                    const auto px = static_cast<uint32_t>(sx0 + x / scale);
                    if (X >= W || px >= ph.width) break;
                    f.at(static_cast<uint32_t>(X),
                         static_cast<uint32_t>(Y)) = ph.pixels[static_cast<size_t>(py) * ph.width + px];
                }
            }
            break;
        }
        case kHostile: {
            const Frame &src = mat.hostile[l.p[4] % mat.hostile.size()];
            for (int32_t y = r.y0; y < r.y1; ++y)
                std::memcpy(&f.at(static_cast<uint32_t>(r.x0), static_cast<uint32_t>(y)),
                            src.plane + static_cast<size_t>(y) * src.stride + static_cast<size_t>(r.x0),
                            static_cast<size_t>(r.x1 - r.x0));
            break;
        }
        case kSpeckle: {
            const uint32_t density = static_cast<uint32_t>(span(l.p[4], 1, 90));
            const int32_t cell = span(l.p[5], 1, 4);
            const auto ink = static_cast<uint8_t>(span(l.p[7], 0, 120)),
                       paper = static_cast<uint8_t>(span(l.p[8], 130, 255));
            const bool both = l.p[9] & 1;  // paper specks too, not only ink
            ivsqr::fuzz::Xorshift rng(l.p[6] + 1u);
            for (int32_t y = r.y0; y < r.y1; y += cell)
                for (int32_t x = r.x0; x < r.x1; x += cell) {
                    const uint32_t v = rng.next() % 100;
                    if (v >= density && !both) continue;
                    const uint8_t g = v < density ? ink : paper;
                    for (int32_t yy = y; yy < std::min(y + cell, r.y1); ++yy)
                        for (int32_t xx = x; xx < std::min(x + cell, r.x1); ++xx)
                            f.at(static_cast<uint32_t>(xx), static_cast<uint32_t>(yy)) = g;
                }
            break;
        }
        case kNoise: {
            const double sigma = 12.0 * l.p[4] / 65535.0;
            std::mt19937 rng(l.p[5]);
            std::normal_distribution<double> n(0.0, sigma);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    uint8_t &px = f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                    px = clamp8(px + n(rng));
                }
            break;
        }
        case kBlur: {
            std::vector<uint8_t> src(static_cast<size_t>(r.x1 - r.x0 + 2) * static_cast<size_t>(r.y1 - r.y0 + 2));
            const int32_t sw = r.x1 - r.x0 + 2;
            for (int32_t y = r.y0 - 1; y <= r.y1; ++y)
                for (int32_t x = r.x0 - 1; x <= r.x1; ++x)
                    src[static_cast<size_t>(y - r.y0 + 1) * static_cast<size_t>(sw) +
                        static_cast<size_t>(x - r.x0 + 1)] = f.at(static_cast<uint32_t>(std::clamp(x, 0, W - 1)),
                                                                  static_cast<uint32_t>(std::clamp(y, 0, H - 1)));
            for (int32_t y = r.y0; y < r.y1; ++y)
                for (int32_t x = r.x0; x < r.x1; ++x) {
                    int s = 0;
                    for (int dy = 0; dy < 3; ++dy)
                        for (int dx = 0; dx < 3; ++dx)
                            s += src[static_cast<size_t>(y - r.y0 + dy) * static_cast<size_t>(sw) +
                                     static_cast<size_t>(x - r.x0 + dx)];
                    f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = static_cast<uint8_t>((s + 4) / 9);
                }
            break;
        }
        case kInvert:
            for (int32_t y = r.y0; y < r.y1; ++y)
                for (int32_t x = r.x0; x < r.x1; ++x) {
                    uint8_t &px = f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                    px = static_cast<uint8_t>(255 - px);
                }
            break;
        default: break;
    }
}

Frame render(const Recipe &r, uint32_t w, uint32_t h, Material &mat) {
    Frame f = ivsqr::test::make_frame(w, h, 200);
    for (const Layer &l : r.layers) paint(l, f, mat);
    return f;
}

// ---------------------------------------------------------------------------
// Mutation.

struct Rng {
    std::mt19937_64 g;
    explicit Rng(uint64_t seed) : g(seed) {}
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(g() % n); }
    uint16_t any() { return static_cast<uint16_t>(g()); }
    bool chance(uint32_t percent) { return below(100) < percent; }
};

// Kinds drawn for new layers, weighted towards what makes work.
Kind random_kind(Rng &rng) {
    static constexpr uint8_t kWeights[kKinds] = {6, 22, 18, 8, 6, 10, 8, 8, 3, 3, 3};
    uint32_t total = 0;
    for (const uint8_t w : kWeights) total += w;
    uint32_t v = rng.below(total);
    for (uint8_t k = 0; k < kKinds; ++k) {
        if (v < kWeights[k]) return static_cast<Kind>(k);
        v -= kWeights[k];
    }
    return kFinders;
}

Layer random_layer(Rng &rng) {
    Layer l;
    l.kind = random_kind(rng);
    for (uint16_t &p : l.p) p = rng.any();
    return l;
}

Recipe random_recipe(Rng &rng) {
    Recipe r;
    Layer ground;  // the whole frame one grey, a photo or a hostile scene
    ground.kind = rng.chance(50) ? kFill : (rng.chance(50) ? kPhoto : kHostile);
    for (uint16_t &p : ground.p) p = rng.any();
    ground.p[0] = ground.p[1] = 0;
    ground.p[2] = ground.p[3] = 65535;
    if (ground.kind == kPhoto) ground.p[5] = 65535 / 7;  // about 1:1
    r.layers.push_back(ground);
    const uint32_t n = 1 + rng.below(8);
    for (uint32_t i = 0; i < n; ++i) r.layers.push_back(random_layer(rng));
    return r;
}

void mutate(Recipe &r, Rng &rng) {
    const uint32_t what = rng.below(100);
    if (what < 55 || r.layers.size() < 2) {
        Layer &l = r.layers[rng.below(static_cast<uint32_t>(r.layers.size()))];
        uint16_t &p = l.p[rng.below(kParams)];
        if (rng.chance(25)) {
            p = rng.any();
        } else {
            const int32_t step = 1 << rng.below(13);
            p = static_cast<uint16_t>(std::clamp<int32_t>(p + (rng.chance(50) ? step : -step), 0, 65535));
        }
    } else if (what < 70 && r.layers.size() < kMaxLayers) {
        r.layers.insert(r.layers.begin() + 1 + rng.below(static_cast<uint32_t>(r.layers.size())), random_layer(rng));
    } else if (what < 80) {
        r.layers.erase(r.layers.begin() + 1 + rng.below(static_cast<uint32_t>(r.layers.size() - 1)));
    } else if (what < 92 && r.layers.size() < kMaxLayers) {  // a copy of a layer elsewhere
        Layer l = r.layers[rng.below(static_cast<uint32_t>(r.layers.size()))];
        l.p[0] = rng.any();
        l.p[1] = rng.any();
        r.layers.push_back(l);
    } else {
        const uint32_t a = 1 + rng.below(static_cast<uint32_t>(r.layers.size() - 1));
        const uint32_t b = 1 + rng.below(static_cast<uint32_t>(r.layers.size() - 1));
        std::swap(r.layers[a], r.layers[b]);
    }
}

// A child of two recipes: the first's ground and some of its layers, then
// some of the second's.
Recipe cross(const Recipe &a, const Recipe &b, Rng &rng) {
    Recipe c;
    c.layers.push_back(a.layers[0]);
    for (size_t i = 1; i < a.layers.size(); ++i)
        if (rng.chance(60)) c.layers.push_back(a.layers[i]);
    for (size_t i = 1; i < b.layers.size() && c.layers.size() < kMaxLayers; ++i)
        if (rng.chance(40)) c.layers.push_back(b.layers[i]);
    if (c.layers.size() < 2) c.layers.push_back(random_layer(rng));
    return c;
}

// ---------------------------------------------------------------------------
// Counting.

class Caller {
public:
    Caller(uint32_t w, uint32_t h) : scratch_(ivsqr::test::make_scratch(w, h)) {}
    uint64_t blocks(const Frame &f, uint32_t flags) {
        const video_frame_t frame = f.record();
        const qr_mem_buf_t buf = scratch_.buf();
        qr_info_t info{};
        g_blocks = 0;
        g_counting = true;
        (void)ivs_qr_proc_ex(&frame, &buf, &info, flags);
        g_counting = false;
        read_ = info.status == 0 && info.payload_len > 0;
        return g_blocks;
    }
    bool read() const { return read_; }

private:
    ivsqr::test::Scratch scratch_;
    bool read_ = false;
};

struct Entry {
    Recipe recipe;
    uint64_t score = 0;
    uint64_t exact = 0, robust = 0;  // 0: not counted yet
    bool read = false;               // the robust mode read a symbol
};

bool write_pgm(const std::string &path, const std::string &comment, const Frame &f) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n# " << comment << "\n" << f.width << " " << f.height << "\n255\n";
    for (uint32_t y = 0; y < f.height; ++y)
        out.write(reinterpret_cast<const char *>(f.plane + static_cast<size_t>(y) * f.stride), f.width);
    return static_cast<bool>(out);
}

bool write_png(const std::string &path, const Frame &f) {
    ivsqr::tools::Gray g;
    g.width = f.width;
    g.height = f.height;
    g.pixels.resize(static_cast<size_t>(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        std::memcpy(&g.pixels[static_cast<size_t>(y) * f.width], f.plane + static_cast<size_t>(y) * f.stride, f.width);
    std::string error;
    return ivsqr::tools::write_png(path, g, error);
}

int usage() {
    std::fprintf(stderr,
                 "usage: cost_search [--seconds N] [--size WxH] [--seed N] [--score robust|passes] [--keep N] "
                 "[--photos DIR] [--out DIR] [--from FILE]... | --render FILE [--shrink] [--png] [--size WxH] "
                 "[--photos DIR] [--out DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 60;
    uint32_t W = 1920, H = 1080;
    uint64_t seed = 1;
    bool passes = false;
    size_t keep = 10;
    std::string photos = "../shared/realqr-dev/frames", out = "cost_search_out";
    std::vector<std::string> from;
    bool render_only = false, shrink = false, png = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--seconds" && more) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--size" && more) {
            if (std::sscanf(argv[++i], "%ux%u", &W, &H) != 2) return usage();
        } else if (a == "--seed" && more) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--score" && more) {
            const std::string s = argv[++i];
            if (s != "robust" && s != "passes") return usage();
            passes = s == "passes";
        } else if (a == "--keep" && more) {
            keep = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--photos" && more) {
            photos = argv[++i];
        } else if (a == "--out" && more) {
            out = argv[++i];
        } else if (a == "--shrink") {
            shrink = true;
        } else if (a == "--png") {
            png = true;
        } else if ((a == "--from" || a == "--render") && more) {
            from.push_back(argv[++i]);
            render_only = render_only || a == "--render";
        } else {
            return usage();
        }
    }
    if (W < 128 || H < 128 || W > 1920 || H > 1080 || W % 2 || H % 2) {
        std::fprintf(stderr, "cost_search: the frame must be even-sided, 128 x 128 to 1920 x 1080\n");
        return 2;
    }
    std::error_code made;
    fs::create_directories(out, made);
    if (made) {
        std::fprintf(stderr, "cost_search: cannot make %s: %s\n", out.c_str(), made.message().c_str());
        return 1;
    }
    if (ivs_qr_init() != 0) return 1;

    Material mat;
    if (fs::is_directory(photos)) {
        std::vector<std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(photos))
            if (e.is_regular_file() && ivsqr::tools::picture_extension(e.path().string()))
                files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string &p : files) {
            ivsqr::tools::Gray g;
            if (ivsqr::tools::load_picture(p, g).ok) mat.photos.push_back(std::move(g));
        }
    }
    std::fprintf(stderr, "cost_search: %zu photos from %s\n", mat.photos.size(), photos.c_str());
    for (const ivsqr::fuzz::Scene &s : ivsqr::fuzz::hostile_scenes()) {
        Frame f = ivsqr::test::make_frame(W, H);
        s.paint(f);
        mat.hostile.push_back(std::move(f));
    }

    Caller caller(W, H);
    Rng rng(seed);
    constexpr size_t kPool = 48;
    std::vector<Entry> pool;
    std::vector<Recipe> earlier;  // the recipes of --from and --render
    for (const std::string &path : from) {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "cost_search: cannot read %s\n", path.c_str());
            return 1;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // rank exact robust passes read recipe
            size_t at = 0;
            for (int field = 0; field < 5 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
            Recipe r;
            if (at == std::string::npos || !parse(line.substr(at + 1), r)) {
                std::fprintf(stderr, "cost_search: %s: not a recipe line: %.60s\n", path.c_str(), line.c_str());
                return 1;
            }
            earlier.push_back(std::move(r));
        }
    }
    const auto evaluate = [&](Entry &e) {
        const Frame f = render(e.recipe, W, H, mat);
        e.robust = caller.blocks(f, IVS_QR_FLAG_ROBUST);
        e.read = caller.read();
        e.exact = passes ? caller.blocks(f, 0) : 0;
        e.score = passes ? (e.robust > e.exact ? e.robust - e.exact : 0) : e.robust;
    };
    const auto t0 = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    double next_write = 60;
    uint64_t tried = 0;
    const auto write_best = [&] {
        std::vector<Entry> best(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(std::min(keep, pool.size())));
        std::ofstream counts(out + "/counts.txt");
        counts << "# cost_search --size " << W << "x" << H << " --seed " << seed << " --score "
               << (passes ? "passes" : "robust") << ": " << tried << " frames in " << static_cast<int>(elapsed())
               << " s; basic blocks inside the call\n# rank exact robust passes read recipe\n";
        for (size_t i = 0; i < best.size(); ++i) {
            Entry &e = best[i];
            const Frame f = render(e.recipe, W, H, mat);
            e.robust = caller.blocks(f, IVS_QR_FLAG_ROBUST);
            e.exact = caller.blocks(f, 0);
            char name[32];
            std::snprintf(name, sizeof name, "%02zu.%s", i, png ? "png" : "pgm");
            const std::string recipe = describe(e.recipe);
            if (!(png ? write_png(out + "/" + name, f) : write_pgm(out + "/" + name, recipe, f))) {
                std::fprintf(stderr, "cost_search: cannot write %s/%s\n", out.c_str(), name);
                std::exit(1);
            }
            counts << name << ' ' << e.exact << ' ' << e.robust << ' ' << (e.robust - std::min(e.robust, e.exact))
                   << ' ' << (e.read ? "read" : "-") << ' ' << recipe << '\n';
        }
    };
    if (render_only) {
        seconds = 0;
        keep = earlier.size();
    }
    size_t next_earlier = 0;
    while (elapsed() < seconds || next_earlier < earlier.size()) {
        Entry child;
        if (next_earlier < earlier.size()) {
            child.recipe = earlier[next_earlier++];
            if (shrink) {
                evaluate(child);
                const uint64_t full = child.score;
                for (size_t i = child.recipe.layers.size(); i-- > 1;) {
                    Entry fewer = child;
                    fewer.recipe.layers.erase(fewer.recipe.layers.begin() + static_cast<std::ptrdiff_t>(i));
                    evaluate(fewer);
                    if (fewer.score * 100 >= full * 97) child = fewer;
                }
            }
        } else if (pool.size() < kPool || rng.chance(8)) {
            child.recipe = random_recipe(rng);
        } else {
            // A parent from the better half more often than not.
            const auto pick = [&] {
                const uint32_t a = rng.below(static_cast<uint32_t>(pool.size())),
                               b = rng.below(static_cast<uint32_t>(pool.size()));
                return &pool[std::min(a, b)];
            };
            child.recipe = pick()->recipe;
            if (rng.chance(25)) child.recipe = cross(child.recipe, pick()->recipe, rng);
            const uint32_t n = 1 + rng.below(3);
            for (uint32_t k = 0; k < n; ++k) mutate(child.recipe, rng);
        }
        evaluate(child);
        ++tried;
        // Keep the pool sorted, costliest first, with no two of the same score.
        bool same = false;
        for (const Entry &e : pool) same = same || e.score == child.score;
        if (!same && (pool.size() < kPool || child.score > pool.back().score)) {
            const bool record = pool.empty() || child.score > pool.front().score;
            pool.insert(std::upper_bound(pool.begin(), pool.end(), child,
                                         [](const Entry &x, const Entry &y) { return x.score > y.score; }),
                        child);
            if (pool.size() > kPool) pool.pop_back();
            if (record)
                std::fprintf(stderr, "%7.0f s %6llu frames: %llu blocks (%s)\n", elapsed(),
                             static_cast<unsigned long long>(tried), static_cast<unsigned long long>(child.score),
                             describe(child.recipe).substr(0, 120).c_str());
        }
        if (elapsed() > next_write) {
            write_best();
            next_write += 60;
        }
    }
    write_best();
    (void)ivs_qr_deinit();
    return 0;
}
