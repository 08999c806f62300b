// paint_out: real scenes without a symbol, made from photos of symbols.
// Each symbol's quad, as a reader finds it (zxing-cpp at its default
// effort, every symbol of the frame, and this library's robust mode, both
// black-box), is grown a little and filled with the median grey of a band
// just outside it; then the frame is read again, until no reader finds
// anything.  A frame is kept only when every payload it is known to hold
// was found and painted out and nothing is read afterwards.
//
//   paint_out LIST ROOT OUT_DIR
//
// LIST has a line per frame: its path under ROOT, then the hex of each
// payload the frame is known to hold (bench/real_blank.sh makes it from the
// manifest of ../shared/realqr-dev).  The frames kept are written as
// OUT_DIR/real_blank-NNN.pgm (the comment line names the source; the
// numbering is the list's order among the kept frames), each with an empty
// FILE.txt beside it (no symbol expected, for compare's FILE arguments).
// Prints a line per frame: kept or why not.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image_io.h"
#include "ivs_qr.h"
#include "support/frames.h"

namespace {

namespace fs = std::filesystem;
using ivsqr::tools::Gray;

struct P {
    double x, y;
};
struct Quad {
    P c[4];
};

std::string hex(const uint8_t *b, size_t n) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// The library's robust mode on a frame: the payload and the quad of the
// decoded grid (from the work area, shifted by the search window's origin).
bool robust_read(const Gray &g, Quad &q, std::string &payload) {
    ivsqr::test::Frame f = ivsqr::test::make_frame(g.width, g.height);
    for (uint32_t y = 0; y < g.height; ++y)
        std::memcpy(&f.at(0, y), &g.pixels[static_cast<size_t>(y) * g.width], g.width);
    ivsqr::test::Scratch s = ivsqr::test::make_scratch(g.width, g.height);
    const video_frame_t rec = f.record();
    const qr_mem_buf_t buf = s.buf();
    qr_info_t info{};
    if (ivs_qr_proc_ex(&rec, &buf, &info, IVS_QR_FLAG_ROBUST) != 0 || info.status != 0 || info.payload_len <= 0)
        return false;
    payload = hex(info.payload, static_cast<size_t>(info.payload_len));
    qr_grid grid;
    int32_t x0 = 0, y0 = 0;
    std::memcpy(&grid, s.data + offsetof(qr_work_area, grid), sizeof grid);
    std::memcpy(&x0, s.data + offsetof(qr_work_area, roi_x0), sizeof x0);
    std::memcpy(&y0, s.data + offsetof(qr_work_area, roi_y0), sizeof y0);
    if (grid.size < 21 || grid.size > 85) return false;
    const double *c = grid.persp.c, n = grid.size;
    const double u[4] = {0, n, n, 0}, v[4] = {0, 0, n, n};
    for (int k = 0; k < 4; ++k) {
        const double den = c[6] * u[k] + c[7] * v[k] + 1.0;
        if (!(std::fabs(den) > 1e-9)) return false;
        q.c[k] = {(c[0] * u[k] + c[1] * v[k] + c[2]) / den + x0, (c[3] * u[k] + c[4] * v[k] + c[5]) / den + y0};
        if (!std::isfinite(q.c[k].x) || !std::isfinite(q.c[k].y)) return false;
    }
    return true;
}

struct Found {
    Quad quad;
    std::string payload;
};

std::vector<Found> zxing_read(const Gray &g, const ZXing::DecodeHints &hints) {
    std::vector<Found> out;
    const ZXing::ImageView view(g.pixels.data(), static_cast<int>(g.width), static_cast<int>(g.height),
                                ZXing::ImageFormat::Lum);
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid()) continue;
        Found f;
        const ZXing::Position &p = r.position();
        for (int k = 0; k < 4; ++k) f.quad.c[k] = {static_cast<double>(p[k].x), static_cast<double>(p[k].y)};
        f.payload = hex(r.bytes().data(), r.bytes().size());
        out.push_back(f);
    }
    return out;
}

// The quad scaled about its centre by `k` and pushed out by `pad` pixels.
Quad grown(const Quad &q, double k, double pad) {
    P m{0, 0};
    for (const P &p : q.c) {
        m.x += p.x / 4;
        m.y += p.y / 4;
    }
    Quad g;
    for (int i = 0; i < 4; ++i) {
        const double dx = q.c[i].x - m.x, dy = q.c[i].y - m.y, len = std::max(1e-9, std::hypot(dx, dy));
        g.c[i] = {m.x + dx * k + dx / len * pad, m.y + dy * k + dy / len * pad};
    }
    return g;
}

bool inside(const Quad &q, double x, double y) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const P &a = q.c[i], &b = q.c[(i + 1) % 4];
        const double cr = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        const int s = cr > 0 ? 1 : (cr < 0 ? -1 : 0);
        if (s == 0) continue;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

// Fills the grown quad with the median grey of the band around it.
void paint(Gray &g, const Quad &q) {
    const Quad fill = grown(q, 1.12, 4), band = grown(q, 1.35, 10);
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const P &p : band.c) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const auto ix0 = static_cast<int32_t>(std::max(0.0, std::floor(x0))),
               iy0 = static_cast<int32_t>(std::max(0.0, std::floor(y0)));
    const auto ix1 = static_cast<int32_t>(std::min<double>(g.width - 1, std::ceil(x1)));
    const auto iy1 = static_cast<int32_t>(std::min<double>(g.height - 1, std::ceil(y1)));
    std::vector<uint8_t> ring;
    for (int32_t y = iy0; y <= iy1; ++y)
        for (int32_t x = ix0; x <= ix1; ++x)
            if (inside(band, x + 0.5, y + 0.5) && !inside(fill, x + 0.5, y + 0.5))
                ring.push_back(g.pixels[static_cast<size_t>(y) * g.width + static_cast<size_t>(x)]);
    if (ring.empty()) return;
    std::nth_element(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2), ring.end());
    const uint8_t grey = ring[ring.size() / 2];
    for (int32_t y = iy0; y <= iy1; ++y)
        for (int32_t x = ix0; x <= ix1; ++x)
            if (inside(fill, x + 0.5, y + 0.5))
                g.pixels[static_cast<size_t>(y) * g.width + static_cast<size_t>(x)] = grey;
}

bool write_pgm(const std::string &path, const std::string &comment, const Gray &g) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n# " << comment << "\n" << g.width << " " << g.height << "\n255\n";
    out.write(reinterpret_cast<const char *>(g.pixels.data()), static_cast<std::streamsize>(g.pixels.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: paint_out LIST ROOT OUT_DIR\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    const std::string root = argv[2], out = argv[3];
    std::error_code made;
    fs::create_directories(out, made);
    if (!list || made) {
        std::fprintf(stderr, "paint_out: cannot read %s or make %s\n", argv[1], out.c_str());
        return 1;
    }
    if (ivs_qr_init() != 0) return 1;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    int kept = 0, frames = 0, unlocated = 0, still_read = 0;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream in(line);
        std::string file, h;
        std::set<std::string> expected;
        if (!(in >> file)) continue;
        while (in >> h) expected.insert(h);
        ++frames;
        Gray g;
        const ivsqr::tools::LoadResult lr = ivsqr::tools::load_picture(root + "/" + file, g);
        if (!lr.ok) {
            std::printf("%s: unreadable (%s)\n", file.c_str(), lr.error.c_str());
            continue;
        }
        std::set<std::string> painted;
        bool clean = false;
        constexpr int kRounds = 6;
        for (int round = 0; round < kRounds && !clean; ++round) {
            std::vector<Found> found = zxing_read(g, hints);
            Found ours;
            if (robust_read(g, ours.quad, ours.payload)) found.push_back(ours);
            clean = found.empty();
            for (const Found &f : found) {
                paint(g, f.quad);
                painted.insert(f.payload);
            }
        }
        std::vector<std::string> missing;
        for (const std::string &e : expected)
            if (!painted.count(e)) missing.push_back(e);
        if (!missing.empty()) {
            ++unlocated;
            std::printf("%s: left out, %zu of %zu payloads located by no reader\n", file.c_str(), missing.size(),
                        expected.size());
            continue;
        }
        if (!clean) {
            ++still_read;
            std::printf("%s: left out, still read after %d rounds of painting\n", file.c_str(), kRounds);
            continue;
        }
        char name[48];
        std::snprintf(name, sizeof name, "/real_blank-%03d.pgm", kept);
        const std::string path = out + name;
        if (!write_pgm(path, file, g) || !std::ofstream(path + ".txt")) {
            std::fprintf(stderr, "paint_out: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: kept as %s (%zu symbols painted)\n", file.c_str(), name + 1, painted.size());
        ++kept;
    }
    std::printf("%d frames: %d kept, %d left out where no reader located every symbol, %d still read after painting\n",
                frames, kept, unlocated, still_read);
    (void)ivs_qr_deinit();
    return 0;
}
