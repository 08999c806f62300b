// qr_symbols.h (through render.h) before anything that includes ivs_qr.h.
#include "support/render.h"

#include "compare_corpus.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <set>

namespace ivsqr::compare {

namespace {

using test::RenderOptions;
using test::Segment;
using test::Symbol;

// std::mt19937's sequence is fixed by the language; the distributions are
// not, so they are made here.
class Rng {
public:
    explicit Rng(uint32_t seed) : gen_(seed) {}
    double uniform(double lo, double hi) { return lo + (hi - lo) * (gen_() / 4294967296.0); }
    int integer(int lo, int hi) {  // inclusive
        return lo + static_cast<int>(gen_() % static_cast<uint32_t>(hi - lo + 1));
    }
    bool chance(double p) { return uniform(0, 1) < p; }
    template <typename T>
    const T &pick(const std::vector<T> &v) {
        return v[static_cast<size_t>(integer(0, static_cast<int>(v.size()) - 1))];
    }
    uint32_t raw() { return gen_(); }

private:
    std::mt19937 gen_;
};

std::string to_sjis(const std::string &utf8) {
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - ol);
    return out;
}

const std::vector<std::string> &kanji_chars() {
    static const std::vector<std::string> k = {"日", "本", "語", "漢", "字", "東", "京", "大", "阪", "品", "質",
                                               "検", "査", "読", "取", "試", "験", "工", "場", "出", "荷", "番",
                                               "号", "部", "材", "倉", "庫", "製", "造", "管", "理", "表", "示"};
    return k;
}

const std::vector<std::string> &words() {
    static const std::vector<std::string> w = {
        "luma",  "camera", "frame", "parcel", "order", "lot",    "serial", "https://example.com/t/",
        "shelf", "gate",   "Grüße", "café",   "naïve", "Zürich", "ticket", "seat",
        "QR",    "batch",  "line"};
    return w;
}

struct Payload {
    std::vector<Segment> segments;
    unsigned eci = 0;
    std::string bytes, text;
};

// A payload of about `len` characters in one of the data modes.
Payload make_payload(Rng &rng, int len) {
    Payload p;
    const int kind = rng.integer(0, 5);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + rng.integer(0, 9)));
        return s;
    };
    auto alnum = [&](int n) {
        static const char set[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(set[rng.integer(0, 44)]);
        return s;
    };
    auto text = [&](int n) {
        std::string s;
        while (static_cast<int>(s.size()) < n) {
            if (!s.empty()) s.push_back(' ');
            s += rng.pick(words());
            if (rng.chance(0.3)) s += std::to_string(rng.integer(0, 99999));
        }
        return s;
    };
    switch (kind) {
        case 0: {
            const std::string d = digits(std::max(1, len));
            p.segments.push_back({QR_MODE_NUM, d});
            break;
        }
        case 1: {
            const std::string a = alnum(std::max(1, len));
            p.segments.push_back({QR_MODE_AN, a});
            break;
        }
        case 2: p.segments.push_back({QR_MODE_8, text(std::max(1, len))}); break;
        case 3: {  // Kanji: Shift JIS bytes in the symbol, UTF-8 for readers that convert
            std::string utf8, sjis;
            for (int i = 0; i < std::max(1, len / 2); ++i) {
                const std::string &c = rng.pick(kanji_chars());
                utf8 += c;
                sjis += to_sjis(c);
            }
            p.segments.push_back({test::kEncodeKanji, sjis});
            p.bytes = sjis;
            p.text = utf8;
            return p;
        }
        case 4:  // ECI 26 (UTF-8) before a byte segment
            p.eci = 26;
            p.segments.push_back({QR_MODE_8, text(std::max(1, len))});
            break;
        default: {  // mixed: numeric, alphanumeric and byte segments
            const int n = std::max(3, len);
            p.segments.push_back({QR_MODE_NUM, digits(n / 3 + 1)});
            p.segments.push_back({QR_MODE_AN, alnum(n / 3 + 1)});
            p.segments.push_back({QR_MODE_8, text(n / 3 + 1)});
            break;
        }
    }
    for (const Segment &s : p.segments) p.bytes += s.data;
    p.text = p.bytes;
    return p;
}

// The result record holds at most 255 payload bytes; a symbol with more
// data cannot be reported by this library in either mode, so such frames
// would measure the record, not the reader.  Large versions then carry
// fewer bytes than they could, with the modules just as dense.
constexpr size_t kMaxPayloadBytes = 255;

const QRecLevel kLevels[4] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};

// A symbol of exactly `version` whose payload fills a good part of it (as
// much as `max_bytes` allows), at a random level or at kLevels[level].
std::optional<std::pair<Symbol, Payload>> make_symbol(Rng &rng, int version, size_t max_bytes = kMaxPayloadBytes,
                                                      int level_index = -1) {
    const QRecLevel level = kLevels[level_index < 0 ? rng.integer(0, 3) : level_index];
    // Start near the byte capacity and shrink until it fits at this version
    // but not at a smaller one.
    int len = static_cast<int>((version * version * 3 + version * 14 + 12) * rng.uniform(0.5, 1.6));
    for (int tries = 0; tries < 40 && len >= 1; ++tries) {
        Rng copy = rng;
        Payload p = make_payload(copy, len);
        auto sym = test::encode_segments(p.segments, version, level, p.eci);
        const bool fits = sym && p.bytes.size() <= max_bytes;
        if (fits && (version == 1 || !test::encode_segments(p.segments, version - 1, level, p.eci))) {
            rng = copy;
            return std::make_pair(std::move(*sym), std::move(p));
        }
        len = fits ? len + std::max(1, len / 8) : len - std::max(1, len / 6);
    }
    // Whatever fits at this version.
    for (len = std::max(len, 1); len >= 1; len = len * 2 / 3) {
        Payload p = make_payload(rng, len);
        auto sym = test::encode_segments(p.segments, version, level, p.eci);
        if (sym && p.bytes.size() <= max_bytes) return std::make_pair(std::move(*sym), std::move(p));
        if (len == 1) break;
    }
    return std::nullopt;
}

struct Size {
    uint32_t w, h;
};

struct Category {
    std::string name;
    std::vector<Size> sizes;
    double module_lo, module_hi;
    void (*effects)(Rng &, RenderOptions &);
    bool mirrored = false;  // rows and columns of the symbol swapped
};

void mild(Rng &rng, RenderOptions &o) {
    o.angle_deg = rng.uniform(-4, 4);
    o.blur_sigma = rng.uniform(0.3, 0.7);
    o.noise_sigma = rng.uniform(1, 3);
    o.light_gradient = rng.uniform(0, 0.15);
}

// The frame sizes of a category, or of the small corpus.
const std::vector<Size> &frame_sizes(bool small_frames) {
    static const std::vector<Size> all = {{320, 240}, {640, 480}, {640, 360}, {1280, 720}, {1920, 1080}};
    static const std::vector<Size> smallest = {{320, 240}, {640, 480}, {640, 360}};
    return small_frames ? smallest : all;
}

const std::vector<Category> &categories(bool small_frames) {
    const std::vector<Size> &sz = frame_sizes(small_frames);
    static std::vector<Category> cats[2];
    std::vector<Category> &c = cats[small_frames ? 1 : 0];
    if (!c.empty()) return c;
    c = {
        {"clean", sz, 3.5, 6.0, mild},
        {"small modules", sz, 2.0, 3.0,
         [](Rng &r, RenderOptions &o) {
             mild(r, o);
             o.blur_sigma = r.uniform(0.2, 0.5);
         }},
        {"large modules", sz, 8.0, 14.0, mild},
        {"rotation", sz, 3.5, 7.0,
         [](Rng &r, RenderOptions &o) {
             mild(r, o);
             o.angle_deg = r.uniform(0, 360);
         }},
        {"perspective", sz, 3.5, 7.0,
         [](Rng &r, RenderOptions &o) {
             mild(r, o);
             o.angle_deg = r.uniform(-15, 15);
             o.tilt_x = r.uniform(0.05, 0.25) * (r.chance(0.5) ? 1 : -1);
             o.tilt_y = r.uniform(0.0, 0.2) * (r.chance(0.5) ? 1 : -1);
         }},
        {"blur", sz, 4.0, 7.0,
         [](Rng &r, RenderOptions &o) {
             mild(r, o);
             o.blur_sigma = r.uniform(1.0, 2.2);
         }},
        {"noise", sz, 3.5, 7.0,
         [](Rng &r, RenderOptions &o) {
             mild(r, o);
             o.noise_sigma = r.uniform(8, 20);
         }},
        {"uneven light", sz, 3.5, 7.0,
         [](Rng &r, RenderOptions &o) {
             mild(r, o);
             o.light_gradient = r.uniform(0.4, 0.75);
         }},
        {"low contrast", sz, 3.5, 7.0,
         [](Rng &r, RenderOptions &o) {
             mild(r, o);
             o.dark = static_cast<uint8_t>(r.integer(85, 110));
             o.light = static_cast<uint8_t>(r.integer(140, 170));
             o.background = static_cast<uint8_t>(r.integer(120, 180));
         }},
        {"full HD", {{1920, 1080}}, 3.0, 9.0, mild},
    };
    return c;
}

// Symbols as a mirror or a screen shows them.  They come after the frames
// without a symbol and from a random sequence of their own, so that adding
// them left every earlier frame of a seed as it was.
void light_on_dark(Rng &r, RenderOptions &o) {
    mild(r, o);
    o.dark = static_cast<uint8_t>(r.integer(200, 235));
    o.light = static_cast<uint8_t>(r.integer(20, 60));
    o.background = o.light;
}

const std::vector<Category> &late_categories(bool small_frames) {
    const std::vector<Size> &sz = frame_sizes(small_frames);
    static std::vector<Category> cats[2];
    std::vector<Category> &c = cats[small_frames ? 1 : 0];
    if (!c.empty()) return c;
    c = {
        {"mirrored", sz, 3.5, 6.0, mild, true},
        {"light on dark", sz, 3.5, 6.0, light_on_dark},
    };
    return c;
}

// The symbol as a mirror shows it: module (x, y) where (y, x) was.
test::Symbol transposed(const test::Symbol &s) {
    test::Symbol t = s;
    for (int y = 0; y < s.size; ++y) {
        for (int x = 0; x < s.size; ++x) t.set(x, y, s.dark(y, x));
    }
    return t;
}

tools::Gray to_gray(const test::Frame &f) {
    tools::Gray g;
    g.width = f.width;
    g.height = f.height;
    g.pixels.resize(static_cast<size_t>(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        std::memcpy(&g.pixels[static_cast<size_t>(y) * f.width], f.plane + static_cast<size_t>(y) * f.stride, f.width);
    return g;
}

// A frame with no symbol: uneven light, noise and a scatter of dark boxes,
// bars and rings, the clutter a camera sees.
tools::Gray clutter_frame(Rng &rng, Size s) {
    tools::Gray g;
    g.width = s.w;
    g.height = s.h;
    g.pixels.resize(static_cast<size_t>(s.w) * s.h);
    const double base = rng.uniform(120, 220), grad = rng.uniform(0, 0.5);
    std::vector<double> v(g.pixels.size());
    for (uint32_t y = 0; y < s.h; ++y)
        for (uint32_t x = 0; x < s.w; ++x) v[static_cast<size_t>(y) * s.w + x] = base * (1 - grad * x / s.w);
    const int shapes = rng.integer(5, 40);
    for (int k = 0; k < shapes; ++k) {
        const int w = rng.integer(4, static_cast<int>(s.w / 4)), h = rng.integer(4, static_cast<int>(s.h / 4));
        const int x0 = rng.integer(0, static_cast<int>(s.w) - 1), y0 = rng.integer(0, static_cast<int>(s.h) - 1);
        const double grey = rng.uniform(10, 90);
        const bool ring = rng.chance(0.4);
        const int t = std::max(1, std::min(w, h) / 6);
        for (int y = y0; y < std::min<int>(y0 + h, static_cast<int>(s.h)); ++y) {
            for (int x = x0; x < std::min<int>(x0 + w, static_cast<int>(s.w)); ++x) {
                const bool edge = x < x0 + t || y < y0 + t || x >= x0 + w - t || y >= y0 + h - t;
                if (!ring || edge) v[static_cast<size_t>(y) * s.w + static_cast<size_t>(x)] = grey;
            }
        }
    }
    const double sigma = rng.uniform(1, 10);
    for (size_t i = 0; i < v.size(); ++i) {
        // Box-Muller from the corpus generator.
        const double u1 = (rng.raw() + 1.0) / 4294967297.0, u2 = rng.raw() / 4294967296.0;
        const double n = std::sqrt(-2 * std::log(u1)) * std::cos(2 * 3.14159265358979 * u2);
        g.pixels[i] = static_cast<uint8_t>(std::clamp(v[i] + sigma * n, 0.0, 255.0) + 0.5);
    }
    return g;
}

std::string slug(const std::string &s) {
    std::string out;
    for (char c : s) out.push_back(c == ' ' ? '-' : c);
    return out;
}

// per_category frames of each category, each with one symbol.
void add_symbols(std::vector<CorpusFrame> &out, Rng &rng, int &index, const std::vector<Category> &cats,
                 int per_category) {
    for (const Category &cat : cats) {
        for (int k = 0; k < per_category; ++k) {
            const Size s = rng.pick(cat.sizes);
            RenderOptions opt;
            cat.effects(rng, opt);
            opt.module_px = rng.uniform(cat.module_lo, cat.module_hi);
            opt.seed = rng.raw();
            // The largest version whose symbol (with its quiet zone, turned
            // by up to 45 degrees) fits the searched middle two thirds.
            const bool turned = std::fabs(std::fmod(opt.angle_deg, 90.0)) > 5.0;
            const double room = std::min(s.w * 2.0 / 3.0, static_cast<double>(s.h)) * 0.9 / (turned ? 1.42 : 1.0) /
                                (1.0 + std::fabs(opt.tilt_x) + std::fabs(opt.tilt_y));
            int vmax = static_cast<int>((room / opt.module_px - 8 - 17) / 4) + 1;
            if (vmax < 1) {
                opt.module_px = std::max(1.5, room / 29.0);
                vmax = 1;
            }
            vmax = std::min(vmax, 17);
            // Versions spread evenly over what fits.
            const int version = 1 + (k * 7 + rng.integer(0, 6)) % vmax;
            auto made = make_symbol(rng, version);
            for (int retry = 0; !made && retry < 10; ++retry) made = make_symbol(rng, version);
            if (!made) continue;
            const auto &[sym, payload] = *made;
            const double half = (sym.size + 2.0 * opt.quiet_zone) * opt.module_px / 2 * (turned ? 1.42 : 1.0);
            const double x_lo = s.w / 6.0 + half, x_hi = s.w - s.w / 6.0 - half;
            const double y_lo = half, y_hi = s.h - half;
            opt.center_x = x_hi > x_lo ? rng.uniform(x_lo, x_hi) : s.w / 2.0;
            opt.center_y = y_hi > y_lo ? rng.uniform(y_lo, y_hi) : s.h / 2.0;
            opt.background = opt.background == 230 ? static_cast<uint8_t>(rng.integer(90, 220)) : opt.background;
            test::Frame f = test::make_frame(s.w, s.h);
            test::render_symbol(f, cat.mirrored ? transposed(sym) : sym, opt);
            CorpusFrame cf;
            cf.category = cat.name;
            cf.name = std::to_string(index++) + "_" + slug(cat.name) + "_v" + std::to_string(sym.version);
            cf.image = to_gray(f);
            cf.has_symbol = true;
            cf.expect_bytes = payload.bytes;
            cf.expect_text = payload.text;
            out.push_back(std::move(cf));
        }
    }
}

// ---- The whole-frame categories ------------------------------------------
//
// Symbols that a reader of the specified kind does not read by design
// (versions above 17, payloads over the record's 255 bytes, Micro QR,
// several symbols per frame, symbols outside the middle two thirds), in
// frames as large as the content needs.

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kAnyLength = SIZE_MAX;

struct Made {
    Symbol symbol;
    Payload payload;
};

const std::vector<Size> &wide_sizes(bool small_frames) {
    static const std::vector<Size> all = {{640, 480},   {1280, 720},  {1920, 1080},
                                          {2560, 1440}, {3840, 2160}, {4096, 4096}};
    static const std::vector<Size> smallest = {{640, 480}, {1280, 720}, {1920, 1080}};
    return small_frames ? smallest : all;
}

// The side of the upright square that a symbol of `modules` per side and
// its quiet zone cover once turned and foreshortened as `opt` says.
double footprint(int modules, const RenderOptions &opt) {
    const double rad = opt.angle_deg * kPi / 180.0;
    const double turn = std::fabs(std::cos(rad)) + std::fabs(std::sin(rad));
    const double tilt = 1.0 / (1.0 - 1.5 * (std::fabs(opt.tilt_x) + std::fabs(opt.tilt_y)));
    return (modules + 2.0 * opt.quiet_zone) * opt.module_px * turn * tilt;
}

// Camera effects of the whole-frame categories: mild, upright or a quarter
// turn give or take 8 degrees, slightly foreshortened, on a grey ground.
void upright(Rng &r, RenderOptions &o) {
    mild(r, o);
    o.angle_deg = 90.0 * r.integer(0, 3) + r.uniform(-8, 8);
    o.tilt_x = r.uniform(-0.05, 0.05);
    o.tilt_y = r.uniform(-0.05, 0.05);
    o.background = static_cast<uint8_t>(r.integer(90, 220));
}

// upright's effects, then the module size and the noise seed.
RenderOptions wide_options(Rng &r, double module_lo, double module_hi, int quiet_zone = 4) {
    RenderOptions o;
    upright(r, o);
    o.quiet_zone = quiet_zone;
    o.module_px = r.uniform(module_lo, module_hi);
    o.seed = r.raw();
    return o;
}

// A frame for one symbol of `modules` per side: the smallest size of
// `sizes` that holds it or the next one (the modules shrunk when even the
// largest does not), the symbol anywhere in it.
Size place_one(Rng &rng, int modules, RenderOptions &opt, const std::vector<Size> &sizes) {
    double side = footprint(modules, opt);
    const double room = std::min(sizes.back().w, sizes.back().h) * 0.95;
    if (side > room) {
        opt.module_px *= room / side;
        side = room;
    }
    size_t first = 0;
    while (first + 1 < sizes.size() && std::min(sizes[first].w, sizes[first].h) < side * 1.02) ++first;
    const Size s = sizes[std::min(first + static_cast<size_t>(rng.integer(0, 1)), sizes.size() - 1)];
    opt.center_x = rng.uniform(side / 2, s.w - side / 2);
    opt.center_y = rng.uniform(side / 2, s.h - side / 2);
    return s;
}

CorpusFrame symbol_frame(const std::string &category, int &index, Size s, const Symbol &sym, const RenderOptions &opt,
                         const std::string &tag) {
    test::Frame f = test::make_frame(s.w, s.h);
    test::render_symbol(f, sym, opt);
    CorpusFrame cf;
    cf.category = category;
    char px[16];
    std::snprintf(px, sizeof px, "_%.1fpx", opt.module_px);
    cf.name = std::to_string(index++) + "_" + slug(category) + "_" + tag + px;
    cf.image = to_gray(f);
    cf.has_symbol = true;
    return cf;
}

void expect(CorpusFrame &cf, const Payload &p) {
    cf.expect_bytes = p.bytes;
    cf.expect_text = p.text;
}

// Whether the payload fits in a symbol of `version` at `level`.
bool fits(const Payload &p, int version, QRecLevel level) {
    return test::encode_segments(p.segments, version, level, p.eci).has_value();
}

// A payload of 256 to 2900 bytes (lengths spread evenly on a log scale) in
// one of the data modes, in the smallest symbol that holds it at a random
// level (or the next lower one that does).
std::optional<Made> make_long(Rng &rng) {
    const int len = static_cast<int>(std::exp(rng.uniform(std::log(256.0), std::log(2900.0))));
    Payload p = make_payload(rng, len);
    if (p.bytes.size() <= kMaxPayloadBytes) return std::nullopt;
    for (int li = rng.integer(0, 3); li >= 0; --li) {
        if (!fits(p, 40, kLevels[li])) continue;
        int lo = 1, hi = 40;  // hi holds it
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (fits(p, mid, kLevels[li])) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        auto sym = test::encode_segments(p.segments, hi, kLevels[li], p.eci);
        if (sym) return Made{std::move(*sym), std::move(p)};
    }
    return std::nullopt;
}

// A Micro QR symbol M1-M4 at one of the levels its version has, with
// digits, alphanumeric characters or bytes (M1 holds digits only) filling
// half of it or more; libqrencode chooses the segments.
std::optional<Made> make_micro(Rng &rng) {
    const int version = rng.integer(1, 4);
    static const QRecLevel levels[3] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q};
    const QRecLevel level = levels[rng.integer(0, version == 1 ? 0 : version == 4 ? 2 : 1)];
    const int kind = version == 1 ? 0 : rng.integer(0, 2);
    // Capacities at level L: digits, alphanumeric, bytes.
    static const int most[3][4] = {{5, 10, 23, 35}, {0, 6, 14, 21}, {0, 4, 9, 15}};
    static const char *const sets[3] = {
        "0123456789", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:", "abcdefghijklmnopqrstuvwxyz0123456789-_.@!?"};
    const int top = most[kind][version - 1];
    const int set_size = static_cast<int>(std::strlen(sets[kind]));
    for (int len = rng.integer(std::max(1, top / 2), top); len >= 1; --len) {
        std::string text;
        for (int i = 0; i < len; ++i) text.push_back(sets[kind][rng.integer(0, set_size - 1)]);
        QRcode *code = QRcode_encodeStringMQR(text.c_str(), version, level, QR_MODE_8, 1);
        if (code == nullptr) continue;
        std::optional<Made> made;
        if (code->version == version) {
            Made m;
            m.symbol.version = version;
            m.symbol.size = code->width;
            m.symbol.modules.resize(static_cast<size_t>(code->width) * code->width);
            m.symbol.function.resize(m.symbol.modules.size());
            for (size_t i = 0; i < m.symbol.modules.size(); ++i) {
                m.symbol.modules[i] = code->data[i] & 1u;
                m.symbol.function[i] = (code->data[i] & 0x80u) != 0 ? 1 : 0;
            }
            m.payload.segments.push_back({QR_MODE_8, text});
            m.payload.bytes = m.payload.text = text;
            made = std::move(m);
        }
        QRcode_free(code);
        if (made) return made;
    }
    return std::nullopt;
}

// One of up to 30 symbols of a frame, where it goes.
struct Placed {
    Made made;
    RenderOptions opt;
    double side;  // its upright footprint, pixels
};

// Renders every symbol in its own patch (blurred alike, no light gradient
// and no noise there), keeps in each pixel the patch value farthest from the
// ground (patches never overlap but for their ground), then lights and
// noises the whole frame as render_symbol does one symbol.
tools::Gray render_several(Rng &rng, Size s, std::vector<Placed> &items, const RenderOptions &scene) {
    std::vector<float> canvas(static_cast<size_t>(s.w) * s.h, static_cast<float>(scene.background));
    for (Placed &p : items) {
        const int margin = 4 + static_cast<int>(std::ceil(3 * scene.blur_sigma));
        const int side = static_cast<int>(std::ceil(p.side)) + 2 * margin;
        const int x0 = static_cast<int>(std::floor(p.opt.center_x)) - side / 2;
        const int y0 = static_cast<int>(std::floor(p.opt.center_y)) - side / 2;
        RenderOptions o = p.opt;
        o.center_x -= x0;
        o.center_y -= y0;
        o.background = scene.background;
        o.blur_sigma = scene.blur_sigma;
        o.noise_sigma = 0;
        o.light_gradient = 0;
        test::Frame patch = test::make_frame(static_cast<uint32_t>(side), static_cast<uint32_t>(side));
        test::render_symbol(patch, p.made.symbol, o);
        for (int y = 0; y < side; ++y) {
            const int fy = y0 + y;
            if (fy < 0 || fy >= static_cast<int>(s.h)) continue;
            for (int x = 0; x < side; ++x) {
                const int fx = x0 + x;
                if (fx < 0 || fx >= static_cast<int>(s.w)) continue;
                const float v = patch.plane[static_cast<size_t>(y) * patch.stride + static_cast<size_t>(x)];
                float &c = canvas[static_cast<size_t>(fy) * s.w + static_cast<size_t>(fx)];
                if (std::fabs(v - scene.background) > std::fabs(c - scene.background)) c = v;
            }
        }
    }
    tools::Gray g;
    g.width = s.w;
    g.height = s.h;
    g.pixels.resize(canvas.size());
    for (uint32_t y = 0; y < s.h; ++y) {
        for (uint32_t x = 0; x < s.w; ++x) {
            const size_t i = static_cast<size_t>(y) * s.w + x;
            const double lit = canvas[i] * (1.0 - scene.light_gradient * (x + 0.5) / s.w);
            const double u1 = (rng.raw() + 1.0) / 4294967297.0, u2 = rng.raw() / 4294967296.0;
            const double n = std::sqrt(-2 * std::log(u1)) * std::cos(2 * kPi * u2);
            g.pixels[i] = static_cast<uint8_t>(std::clamp(lit + scene.noise_sigma * n, 0.0, 255.0) + 0.5);
        }
    }
    return g;
}

// 2 to 30 symbols (12 in small frames) of versions 1 to 10, 2.5 to 6 pixels
// a module, turned any way, none overlapping another's quiet zone, each
// payload different, in a frame with about two and a half times their area
// (the last ones left out when even the largest frame is too small).
std::optional<CorpusFrame> several_frame(Rng &rng, bool small_frames, int &index) {
    const int wanted = rng.integer(2, small_frames ? 12 : 30);
    RenderOptions scene;
    mild(rng, scene);
    scene.background = static_cast<uint8_t>(rng.integer(90, 220));
    std::vector<Placed> items;
    double area = 0;
    for (int k = 0; k < wanted; ++k) {
        auto made = make_symbol(rng, rng.integer(1, 10));
        if (!made) continue;
        const bool repeated = std::any_of(items.begin(), items.end(),
                                          [&](const Placed &p) { return p.made.payload.bytes == made->second.bytes; });
        if (repeated) continue;
        Placed p{Made{std::move(made->first), std::move(made->second)}, scene, 0};
        p.opt.module_px = rng.uniform(2.5, 6.0);
        p.opt.angle_deg = rng.uniform(0, 360);
        p.opt.tilt_x = p.opt.tilt_y = 0;
        p.opt.seed = rng.raw();
        p.side = footprint(p.made.symbol.size, p.opt);
        area += p.side * p.side;
        items.push_back(std::move(p));
    }
    const std::vector<Size> &sizes = wide_sizes(small_frames);
    size_t pick = 0;
    while (pick + 1 < sizes.size() && static_cast<double>(sizes[pick].w) * sizes[pick].h < 2.5 * area) ++pick;
    const Size s = sizes[pick];
    const double room = static_cast<double>(s.w) * s.h / 2.5;
    // Even the largest frame is tight: fewer symbols, then smaller modules.
    while (area > room && items.size() > 2) {
        area -= items.back().side * items.back().side;
        items.pop_back();
    }
    if (area > room) {
        const double f = std::sqrt(room / area);
        for (Placed &p : items) {
            p.opt.module_px *= f;
            p.side *= f;
        }
    }
    std::sort(items.begin(), items.end(), [](const Placed &a, const Placed &b) { return a.side > b.side; });
    std::vector<Placed> placed;
    for (Placed &p : items) {
        if (p.side + 4 > std::min(s.w, s.h)) continue;
        for (int attempt = 0; attempt < 400; ++attempt) {
            const double cx = rng.uniform(p.side / 2 + 2, s.w - p.side / 2 - 2);
            const double cy = rng.uniform(p.side / 2 + 2, s.h - p.side / 2 - 2);
            const bool clear = std::all_of(placed.begin(), placed.end(), [&](const Placed &q) {
                const double gap = (p.side + q.side) / 2 + 2;
                return std::fabs(cx - q.opt.center_x) >= gap || std::fabs(cy - q.opt.center_y) >= gap;
            });
            if (!clear) continue;
            p.opt.center_x = cx;
            p.opt.center_y = cy;
            placed.push_back(std::move(p));
            break;
        }
    }
    if (placed.size() < 2) return std::nullopt;
    CorpusFrame cf;
    cf.category = "several symbols";
    cf.name = std::to_string(index++) + "_several-symbols_" + std::to_string(placed.size());
    cf.image = render_several(rng, s, placed, scene);
    cf.has_symbol = true;
    for (const Placed &p : placed) cf.symbols.push_back({p.made.payload.bytes, p.made.payload.text});
    cf.expect_bytes = cf.symbols.front().bytes;
    cf.expect_text = cf.symbols.front().text;
    return cf;
}

// A symbol of version 1 to 3 with a quiet zone of two of its modules, its
// modules half as wide as the outer one's, drawn in the data area of a
// version 10 to 17 symbol at level H (clear of every function pattern, and
// on few enough codewords per block that the outer symbol stays readable
// whatever a reader samples there; the block layouts at hand end at version
// 17).  Returned as one symbol of half-width modules.
std::optional<std::pair<Symbol, std::vector<Payload>>> make_nested(Rng &rng) {
    constexpr int kScale = 2, kInnerQuiet = 2;
    auto outer = make_symbol(rng, rng.integer(10, 17), kAnyLength, 3);
    auto inner = make_symbol(rng, rng.integer(1, 3));
    if (!outer || !inner) return std::nullopt;
    const Symbol &o = outer->first, &in = inner->first;
    const int n = o.size * kScale, patch = in.size + 2 * kInnerQuiet;
    // Codeword of each data module of the outer symbol, block of each codeword.
    const int lb = o.level_bits, blocks = test::block_count(o.version, lb);
    const int correctable = test::check_codewords(o.version, lb) / 2;
    std::vector<int> codeword_of(static_cast<size_t>(o.size) * o.size, -1), block_of;
    const auto order = test::data_module_order(o);
    for (size_t i = 0; i < order.size(); ++i) {
        codeword_of[static_cast<size_t>(order[i].second) * o.size + static_cast<size_t>(order[i].first)] =
            static_cast<int>(i / 8);
    }
    for (int b = 0; b < blocks; ++b) {
        for (const int pos : test::block_codeword_positions(o.version, lb, b)) {
            if (static_cast<size_t>(pos) >= block_of.size()) block_of.resize(static_cast<size_t>(pos) + 1, -1);
            block_of[static_cast<size_t>(pos)] = b;
        }
    }
    for (int attempt = 0; attempt < 300; ++attempt) {
        const int px = rng.integer(0, n - patch), py = rng.integer(0, n - patch);
        const int mx0 = px / kScale, my0 = py / kScale;
        const int mx1 = (px + patch - 1) / kScale, my1 = (py + patch - 1) / kScale;
        bool clear = true;
        std::vector<int> damaged(static_cast<size_t>(blocks), 0);
        std::set<int> hit;
        for (int y = my0; y <= my1 && clear; ++y) {
            for (int x = mx0; x <= mx1 && clear; ++x) {
                const size_t at = static_cast<size_t>(y) * o.size + static_cast<size_t>(x);
                clear = o.function[at] == 0;
                const int cw = codeword_of[at];
                if (clear && cw >= 0 && static_cast<size_t>(cw) < block_of.size() && hit.insert(cw).second) {
                    ++damaged[static_cast<size_t>(block_of[static_cast<size_t>(cw)])];
                }
            }
        }
        if (!clear || *std::max_element(damaged.begin(), damaged.end()) > correctable * 3 / 4) continue;
        Symbol both;
        both.version = o.version;
        both.size = n;
        both.modules.resize(static_cast<size_t>(n) * n);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) both.set(x, y, o.dark(x / kScale, y / kScale));
        }
        for (int y = 0; y < patch; ++y) {
            for (int x = 0; x < patch; ++x) {
                const int ix = x - kInnerQuiet, iy = y - kInnerQuiet;
                const bool dark = ix >= 0 && iy >= 0 && ix < in.size && iy < in.size && in.dark(ix, iy);
                both.set(px + x, py + y, dark);
            }
        }
        return std::make_pair(std::move(both), std::vector<Payload>{outer->second, inner->second});
    }
    return std::nullopt;
}

// The whole-frame categories in table order, each with a random sequence of
// its own so that one may change without moving the others.
struct WideCategory {
    std::string name;
    // One frame, or nullopt to try again.
    std::optional<CorpusFrame> (*make)(Rng &, bool small_frames, int &index);
};

std::optional<CorpusFrame> version_frame(Rng &rng, bool small_frames, int &index, const char *category, int lo, int hi,
                                         double module_hi) {
    auto made = make_symbol(rng, rng.integer(lo, hi), kAnyLength);
    if (!made) return std::nullopt;
    RenderOptions opt = wide_options(rng, 2.5, module_hi);
    const Size s = place_one(rng, made->first.size, opt, wide_sizes(small_frames));
    CorpusFrame cf = symbol_frame(category, index, s, made->first, opt, "v" + std::to_string(made->first.version));
    expect(cf, made->second);
    return cf;
}

const std::vector<WideCategory> &wide_categories() {
    static const std::vector<WideCategory> c = {
        {"versions 18-25",
         [](Rng &r, bool sm, int &i) { return version_frame(r, sm, i, "versions 18-25", 18, 25, 6.0); }},
        {"versions 26-40",
         [](Rng &r, bool sm, int &i) { return version_frame(r, sm, i, "versions 26-40", 26, 40, 5.0); }},
        {"payloads over 255 bytes",
         [](Rng &r, bool sm, int &i) -> std::optional<CorpusFrame> {
             auto made = make_long(r);
             if (!made) return std::nullopt;
             RenderOptions opt = wide_options(r, 2.5, 5.0);
             const Size s = place_one(r, made->symbol.size, opt, wide_sizes(sm));
             CorpusFrame cf = symbol_frame(
                 "payloads over 255 bytes", i, s, made->symbol, opt,
                 "v" + std::to_string(made->symbol.version) + "_" + std::to_string(made->payload.bytes.size()) + "B");
             expect(cf, made->payload);
             return cf;
         }},
        {"Micro QR",
         [](Rng &r, bool sm, int &i) -> std::optional<CorpusFrame> {
             auto made = make_micro(r);
             if (!made) return std::nullopt;
             RenderOptions opt = wide_options(r, 3.0, 9.0, 2);
             static const std::vector<Size> all = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
             static const std::vector<Size> smallest = {{320, 240}, {640, 480}};
             const std::vector<Size> &sizes = sm ? smallest : all;
             const Size s = sizes[static_cast<size_t>(r.integer(0, static_cast<int>(sizes.size()) - 1))];
             const double half = footprint(made->symbol.size, opt) / 2;
             opt.center_x = r.uniform(half, s.w - half);
             opt.center_y = r.uniform(half, s.h - half);
             CorpusFrame cf = symbol_frame("Micro QR", i, s, made->symbol, opt,
                                           "M" + std::to_string(made->symbol.version));
             expect(cf, made->payload);
             return cf;
         }},
        {"several symbols", several_frame},
        {"symbol in symbol",
         [](Rng &r, bool sm, int &i) -> std::optional<CorpusFrame> {
             auto made = make_nested(r);
             if (!made) return std::nullopt;
             // Modules half the outer symbol's, its quiet zone of four of them.
             RenderOptions opt = wide_options(r, 2.5, 4.0, 8);
             const Size s = place_one(r, made->first.size, opt, wide_sizes(sm));
             CorpusFrame cf = symbol_frame("symbol in symbol", i, s, made->first, opt,
                                           "v" + std::to_string(made->first.version));
             for (const Payload &p : made->second) cf.symbols.push_back({p.bytes, p.text});
             expect(cf, made->second.front());
             return cf;
         }},
    };
    return c;
}

void add_wide(std::vector<CorpusFrame> &out, uint32_t seed, int &index, int per_category, bool small_frames) {
    const std::vector<WideCategory> &cats = wide_categories();
    for (size_t c = 0; c < cats.size(); ++c) {
        Rng rng(seed * 3266489917u + 1000u * static_cast<uint32_t>(c + 1));
        for (int k = 0; k < per_category; ++k) {
            std::optional<CorpusFrame> f = cats[c].make(rng, small_frames, index);
            for (int retry = 0; !f && retry < 20; ++retry) f = cats[c].make(rng, small_frames, index);
            if (f) out.push_back(std::move(*f));
        }
    }
}

}  // namespace

std::vector<std::string> corpus_categories(bool whole_frame) {
    std::vector<std::string> v;
    for (const Category &c : categories(false)) v.push_back(c.name);
    v.push_back("no symbol");
    for (const Category &c : late_categories(false)) v.push_back(c.name);
    if (whole_frame) {
        for (const WideCategory &c : wide_categories()) v.push_back(c.name);
    }
    return v;
}

std::vector<CorpusFrame> make_corpus(uint32_t seed, int per_category, bool small_frames, bool whole_frame) {
    std::vector<CorpusFrame> out;
    Rng rng(seed * 2654435761u + 12345u);
    int index = 0;
    add_symbols(out, rng, index, categories(small_frames), per_category);
    const std::vector<Size> blank_sizes = small_frames ? std::vector<Size>{{320, 240}, {640, 480}}
                                                       : std::vector<Size>{{640, 480}, {1280, 720}, {1920, 1080}};
    for (int k = 0; k < per_category; ++k) {
        CorpusFrame cf;
        cf.category = "no symbol";
        cf.name = std::to_string(index++) + "_no-symbol";
        cf.image = clutter_frame(rng, rng.pick(blank_sizes));
        out.push_back(std::move(cf));
    }
    Rng late(seed * 2246822519u + 54321u);
    add_symbols(out, late, index, late_categories(small_frames), per_category);
    if (whole_frame) add_wide(out, seed, index, per_category, small_frames);
    return out;
}

}  // namespace ivsqr::compare
