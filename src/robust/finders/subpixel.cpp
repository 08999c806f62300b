// Finder centres and module sizes to a fraction of a pixel, from the run
// profiles on the binary map and the edges placed on the grey frame.
#include "robust/finders/subpixel.h"

#include <cmath>
#include <cstdint>

namespace ivsqr::robust {

using detect::PixelMap;

namespace {

// Coordinates beyond this are never sampled (frames are at most 1920 wide).
constexpr float kFarOff = 1.0e5f;

bool finite_near(float v) { return v > -kFarOff && v < kFarOff; }

// The line p + k d, k whole, on the binary map and the grey window.
struct Line {
    const PixelMap &map;
    const GreyWindow &grey;
    Vec p;
    Vec d;

    Vec at(float k) const { return Vec{p.x + k * d.x, p.y + k * d.y}; }
    // 1 dark, 0 light, -1 off the window.
    int32_t colour(int32_t k) const {
        const Vec q = at(static_cast<float>(k));
        if (!finite_near(q.x) || !finite_near(q.y)) {
            return -1;
        }
        const int32_t x = nearest_whole(q.x);
        const int32_t y = nearest_whole(q.y);
        if (!map.inside(x, y)) {
            return -1;
        }
        return (map.at(x, y) != 0) != (grey.flip != 0) ? 1 : 0;
    }
    float grey_at(float k) const {
        const Vec q = at(k);
        return grey.sample(q.x, q.y);
    }
};

// Samples of one colour from k on, stepping `dir` (+1 or -1), at most
// `reach`; -1 when the line leaves the window first.
int32_t run(const Line &line, int32_t k, int32_t dir, int32_t want, int32_t reach) {
    int32_t n = 0;
    while (n < reach) {
        const int32_t c = line.colour(k + dir * n);
        if (c < 0) {
            return -1;
        }
        if (c != want) {
            return n;
        }
        ++n;
    }
    return reach;
}

// The sub-sample position, between sample k (on the `from` side of the
// edge) and its neighbour k + dir, where the grey crosses t; the samples
// one either side are looked at too, as the binary map's threshold was not
// this one.  Half way when the grey never crosses there.
float edge(const Line &line, int32_t k, int32_t dir, bool from_dark, float t) {
    float best = static_cast<float>(k) + 0.5f * static_cast<float>(dir);
    float best_gap = 2.0f;
    for (int32_t j = -1; j <= 1; ++j) {
        const int32_t a = k + j * dir;
        const float ga = line.grey_at(static_cast<float>(a));
        const float gb = line.grey_at(static_cast<float>(a + dir));
        const bool crosses = from_dark ? (ga <= t && gb > t) : (ga > t && gb <= t);
        if (!crosses) {
            continue;
        }
        const float frac = (t - ga) / (gb - ga);
        const float pos = static_cast<float>(a) + frac * static_cast<float>(dir);
        const float gap = std::fabs(pos - (static_cast<float>(k) + 0.5f * static_cast<float>(dir)));
        if (gap < best_gap) {
            best_gap = gap;
            best = pos;
        }
    }
    return best;
}

float mean_grey(const Line &line, int32_t from, int32_t to) {
    float s = 0.0f;
    for (int32_t k = from; k <= to; ++k) {
        s += line.grey_at(static_cast<float>(k));
    }
    return s / static_cast<float>(to - from + 1);
}

}  // namespace

GreyWindow GreyWindow::of(const detect::WorkArea &work, const qr_image_t &image, bool inverted) {
    return GreyWindow{image.data + static_cast<uint32_t>(work.roi_x0()), image.stride, work.roi_w(), work.roi_h(),
                      inverted ? 255 : 0};
}

float GreyWindow::sample(float x, float y) const {
    if (!finite_near(x) || !finite_near(y) || w <= 0 || h <= 0) {
        return 128.0f;
    }
    const float cx = x < 0.0f ? 0.0f : (x > static_cast<float>(w - 1) ? static_cast<float>(w - 1) : x);
    const float cy = y < 0.0f ? 0.0f : (y > static_cast<float>(h - 1) ? static_cast<float>(h - 1) : y);
    const auto x0 = static_cast<int32_t>(cx);
    const auto y0 = static_cast<int32_t>(cy);
    const int32_t x1 = x0 + 1 < w ? x0 + 1 : x0;
    const int32_t y1 = y0 + 1 < h ? y0 + 1 : y0;
    const float fx = cx - static_cast<float>(x0);
    const float fy = cy - static_cast<float>(y0);
    const float top = static_cast<float>(at(x0, y0)) + fx * static_cast<float>(at(x1, y0) - at(x0, y0));
    const float bottom = static_cast<float>(at(x0, y1)) + fx * static_cast<float>(at(x1, y1) - at(x0, y1));
    return top + fy * (bottom - top);
}

bool qr_line_chord(const PixelMap &map, const GreyWindow &grey, Vec p, Vec d, int32_t reach, Chord &out) {
    const Line line{map, grey, p, d};
    if (reach <= 0 || line.colour(0) != 1) {
        return false;
    }
    // Each way: the rest of the centre square, the light ring, the dark ring.
    int32_t core_end[2];
    int32_t light_end[2];
    int32_t ring_end[2];
    for (int32_t s = 0; s < 2; ++s) {
        const int32_t dir = s == 0 ? -1 : 1;
        const int32_t core = run(line, 0, dir, 1, reach);
        if (core <= 0 || core >= reach) {
            return false;
        }
        const int32_t light = run(line, dir * core, dir, 0, reach);
        if (light <= 0 || light >= reach) {
            return false;
        }
        const int32_t ring = run(line, dir * (core + light), dir, 1, reach);
        if (ring <= 0 || ring >= reach) {
            return false;
        }
        core_end[s] = dir * (core - 1);
        light_end[s] = dir * (core + light - 1);
        ring_end[s] = dir * (core + light + ring - 1);
    }
    const float dark = mean_grey(line, core_end[0], core_end[1]);
    const float light_back = mean_grey(line, light_end[0], core_end[0] - 1);
    const float light_fwd = mean_grey(line, core_end[1] + 1, light_end[1]);
    const float light = 0.5f * (light_back + light_fwd);
    if (!(light > dark)) {
        return false;
    }
    const float t = 0.5f * (dark + light);
    out.core_back = edge(line, core_end[0], -1, true, t);
    out.core_fwd = edge(line, core_end[1], 1, true, t);
    out.outer_back = edge(line, ring_end[0], -1, true, t);
    out.outer_fwd = edge(line, ring_end[1], 1, true, t);
    out.dark = dark;
    out.light = light;
    return out.outer_back < out.core_back && out.core_back < 0.5f && out.core_fwd > -0.5f &&
           out.core_fwd < out.outer_fwd;
}

int32_t qr_finder_reach(const qr_finder &f) {
    const int32_t dx = f.corners[2].x - f.corners[0].x;
    const int32_t dy = f.corners[2].y - f.corners[0].y;
    const int32_t ex = f.corners[3].x - f.corners[1].x;
    const int32_t ey = f.corners[3].y - f.corners[1].y;
    const int32_t a = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    const int32_t b = (ex < 0 ? -ex : ex) + (ey < 0 ? -ey : ey);
    // Any run on a line through the centre square is shorter than the
    // ring's extent; the margin covers blur.
    const int32_t span = a > b ? a : b;
    return span < 4000 ? span / 2 + 4 : 2004;
}

namespace {

// Unit directions along the finder's sides, from its ring corners (cyclic,
// a quarter turn apart): each the mean of the two opposite sides.  The
// rows and columns of the window when the corners give nothing.
void side_directions(const qr_finder &f, Vec &d1, Vec &d2) {
    const auto side = [&f](int32_t a, int32_t b, int32_t c, int32_t d) {
        return Vec{static_cast<float>(f.corners[b].x - f.corners[a].x + f.corners[c].x - f.corners[d].x),
                   static_cast<float>(f.corners[b].y - f.corners[a].y + f.corners[c].y - f.corners[d].y)};
    };
    const Vec a = side(0, 1, 2, 3);
    const Vec b = side(0, 3, 2, 1);
    const float la = std::sqrt(a.x * a.x + a.y * a.y);
    const float lb = std::sqrt(b.x * b.x + b.y * b.y);
    // The sides must be long enough to give a direction and roughly square.
    if (!(la >= 4.0f && lb >= 4.0f && std::fabs(a.x * b.x + a.y * b.y) < 0.5f * la * lb)) {
        d1 = Vec{1.0f, 0.0f};
        d2 = Vec{0.0f, 1.0f};
        return;
    }
    d1 = Vec{a.x / la, a.y / la};
    d2 = Vec{b.x / lb, b.y / lb};
}

}  // namespace

bool qr_fit_finder(const PixelMap &map, const GreyWindow &grey, const qr_finder &f, FinderFit &out, float across) {
    // Along a line parallel to two sides of the pattern, the middle of the
    // profile is the centre's position along that line, wherever the line
    // crosses: the other two sides are parallel.  So one profile along each
    // side direction places the centre; a third checks the first.
    const int32_t reach = qr_finder_reach(f);
    Vec d1{};
    Vec d2{};
    side_directions(f, d1, d2);
    Vec c = pixel_centre(f.center);
    // The line's offset across it, in pixels: a module estimated from the
    // reach (half the ring's extent along a diagonal, 5 to 7 modules).
    const float off = across * static_cast<float>(reach - 4) / kReachModules;
    Chord along1{};
    Chord along2{};
    for (int32_t k = 0; k < 3; ++k) {
        const Vec d = (k & 1) == 0 ? d1 : d2;
        Chord &chord = (k & 1) == 0 ? along1 : along2;
        if (across == 0.0f) {
            if (!qr_line_chord(map, grey, c, d, reach, chord)) {
                return false;
            }
            const float m = chord.middle();
            c = Vec{c.x + m * d.x, c.y + m * d.y};
            continue;
        }
        const Vec o = (k & 1) == 0 ? d2 : d1;
        const Vec p{c.x + off * o.x, c.y + off * o.y};
        if (!qr_line_chord(map, grey, p, d, reach, chord)) {
            return false;
        }
        // The middle along d, from c (p lies off c across d, and a little
        // along it where the sides are not square).
        const float m = chord.middle() + (p.x - c.x) * d.x + (p.y - c.y) * d.y;
        c = Vec{c.x + m * d.x, c.y + m * d.y};
    }
    out.centre = c;
    out.module = (along1.length() + along2.length()) / 14.0f;
    out.threshold = 0.25f * (along1.dark + along1.light + along2.dark + along2.light);
    if (across != 0.0f) {
        // Off the centre a profile may end early on speckle: both sides the
        // same length, within kOffCentreSpread.
        const float lo = std::fmin(along1.length(), along2.length());
        const float hi = std::fmax(along1.length(), along2.length());
        if (!(hi < kOffCentreSpread * lo)) {
            return false;
        }
    }
    return out.module > 0.0f;
}

}  // namespace ivsqr::robust
