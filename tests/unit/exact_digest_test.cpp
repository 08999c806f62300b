// The exact mode's behaviour, pinned frame by frame.
//
// About a hundred generated frames go through ivs_qr_proc; for each, the
// digest of the frame itself and the digest of what the call left (result
// record, the work area's fixed zones with the references as offsets, and
// the pixel map) are checked against tests/data/exact_digests.txt.  The
// frames are chosen to reach every decision of the exact detection that a
// constant can move: refinement passes after a failed first decode,
// alignment searches that find the pattern, miss it or meet a speck first,
// partners just inside and just outside the axis tolerance, a full region
// table, fills cut at the push budget, a full finder table.
//
// The same file is checked by the desktop build and by the 32-bit Arm build
// under qemu.  A frame digest that differs means the renderer changed, not
// the library.  Writing the table again is the reviewable event "the exact
// behaviour changed":
//
//   IVS_QR_DIGEST_WRITE=tests/data/exact_digests.txt build/tests/exact_digest_test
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
#include "support/hostile_scenes.h"
#include "support/ready_library.h"
#include "support/work_snapshot.h"

#ifndef IVS_QR_EXACT_DIGESTS
#error "IVS_QR_EXACT_DIGESTS must name the committed digest table"
#endif

namespace ivsqr::fuzz {
namespace {

using test::DigestCase;

// A payload that fills `percent` of a version's byte capacity at level M
// (75 % fits M, 55 % Q, 40 % H), so that every version is really that
// version and its data region is full of symbol data.
std::string payload_for(int version, int percent = 75) {
    static const int kBytesAtM[18] = {0,   14,  26,  42,  62,  84,  106, 122, 152,
                                      180, 213, 251, 287, 331, 362, 412, 450, 504};
    std::string s;
    // At most 240 bytes: the record holds 255.
    const int share = kBytesAtM[version] * percent / 100;
    const int n = share < 240 ? share : 240;
    for (int i = 0; static_cast<int>(s.size()) < n; ++i) s += static_cast<char>('A' + (i * 7 + version) % 26);
    return s;
}

// Light modules over the square of side 2 * r + 1 centred on module (c, c):
// the bottom-right alignment pattern and what lies around it.
void clear_around(test::Symbol &sym, int c, int r) {
    for (int y = c - r; y <= c + r; ++y) {
        for (int x = c - r; x <= c + r; ++x) {
            if (x >= 0 && y >= 0 && x < sym.size && y < sym.size) sym.set(x, y, false);
        }
    }
}

// "v<version><kind>", built by appending (GCC 12 warns of an overlapping
// copy, -Wrestrict, that cannot happen in "v" + std::to_string(...)).
std::string version_case(int version, const char *kind) {
    std::string name = "v";
    name += std::to_string(version);
    name += kind;
    return name;
}

void add_symbol(std::vector<DigestCase> &v, const std::string &name, const test::Symbol &sym, uint32_t w, uint32_t h,
                const test::RenderOptions &opt) {
    test::Frame f = test::make_frame(w, h);
    test::render_symbol(f, sym, opt);
    v.push_back({name, std::move(f)});
}

// Dark rectangle of w x h pixels centred on the frame point p.
void speck(test::Frame &f, test::PixelPoint p, int32_t w, int32_t h) {
    rect(f, static_cast<int32_t>(p.x) - w / 2, static_cast<int32_t>(p.y) - h / 2, w, h, kInk);
}

void add_symbols(std::vector<DigestCase> &v) {
    // Every version, upright and sharp, then turned: read at the first
    // attempt, the alignment pattern found where it is expected.
    for (int version = 1; version <= 17; ++version) {
        const auto sym = test::encode_bytes(payload_for(version), version, QR_ECLEVEL_M);
        ASSERT_TRUE(sym.has_value()) << version;
        const double module = version <= 6 ? 5.0 : 4.0;
        const bool large = version >= 13;
        add_symbol(v, version_case(version, "_sharp"), *sym, large ? 1280 : 640, large ? 720 : 480,
                   test::RenderOptions{.module_px = module, .angle_deg = 3.0 * version - 25.0});
    }
    // Blurred, noisy and foreshortened: first decodes fail and refinement
    // passes move the grid; for some the alignment search misses.
    for (int version = 1; version <= 17; ++version) {
        const auto sym = test::encode_bytes(payload_for(version), version, QR_ECLEVEL_M);
        ASSERT_TRUE(sym.has_value()) << version;
        const double module = version <= 6 ? 4.0 : (version <= 12 ? 3.5 : 3.0);
        const double blur = 0.6 + 0.03 * version;
        const double tilt = (version % 3 == 0 ? -0.12 : 0.12) + 0.01 * (version % 4);
        add_symbol(v, version_case(version, "_blurred"), *sym, 640, 480,
                   test::RenderOptions{.module_px = module,
                                       .angle_deg = 23.0 * version,
                                       .tilt_x = tilt,
                                       .tilt_y = 0.5 * tilt,
                                       .blur_sigma = blur,
                                       .noise_sigma = 6.0,
                                       .seed = static_cast<uint32_t>(version)});
    }
    // Small modules at the edge of what the fixed threshold and the nine
    // samples can read.
    for (int version : {2, 4, 7, 10, 13}) {
        const auto sym = test::encode_bytes(payload_for(version, 40), version, QR_ECLEVEL_H);
        ASSERT_TRUE(sym.has_value()) << version;
        add_symbol(v, version_case(version, "_small_modules"), *sym, 640, 480,
                   test::RenderOptions{.module_px = 2.2,
                                       .angle_deg = 5.0 * version,
                                       .tilt_x = 0.05,
                                       .blur_sigma = 0.9,
                                       .noise_sigma = 4.0,
                                       .seed = 100u + static_cast<uint32_t>(version)});
    }
    // Strong foreshortening: the estimate of the alignment point from the
    // finder edges lands far from the pattern.
    for (int version : {3, 6, 9, 14}) {
        const auto sym = test::encode_bytes(payload_for(version, 55), version, QR_ECLEVEL_Q);
        ASSERT_TRUE(sym.has_value()) << version;
        add_symbol(v, version_case(version, "_steep"), *sym, 1280, 720,
                   test::RenderOptions{.module_px = 5.0,
                                       .angle_deg = -15.0 + 10.0 * version,
                                       .tilt_x = 0.3,
                                       .tilt_y = -0.25,
                                       .blur_sigma = 0.5,
                                       .noise_sigma = 2.0,
                                       .seed = 200u + static_cast<uint32_t>(version)});
    }
    // The bottom-right alignment pattern and its surroundings erased: the
    // spiral finds nothing of a module's size within its reach.
    for (int version : {2, 5, 8, 11, 16}) {
        auto sym = test::encode_bytes(payload_for(version, 40), version, QR_ECLEVEL_H);
        ASSERT_TRUE(sym.has_value()) << version;
        clear_around(*sym, sym->size - 7, 5);
        add_symbol(v, version_case(version, "_no_alignment"), *sym, 640, 480,
                   test::RenderOptions{.module_px = version <= 8 ? 4.0 : 3.0,
                                       .angle_deg = 4.0 * version,
                                       .blur_sigma = 0.4,
                                       .seed = 300u + static_cast<uint32_t>(version)});
    }
    // The alignment pattern erased, a speck of about 0.4 module areas one
    // module from the expected point and a module-sized blob beyond it: the
    // spiral passes over the speck and stops at the blob.
    for (int version : {3, 6, 9, 12}) {
        auto sym = test::encode_bytes(payload_for(version, 40), version, QR_ECLEVEL_H);
        ASSERT_TRUE(sym.has_value()) << version;
        const int c = sym->size - 7;
        clear_around(*sym, c, 3);
        const double module = 6.0;
        const test::RenderOptions opt{.module_px = module};
        test::Frame f = test::make_frame(1280, 720);
        test::render_symbol(f, *sym, opt);
        speck(f, test::module_to_pixel(f, *sym, opt, c + 1.5, c - 0.5), 3, 5);
        speck(f, test::module_to_pixel(f, *sym, opt, c - 2.0, c + 0.5), 6, 6);
        v.push_back({version_case(version, "_speck_before_blob"), std::move(f)});
    }
    // Two symbols side by side: the partner search sees finders of both.
    {
        const auto a = test::encode_bytes("left of the pair", 2, QR_ECLEVEL_M);
        const auto b = test::encode_bytes("right of the pair, larger", 4, QR_ECLEVEL_M);
        ASSERT_TRUE(a.has_value() && b.has_value());
        for (int k = 0; k < 3; ++k) {
            test::Frame f = test::make_frame(1280, 720);
            test::RenderOptions left{.module_px = 4.0,
                                     .angle_deg = 10.0 * k,
                                     .blur_sigma = 0.5,
                                     .noise_sigma = 2.0,
                                     .seed = 400u + static_cast<uint32_t>(k)};
            left.center_x = 480;
            left.center_y = 300 + 40.0 * k;
            test::render_symbol(f, *a, left);
            test::Frame g = test::make_frame(1280, 720);
            test::RenderOptions right{.module_px = 4.0,
                                      .angle_deg = -12.0 * k,
                                      .blur_sigma = 0.5,
                                      .noise_sigma = 2.0,
                                      .seed = 410u + static_cast<uint32_t>(k)};
            right.center_x = 800;
            right.center_y = 380;
            test::render_symbol(g, *b, right);
            for (uint32_t y = 0; y < f.height; ++y) {
                for (uint32_t x = 640; x < f.width; ++x) f.at(x, y) = g.at(x, y);
            }
            v.push_back({"pair_" + std::to_string(k), std::move(f)});
        }
    }
}

// Three finders: a corner one, a column partner straight below it and a row
// partner `off` modules off its row for every `along` modules along it
// (times 100), so the row partner lies just inside or just outside the axis
// tolerance.
void off_axis_triple(test::Frame &f, int32_t module, int32_t along, int32_t off_percent, bool row_partner_off) {
    fill(f, kPaper);
    const int32_t x0 = static_cast<int32_t>(f.width) / 3;
    const int32_t y0 = 40;
    const int32_t d = along * module;
    const int32_t skew = d * off_percent / 100;
    finder_pattern(f, x0, y0, module);
    if (row_partner_off) {
        finder_pattern(f, x0 + d, y0 + skew, module);  // row partner
        finder_pattern(f, x0, y0 + d, module);         // column partner
    } else {
        finder_pattern(f, x0 + d, y0, module);
        finder_pattern(f, x0 + skew, y0 + d, module);
    }
}

void add_scenes(std::vector<DigestCase> &v) {
    // The hostile scenes at two sizes: region table full, fills cut at the
    // push budget, finder table full, partners everywhere.
    for (const Scene &scene : hostile_scenes()) {
        for (const auto &[w, h] : {std::pair<uint32_t, uint32_t>{640, 480}, {1920, 1080}}) {
            test::Frame f = test::make_frame(w, h);
            scene.paint(f);
            v.push_back({scene.name + "_" + std::to_string(w), std::move(f)});
        }
    }
    // Partners off the axis by 18 % to 27 % of their distance.
    for (const int32_t off : {18, 21, 22, 24, 26}) {
        for (const bool row : {true, false}) {
            test::Frame f = test::make_frame(640, 480);
            off_axis_triple(f, 4, 20, off, row);
            v.push_back({std::string(row ? "row" : "column") + "_partner_off_" + std::to_string(off), std::move(f)});
        }
    }
    // Finders scattered at random: many pairs, most rejected as partners.
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        test::Frame f = test::make_frame(640, 480);
        fill(f, kPaper);
        Xorshift rng(seed * 2654435761u);
        const int32_t module = 2 + static_cast<int32_t>(seed % 3);
        for (int k = 0; k < 10; ++k) {
            const int32_t x = 110 + static_cast<int32_t>(rng.next() % 380);
            const int32_t y = static_cast<int32_t>(rng.next() % 440);
            finder_pattern(f, x, y, module);
        }
        v.push_back({"finder_scatter_" + std::to_string(seed), std::move(f)});
    }
    // Noise laid over a symbol: specks of every size around its patterns.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const auto sym = test::encode_bytes(payload_for(2 + static_cast<int>(seed), 40), 2 + static_cast<int>(seed),
                                            QR_ECLEVEL_H);
        ASSERT_TRUE(sym.has_value());
        test::Frame f = test::make_frame(640, 480);
        test::render_symbol(f, *sym,
                            test::RenderOptions{.module_px = 4.0,
                                                .angle_deg = 30.0 * seed,
                                                .tilt_x = 0.05,
                                                .blur_sigma = 0.6,
                                                .noise_sigma = 3.0,
                                                .seed = seed});
        Xorshift rng(seed * 40503u);
        for (int k = 0; k < 400; ++k) {
            const uint32_t x = rng.next() % f.width;
            const uint32_t y = rng.next() % f.height;
            const int32_t s = 1 + static_cast<int32_t>(rng.next() % 3);
            rect(f, static_cast<int32_t>(x), static_cast<int32_t>(y), s, s, (rng.next() & 1u) != 0 ? kInk : kPaper);
        }
        v.push_back({"speckled_symbol_" + std::to_string(seed), std::move(f)});
    }
}

const std::vector<DigestCase> &cases() {
    static const std::vector<DigestCase> all = [] {
        std::vector<DigestCase> v;
        add_symbols(v);
        add_scenes(v);
        return v;
    }();
    return all;
}

class ExactDigest : public test::ReadyLibrary {};

TEST_F(ExactDigest, EveryFrameLeavesTheCommittedBytes) {
    const test::DigestTable table{
        IVS_QR_EXACT_DIGESTS,
        "Exact-mode digests: name, frame digest, digest of result record + fixed zones + pixel map after "
        "ivs_qr_proc, status, payload_len.",
        "exact_digest_test",
        "",
        "IVS_QR_DIGEST_WRITE=tests/data/exact_digests.txt build/tests/exact_digest_test",
        "exact detection"};
    test::check_digest_table(
        table, cases(), [](const DigestCase &c) { return test::digest_run(c, 0); },
        [](const DigestCase &c, const test::DigestLine &l) {
            // Guards the corpus: the sharp symbols are real reads, so
            // the table covers the decoder and not only searches that
            // find nothing.
            if (c.name.find("_sharp") != std::string::npos) {
                EXPECT_EQ(l.status, 0) << c.name;
                EXPECT_GT(l.payload_len, 0) << c.name;
            }
        });
}

}  // namespace
}  // namespace ivsqr::fuzz
