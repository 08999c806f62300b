// qr_symbols.h (through render.h) before anything that includes ivs_qr.h.
#include "support/render.h"

#include "compare_corpus.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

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
    static const std::vector<std::string> w = {"luma", "camera", "frame", "parcel", "order", "lot", "serial",
                                               "https://example.com/t/", "shelf", "gate", "Grüße", "café",
                                               "naïve", "Zürich", "ticket", "seat", "QR", "batch", "line"};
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

// A symbol of exactly `version` whose payload fills a good part of it (as
// much as the record allows).
std::optional<std::pair<Symbol, Payload>> make_symbol(Rng &rng, int version) {
    static const QRecLevel levels[4] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    const QRecLevel level = levels[rng.integer(0, 3)];
    // Start near the byte capacity and shrink until it fits at this version
    // but not at a smaller one.
    int len = static_cast<int>((version * version * 3 + version * 14 + 12) * rng.uniform(0.5, 1.6));
    for (int tries = 0; tries < 40 && len >= 1; ++tries) {
        Rng copy = rng;
        Payload p = make_payload(copy, len);
        auto sym = test::encode_segments(p.segments, version, level, p.eci);
        const bool fits = sym && p.bytes.size() <= kMaxPayloadBytes;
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
        if (sym && p.bytes.size() <= kMaxPayloadBytes) return std::make_pair(std::move(*sym), std::move(p));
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
        {"small modules", sz, 2.0, 3.0, [](Rng &r, RenderOptions &o) { mild(r, o); o.blur_sigma = r.uniform(0.2, 0.5); }},
        {"large modules", sz, 8.0, 14.0, mild},
        {"rotation", sz, 3.5, 7.0, [](Rng &r, RenderOptions &o) { mild(r, o); o.angle_deg = r.uniform(0, 360); }},
        {"perspective", sz, 3.5, 7.0,
         [](Rng &r, RenderOptions &o) {
             mild(r, o);
             o.angle_deg = r.uniform(-15, 15);
             o.tilt_x = r.uniform(0.05, 0.25) * (r.chance(0.5) ? 1 : -1);
             o.tilt_y = r.uniform(0.0, 0.2) * (r.chance(0.5) ? 1 : -1);
         }},
        {"blur", sz, 4.0, 7.0, [](Rng &r, RenderOptions &o) { mild(r, o); o.blur_sigma = r.uniform(1.0, 2.2); }},
        {"noise", sz, 3.5, 7.0, [](Rng &r, RenderOptions &o) { mild(r, o); o.noise_sigma = r.uniform(8, 20); }},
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
    for (uint32_t y = 0; y < f.height; ++y) std::memcpy(&g.pixels[static_cast<size_t>(y) * f.width], f.plane + static_cast<size_t>(y) * f.stride, f.width);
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

}  // namespace

std::vector<std::string> corpus_categories() {
    std::vector<std::string> v;
    for (const Category &c : categories(false)) v.push_back(c.name);
    v.push_back("no symbol");
    for (const Category &c : late_categories(false)) v.push_back(c.name);
    return v;
}

std::vector<CorpusFrame> make_corpus(uint32_t seed, int per_category, bool small_frames) {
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
    return out;
}

}  // namespace ivsqr::compare
