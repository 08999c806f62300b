// Finders whose outer ring is broken into pieces, checked at the module
// centres of the frame their centre square gives.
#include "robust/finders/broken_ring.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "detect/flood_fill.h"
#include "robust/point.h"

namespace ivsqr::robust {

using detect::FinderCandidate;
using detect::PixelMap;
using detect::WorkArea;

namespace {

// The centre square's sides must span at least this many pixels between
// its corner pixels (modules of about 1.3 pixels and more): below, its
// corners give no frame worth extrapolating to the ring.
constexpr float kMinCoreSide = 3.0f;
// Its two side directions may differ in length by this factor
// (foreshortening) and must meet at 60 to 120 degrees.
constexpr float kMaxSideRatio = 2.0f;
constexpr float kMaxSideCosine = 0.5f;
// How far inside the square's true corner the centre of its corner pixel
// lies, along the diagonal, in pixels: half a pixel's diagonal for a
// square along the rows, half a pixel for one turned by 45 degrees.
constexpr float kCornerInset = 0.6f;
// Modules from the centre module to the ring's middle and to its outer
// corner, and the centre square's half side.
constexpr int32_t kRingModules = 3;
constexpr float kCoreHalf = 1.5f;
constexpr float kFinderHalf = 3.5f;

// The map value of the pixel nearest p, or -1 outside the map.
int32_t value_at(const PixelMap &map, Vec p) {
    const float fx = p.x + 0.5f;
    const float fy = p.y + 0.5f;
    if (!(fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(map.w) && fy < static_cast<float>(map.h))) {
        return -1;
    }
    return map.at(static_cast<int32_t>(fx), static_cast<int32_t>(fy));
}

// The centre square's four corner pixels, in the cyclic order the finder
// record keeps ring corners in: the pixel farthest from `centre`, then the
// extremes along that direction's quarter turns.  Two fills of the region,
// which leave it painted with its id.
void core_corners(const WorkArea &work, int32_t core, qr_point centre, qr_point corners[4]) {
    const qr_region r = work.region(core);
    qr_point far{r.seed_x, r.seed_y};
    detect::qr_point_search s{};
    s.anchor = centre;
    s.best[0] = -1;
    s.found = &far;
    detect::qr_flood_fill(work, r.seed_x, r.seed_y, core, 1, detect::qr_farthest_point, &s);
    const int32_t dx = far.x - centre.x;
    const int32_t dy = far.y - centre.y;
    for (int32_t k = 0; k < 4; ++k) {
        corners[k] = qr_point{r.seed_x, r.seed_y};
    }
    // Seeds and centres lie inside the window: the products fit 32 bits.
    const int32_t b0 = dx * r.seed_x + dy * r.seed_y;
    const int32_t a0 = dx * r.seed_y - dy * r.seed_x;
    s.anchor = qr_point{dx, dy};
    s.best[0] = b0;
    s.best[1] = a0;
    s.best[2] = -b0;
    s.best[3] = -a0;
    s.found = corners;
    detect::qr_flood_fill(work, r.seed_x, r.seed_y, 1, core, detect::qr_four_extremes, &s);
}

// The frame scaled to the pattern's lengths along the crossing lines: the
// centre square's corners give the directions, but a threshold that
// widens or narrows dark modules changes its size far more, in modules,
// than the pattern's.  False when the lengths along the row and column
// disagree with the frame's by more than kMaxScaleError.
constexpr float kMaxScaleError = 0.4f;

bool scale_to_crossings(const FinderCrossing &found, FinderFrame &frame) {
    const Vec u = frame.u;
    const Vec v = frame.v;
    // The frame's pattern along a line through its centre in direction e
    // ends where max(|i|, |j|) reaches 3.5 modules, (i, j) the frame's
    // coordinates of e: 7 |det| / max over the components of adj(u v) e.
    const float det = std::fabs(cross(u, v));
    const float row_extent = std::fabs(u.y) > std::fabs(v.y) ? std::fabs(u.y) : std::fabs(v.y);
    const float column_extent = std::fabs(u.x) > std::fabs(v.x) ? std::fabs(u.x) : std::fabs(v.x);
    if (!(det > 0.0f && row_extent > 0.0f && column_extent > 0.0f)) {
        return false;
    }
    constexpr float kPattern = 2.0f * kFinderHalf;
    const float across = static_cast<float>(found.across) * row_extent / (kPattern * det);
    const float down = static_cast<float>(found.down) * column_extent / (kPattern * det);
    const float agree = across > down ? across / down : down / across;
    const float k = 0.5f * (across + down);
    if (!(k >= 1.0f - kMaxScaleError && k <= 1.0f + kMaxScaleError && agree <= 1.0f + kMaxScaleError)) {
        return false;
    }
    frame.u = scale(u, k);
    frame.v = scale(v, k);
    return true;
}

// The finder's modules at their centres: the centre square (of region
// `core`), the light ring, and of the five modules of each of the ring's
// sides between its corners those within `must_along` of its middle and at
// least kMinSideModules in all dark and not of the centre's region (the
// pieces may be shorter than the sides); the ring's corners may be
// anything.
constexpr int32_t kMinSideModules = 3;

bool modules_match(const PixelMap &map, const FinderFrame &frame, int32_t core, int32_t must_along) {
    int32_t side_dark[4] = {0, 0, 0, 0};  // left, right, top, bottom
    for (int32_t j = -kRingModules; j <= kRingModules; ++j) {
        for (int32_t i = -kRingModules; i <= kRingModules; ++i) {
            const int32_t ai = i < 0 ? -i : i;
            const int32_t aj = j < 0 ? -j : j;
            const int32_t ring = ai > aj ? ai : aj;
            const int32_t along = ai < aj ? ai : aj;
            if (ring == kRingModules && along == kRingModules) {
                continue;  // the ring's corners: broken or not
            }
            const int32_t v = value_at(map, frame.at(i, j));
            if (v < 0) {
                return false;
            }
            if (ring == kRingModules) {
                const bool dark = v != 0 && v != core;
                if (along <= must_along && !dark) {
                    return false;
                }
                const int32_t side = ai == kRingModules ? (i < 0 ? 0 : 1) : (j < 0 ? 2 : 3);
                side_dark[side] += dark ? 1 : 0;
                continue;
            }
            // The centre square of its region; the light ring light, but
            // for its corners, which blur closes first.
            const bool ok = ring <= 1 ? v == core : v == 0 || (along == 2 && v != core);
            if (!ok) {
                return false;
            }
        }
    }
    for (const int32_t n : side_dark) {
        if (n < kMinSideModules) {
            return false;
        }
    }
    return true;
}

// A line through `at` along `dir`.
struct Line {
    Vec at;
    Vec dir;
};

// Positions along a side, in modules from its middle, where its outer edge
// is looked for: the five modules between the ring's corners.
constexpr int32_t kEdgeReach = 2;
constexpr int32_t kMinEdgePoints = 3;

// The outer edge of the ring's side that lies three module steps `out`
// from the centre (`along`: the module step along that side): from the
// module centres of the side, walked outwards a pixel at a time to the
// last dark pixel, then the line through those pixels.  False when fewer
// than kMinEdgePoints of them are found (the side broken there, or dark
// beyond it).
bool side_edge(const PixelMap &map, const FinderFrame &frame, Vec out, Vec along, Line &edge) {
    const float lo = norm(out);
    const float la = norm(along);
    if (!(lo > 0.0f && la > 0.0f)) {
        return false;
    }
    const Vec n = scale(out, 1.0f / lo);
    const Vec t = scale(along, 1.0f / la);
    // Two modules' walk at most: the edge lies half a module out.
    const auto limit = static_cast<int32_t>(2.0f * lo) + 2;
    Vec points[2 * kEdgeReach + 1];
    int32_t count = 0;
    for (int32_t k = -kEdgeReach; k <= kEdgeReach; ++k) {
        const Vec start = add(frame.centre,
                              add(scale(out, static_cast<float>(kRingModules)), scale(along, static_cast<float>(k))));
        int32_t step = 0;
        while (step < limit && value_at(map, add(start, scale(n, static_cast<float>(step)))) > 0) {
            ++step;
        }
        if (step > 0 && step < limit) {
            points[count++] = add(start, scale(n, static_cast<float>(step - 1)));
        }
    }
    if (count < kMinEdgePoints) {
        return false;
    }
    // The least-squares line, its offsets taken square to the side.
    return fit_line(points, count, t, edge.at, edge.dir);
}

// Where two lines meet; false when they are nearly parallel.
bool meet(const Line &a, const Line &b, Vec &out) {
    const float d = cross(a.dir, b.dir);
    if (!(std::fabs(d) > 0.1f * norm(a.dir) * norm(b.dir))) {
        return false;
    }
    const float s = cross(sub(b.at, a.at), b.dir) / d;
    out = add(a.at, scale(a.dir, s));
    return true;
}

// The ring's outer corner pixels in the order of the centre square's
// corners (c - u - v, c + u - v, c + u + v, c - u + v from the centre c):
// where the outer edges of adjacent sides meet.  False when a side gives
// no edge or a corner lies more than a module from `guess`.
bool ring_corners(const PixelMap &map, const FinderFrame &frame, const Vec guess[4], Vec corners[4]) {
    const Vec u = frame.u;
    const Vec v = frame.v;
    const Vec minus_u = scale(u, -1.0f);
    const Vec minus_v = scale(v, -1.0f);
    Line left{};
    Line right{};
    Line top{};
    Line bottom{};
    if (!side_edge(map, frame, minus_u, v, left) || !side_edge(map, frame, u, v, right) ||
        !side_edge(map, frame, minus_v, u, top) || !side_edge(map, frame, v, u, bottom)) {
        return false;
    }
    const Line *sides[4][2] = {{&left, &top}, {&right, &top}, {&right, &bottom}, {&left, &bottom}};
    const float module = norm(u) > norm(v) ? norm(u) : norm(v);
    for (int32_t k = 0; k < 4; ++k) {
        if (!meet(*sides[k][0], *sides[k][1], corners[k]) || !(norm(sub(corners[k], guess[k])) <= module)) {
            return false;
        }
    }
    return true;
}

// How far, in modules, a recorded ring corner must lie from the one the
// sides' edges give for a gap there to replace it.
constexpr float kMendShare = 0.5f;

// Whether the pixel p lies at the outer end of one of the ring's sides in
// the frame: within kEndSlack modules of 3.5 modules from the centre along
// one axis and 2.5 along the other.
constexpr float kEndSlack = 0.4f;

bool at_side_end(const FinderFrame &frame, qr_point p) {
    const float det = cross(frame.u, frame.v);
    if (!(std::fabs(det) > 0.0f)) {
        return false;
    }
    const Vec d = sub(pixel_centre(p), frame.centre);
    const float i = std::fabs(cross(d, frame.v) / det);
    const float j = std::fabs(cross(frame.u, d) / det);
    const float outer = i > j ? i : j;
    const float inner = i > j ? j : i;
    return std::fabs(outer - kFinderHalf) <= kEndSlack && std::fabs(inner - (kFinderHalf - 1.0f)) <= kEndSlack;
}

// The finder's frame from its centre square, region `core` holding the
// crossings' centre; false when that is no square or disagrees with the
// crossing lengths.  Fills the square twice (`painted` grows by that).
bool measure_frame(const WorkArea &work, int32_t core, const FinderCrossing &found, FinderFrame &frame,
                   int32_t &painted) {
    const PixelMap map = work.map();
    const qr_point centre = found.centre;
    const int32_t area = work.region_area(core);
    if (!map.inside(centre.x, centre.y) || map.at(centre.x, centre.y) != core || area > kMaxBrokenRingCore) {
        return false;
    }
    qr_point corners[4];
    core_corners(work, core, centre, corners);
    painted += 2 * area;
    return qr_core_frame(corners, area, frame) && scale_to_crossings(found, frame);
}

// The ring's corner pixels in the frame's order: where the edges of its
// sides meet, or, when they do not meet near there, the frame's corners
// moved in to the centres of their pixels.
void ring_corner_pixels(const PixelMap &map, const FinderFrame &frame, qr_point out[4]) {
    constexpr float kSigns[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    Vec ring[4];
    for (int32_t k = 0; k < 4; ++k) {
        const Vec d = add(scale(frame.u, kSigns[k][0] * kFinderHalf), scale(frame.v, kSigns[k][1] * kFinderHalf));
        const float l = norm(d);
        ring[k] = add(frame.centre, scale(d, l > kCornerInset ? (l - kCornerInset) / l : 0.0f));
    }
    Vec edges[4];
    const bool met = ring_corners(map, frame, ring, edges);
    for (int32_t k = 0; k < 4; ++k) {
        const Vec p = met ? edges[k] : ring[k];
        out[k] = nearest_pixel(p);
    }
}

}  // namespace

bool qr_core_frame(const qr_point corners[4], int32_t area, FinderFrame &out) {
    const Vec k[4] = {pixel_centre(corners[0]), pixel_centre(corners[1]), pixel_centre(corners[2]),
                      pixel_centre(corners[3])};
    // Each side direction as the mean of the two opposite sides.
    Vec s1 = scale(add(sub(k[1], k[0]), sub(k[2], k[3])), 0.5f);
    Vec s2 = scale(add(sub(k[3], k[0]), sub(k[2], k[1])), 0.5f);
    const float l1 = norm(s1);
    const float l2 = norm(s2);
    if (!(l1 >= kMinCoreSide && l2 >= kMinCoreSide && l1 <= kMaxSideRatio * l2 && l2 <= kMaxSideRatio * l1)) {
        return false;
    }
    if (std::fabs(s1.x * s2.x + s1.y * s2.y) > kMaxSideCosine * l1 * l2) {
        return false;
    }
    // From corner pixel to corner pixel a side is about a pixel shorter
    // than the square.
    s1 = scale(s1, (l1 + 1.0f) / l1);
    s2 = scale(s2, (l2 + 1.0f) / l2);
    const float spanned = std::fabs(s1.x * s2.y - s1.y * s2.x);
    const float fill = 100.0f * static_cast<float>(area);
    if (!(fill >= kMinCoreFill * spanned && fill <= kMaxCoreFill * spanned)) {
        return false;
    }
    const Vec centre = scale(add(add(k[0], k[1]), add(k[2], k[3])), 0.25f);
    constexpr float kPerModule = 1.0f / (2.0f * kCoreHalf);
    out = FinderFrame{centre, scale(s1, kPerModule), scale(s2, kPerModule)};
    return true;
}

FinderCandidate qr_check_broken_ring(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y,
                                     const FinderCrossing &found, int32_t &painted) {
    const int32_t right_start = x - runs[4];
    const int32_t middle_start = right_start - runs[3] - runs[2];
    const int32_t left_start = middle_start - runs[1] - runs[0];
    const int32_t right = detect::qr_region_at(work, right_start, y);
    const int32_t core = detect::qr_region_at(work, middle_start, y);
    const int32_t left = detect::qr_region_at(work, left_start, y);
    if (right < 0 || core < 0 || left < 0 || right == left || core == left || core == right) {
        return FinderCandidate::kRejected;
    }
    if (work.region_finder(right) >= 0 || work.region_finder(core) >= 0 || work.region_finder(left) >= 0) {
        return FinderCandidate::kRejected;
    }
    const PixelMap map = work.map();
    FinderFrame frame{};
    if (!measure_frame(work, core, found, frame, painted) || !modules_match(map, frame, core, 0)) {
        return FinderCandidate::kRejected;
    }
    if (work.finder_count() >= detect::kFinderTableSize) {
        return FinderCandidate::kTableFull;
    }
    // The left piece stands for the ring; the right one is the finder's too.
    qr_point corners[4];
    ring_corner_pixels(map, frame, corners);
    work.set_region_finder(right, detect::qr_add_finder(work, left, core, corners));
    return FinderCandidate::kRecorded;
}

void qr_mend_ring_corners(const WorkArea &work, int32_t index, const FinderCrossing &found, int32_t &painted) {
    qr_finder f = work.finder(index);
    FinderFrame frame{};
    const PixelMap map = work.map();
    // The frame must show a whole side's middle three modules, as a ring
    // of one region with a corner missing does.
    if (!measure_frame(work, f.core_region, found, frame, painted) || !modules_match(map, frame, f.core_region, 1)) {
        return;
    }
    constexpr int32_t kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    bool gap[4];
    bool any = false;
    for (int32_t k = 0; k < 4; ++k) {
        gap[k] = value_at(map, frame.at(kCorners[k][0] * kRingModules, kCorners[k][1] * kRingModules)) == 0;
        any = any || gap[k];
    }
    if (!any) {
        return;
    }
    // Each corner at a gap replaces the recorded one nearest to it when
    // that lies where the ring's extremes put a corner it lacks: at the end
    // of one of the two sides, a module in from the corner along it.
    qr_point mended[4];
    ring_corner_pixels(map, frame, mended);
    const float module = 0.5f * (norm(frame.u) + norm(frame.v));
    for (int32_t k = 0; k < 4; ++k) {
        if (!gap[k]) {
            continue;
        }
        int32_t nearest = 0;
        float best = 0.0f;
        for (int32_t r = 0; r < 4; ++r) {
            const float d = norm(sub(pixel_centre(f.corners[r]), pixel_centre(mended[k])));
            if (r == 0 || d < best) {
                best = d;
                nearest = r;
            }
        }
        if (best > kMendShare * module && at_side_end(frame, f.corners[nearest])) {
            f.corners[nearest] = mended[k];
        }
    }
    work.set_finder(index, f);
}

}  // namespace ivsqr::robust
