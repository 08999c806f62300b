/*
 * Draws a test symbol into a greyscale frame under a chosen scale, rotation, tilt, lighting, blur
 * and noise, overwriting the whole frame. Rendering runs backwards: each sample point in the frame
 * is mapped into module space and looked up there, so no pixel is left unfilled. The grey values
 * stay in a float image through gradient and blur, and are rounded to bytes once, after the noise.
 * Point mapping and rendering build the same placement from the same options, so a mapped point
 * lands where the module was drawn.
 */
#include "render.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ivsqr::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The map between module space and frame pixels.  Forward: centre the
// symbol, scale to pixels, rotate, foreshorten (w = 1 + a*x + b*y, a
// homography whose strength is relative to the symbol's half width), then
// move to the centre in the frame.
struct Placement {
    double cx, cy;  // symbol centre in the frame
    double half;    // half the symbol side in modules
    double scale;   // pixels per module
    double cos_a, sin_a;
    double a, b;  // foreshortening per pixel

    Placement(const Frame &frame, const Symbol &symbol, const RenderOptions &opt) {
        // A negative coordinate selects the middle of the frame, separately for x and y.
        cx = opt.center_x < 0 ? frame.width / 2.0 : opt.center_x;
        cy = opt.center_y < 0 ? frame.height / 2.0 : opt.center_y;
        half = symbol.size / 2.0;
        scale = opt.module_px > 0 ? opt.module_px : 1.0;
        const double rad = opt.angle_deg * kPi / 180.0;
        cos_a = std::cos(rad);
        sin_a = std::sin(rad);
        // The floor of 1 keeps the divisions below finite for a symbol of size 0. With 21 modules
        // at 4 pixels, half_px is 42; a tilt_x of 0.1 then gives w = 1.1 at 42 pixels right of the
        // centre and 0.9 at 42 left.
        const double half_px = std::max(half * scale, 1.0);
        a = opt.tilt_x / half_px;
        b = opt.tilt_y / half_px;
    }

    PixelPoint forward(double mx, double my) const {
        const double x = (mx - half) * scale;
        const double y = (my - half) * scale;
        const double xr = cos_a * x - sin_a * y;
        const double yr = sin_a * x + cos_a * y;
        const double w = 1.0 + a * xr + b * yr;
        return PixelPoint{cx + xr / w, cy + yr / w};
    }

    // Module-space point for a frame point; false beyond the horizon of the
    // foreshortened plane.
    bool inverse(double px, double py, double &mx, double &my) const {
        const double xp = px - cx;
        const double yp = py - cy;
        // Since xp = xr / w and yp = yr / w, this equals 1 / w, so dividing by it undoes the
        // foreshortening before the rotation is reversed.
        const double den = 1.0 - a * xp - b * yp;
        if (den <= 1e-9) return false;
        const double xr = xp / den;
        const double yr = yp / den;
        mx = (cos_a * xr + sin_a * yr) / scale + half;
        my = (-sin_a * xr + cos_a * yr) / scale + half;
        return true;
    }
};

// The enumerator values index the grey table in render_symbol, so both must keep the same order.
enum class Shade : uint8_t { background, light, dark };

struct Lookup {
    // Held by reference: the placement and the symbol must outlive the lookup.
    const Placement &place;
    const Symbol &symbol;
    int quiet;

    Shade at(double px, double py) const {
        double mx = 0, my = 0;
        if (!place.inverse(px, py, mx, my)) return Shade::background;
        // Far outside the symbol: keep the floor below in int range.
        const double limit = symbol.size + quiet + 1.0;
        if (mx < -limit || my < -limit || mx >= limit || my >= limit) return Shade::background;
        // Floor, not truncation: a cast alone would turn -0.5 into 0 and widen the first column
        // into the quiet zone.
        const int ix = static_cast<int>(std::floor(mx));
        const int iy = static_cast<int>(std::floor(my));
        if (ix >= 0 && iy >= 0 && ix < symbol.size && iy < symbol.size) {
            return symbol.dark(ix, iy) ? Shade::dark : Shade::light;
        }
        if (ix >= -quiet && iy >= -quiet && ix < symbol.size + quiet && iy < symbol.size + quiet) {
            return Shade::light;
        }
        return Shade::background;
    }
};

// PCG32 (O'Neill), a small deterministic generator, with Box-Muller normals.
class Pcg32 {
public:
    explicit Pcg32(uint64_t seed) {
        step();
        state_ += seed;
        step();
    }
    uint32_t next() {
        const uint64_t old = state_;
        step();
        const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<uint32_t>(old >> 59u);
        // The mask keeps the left shift defined when rot is 0: 32 becomes 0, and both halves are
        // then the same value.
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    // Uniform in (0, 1].
    double uniform() { return (static_cast<double>(next()) + 1.0) / 4294967296.0; }
    double normal() {
        if (have_spare_) {
            have_spare_ = false;
            return spare_;
        }
        // uniform() never returns 0, so the logarithm stays finite. Each pair of draws yields two
        // normals; the second is kept for the next call.
        const double r = std::sqrt(-2.0 * std::log(uniform()));
        const double t = 2.0 * kPi * uniform();
        spare_ = r * std::sin(t);
        have_spare_ = true;
        return r * std::cos(t);
    }

private:
    void step() { state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL; }
    uint64_t state_ = 0;
    double spare_ = 0;
    bool have_spare_ = false;
};

void gaussian_blur(std::vector<float> &img, int w, int h, double sigma) {
    // Three sigmas on each side: sigma 0.8 gives radius 3 and seven weights. A sigma of 0 gives
    // radius 0 and leaves the image as it is.
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    if (radius < 1) return;
    std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) {
        const double v = std::exp(-(k * k) / (2.0 * sigma * sigma));
        kernel[static_cast<size_t>(k + radius)] = static_cast<float>(v);
        sum += v;
    }
    // Weights summing to 1 keep flat areas at their grey level.
    for (float &k : kernel) k = static_cast<float>(k / sum);

    // The row pass needs a separate target, because later pixels still read the unblurred
    // neighbours.
    std::vector<float> tmp(img.size());
    // Rows, with the edge pixel repeated past the border.
    for (int y = 0; y < h; ++y) {
        const float *row = &img[static_cast<size_t>(y) * w];
        float *out = &tmp[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int k = -radius; k <= radius; ++k) {
                const int xx = std::clamp(x + k, 0, w - 1);
                acc += kernel[static_cast<size_t>(k + radius)] * row[xx];
            }
            out[x] = acc;
        }
    }
    // Columns, a row at a time for locality.
    std::fill(img.begin(), img.end(), 0.0f);
    for (int y = 0; y < h; ++y) {
        float *out = &img[static_cast<size_t>(y) * w];
        for (int k = -radius; k <= radius; ++k) {
            const int yy = std::clamp(y + k, 0, h - 1);
            const float kv = kernel[static_cast<size_t>(k + radius)];
            const float *src = &tmp[static_cast<size_t>(yy) * w];
            for (int x = 0; x < w; ++x) out[x] += kv * src[x];
        }
    }
}

}  // namespace

PixelPoint module_to_pixel(const Frame &frame, const Symbol &symbol, const RenderOptions &opt, double mx, double my) {
    return Placement(frame, symbol, opt).forward(mx, my);
}

void render_symbol(Frame &frame, const Symbol &symbol, const RenderOptions &opt) {
    const int w = static_cast<int>(frame.width);
    const int h = static_cast<int>(frame.height);
    if (w <= 0 || h <= 0 || frame.plane == nullptr) return;

    const Placement place(frame, symbol, opt);
    const Lookup look{place, symbol, std::max(opt.quiet_zone, 0)};
    const float grey[3] = {static_cast<float>(opt.background), static_cast<float>(opt.light),
                           static_cast<float>(opt.dark)};
    const int ss = std::clamp(opt.supersample, 1, 16);

    // A pixel whose four corners fall in the same shade is taken as uniform
    // when modules are at least two pixels wide everywhere on the symbol, so
    // only pixels on edges are supersampled.
    const double min_module = place.scale / (1.0 + std::fabs(opt.tilt_x) + std::fabs(opt.tilt_y));
    const bool shortcut = ss > 1 && min_module >= 2.0;

    std::vector<float> img(static_cast<size_t>(w) * h);
    // Pixel corners, hence one more than the width. The swap after each row makes its bottom
    // corners the next row's top, so only one new row is looked up.
    std::vector<Shade> top(static_cast<size_t>(w) + 1), bottom(static_cast<size_t>(w) + 1);
    if (shortcut) {
        for (int x = 0; x <= w; ++x) top[static_cast<size_t>(x)] = look.at(x, 0);
    }
    const double inv = 1.0 / ss;
    for (int y = 0; y < h; ++y) {
        if (shortcut) {
            for (int x = 0; x <= w; ++x) bottom[static_cast<size_t>(x)] = look.at(x, y + 1);
        }
        float *row = &img[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            if (shortcut) {
                const Shade s = top[static_cast<size_t>(x)];
                if (s == top[static_cast<size_t>(x) + 1] && s == bottom[static_cast<size_t>(x)] &&
                    s == bottom[static_cast<size_t>(x) + 1]) {
                    row[x] = grey[static_cast<int>(s)];
                    continue;
                }
            }
            float acc = 0;
            for (int sy = 0; sy < ss; ++sy) {
                // Samples sit at the centres of an ss by ss grid: for ss = 4 at offsets 0.125,
                // 0.375, 0.625 and 0.875.
                const double py = y + (sy + 0.5) * inv;
                for (int sx = 0; sx < ss; ++sx) {
                    acc += grey[static_cast<int>(look.at(x + (sx + 0.5) * inv, py))];
                }
            }
            row[x] = acc / static_cast<float>(ss * ss);
        }
        if (shortcut) std::swap(top, bottom);
    }

    if (opt.light_gradient != 0.0) {
        for (int y = 0; y < h; ++y) {
            float *row = &img[static_cast<size_t>(y) * w];
            for (int x = 0; x < w; ++x) {
                // Darkens towards the right: a gradient of 0.4 over 100 columns scales the first
                // by 0.998 and the last by 0.602.
                row[x] *= static_cast<float>(1.0 - opt.light_gradient * (x + 0.5) / w);
            }
        }
    }
    // Blurring before the noise is added keeps the noise independent from pixel to pixel.
    if (opt.blur_sigma > 0.0) gaussian_blur(img, w, h, opt.blur_sigma);

    // Seeded afresh on each call, so equal inputs and seed repeat the same noise.
    Pcg32 rng(opt.seed);
    const bool noisy = opt.noise_sigma > 0.0;
    for (int y = 0; y < h; ++y) {
        const float *row = &img[static_cast<size_t>(y) * w];
        uint8_t *out = frame.plane + static_cast<size_t>(y) * frame.stride;
        for (int x = 0; x < w; ++x) {
            double v = row[x];
            if (noisy) v += opt.noise_sigma * rng.normal();
            // Clamped before the cast, since noise can push a value outside 0..255 and the byte
            // would wrap.
            v = std::clamp(v, 0.0, 255.0);
            out[x] = static_cast<uint8_t>(std::lround(v));
        }
        // Row padding is written too, on the last row as well, so the plane must hold stride *
        // height bytes.
        for (uint32_t x = frame.width; x < frame.stride; ++x) out[x] = opt.background;
    }
}

}  // namespace ivsqr::test
