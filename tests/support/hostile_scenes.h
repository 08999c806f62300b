// Hostile frames: pictures built to drive the detector to its limits
// rather than to hold a symbol.  Integer arithmetic only, so a scene is the
// same byte for byte on every target.  Used by the hostile-frame tests, the
// hostile-frame benchmark, the cross-target parity test and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/frames.h"

namespace ivsqr::fuzz {

inline constexpr uint8_t kInk = 16;     // dark grey
inline constexpr uint8_t kPaper = 240;  // light grey

// Small deterministic generator (xorshift32).
struct Xorshift {
    uint32_t s;
    explicit Xorshift(uint32_t seed) : s(seed != 0 ? seed : 1u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

inline void fill(test::Frame &f, uint8_t v) {
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) f.at(x, y) = v;
    }
}

inline void rect(test::Frame &f, int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t v) {
    for (int32_t y = y0; y < y0 + h; ++y) {
        for (int32_t x = x0; x < x0 + w; ++x) {
            if (x >= 0 && y >= 0 && x < static_cast<int32_t>(f.width) && y < static_cast<int32_t>(f.height)) {
                f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = v;
            }
        }
    }
}

// Squares of `pitch` pixels in alternating shades.
inline void checkerboard(test::Frame &f, uint32_t pitch) {
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) f.at(x, y) = ((x / pitch + y / pitch) % 2 != 0) ? kInk : kPaper;
    }
}

// Every block of `cell` x `cell` pixels dark with probability dark_percent.
inline void noise(test::Frame &f, uint32_t seed, uint32_t dark_percent, uint32_t cell) {
    Xorshift rng(seed);
    const uint32_t cols = (f.width + cell - 1) / cell;
    std::vector<uint8_t> row(cols);
    for (uint32_t by = 0; by * cell < f.height; ++by) {
        for (uint32_t bx = 0; bx < cols; ++bx) row[bx] = rng.next() % 100 < dark_percent ? kInk : kPaper;
        for (uint32_t y = by * cell; y < f.height && y < (by + 1) * cell; ++y) {
            for (uint32_t x = 0; x < f.width; ++x) f.at(x, y) = row[x / cell];
        }
    }
}

// A finder pattern (7 x 7 modules: dark ring, light ring, 3 x 3 dark core)
// with its top-left corner at (x0, y0).
inline void finder_pattern(test::Frame &f, int32_t x0, int32_t y0, int32_t module) {
    rect(f, x0, y0, 7 * module, 7 * module, kInk);
    rect(f, x0 + module, y0 + module, 5 * module, 5 * module, kPaper);
    rect(f, x0 + 2 * module, y0 + 2 * module, 3 * module, 3 * module, kInk);
}

// Finder patterns on a lattice, `step_x` x `step_y` pixels apart, from
// column x_first on, at most `columns` per row (0: as many as fit).
inline int32_t finder_field(test::Frame &f, int32_t module, int32_t step_x, int32_t step_y, int32_t x_first,
                            int32_t columns) {
    fill(f, kPaper);
    int32_t count = 0;
    for (int32_t y = module; y + 7 * module <= static_cast<int32_t>(f.height); y += step_y) {
        int32_t n = 0;
        for (int32_t x = x_first; x + 7 * module <= static_cast<int32_t>(f.width) && (columns == 0 || n < columns);
             x += step_x, ++n) {
            finder_pattern(f, x, y, module);
            ++count;
        }
    }
    return count;
}

// Groups of full-height bars, dark 1, light 1, dark 3, light 1, dark 1
// modules wide, two light modules apart.  Every row passes the run test,
// but the outer bars of a group are separate regions, so each group costs
// three region ids on the first row and nothing is accepted: the region
// table fills up.
inline void bar_groups(test::Frame &f, int32_t module) {
    fill(f, kPaper);
    const int32_t widths[5] = {1, 1, 3, 1, 1};
    for (int32_t x = module; x + 9 * module <= static_cast<int32_t>(f.width);) {
        for (int32_t i = 0; i < 5; ++i) {
            if (i % 2 == 0) rect(f, x, 0, widths[i] * module, static_cast<int32_t>(f.height), kInk);
            x += widths[i] * module;
        }
        x += 2 * module;
    }
}

// One dark field over the whole frame, cut by light vertical slits so that
// every row repeats the runs dark 1, light 1, dark 3, light 1 (modules);
// every eighth module row is solid dark and joins all bars into one huge
// component.  Each region lookup in it paints until the fill's push budget
// runs out, and the next lookup on a pixel it did not reach starts another.
inline void slit_field(test::Frame &f, int32_t module) {
    fill(f, kInk);
    const int32_t period = 6 * module;
    for (int32_t y = 0; y < static_cast<int32_t>(f.height); ++y) {
        if ((y / module) % 8 == 7) continue;  // the bridge rows stay dark
        for (int32_t x = 0; x < static_cast<int32_t>(f.width); ++x) {
            const int32_t p = x % period;
            if ((p >= module && p < 2 * module) || (p >= 5 * module && p < 6 * module)) {
                f.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = kPaper;
            }
        }
    }
}

struct Scene {
    std::string name;
    void (*paint)(test::Frame &);
};

// The hostile scenes, each painted into a frame of any size.
inline const std::vector<Scene> &hostile_scenes() {
    static const std::vector<Scene> scenes = {
        {"checkerboard_1px", [](test::Frame &f) { checkerboard(f, 1); }},
        {"checkerboard_2px", [](test::Frame &f) { checkerboard(f, 2); }},
        {"checkerboard_3px", [](test::Frame &f) { checkerboard(f, 3); }},
        {"checkerboard_8px", [](test::Frame &f) { checkerboard(f, 8); }},
        {"checkerboard_32px", [](test::Frame &f) { checkerboard(f, 32); }},
        {"noise_50pct", [](test::Frame &f) { noise(f, 12345, 50, 1); }},
        {"noise_65pct", [](test::Frame &f) { noise(f, 777, 65, 1); }},
        {"noise_50pct_3px", [](test::Frame &f) { noise(f, 4242, 50, 3); }},
        // Hundreds of finder patterns 27 px apart: the finder table fills
        // within the first band and the scan stops there.
        {"finder_field", [](test::Frame &f) { finder_field(f, 3, 27, 27, 3, 0); }},
        // Four columns of them inside the search window, as far apart across
        // as down: the 16 recorded form a 4 x 4 lattice, and every finder
        // has partners along its row and its column, so grid assembly builds,
        // scores and refines grid after grid.
        {"finder_lattice",
         [](test::Frame &f) { finder_field(f, 3, 30, 30, static_cast<int32_t>(f.width / 6) + 10, 4); }},
        {"all_dark", [](test::Frame &f) { fill(f, 0); }},
        {"region_table_flood", [](test::Frame &f) { bar_groups(f, 3); }},
        {"fill_budget", [](test::Frame &f) { slit_field(f, 2); }},
    };
    return scenes;
}

}  // namespace ivsqr::fuzz
