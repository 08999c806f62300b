// The robust mode's behaviour, pinned frame by frame.
//
// About a hundred and fifty generated frames go through ivs_qr_proc_ex with
// IVS_QR_FLAG_ROBUST; for each, the digest of the frame itself and the
// digest of what the call left (result record, the work area's fixed zones
// with the references as offsets, and the pixel map the last pass left) are
// checked against tests/data/robust_digests.txt.  The frames are chosen to
// reach every pass and gate of the robust mode: grey grids on the exact
// detection's finders (mirrored, refitted, with and without an alignment
// pattern), light-on-dark symbols, broken finder rings, each binarisation
// pass, the evidence looks that see a finder, see none or give up on
// speckle, the smoothed passes on faint print, the quarter-scale pass, the
// full data modes, the frame budgets cut on fields of finders, and frames
// without a symbol.
//
// The same file is checked by the desktop build and by the 32-bit Arm build
// under qemu.  Writing the table again is the reviewable event "the robust
// behaviour changed":
//
//   IVS_QR_DIGEST_WRITE=tests/data/robust_digests.txt build/tests/robust_digest_test
// qr_symbols.h first: libqrencode's mode enumerators share names with the
// public header's mode macros.
#include "support/qr_symbols.h"
#include "support/render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivs_qr.h"
#include "support/digest_table.h"
#include "support/frames.h"
#include "support/full_data_symbols.h"
#include "support/hostile_scenes.h"
#include "support/ready_library.h"
#include "support/robust_scenes.h"

#ifndef IVS_QR_ROBUST_DIGESTS
#error "IVS_QR_ROBUST_DIGESTS must name the committed digest table"
#endif
#ifndef IVS_QR_SOURCE_COMMIT
#define IVS_QR_SOURCE_COMMIT "unknown"
#endif

namespace ivsqr::test {
namespace {

using fuzz::kInk;
using fuzz::kPaper;

const std::string kPayload = "ROBUST MODE 0123456789";

// Print on a mid-grey ground under strong sensor noise.
RenderOptions noisy_grey(double module, double noise, uint32_t seed) {
    RenderOptions o;
    o.module_px = module;
    o.angle_deg = 2.0 * seed;
    o.background = 128;
    o.light = 190;
    o.dark = 60;
    o.noise_sigma = noise;
    o.seed = seed;
    return o;
}

// Light modules over the square of side 2 * r + 1 centred on module (c, c).
void clear_around(Symbol &sym, int c, int r) {
    for (int y = c - r; y <= c + r; ++y) {
        for (int x = c - r; x <= c + r; ++x) {
            if (x >= 0 && y >= 0 && x < sym.size && y < sym.size) sym.set(x, y, false);
        }
    }
}

enum Style : unsigned { kPlain = 0, kMirrored = 1, kBrokenRings = 2, kScreen = 4, kNoAlignment = 8 };

void add(std::vector<DigestCase> &v, const std::string &name, Symbol sym, uint32_t w, uint32_t h,
         const RenderOptions &opt, unsigned style = kPlain) {
    if ((style & kNoAlignment) != 0) clear_around(sym, sym.size - 7, 2);
    if ((style & kBrokenRings) != 0) break_finder_rings(sym);
    Frame f = make_frame(w, h);
    render_symbol(f, (style & kMirrored) != 0 ? transposed(sym) : sym, opt);
    if ((style & kScreen) != 0) add_screen_grid(f);
    v.push_back({name, std::move(f)});
}

Symbol bytes(const std::string &data, int version, QRecLevel level = QR_ECLEVEL_M) {
    const auto sym = encode_bytes(data, version, level);
    EXPECT_TRUE(sym.has_value()) << data << " v" << version;
    return sym.value_or(Symbol{});
}

std::string filler(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += static_cast<char>('a' + (i * 11) % 26);
    return s;
}

void add_symbols(std::vector<DigestCase> &v) {
    // Read by the exact detection: the robust mode returns its record.
    for (int version : {1, 4, 9}) {
        add(v, "exact_reads_v" + std::to_string(version), bytes(version == 1 ? "ROBUST 1" : kPayload, version), 640,
            480, turned(4.0, 7.0 * version));
    }
    // Noisy grey ground: Otsu's pass and the local means.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const int version = 2 + static_cast<int>(seed % 4);
        add(v, "noisy_grey_" + std::to_string(seed), bytes(kPayload, version), 640, 480,
            noisy_grey(seed <= 3 ? 4.0 : 3.0, 14.0 + 2.0 * seed, seed));
    }
    // Strong light gradients: the local means.
    for (const double g : {0.7, 0.8, 0.85, 0.9}) {
        RenderOptions o = turned(8.0, 4.0, 2);
        o.noise_sigma = 2;
        o.light_gradient = g;
        add(v, "light_gradient_" + std::to_string(static_cast<int>(g * 100)), bytes(kPayload, 3), 640, 480, o);
    }
    // Small modules and blur.
    for (const double module : {1.8, 2.0, 2.2, 2.5}) {
        for (uint32_t seed : {1u, 3u}) {
            RenderOptions o = turned(module, 3.0 * seed, seed);
            o.blur_sigma = 0.4;
            o.noise_sigma = 0;
            add(v, "small_modules_" + std::to_string(static_cast<int>(module * 10)) + "_" + std::to_string(seed),
                bytes(kPayload, 4), 640, 480, o);
        }
    }
    for (const double blur : {1.4, 1.8, 2.2}) {
        RenderOptions o = turned(4.5, 2.0, 2);
        o.noise_sigma = 0;
        o.blur_sigma = blur;
        add(v, "blurred_" + std::to_string(static_cast<int>(blur * 10)), bytes(kPayload, 3), 640, 480, o);
    }
    // Faint print under noise: the smoothed passes, and evidence looks that
    // see one finder only.
    int k = 0;
    for (const int contrast : {16, 20, 24, 32, 40}) {
        for (const double noise : {4.0, 6.0, 8.0}) {
            if ((k++ % 4) == 3) continue;
            add(v, "faint_" + std::to_string(contrast) + "_noise_" + std::to_string(static_cast<int>(noise)),
                bytes(kPayload, 3), 640, 480, faint(contrast, noise, static_cast<uint32_t>(k)));
        }
    }
    // Fainter still, larger and more blurred.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        RenderOptions o = faint(12 + 2 * static_cast<int>(seed), 4.0 + seed % 3, 20u + seed);
        o.module_px = 6.0 + seed % 2;
        o.blur_sigma = 1.2;
        o.angle_deg = 9.0 * seed;
        add(v, "fainter_" + std::to_string(seed), bytes(kPayload, 2 + static_cast<int>(seed % 3)), 640, 480, o);
    }
    // Mirrored symbols: the grey grids read the cell bitmap transposed.
    for (const int version : {2, 4, 7, 10}) {
        RenderOptions o = turned(version <= 4 ? 5.0 : 4.0, 25.0 - 10.0 * version, 3);
        if (version == 4) {
            o.tilt_x = 0.25;
            o.blur_sigma = 0.8;
        }
        add(v, "mirrored_v" + std::to_string(version), bytes(kPayload, version), 640, 480, o, kMirrored);
    }
    // Foreshortened, with and without the alignment pattern: the probe
    // confirms it, finds none, or the grid is refitted.
    for (const int version : {3, 5, 8, 12}) {
        for (const bool present : {true, false}) {
            RenderOptions o = turned(version <= 5 ? 5.0 : 4.0, 12.0 * version, 7);
            o.tilt_x = 0.22;
            o.tilt_y = -0.12;
            o.blur_sigma = 1.2;
            o.noise_sigma = 8;
            add(v, "foreshortened_v" + std::to_string(version) + (present ? "" : "_no_alignment"),
                bytes(kPayload, version), 640, 480, o, present ? kPlain : kNoAlignment);
        }
    }
    // Light on a dark ground, also mirrored.
    add(v, "light_on_dark_v2", bytes(kPayload, 2), 640, 480, light_on_dark(5.0, 0));
    add(v, "light_on_dark_v5_turned", bytes(kPayload, 5), 640, 480, light_on_dark(4.0, -30));
    add(v, "light_on_dark_mirrored", bytes(kPayload, 3), 640, 480, light_on_dark(4.5, 10), kMirrored);
    add(v, "light_on_dark_v7_small", bytes(kPayload, 7), 640, 480, light_on_dark(3.0, 40, 9));
    {
        RenderOptions o = light_on_dark(4.0, 15, 4);
        o.noise_sigma = 12;
        o.blur_sigma = 1.0;
        add(v, "light_on_dark_noisy", bytes(kPayload, 4), 640, 480, o);
    }
    // Finder rings drawn as four bars.
    struct Ring {
        const char *name;
        int version;
        uint32_t w, h;
        RenderOptions opt;
        unsigned style;
    };
    RenderOptions steep = turned(4.0, 12);
    steep.tilt_x = 0.25;
    steep.blur_sigma = 0.8;
    const Ring rings[] = {
        {"broken_rings_v2", 2, 640, 480, turned(4.0, 0), 0},
        {"broken_rings_turned", 3, 640, 480, turned(5.5, 8), 0},
        {"broken_rings_turned_further", 5, 640, 480, turned(7.0, 17), 0},
        {"broken_rings_v7", 7, 1280, 720, turned(9.0, 8), 0},
        {"broken_rings_foreshortened", 4, 640, 480, steep, 0},
        {"broken_rings_mirrored", 2, 640, 480, turned(6.0, -10), kMirrored},
        {"broken_rings_small", 3, 640, 480, turned(3.0, 33, 8), 0},
        {"broken_rings_noisy_grey", 3, 640, 480, noisy_grey(5.0, 12, 4), 0},
    };
    for (const Ring &r : rings) add(v, r.name, bytes(kPayload, r.version), r.w, r.h, r.opt, kBrokenRings | r.style);
    // Large modules with the light parts broken into a screen's pixel grid:
    // the quarter-scale pass.
    for (const double module : {9.0, 11.0, 14.0, 18.0}) {
        add(v, "screen_grid_" + std::to_string(static_cast<int>(module)), bytes(kPayload, 2), 640, 480,
            turned(module, 6), kScreen);
    }
    add(v, "screen_grid_1080", bytes(kPayload, 3), 1920, 1080, turned(16.0, -4, 6), kScreen);
    add(v, "screen_grid_v5_720", bytes(kPayload, 5), 1280, 720, turned(12.0, 20, 6), kScreen);
    // Data that does not fit the record: status 3, read exactly and through
    // a pass.
    add(v, "too_long_exact", bytes(filler(260), 10, QR_ECLEVEL_L), 1920, 1080, turned(5.0, 5));
    add(v, "too_long_noisy_grey", bytes(filler(260), 10, QR_ECLEVEL_L), 1920, 1080, noisy_grey(5.0, 16, 3));
    {
        const auto two = encode_segments({{QR_MODE_8, filler(150)}, {QR_MODE_8, filler(106)}}, 10, QR_ECLEVEL_L);
        ASSERT_TRUE(two.has_value());
        add(v, "too_long_second_segment", *two, 640, 480, turned(3.5, 4));
        add(v, "too_long_second_segment_noisy_grey", *two, 1280, 720, noisy_grey(4.0, 14, 5));
        RenderOptions o = light_on_dark(4.0, 8);
        add(v, "too_long_second_segment_light_on_dark", *two, 1280, 720, o);
    }
    add(v, "too_long_blurred", bytes(filler(300), 13, QR_ECLEVEL_L), 1920, 1080, [] {
        RenderOptions o = turned(4.5, -6, 4);
        o.blur_sigma = 1.6;
        return o;
    }());
}

void add_data_modes(std::vector<DigestCase> &v) {
    struct Mode {
        const char *name;
        std::optional<Symbol> sym;
    };
    const Mode modes[] = {
        {"gs1", gs1_symbol(3)},
        {"hanzi", hanzi_symbol(3)},
        {"fnc1_second", encode_fnc1_second({{QR_MODE_8, "hello"}}, 3, QR_ECLEVEL_M, 37)},
        {"structured_append", encode_structured({"one ", "two and ", "three"}, 1, 3, QR_ECLEVEL_M)},
    };
    for (const Mode &m : modes) {
        ASSERT_TRUE(m.sym.has_value()) << m.name;
        // Read by the exact detection and decoded again in full, then
        // through a pass.
        add(v, std::string(m.name) + "_exact", *m.sym, 640, 480, turned(5.0, 7, 1));
        add(v, std::string(m.name) + "_noisy_grey", *m.sym, 640, 480, noisy_grey(4.0, 20, 2));
    }
    add(v, "hanzi_mirrored", *hanzi_symbol(3), 640, 480, turned(5.0, 12, 2), kMirrored);
    add(v, "gs1_light_on_dark", *gs1_symbol(3), 640, 480, light_on_dark(5.0, -8, 3));
}

// Gaussian-ish noise from the scenes' generator: the sum of four uniform
// draws, of deviation about `sigma` grey levels.
void add_noise(Frame &f, int32_t sigma, uint32_t seed) {
    fuzz::Xorshift rng(seed);
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            int32_t n = 0;
            for (int i = 0; i < 4; ++i) n += static_cast<int32_t>(rng.next() % 256) - 128;
            const int32_t g = f.at(x, y) + n * sigma / 148;
            f.at(x, y) = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g));
        }
    }
}

// Fake finders: six finder patterns on two rows of three with random
// modules between them, so that finder triples form and their grids are
// scored and decoded without a symbol to read.
void fake_finders(Frame &f, int32_t module, uint32_t seed) {
    fuzz::fill(f, 210);
    fuzz::Xorshift rng(seed);
    const int32_t span = 29 * module;
    const int32_t x0 = static_cast<int32_t>(f.width) / 2 - span - 4 * module;
    const int32_t y0 = static_cast<int32_t>(f.height) / 2 - span / 2 - 4 * module;
    for (int32_t my = 0; my < 36; ++my) {
        for (int32_t mx = 0; mx < 65; ++mx) {
            fuzz::rect(f, x0 + mx * module, y0 + my * module, module, module, (rng.next() & 1u) != 0 ? 30 : 210);
        }
    }
    for (int32_t fy = 0; fy < 2; ++fy) {
        for (int32_t fx = 0; fx < 3; ++fx) {
            const int32_t ox = x0 + fx * span, oy = y0 + fy * span;
            fuzz::rect(f, ox - module, oy - module, 9 * module, 9 * module, 210);
            fuzz::finder_pattern(f, ox, oy, module);
        }
    }
    add_noise(f, 2, seed);
}

void add_without_symbol(std::vector<DigestCase> &v) {
    // Flat grey with sensor noise: too flat, or noise the evidence looks see
    // nothing in.
    for (int k = 0; k < 8; ++k) {
        const int grey = 60 + 22 * k;
        const int32_t sigma = k % 4;
        Frame f = make_frame(640, 480, static_cast<uint8_t>(grey));
        if (sigma > 0) add_noise(f, sigma * 2, 100u + static_cast<uint32_t>(k));
        v.push_back({"grey_" + std::to_string(grey) + "_noise_" + std::to_string(sigma * 2), std::move(f)});
    }
    // Heavy noise on mid grey: the looks give up on speckle.
    for (const int32_t sigma : {20, 40, 60}) {
        Frame f = make_frame(640, 480, 128);
        add_noise(f, sigma, static_cast<uint32_t>(sigma));
        v.push_back({"speckle_noise_" + std::to_string(sigma), std::move(f)});
    }
    // The hostile scenes.
    for (const fuzz::Scene &scene : fuzz::hostile_scenes()) {
        Frame f = make_frame(640, 480);
        scene.paint(f);
        v.push_back({"hostile_" + scene.name, std::move(f)});
    }
    for (const fuzz::Scene &scene : fuzz::hostile_scenes()) {
        if (scene.name != "finder_lattice" && scene.name != "fill_budget" && scene.name != "region_table_flood" &&
            scene.name != "noise_50pct_3px") {
            continue;
        }
        Frame f = make_frame(1920, 1080);
        scene.paint(f);
        v.push_back({"hostile_" + scene.name + "_1080", std::move(f)});
    }
    // Fields of fake finders with random modules: the triple and decode
    // budgets.
    for (const int32_t module : {2, 3, 4, 6}) {
        for (const uint32_t w : {640u, 1280u}) {
            if (module == 6 && w == 640u) continue;
            Frame f = make_frame(w, w == 640u ? 480u : 720u);
            fake_finders(f, module, static_cast<uint32_t>(module) * 31u + w);
            v.push_back({"fake_finders_" + std::to_string(module) + "px_" + std::to_string(w), std::move(f)});
        }
    }
    // Nine fake finders on a lattice of three by three, of two module sizes:
    // many triples for the grey fits.
    for (const int32_t module : {3, 4, 5}) {
        Frame f = make_frame(1280, 720);
        fuzz::fill(f, 215);
        fuzz::Xorshift rng(static_cast<uint32_t>(module) * 977u);
        for (int32_t j = 0; j < 3; ++j) {
            for (int32_t i = 0; i < 3; ++i) {
                const int32_t m = module + ((i + j) % 2);
                const int32_t x = 300 + i * 24 * module + static_cast<int32_t>(rng.next() % 9);
                const int32_t y = 120 + j * 24 * module + static_cast<int32_t>(rng.next() % 9);
                for (int32_t k = 0; k < 40; ++k) {
                    // One draw per statement: the order of arguments is the
                    // compiler's.
                    const int32_t dx = static_cast<int32_t>(rng.next() % static_cast<uint32_t>(20 * module));
                    const int32_t dy = static_cast<int32_t>(rng.next() % static_cast<uint32_t>(20 * module));
                    fuzz::rect(f, x + dx, y + dy, m, m, 30);
                }
                fuzz::rect(f, x - m, y - m, 9 * m, 9 * m, 215);
                fuzz::finder_pattern(f, x, y, m);
            }
        }
        add_noise(f, 3, static_cast<uint32_t>(module));
        v.push_back({"finder_lattice_3x3_" + std::to_string(module) + "px", std::move(f)});
    }
    // Eleven finders of one size at random over a large frame, under
    // noise that each pass splits its own way.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Frame f = make_frame(1280, 720);
        fuzz::fill(f, 200);
        fuzz::Xorshift rng(seed * 104729u);
        for (int i = 0; i < 11; ++i) {
            const int32_t x = 220 + static_cast<int32_t>(rng.next() % 800);
            const int32_t y = 130 + static_cast<int32_t>(rng.next() % 440);
            fuzz::finder_pattern(f, x, y, 3 + static_cast<int32_t>(seed % 2));
        }
        add_noise(f, 10 * static_cast<int32_t>(seed), seed);
        v.push_back({"finder_crowd_" + std::to_string(seed), std::move(f)});
    }
    // Dark fields cut by slits and groups of bars: region checks that paint
    // much.
    for (const int32_t module : {3, 4}) {
        Frame f = make_frame(640, 480);
        fuzz::slit_field(f, module);
        v.push_back({"slit_field_" + std::to_string(module) + "px", std::move(f)});
        Frame g = make_frame(1280, 720);
        fuzz::bar_groups(g, module);
        v.push_back({"bar_groups_" + std::to_string(module) + "px", std::move(g)});
    }
    // Finders scattered at random, and a speckled field around them.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        Frame f = make_frame(640, 480);
        fuzz::fill(f, kPaper);
        fuzz::Xorshift rng(seed * 2654435761u);
        const int32_t module = 2 + static_cast<int32_t>(seed % 3);
        for (int i = 0; i < 12; ++i) {
            const int32_t x = 110 + static_cast<int32_t>(rng.next() % 380);
            const int32_t y = static_cast<int32_t>(rng.next() % 440);
            fuzz::finder_pattern(f, x, y, module);
        }
        if (seed > 3) add_noise(f, 30, seed);
        v.push_back({"finder_scatter_" + std::to_string(seed), std::move(f)});
    }
    // Random modules of a symbol's size without finders, sharp and blurred.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Frame f = make_frame(640, 480);
        fuzz::fill(f, 200);
        fuzz::Xorshift rng(seed * 7919u);
        const int32_t module = 2 + static_cast<int32_t>(seed);
        for (int32_t y = 100; y < 380; y += module) {
            for (int32_t x = 180; x < 460; x += module) {
                if ((rng.next() & 1u) != 0) fuzz::rect(f, x, y, module, module, 40);
            }
        }
        add_noise(f, 4 * static_cast<int32_t>(seed), seed);
        v.push_back({"random_modules_" + std::to_string(seed), std::move(f)});
    }
    // Text-like strokes: bars and boxes of several sizes.
    for (const int32_t size : {8, 16, 32}) {
        Frame f = make_frame(640, 480, 225);
        fuzz::Xorshift rng(static_cast<uint32_t>(size));
        const int32_t stroke = size / 8 > 1 ? size / 8 : 1;
        for (int32_t y = size; y + size < 480; y += size * 3 / 2 + 2) {
            for (int32_t x = size; x + 2 * size < 640;) {
                const int32_t w = size / 2 + static_cast<int32_t>(rng.next() % static_cast<uint32_t>(size / 3 + 1));
                const uint32_t shape = rng.next();
                if ((shape & 1u) != 0) fuzz::rect(f, x, y, stroke, size, 30);
                if ((shape & 2u) != 0) fuzz::rect(f, x + w - stroke, y + size / 3, stroke, size * 2 / 3, 30);
                if ((shape & 4u) != 0) fuzz::rect(f, x, y + size / 3, w, stroke, 30);
                if ((shape & 8u) != 0) fuzz::rect(f, x, y + size - stroke, w, stroke, 30);
                x += w + stroke + 1;
            }
        }
        add_noise(f, 3, static_cast<uint32_t>(size));
        v.push_back({"text_" + std::to_string(size), std::move(f)});
    }
    // Checkerboards of large squares with a screen grid: long dark runs
    // that call for the quarter-scale pass without a symbol.
    for (const uint32_t pitch : {12u, 20u}) {
        Frame f = make_frame(640, 480);
        fuzz::checkerboard(f, pitch);
        add_screen_grid(f);
        v.push_back({"screen_checkerboard_" + std::to_string(pitch), std::move(f)});
    }
}

const std::vector<DigestCase> &cases() {
    static const std::vector<DigestCase> all = [] {
        std::vector<DigestCase> v;
        add_symbols(v);
        add_data_modes(v);
        add_without_symbol(v);
        return v;
    }();
    return all;
}

class RobustDigest : public test::ReadyLibrary {};

TEST_F(RobustDigest, EveryFrameLeavesTheCommittedBytes) {
    const DigestTable table{
        IVS_QR_ROBUST_DIGESTS,
        "Robust-mode digests: name, frame digest, digest of result record + fixed zones + pixel map after "
        "ivs_qr_proc_ex with IVS_QR_FLAG_ROBUST, status, payload_len.",
        "robust_digest_test",
        ", source commit " IVS_QR_SOURCE_COMMIT,
        "IVS_QR_DIGEST_WRITE=tests/data/robust_digests.txt build/tests/robust_digest_test",
        "robust mode"};
    int read = 0;
    check_digest_table(
        table, cases(), [](const DigestCase &c) { return digest_run(c, IVS_QR_FLAG_ROBUST); },
        [&read](const DigestCase &c, const DigestLine &l) {
            read += l.status == 0 && l.payload_len > 0;
            // Frames the exact detection reads keep that read.
            if (c.name.rfind("exact_reads", 0) == 0) {
                EXPECT_EQ(l.status, 0) << c.name;
            }
        });
    // Guards the corpus: most frames with a symbol are real reads, so the
    // table covers the decoding passes and not only searches that find
    // nothing.
    EXPECT_GE(read, 60);
}

}  // namespace
}  // namespace ivsqr::test
