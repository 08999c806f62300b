/*
 * Turns the scratch buffer a detection leaves behind into an RGB picture, and builds the file
 * names such pictures are saved under. render_dump checks the window size stored in the buffer,
 * paints the pixel map into the output, then draws the finders and the last grid on top through a
 * small clipping canvas. The naming half is independent: dump_stems needs the whole list of inputs
 * to settle clashes, and dump_path adds folder, frame and status to one stem.
 */
#include "dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "ivs_qr.h"

namespace ivsqr::tools {

namespace {

// Byte offsets into the scratch buffer, which must agree with the layout the detector writes. The
// pixel map comes last, one byte per pixel, so kPixelMap doubles as the smallest size render_dump
// accepts.
constexpr uint32_t kRegionTable = 0;
constexpr uint32_t kFinderTable = 2048;
constexpr uint32_t kGrid = 3968;
constexpr uint32_t kRoiW = 4096;
constexpr uint32_t kRoiH = 4100;
constexpr uint32_t kFinderCount = 4108;
constexpr uint32_t kPixelMap = 4136;

// Copies with memcpy, so the offset needs no alignment. T must be trivially copyable, and the
// caller must make sure that offset + sizeof(T) stays inside the buffer.
template <typename T>
T read_at(const uint8_t *buf, uint32_t offset) {
    T v;
    std::memcpy(&v, buf + offset, sizeof v);
    return v;
}

struct Colour {
    uint8_t r, g, b;
};

constexpr Colour kLight{255, 255, 255};
constexpr Colour kDark{48, 48, 48};
constexpr Colour kFinderEdge{230, 30, 30};
constexpr Colour kFinderCentre{30, 60, 255};
constexpr Colour kGridEdge{0, 200, 0};
constexpr Colour kAlign{220, 0, 220};
constexpr Colour kCellDark{255, 140, 0};
constexpr Colour kCellLight{0, 190, 230};

// A dark, saturated colour per region label, spread round the hue circle.
Colour label_colour(uint8_t label) {
    // Steps of the golden ratio's fraction keep neighbouring labels far apart in hue. Label 2
    // gives 1.236, fraction 0.236, h = 1.416, so case 1 applies with c = 0.45, x = 0.263 and m =
    // 0.15, which ends as (105, 153, 38).
    const double h = std::fmod(label * 0.6180339887, 1.0) * 6.0;
    const double v = 0.6, s = 0.75;
    const double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0:
            r = c;
            g = x;
            break;
        case 1:
            r = x;
            g = c;
            break;
        case 2:
            g = c;
            b = x;
            break;
        case 3:
            g = x;
            b = c;
            break;
        case 4:
            r = x;
            b = c;
            break;
        default:
            r = c;
            b = x;
            break;
    }
    auto to8 = [&](double t) { return static_cast<uint8_t>(std::lround((t + m) * 255)); };
    return Colour{to8(r), to8(g), to8(b)};
}

// Draws straight into the Rgb it refers to, whose pixels must already be sized. The shapes go
// through set, so they may hang over the border.
struct Canvas {
    Rgb &img;
    void set(long x, long y, Colour c) {
        if (x < 0 || y < 0 || x >= static_cast<long>(img.width) || y >= static_cast<long>(img.height)) return;
        uint8_t *p = &img.pixels[(static_cast<size_t>(y) * img.width + static_cast<size_t>(x)) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void line(long x0, long y0, long x1, long y1, Colour c) {
        // Bresenham; endpoints far outside are clipped point by point, so
        // bound the walk.
        const long dx = std::labs(x1 - x0), dy = -std::labs(y1 - y0);
        if (dx > 100000 || -dy > 100000) return;
        const long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        // err tracks the distance from the ideal line, with dy kept negative. From (0,0) to (3,1),
        // dx = 3, dy = -1 and err = 2, and the walk sets (0,0), (1,0), (2,1), (3,1).
        long err = dx + dy;
        for (;;) {
            set(x0, y0, c);
            if (x0 == x1 && y0 == y1) break;
            const long e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    void cross(long x, long y, long r, Colour c) {
        for (long k = -r; k <= r; ++k) {
            set(x + k, y, c);
            set(x, y + k, c);
        }
    }
    void box(long x, long y, Colour c) {
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) set(x + dx, y + dy, c);
    }
};

// A grid point through a perspective; false when it maps to nowhere sensible.
bool map_point(const perspective &p, double u, double v, long &x, long &y) {
    const double den = p.c[6] * u + p.c[7] * v + 1.0;
    // Written as a negated comparison so that a NaN denominator is refused as well as one near
    // zero.
    if (!(std::fabs(den) > 1e-12)) return false;
    const double fx = (p.c[0] * u + p.c[1] * v + p.c[2]) / den;
    const double fy = (p.c[3] * u + p.c[4] * v + p.c[5]) / den;
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e6 || std::fabs(fy) > 1e6) return false;
    // floor picks the pixel that contains the point. Truncation would pull -0.3 to column 0,
    // whereas floor gives -1, which Canvas::set drops.
    x = std::lround(std::floor(fx));
    y = std::lround(std::floor(fy));
    return true;
}

bool sane_point(const qr_point &p) { return std::abs(p.x) < 1000000 && std::abs(p.y) < 1000000; }

}  // namespace

bool render_dump(const uint8_t *scratch, uint32_t size, uint32_t width, uint32_t height, Rgb &out, std::string &error) {
    (void)kRegionTable;
    if (scratch == nullptr || size < kPixelMap) {
        error = "no scratch buffer";
        return false;
    }
    const auto roi_w = read_at<int32_t>(scratch, kRoiW);
    const auto roi_h = read_at<int32_t>(scratch, kRoiH);
    // The sign is tested before the casts to unsigned, and the product is formed in 64 bits so a
    // huge window cannot wrap and pass. out is still untouched when this fails.
    if (roi_w <= 0 || roi_h <= 0 || static_cast<uint32_t>(roi_w) > width || static_cast<uint32_t>(roi_h) > height ||
        static_cast<uint64_t>(roi_w) * static_cast<uint64_t>(roi_h) > size - kPixelMap) {
        error = "the scratch buffer holds no search window (" + std::to_string(roi_w) + "x" + std::to_string(roi_h) +
                ")";
        return false;
    }
    out.width = static_cast<uint32_t>(roi_w);
    out.height = static_cast<uint32_t>(roi_h);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
    const uint8_t *map = scratch + kPixelMap;
    for (size_t i = 0; i < static_cast<size_t>(out.width) * out.height; ++i) {
        const uint8_t v = map[i];
        const Colour c = v == 0 ? kLight : v == 1 ? kDark : label_colour(v);
        out.pixels[i * 3] = c.r;
        out.pixels[i * 3 + 1] = c.g;
        out.pixels[i * 3 + 2] = c.b;
    }
    Canvas canvas{out};

    // Clamping bounds the loop to the table whatever the buffer holds, a negative count becoming
    // 0.
    const auto finders = std::clamp(read_at<int32_t>(scratch, kFinderCount), 0, QR_FINDER_TABLE_SIZE);
    for (int32_t i = 0; i < finders; ++i) {
        const auto f = read_at<qr_finder>(scratch, kFinderTable + static_cast<uint32_t>(i) * sizeof(qr_finder));
        bool ok = sane_point(f.center);
        for (const qr_point &p : f.corners) ok = ok && sane_point(p);
        if (!ok) continue;
        for (int k = 0; k < 4; ++k) {
            const qr_point &a = f.corners[k], &b = f.corners[(k + 1) % 4];
            canvas.line(a.x, a.y, b.x, b.y, kFinderEdge);
        }
        for (const qr_point &p : f.corners) canvas.box(p.x, p.y, kFinderEdge);
        canvas.cross(f.center.x, f.center.y, 3, kFinderCentre);
    }

    const auto grid = read_at<qr_grid>(scratch, kGrid);
    if (finders > 0 && grid.size >= 17 && grid.size <= 85) {
        const double s = grid.size;
        long cx[4], cy[4];
        const double corner_u[4] = {0, s, s, 0}, corner_v[4] = {0, 0, s, s};
        bool corners_ok = true;
        // Stops calling map_point after the first failure, so later entries of cx and cy stay
        // unset; they may be read only under corners_ok.
        for (int k = 0; k < 4; ++k)
            corners_ok = corners_ok && map_point(grid.persp, corner_u[k], corner_v[k], cx[k], cy[k]);
        for (int v = 0; v < grid.size; ++v) {
            for (int u = 0; u < grid.size; ++u) {
                long x = 0, y = 0;
                if (!map_point(grid.persp, u + 0.5, v + 0.5, x, y)) continue;
                const bool inside = x >= 0 && y >= 0 && x < roi_w && y < roi_h;
                // Looks in the pixel map, not the canvas, since finder lines already painted there
                // would falsify the sample. A point outside the window counts as light, and set
                // discards it.
                const bool dark = inside &&
                                  map[static_cast<size_t>(y) * static_cast<size_t>(roi_w) + static_cast<size_t>(x)] !=
                                      0;
                canvas.set(x, y, dark ? kCellDark : kCellLight);
            }
        }
        if (corners_ok) {
            for (int k = 0; k < 4; ++k) canvas.line(cx[k], cy[k], cx[(k + 1) % 4], cy[(k + 1) % 4], kGridEdge);
            for (int k = 0; k < 4; ++k) canvas.box(cx[k], cy[k], kGridEdge);
        }
        if (sane_point(grid.align_point)) canvas.cross(grid.align_point.x, grid.align_point.y, 4, kAlign);
    }
    return true;
}

namespace {

std::string base_name(const std::string &input) {
    if (input == "-") return "stdin";
    // Trailing slashes go first, so "a/b/" yields "b". A dot at position 0 does not start an
    // extension: ".cfg" stays whole, and "x.tar.gz" becomes "x.tar".
    std::string base = input;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    return base.empty() ? "input" : base;
}

// FNV-1a, 32 bits, as eight hex digits.
std::string digest(const std::string &s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08x", h);
    return buf;
}

}  // namespace

std::vector<std::string> dump_stems(const std::vector<std::string> &inputs) {
    // Holds the distinct paths behind each base name. A set makes a path listed twice count once,
    // so it keeps its plain stem; "a/x.png" and "b/x.jpg" both reduce to "x" and each get a
    // digest.
    std::map<std::string, std::set<std::string>> paths_of;
    for (const std::string &in : inputs) paths_of[base_name(in)].insert(in);
    std::vector<std::string> stems;
    stems.reserve(inputs.size());
    for (const std::string &in : inputs) {
        const std::string base = base_name(in);
        stems.push_back(paths_of[base].size() > 1 ? base + "_" + digest(in) : base);
    }
    return stems;
}

std::string dump_path(const std::string &dir, const std::string &stem, int64_t frame, int32_t status) {
    // A negative frame means no frame part: stem "x" with status 0 in "out" gives
    // "out/x_status0.png", and with frame 3 "out/x_f3_status0.png".
    std::string name = stem;
    if (frame >= 0) name += "_f" + std::to_string(frame);
    name += "_status" + std::to_string(status) + ".png";
    return dir.empty() ? name : dir + "/" + name;
}

}  // namespace ivsqr::tools
