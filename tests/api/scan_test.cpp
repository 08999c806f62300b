// ivs_qr_scan, the multi-symbol reader, through the shipped interface:
// pages of several symbols with their corners, large versions through the
// camera-like renderer, symbols seen steeply aslant, faint print, blurred
// symbols (their timing modules greyed out, seen aslant), a finder with a
// light spot in its centre, the caller's records and bytes too small, the
// rectangle, the largest frame with an odd stride, and callers on their
// own buffers in parallel with a de-initialisation among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/api_support.h"
#include "support/multi_symbols.h"
#include "support/render.h"

namespace ivsqr::test {
namespace {

constexpr uint8_t kGround = 230;

// A symbol drawn on a page: where, and what it holds.
struct Placed {
    Symbol symbol;
    RenderOptions opt;
    std::string data;
};

Placed placed(const std::string &data, int version, double cx, double cy, double module_px, double angle = 0.0) {
    Placed p;
    const std::optional<Symbol> sym = encode_bytes(data, version, QR_ECLEVEL_M);
    EXPECT_TRUE(sym.has_value()) << "version " << version << " holds " << data.size() << " bytes";
    p.symbol = sym.value_or(Symbol{});
    p.data = data;
    p.opt.module_px = module_px;
    p.opt.center_x = cx;
    p.opt.center_y = cy;
    p.opt.angle_deg = angle;
    p.opt.background = kGround;
    p.opt.light = kGround;
    return p;
}

// Every symbol rendered alone into a frame of the page's size and stride,
// copied where it differs from the ground.
Frame page(uint32_t w, uint32_t h, const std::vector<Placed> &symbols, uint32_t stride = 0) {
    Frame out = make_frame(w, h, kGround, stride);
    for (const Placed &p : symbols) {
        Frame one = make_frame(w, h, kGround, stride);
        render_symbol(one, p.symbol, p.opt);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                if (one.at(x, y) != kGround) {
                    out.at(x, y) = one.at(x, y);
                }
            }
        }
    }
    return out;
}

// One call with its own scratch, records and bytes, each followed by guard
// bytes that must stay untouched.
struct Call {
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;
    std::vector<uint8_t> scratch;
    std::vector<qr_symbol_t> records;
    std::vector<uint8_t> bytes;
    uint32_t capacity;
    uint32_t bytes_size;
    qr_scan_result_t result{};
    int32_t rc = 0;

    Call(const Frame &f, uint32_t cap, uint32_t nbytes) : capacity(cap), bytes_size(nbytes) {
        uint32_t size = 0;
        EXPECT_EQ(ivs_qr_scan_buf_size(f.width, f.height, cap, &size), 0);
        scratch.assign(size + kGuard, kGuardByte);
        records.resize(cap + 1);
        std::memset(records.data(), kGuardByte, records.size() * sizeof(qr_symbol_t));
        bytes.assign(nbytes + kGuard, kGuardByte);
    }
    int32_t run(const Frame &f, const qr_scan_rect_t *rect = nullptr, uint32_t flags = 0) {
        const video_frame_t rec = f.record();
        qr_mem_buf_t buf{};
        buf.virt_addr = reinterpret_cast<uintptr_t>(scratch.data());
        buf.phys_addr = buf.virt_addr;
        buf.mem_size = static_cast<uint32_t>(scratch.size() - kGuard);
        rc = ivs_qr_scan(&rec, &buf, rect, flags, records.data(), capacity, bytes.data(), bytes_size, &result);
        return rc;
    }
    bool guards_intact() const {
        const auto intact = [](const uint8_t *p, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                if (p[i] != kGuardByte) return false;
            }
            return true;
        };
        return intact(scratch.data() + scratch.size() - kGuard, kGuard) &&
               intact(reinterpret_cast<const uint8_t *>(&records[capacity]), sizeof(qr_symbol_t)) &&
               intact(bytes.data() + bytes_size, kGuard);
    }
    std::string text(const qr_symbol_t &s) const {
        return std::string(reinterpret_cast<const char *>(bytes.data()) + s.bytes_offset, s.bytes_length);
    }
    // The record whose bytes are `data`, or null.
    const qr_symbol_t *find(const std::string &data) const {
        for (uint32_t i = 0; i < result.count; ++i) {
            if (text(records[i]) == data) return &records[i];
        }
        return nullptr;
    }
};

// The largest distance of a record's corners from where the symbol's grid
// corners were drawn (in the record's convention: pixel (x, y) covers
// [x, x + 1)).
double corner_error(const Frame &f, const Placed &p, const qr_symbol_t &s) {
    const double n = p.symbol.size;
    const double mod[4][2] = {{0, 0}, {n, 0}, {n, n}, {0, n}};
    double worst = 0.0;
    for (int k = 0; k < 4; ++k) {
        const PixelPoint want = module_to_pixel(f, p.symbol, p.opt, mod[k][0], mod[k][1]);
        worst = std::max(worst, std::hypot(s.corners[2 * k] - want.x, s.corners[2 * k + 1] - want.y));
    }
    return worst;
}

class Scan : public ReadyLibrary {};

TEST_F(Scan, ReadsEverySymbolOfAPageWithItsCorners) {
    const std::vector<Placed> symbols = {
        placed("first symbol, version 1", 2, 150, 150, 4.0),
        placed("second symbol, version 3, turned", 3, 520, 170, 4.0, 20.0),
        placed("third symbol at the right edge", 4, 1170, 160, 3.5, -12.0),
        placed("fourth symbol version 7 with its version information", 7, 220, 620, 3.2, 90.0),
        placed("fifth symbol, version 10, upside down", 10, 640, 640, 3.0, 180.0),
        placed("sixth", 1, 1160, 860, 5.0, 45.0),
    };
    const Frame f = page(1280, 960, symbols);
    Call call(f, 16, 4096);
    ASSERT_EQ(call.run(f), 0);
    EXPECT_EQ(call.result.count, symbols.size());
    EXPECT_EQ(call.result.flags & QR_SCAN_MORE_SYMBOLS, 0u);
    for (const Placed &p : symbols) {
        const qr_symbol_t *s = call.find(p.data);
        ASSERT_NE(s, nullptr) << p.data;
        EXPECT_EQ(s->version, p.symbol.version) << p.data;
        EXPECT_EQ(s->kind, 0);
        EXPECT_EQ(s->ecc_level, 1) << p.data;  // M
        EXPECT_EQ(s->mask, p.symbol.mask) << p.data;
        EXPECT_EQ(s->flags, 0) << p.data;
        EXPECT_EQ(s->symbology_modifier, 1) << p.data;
        EXPECT_NE(s->modes & (1u << QR_MODE_BYTE), 0u);
        EXPECT_LT(corner_error(f, p, *s), 1.5) << p.data;
    }
    EXPECT_TRUE(call.guards_intact());
}

// Micro QR M1 to M4 at a few levels, turned, mirrored and tilted, beside a
// QR symbol whose own finders must not be read as Micro QR finders.
TEST_F(Scan, ReadsMicroQrBesideAQrSymbol) {
    struct Case {
        std::string data;
        int m;
        QRecLevel level;
        int ecc_level;  // as the record says it
        double angle, tilt;
        bool mirror;
        int worn = 0;  // the top edge's timing run cut this many modules short (its dark ones light)
    };
    const std::vector<Case> cases = {
        {"31415", 1, QR_ECLEVEL_L, 4, 0.0, 0.0, false},
        {"27182", 1, QR_ECLEVEL_L, 4, 90.0, 0.05, true},
        {"MICRO", 2, QR_ECLEVEL_L, 0, -30.0, 0.0, false},
        {"M2 M", 2, QR_ECLEVEL_M, 1, 180.0, 0.0, false},
        {"THIRD MICRO", 3, QR_ECLEVEL_M, 1, 12.0, 0.06, false},
        {"M3 L text", 3, QR_ECLEVEL_L, 0, 270.0, 0.0, true},
        {"M4 LEVEL Q", 4, QR_ECLEVEL_Q, 2, 45.0, 0.0, false},
        {"M4 at level M", 4, QR_ECLEVEL_M, 1, -100.0, 0.04, false},
        {"M4 WORN TIMING", 4, QR_ECLEVEL_M, 1, 20.0, 0.0, false, 1},
        {"M4 WORN MORE", 4, QR_ECLEVEL_M, 1, -20.0, 0.0, false, 3},
        {"M4 NAMED SIDE", 4, QR_ECLEVEL_M, 1, 60.0, 0.0, false, 5},  // the format names the side
    };
    for (const Case &c : cases) {
        const std::optional<Symbol> sym = encode_micro(c.data, c.m, c.level);
        ASSERT_TRUE(sym.has_value()) << c.data;
        Placed micro;
        micro.symbol = *sym;
        if (c.mirror) {
            for (int y = 0; y < micro.symbol.size; ++y) {
                for (int x = 0; x < y; ++x) {
                    const bool a = sym->dark(x, y);
                    micro.symbol.set(x, y, sym->dark(y, x));
                    micro.symbol.set(y, x, a);
                }
            }
        }
        for (int x = micro.symbol.size - c.worn; x < micro.symbol.size; ++x) {
            micro.symbol.set(x, 0, false);
        }
        micro.data = c.data;
        micro.opt.module_px = 5.0;
        micro.opt.center_x = 160;
        micro.opt.center_y = 200;
        micro.opt.angle_deg = c.angle;
        micro.opt.tilt_x = c.tilt;
        micro.opt.quiet_zone = 2;
        micro.opt.blur_sigma = 0.5;
        micro.opt.noise_sigma = 2.0;
        micro.opt.background = micro.opt.light = kGround;
        const Placed qr = placed("the QR symbol beside it", 2, 460, 200, 4.0, c.angle);
        const Frame f = page(640, 400, {micro, qr});
        Call call(f, 4, 1024);
        ASSERT_EQ(call.run(f), 0);
        EXPECT_EQ(call.result.count, 2u) << c.data;
        const qr_symbol_t *s = call.find(c.data);
        ASSERT_NE(s, nullptr) << c.data;
        EXPECT_EQ(s->kind, 1) << c.data;
        EXPECT_EQ(s->version, c.m) << c.data;
        EXPECT_EQ(s->ecc_level, c.ecc_level) << c.data;
        EXPECT_EQ(s->mask, sym->mask) << c.data;
        EXPECT_EQ((s->flags & QR_SYMBOL_MIRRORED) != 0, c.mirror) << c.data;
        // A mirrored symbol's corners in its own order: the drawn one's
        // top-right corner is its bottom-left.
        qr_symbol_t drawn = *s;
        if (c.mirror) {
            std::swap(drawn.corners[2], drawn.corners[6]);
            std::swap(drawn.corners[3], drawn.corners[7]);
        }
        // The outline fitted on the grey: a tenth of a module.
        EXPECT_LT(corner_error(f, micro, drawn), 0.1 * micro.opt.module_px) << c.data;
        const qr_symbol_t *q = call.find(qr.data);
        ASSERT_NE(q, nullptr) << c.data;
        EXPECT_EQ(q->kind, 0) << c.data;
    }
}

// Versions 18 to 40 at 3 to 3.5 pixels a module, turned, tilted, blurred
// and under noise.
TEST_F(Scan, ReadsLargeVersionsThroughTheRenderer) {
    struct Case {
        int version;
        double module_px, angle, tilt;
    };
    const Case cases[] = {{18, 3.5, 8, 0.0},  {22, 3.5, -15, 0.05}, {25, 3.2, 30, 0.0}, {28, 3.2, 3, 0.08},
                          {32, 3.0, -5, 0.0}, {36, 3.0, 10, 0.04},  {40, 3.0, 0, 0.0},  {40, 3.2, -7, 0.06}};
    for (const Case &c : cases) {
        std::string data;
        for (int i = 0; static_cast<int>(data.size()) < 20 * c.version; ++i) data += std::to_string(i * 7919) + ",";
        Placed p = placed(data, c.version, -1, -1, c.module_px, c.angle);
        p.opt.tilt_x = c.tilt;
        p.opt.blur_sigma = 0.6;
        p.opt.noise_sigma = 3.0;
        const Frame f = page(1000, 1000, {p});
        Call call(f, 4, 8192);
        ASSERT_EQ(call.run(f), 0);
        ASSERT_EQ(call.result.count, 1u) << "version " << c.version;
        EXPECT_EQ(call.records[0].version, c.version);
        EXPECT_EQ(call.text(call.records[0]), data) << "version " << c.version;
        EXPECT_LT(corner_error(f, p, call.records[0]), 1.5) << "version " << c.version;
    }
}

// Symbols seen steeply aslant (the far side up to twice the near one, the
// smallest finder's modules down to a third of the largest one's), turned
// a little, at versions with one and several alignment patterns.
TEST_F(Scan, ReadsSymbolsSeenSteeplyAslant) {
    struct Case {
        int version;
        double module_px, angle, tilt_x, tilt_y;
    };
    const Case cases[] = {{2, 6.0, 10, 0.25, 0.0},  {3, 5.0, -12, -0.25, 0.2}, {5, 4.5, 5, 0.22, -0.18},
                          {7, 4.0, -8, -0.24, 0.1}, {9, 4.0, 14, 0.2, 0.2},    {13, 3.5, -3, 0.25, -0.12}};
    for (const Case &c : cases) {
        const std::string data = "aslant, version " + std::to_string(c.version);
        Placed p = placed(data, c.version, -1, -1, c.module_px, c.angle);
        p.opt.tilt_x = c.tilt_x;
        p.opt.tilt_y = c.tilt_y;
        p.opt.blur_sigma = 0.5;
        p.opt.noise_sigma = 2.0;
        const Frame f = page(800, 800, {p});
        Call call(f, 4, 1024);
        ASSERT_EQ(call.run(f), 0);
        ASSERT_EQ(call.result.count, 1u) << "version " << c.version;
        EXPECT_EQ(call.text(call.records[0]), data);
        EXPECT_LT(corner_error(f, p, call.records[0]), 2.0 * c.module_px) << "version " << c.version;
    }
}

// Faint print (of little contrast, or under noise and uneven light) whose
// finders the first levels find but break up, read by the last levels, which search only
// near the finders found: at 800 x 800 the first levels take 4 + 4 + 1
// windows and the fallback 1, so that more windows searched means the last
// levels read the symbol; so do they beside a symbol the first levels
// read.  A frame whose windows show no finder is not searched by them.
TEST_F(Scan, ReadsFaintPrintWithTheWideLocalMeansNearFindersOnly) {
    struct Case {
        int dark;
        double noise, blur, gradient;
    };
    const Case cases[] = {{170, 4.0, 0.0, 0.0}, {120, 14.0, 0.0, 0.6}};
    constexpr uint32_t kFirstLevelsWindows = 4 + 4 + 1 + 1;
    for (const Case &c : cases) {
        Placed p = placed("faint print", 3, -1, -1, 5.0, 10);
        p.opt.dark = static_cast<uint8_t>(c.dark);
        p.opt.light = p.opt.background = 200;
        p.opt.noise_sigma = c.noise;
        p.opt.blur_sigma = c.blur;
        p.opt.light_gradient = c.gradient;
        Frame f = make_frame(800, 800, 200);
        render_symbol(f, p.symbol, p.opt);
        Call call(f, 4, 1024);
        ASSERT_EQ(call.run(f), 0);
        ASSERT_EQ(call.result.count, 1u) << "dark " << c.dark << " noise " << c.noise;
        EXPECT_EQ(call.text(call.records[0]), p.data);
        EXPECT_GT(call.result.windows, kFirstLevelsWindows) << "dark " << c.dark << " noise " << c.noise;
    }
    // Beside a symbol the first levels read, near the finders it left.
    {
        Placed faint = placed("faint print", 3, 400, 400, 5.0, 10);
        faint.opt.dark = 170;
        faint.opt.light = faint.opt.background = 200;
        faint.opt.noise_sigma = 4.0;
        const Placed plain = placed("plain print", 2, 1200, 400, 4.0, -5);
        const Frame f = page(1400, 800, {faint, plain});
        Call call(f, 4, 1024);
        ASSERT_EQ(call.run(f), 0);
        ASSERT_EQ(call.result.count, 2u);
        EXPECT_NE(call.find("faint print"), nullptr);
        EXPECT_NE(call.find("plain print"), nullptr);
    }
    Placed p = placed("faint print", 3, -1, -1, 5.0, 10);
    p.opt.dark = 170;
    p.opt.light = p.opt.background = 200;
    p.opt.noise_sigma = 14.0;
    p.opt.blur_sigma = 1.5;
    Frame f = make_frame(800, 800, 200);
    render_symbol(f, p.symbol, p.opt);
    Call call(f, 4, 1024);
    ASSERT_EQ(call.run(f), 0);
    EXPECT_EQ(call.result.count, 0u);
    EXPECT_EQ(call.result.finders, 0u);
    EXPECT_EQ(call.result.windows, kFirstLevelsWindows);
}

// Symbols blurred until their alignment pattern's light ring greys out
// against the finders' threshold: found by its shape, the pattern places
// the grid's fourth corner.
TEST_F(Scan, ReadsBlurredSymbolsWhoseAlignmentPatternGreysOut) {
    struct Case {
        int version;
        double module_px, blur;
    };
    const Case cases[] = {{5, 4.0, 2.0}, {5, 5.0, 2.4}, {6, 5.0, 2.4}};
    for (const Case &c : cases) {
        Placed p = placed("blurred " + std::to_string(c.version), c.version, -1, -1, c.module_px, 12);
        p.opt.blur_sigma = c.blur;
        p.opt.noise_sigma = 2.0;
        const Frame f = page(600, 600, {p});
        Call call(f, 4, 1024);
        ASSERT_EQ(call.run(f), 0);
        ASSERT_EQ(call.result.count, 1u) << "version " << c.version << " blur " << c.blur;
        EXPECT_EQ(call.text(call.records[0]), p.data);
        EXPECT_LT(corner_error(f, p, call.records[0]), c.module_px) << "version " << c.version;
    }
}

// A light spot in the middle of a finder's centre square (a speck, a
// styled dot), which the profiles through its centre do not fit, at each
// finder in turn and turned: the symbol is read all the same, its corners
// where it was drawn.
TEST_F(Scan, ReadsASymbolWhoseFinderHasALightSpotInItsCentre) {
    const double centres[3][2] = {{3.5, 3.5}, {21.5, 3.5}, {3.5, 21.5}};  // version 2: 25 modules
    for (int k = 0; k < 3; ++k) {
        for (const double angle : {0.0, 25.0}) {
            Placed p = placed("spotted finder", 2, -1, -1, 8.0, angle);
            Frame f = page(400, 400, {p});
            const PixelPoint c = module_to_pixel(f, p.symbol, p.opt, centres[k][0], centres[k][1]);
            const double radius = 0.6 * p.opt.module_px;
            for (uint32_t y = 0; y < f.height; ++y) {
                for (uint32_t x = 0; x < f.width; ++x) {
                    if (std::hypot(x + 0.5 - c.x, y + 0.5 - c.y) < radius) f.at(x, y) = kGround;
                }
            }
            Call call(f, 4, 256);
            ASSERT_EQ(call.run(f), 0);
            ASSERT_EQ(call.result.count, 1u) << "finder " << k << " angle " << angle;
            EXPECT_EQ(call.text(call.records[0]), p.data);
            EXPECT_LT(corner_error(f, p, call.records[0]), 1.5) << "finder " << k << " angle " << angle;
        }
    }
}

// Blur that greys single timing modules out against the finders'
// threshold plane: each module against its two neighbours along the
// timing line shows the alternation.
TEST_F(Scan, ReadsBlurredSymbolsWhoseTimingModulesGreyOut) {
    struct Case {
        int version;
        double module_px, blur, noise;
    };
    const Case cases[] = {{1, 3.5, 1.8, 6.0}, {1, 4.5, 2.2, 2.0}, {1, 5.5, 3.0, 2.0}, {2, 5.5, 3.0, 6.0}};
    for (const Case &c : cases) {
        Placed p = placed("blurred v" + std::to_string(c.version), c.version, -1, -1, c.module_px, 12);
        p.opt.blur_sigma = c.blur;
        p.opt.noise_sigma = c.noise;
        const Frame f = page(600, 600, {p});
        Call call(f, 4, 1024);
        ASSERT_EQ(call.run(f), 0);
        ASSERT_EQ(call.result.count, 1u) << "version " << c.version << " module " << c.module_px << " blur " << c.blur;
        EXPECT_EQ(call.text(call.records[0]), p.data);
        EXPECT_LT(corner_error(f, p, call.records[0]), c.module_px) << "version " << c.version;
    }
}

// Blurred symbols seen aslant whose grids sampled on the grey read their
// format information and no data: read on the binary map of the window
// around their finders, their corners near where they were drawn.
TEST_F(Scan, ReadsBlurredSymbolsSeenAslantOnTheBinaryMap) {
    struct Case {
        int version;
        double tilt;
        int dark;
    };
    const Case cases[] = {{1, 0.3, 120}, {2, 0.2, 120}, {2, 0.3, 20}, {2, 0.3, 120}};
    for (const Case &c : cases) {
        Placed p = placed("blurred v" + std::to_string(c.version), c.version, -1, -1, 4.8, 8);
        p.opt.blur_sigma = 1.6;
        p.opt.noise_sigma = 3.0;
        p.opt.tilt_x = c.tilt;
        p.opt.tilt_y = c.tilt / 2;
        p.opt.dark = static_cast<uint8_t>(c.dark);
        const Frame f = page(600, 600, {p});
        Call call(f, 4, 1024);
        ASSERT_EQ(call.run(f), 0);
        ASSERT_EQ(call.result.count, 1u) << "version " << c.version << " tilt " << c.tilt << " dark " << c.dark;
        EXPECT_EQ(call.text(call.records[0]), p.data);
        EXPECT_EQ(call.records[0].version, c.version);
        EXPECT_LT(corner_error(f, p, call.records[0]), p.opt.module_px) << "version " << c.version;
        EXPECT_TRUE(call.guards_intact());
    }
}

// Large modules whose light parts carry a screen's fine pixel grid (dark
// lines every fourth row and column), which breaks every full-size
// binarisation into a mesh: read at a quarter of the scale, its corners in
// the frame's pixels.  A frame of the grid alone reads nothing.
TEST_F(Scan, ReadsLargeModulesUnderAPixelGridAtAQuarterOfTheScale) {
    struct Case {
        int version;
        double module_px, angle;
        uint32_t w, h;
    };
    const Case cases[] = {{2, 16.0, 0.0, 800, 640}, {3, 18.0, 10.0, 1024, 900}, {2, 20.0, -25.0, 1100, 1000}};
    for (const Case &c : cases) {
        Placed p = placed("behind a pixel grid", c.version, -1, -1, c.module_px, c.angle);
        Frame f = page(c.w, c.h, {p});
        for (uint32_t y = 0; y < f.height; ++y) {
            for (uint32_t x = 0; x < f.width; ++x) {
                if ((x % 4 == 1 || y % 4 == 1) && f.at(x, y) > 128) f.at(x, y) = 70;
            }
        }
        Call call(f, 4, 256);
        ASSERT_EQ(call.run(f), 0);
        ASSERT_EQ(call.result.count, 1u) << "version " << c.version << " module " << c.module_px;
        EXPECT_EQ(call.text(call.records[0]), p.data);
        // Scaled back to the frame's pixels to a fraction of one.
        EXPECT_LT(corner_error(f, p, call.records[0]), 1.0) << "version " << c.version;
    }
    Frame grid = make_frame(800, 640, kGround);
    for (uint32_t y = 0; y < grid.height; ++y) {
        for (uint32_t x = 0; x < grid.width; ++x) {
            if (x % 4 == 1 || y % 4 == 1) grid.at(x, y) = 70;
        }
    }
    Call call(grid, 4, 256);
    ASSERT_EQ(call.run(grid), 0);
    EXPECT_EQ(call.result.count, 0u);
}

// An M4 symbol seen steeply aslant: the finder's map carried out to its
// far corners misses them by more than two modules, the outline fitted on
// the grey finds them (kept within three modules of the map's).
TEST_F(Scan, ReadsAnM4SymbolSteeplyAslantThroughItsOutline) {
    for (const double module_px : {5.5, 6.7}) {
        const std::optional<Symbol> sym = encode_micro("M4 TILTED 17", 4, QR_ECLEVEL_M);
        ASSERT_TRUE(sym.has_value());
        Placed micro;
        micro.symbol = *sym;
        micro.data = "M4 TILTED 17";
        micro.opt.module_px = module_px;
        micro.opt.angle_deg = 200.0;
        micro.opt.tilt_x = 0.2;
        micro.opt.tilt_y = 0.1;
        micro.opt.quiet_zone = 2;
        micro.opt.blur_sigma = 0.5;
        micro.opt.noise_sigma = 2.0;
        micro.opt.background = micro.opt.light = kGround;
        const Frame f = page(400, 400, {micro});
        Call call(f, 4, 1024);
        ASSERT_EQ(call.run(f), 0);
        const qr_symbol_t *s = call.find(micro.data);
        ASSERT_NE(s, nullptr) << module_px;
        EXPECT_EQ(s->kind, 1);
        EXPECT_EQ(s->version, 4);
        EXPECT_LT(corner_error(f, micro, *s), 0.25 * module_px) << module_px;
    }
}

TEST_F(Scan, SaysWhenRecordsOrBytesRunOut) {
    const std::vector<Placed> symbols = {placed("one one one one", 2, 150, 150, 4.0),
                                         placed("two two two two", 2, 450, 150, 4.0),
                                         placed("three three three", 2, 300, 400, 4.0)};
    const Frame f = page(640, 560, symbols);
    {
        Call call(f, 2, 4096);
        ASSERT_EQ(call.run(f), 0);
        EXPECT_EQ(call.result.count, 2u);
        EXPECT_EQ(call.result.seen, 3u);
        EXPECT_NE(call.result.flags & QR_SCAN_MORE_SYMBOLS, 0u);
        EXPECT_TRUE(call.guards_intact());
    }
    {
        // Room for the first symbol's 15 bytes and not for the next.
        Call call(f, 8, 20);
        ASSERT_EQ(call.run(f), 0);
        EXPECT_EQ(call.result.count, 3u);
        EXPECT_NE(call.result.flags & QR_SCAN_BYTES_SHORT, 0u);
        int missing = 0;
        for (uint32_t i = 0; i < call.result.count; ++i) {
            const qr_symbol_t &s = call.records[i];
            if ((s.flags & QR_SYMBOL_BYTES_MISSING) != 0) {
                ++missing;
                EXPECT_GE(s.bytes_length, 15u);
            } else {
                EXPECT_LE(s.bytes_offset + s.bytes_length, 20u);
            }
        }
        EXPECT_EQ(missing, 2);
        EXPECT_LE(call.result.bytes_used, 20u);
        EXPECT_TRUE(call.guards_intact());
    }
    {
        Call call(f, 8, 0);
        ASSERT_EQ(call.run(f), 0);
        EXPECT_EQ(call.result.count, 3u);
        EXPECT_EQ(call.result.bytes_used, 0u);
        EXPECT_TRUE(call.guards_intact());
    }
}

TEST_F(Scan, ReadsOnlyInsideTheRectangle) {
    const std::vector<Placed> symbols = {placed("left of the page", 2, 160, 240, 4.0),
                                         placed("right of the page", 2, 800, 240, 4.0)};
    const Frame f = page(960, 480, symbols);
    const qr_scan_rect_t right{600, 40, 360, 400};
    Call call(f, 4, 1024);
    ASSERT_EQ(call.run(f, &right), 0);
    ASSERT_EQ(call.result.count, 1u);
    EXPECT_EQ(call.text(call.records[0]), "right of the page");
    const qr_scan_rect_t outside{700, 0, 300, 300};
    EXPECT_EQ(stderr_of([&] { (void)call.run(f, &outside); }).empty(), false);
    EXPECT_EQ(call.rc, kIllegal);
}

TEST_F(Scan, ReadsTheCornersOfTheLargestFrameWithAnOddStride) {
    const std::vector<Placed> symbols = {placed("top left corner", 3, 90, 90, 4.0),
                                         placed("bottom right corner", 3, 4000, 4000, 4.0),
                                         placed("middle, version 40", 40, 2000, 2100, 3.0, 5.0)};
    const Frame f = page(4096, 4096, symbols, 4099);
    Call call(f, 8, 4096);
    ASSERT_EQ(call.run(f), 0);
    EXPECT_EQ(call.result.count, 3u);
    for (const Placed &p : symbols) {
        const qr_symbol_t *s = call.find(p.data);
        ASSERT_NE(s, nullptr) << p.data;
        EXPECT_LT(corner_error(f, p, *s), 1.5) << p.data;
    }
    EXPECT_TRUE(call.guards_intact());
}

TEST_F(Scan, ReadsLightOnDarkWhenAsked) {
    Placed p = placed("light modules on a dark ground", 3, -1, -1, 4.0);
    Frame f = page(400, 400, {p});
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) f.at(x, y) = static_cast<uint8_t>(255 - f.at(x, y));
    }
    Call plain(f, 2, 256);
    ASSERT_EQ(plain.run(f), 0);
    EXPECT_EQ(plain.result.count, 0u);
    Call light(f, 2, 256);
    ASSERT_EQ(light.run(f, nullptr, IVS_QR_SCAN_LIGHT_ON_DARK), 0);
    ASSERT_EQ(light.result.count, 1u);
    EXPECT_EQ(light.records[0].flags & QR_SYMBOL_LIGHT_ON_DARK, QR_SYMBOL_LIGHT_ON_DARK);
    EXPECT_EQ(light.text(light.records[0]), p.data);
}

TEST_F(Scan, RefusesBadArguments) {
    const Frame f = make_frame(256, 256, kGround);
    Call call(f, 2, 16);
    const video_frame_t rec = f.record();
    qr_mem_buf_t buf{};
    buf.virt_addr = reinterpret_cast<uintptr_t>(call.scratch.data());
    buf.phys_addr = buf.virt_addr;
    buf.mem_size = static_cast<uint32_t>(call.scratch.size() - Call::kGuard);
    qr_scan_result_t r{};
    (void)stderr_of([&] {
        EXPECT_EQ(ivs_qr_scan(&rec, &buf, nullptr, 0x2, call.records.data(), 2, call.bytes.data(), 16, &r), kIllegal);
        EXPECT_EQ(ivs_qr_scan(&rec, &buf, nullptr, 0, call.records.data(), 0, call.bytes.data(), 16, &r), kIllegal);
        EXPECT_EQ(ivs_qr_scan(&rec, &buf, nullptr, 0, nullptr, 2, call.bytes.data(), 16, &r), kNullPtr);
        qr_mem_buf_t small = buf;
        small.mem_size -= 1;
        EXPECT_EQ(ivs_qr_scan(&rec, &small, nullptr, 0, call.records.data(), 2, call.bytes.data(), 16, &r), kIllegal);
        video_frame_t narrow = rec;
        narrow.stride[0] = 255;
        EXPECT_EQ(ivs_qr_scan(&narrow, &buf, nullptr, 0, call.records.data(), 2, call.bytes.data(), 16, &r), kIllegal);
        uint32_t size = 0;
        EXPECT_EQ(ivs_qr_scan_buf_size(4098, 100, 1, &size), kIllegal);
        EXPECT_EQ(ivs_qr_scan_buf_size(100, 100, IVS_QR_SCAN_MAX_RESULTS + 1, &size), kIllegal);
    });
    // The size function is the header's formula: the frame up to the
    // largest window, the tables, the symbols read rounded up to 16 bytes.
    const auto formula = [](uint32_t w, uint32_t h, uint32_t cap) {
        return std::min(w, 1024u) * std::min(h, 1024u) + 911768u + (36u * (cap + 1) + 15u) / 16u * 16u;
    };
    const uint32_t sizes[][3] = {{512, 512, 1}, {512, 512, 2},   {256, 512, 1},
                                 {32, 32, 3},   {4096, 4096, 1}, {4096, 4096, 255}};
    for (const auto &c : sizes) {
        uint32_t size = 0;
        ASSERT_EQ(ivs_qr_scan_buf_size(c[0], c[1], c[2], &size), 0);
        EXPECT_EQ(size, formula(c[0], c[1], c[2])) << c[0] << " x " << c[1] << ", " << c[2];
    }
    EXPECT_EQ(formula(4096, 4096, IVS_QR_SCAN_MAX_RESULTS), 1969560u);  // the header's largest
    make_not_ready();
    (void)stderr_of([&] {
        EXPECT_EQ(ivs_qr_scan(&rec, &buf, nullptr, 0, call.records.data(), 2, call.bytes.data(), 16, &r), kNotReady);
    });
    make_ready();
}

// Callers on their own buffers over the same frame, in parallel; the
// library de-initialised among them: every call either reads the symbols
// whole or is refused as not ready, and the de-initialisation returns (it
// does not wait on callers that keep coming).
TEST_F(Scan, ParallelCallersAndADeinit) {
    const std::vector<Placed> symbols = {placed("parallel one", 3, 160, 160, 4.0),
                                         placed("parallel two", 5, 460, 300, 3.5, 30.0)};
    const Frame f = page(640, 480, symbols);
    constexpr int kThreads = 4;
    std::atomic<int> reads{0};
    std::atomic<bool> wrong{false};
    std::atomic<bool> stop{false};
    std::vector<Call> calls;
    for (int t = 0; t < kThreads; ++t) calls.emplace_back(f, 4, 256);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Call &call = calls[static_cast<size_t>(t)];
            while (!stop.load()) {
                const int32_t rc = call.run(f);
                if (rc == kNotReady) break;
                if (rc != 0 || call.result.count != 2 || call.find("parallel one") == nullptr ||
                    call.find("parallel two") == nullptr || !call.guards_intact()) {
                    wrong.store(true);
                }
                reads.fetch_add(1);
            }
        });
    }
    // Beside them, the robust mode on the same frame (its detections take
    // the library's lock and write the exact decoder's field tables, which
    // the scans never read), until the scans have read: a caller that takes
    // the lock again at once could keep the deinit from it.
    std::atomic<bool> proc_wrong{false};
    threads.emplace_back([&] {
        const Scratch scratch = make_scratch(f.width, f.height);
        const video_frame_t rec = f.record();
        const qr_mem_buf_t buf = scratch.buf();
        int32_t rc = 0;
        do {
            qr_info_t info{};
            rc = ivs_qr_proc_ex(&rec, &buf, &info, IVS_QR_FLAG_ROBUST);
            proc_wrong.store(proc_wrong.load() || (rc != 0 && rc != kNotReady));
        } while (rc != kNotReady && !stop.load() && reads.load() < 3 * kThreads);
    });
    while (reads.load() < 3 * kThreads) std::this_thread::yield();
    (void)stderr_of([] { EXPECT_EQ(ivs_qr_deinit(), 0); });
    stop.store(true);
    for (std::thread &t : threads) t.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_FALSE(proc_wrong.load());
    make_ready();
}

}  // namespace
}  // namespace ivsqr::test
