// Finders whose outer ring is broken into pieces, checked at the module
// centres of the frame their centre square gives.
#include "broken_ring.h"

#include <cmath>
#include <cstdint>

#include "../detect/flood_fill.h"

namespace ivsqr::robust {

using detect::FinderCandidate;
using detect::PixelMap;
using detect::WorkArea;

namespace {

// A point or direction in pixel coordinates, pixel (x, y) at its centre.
struct Pt {
    float x;
    float y;
};

Pt add(Pt a, Pt b) { return Pt{a.x + b.x, a.y + b.y}; }
Pt sub(Pt a, Pt b) { return Pt{a.x - b.x, a.y - b.y}; }
Pt scale(Pt a, float k) { return Pt{a.x * k, a.y * k}; }
float length(Pt a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Pt of(qr_point p) { return Pt{static_cast<float>(p.x), static_cast<float>(p.y)}; }

// The centre square's sides must span at least this many pixels between
// its corner pixels (modules of about 1.3 pixels and more): below, its
// corners give no frame worth extrapolating to the ring.
constexpr float kMinCoreSide = 3.0f;
// Its two side directions may differ in length by this factor
// (foreshortening) and must meet at 60 to 120 degrees.
constexpr float kMaxSideRatio = 2.0f;
constexpr float kMaxSideCosine = 0.5f;
// Its area against the one its corners span, in %: a blob that is not a
// square, or a square with dark attached, falls outside.
constexpr float kMinCoreFill = 60.0f;
constexpr float kMaxCoreFill = 140.0f;
// How far inside the square's true corner the centre of its corner pixel
// lies, along the diagonal, in pixels: half a pixel's diagonal for a
// square along the rows, half a pixel for one turned by 45 degrees.
constexpr float kCornerInset = 0.6f;
// Modules from the centre module to the ring's middle and to its outer
// corner, and the centre square's half side.
constexpr int32_t kRingModules = 3;
constexpr float kCoreHalf = 1.5f;
constexpr float kFinderHalf = 3.5f;

// The finder's frame: module (i, j) from the centre module lies at
// centre + i u + j v.
struct FinderFrame {
    Pt centre;
    Pt u;
    Pt v;

    Pt at(int32_t i, int32_t j) const {
        return add(centre, add(scale(u, static_cast<float>(i)), scale(v, static_cast<float>(j))));
    }
};

// The map value of the pixel nearest p, or -1 outside the map.
int32_t value_at(const PixelMap &map, Pt p) {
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

// The finder's frame from the centre square's corner pixels and its area;
// false when they are not a square's.
bool frame_from_core(const qr_point corners[4], int32_t area, FinderFrame &out) {
    const Pt k[4] = {of(corners[0]), of(corners[1]), of(corners[2]), of(corners[3])};
    // Each side direction as the mean of the two opposite sides.
    Pt s1 = scale(add(sub(k[1], k[0]), sub(k[2], k[3])), 0.5f);
    Pt s2 = scale(add(sub(k[3], k[0]), sub(k[2], k[1])), 0.5f);
    const float l1 = length(s1);
    const float l2 = length(s2);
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
    const Pt centre = scale(add(add(k[0], k[1]), add(k[2], k[3])), 0.25f);
    constexpr float kPerModule = 1.0f / (2.0f * kCoreHalf);
    out = FinderFrame{centre, scale(s1, kPerModule), scale(s2, kPerModule)};
    return true;
}

// The finder's modules at their centres: the centre square (of region
// `core`), the light ring, and the middle three modules of each of the
// ring's sides dark and not of the centre's region.
bool modules_match(const PixelMap &map, const FinderFrame &frame, int32_t core) {
    for (int32_t j = -kRingModules; j <= kRingModules; ++j) {
        for (int32_t i = -kRingModules; i <= kRingModules; ++i) {
            const int32_t ai = i < 0 ? -i : i;
            const int32_t aj = j < 0 ? -j : j;
            const int32_t ring = ai > aj ? ai : aj;
            const int32_t along = ai < aj ? ai : aj;
            if (ring == kRingModules && along > 1) {
                continue;  // the ring's corners: broken or not
            }
            const int32_t v = value_at(map, frame.at(i, j));
            if (v < 0) {
                return false;
            }
            const bool ok = ring <= 1 ? v == core : (ring == 2 ? v == 0 : (v != 0 && v != core));
            if (!ok) {
                return false;
            }
        }
    }
    return true;
}

// A coordinate rounded to the nearest pixel; the points rounded lie within
// a module or two of the window.
int32_t to_pixel(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

}  // namespace

FinderCandidate qr_check_broken_ring(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y,
                                     qr_point centre, int32_t &painted) {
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
    const int32_t area = work.region_area(core);
    if (!map.inside(centre.x, centre.y) || map.at(centre.x, centre.y) != core || area > kMaxBrokenRingCore) {
        return FinderCandidate::kRejected;
    }
    qr_point corners[4];
    core_corners(work, core, centre, corners);
    painted += 2 * area;
    FinderFrame frame{};
    if (!frame_from_core(corners, area, frame) || !modules_match(map, frame, core)) {
        return FinderCandidate::kRejected;
    }
    if (work.finder_count() >= detect::kFinderTableSize) {
        return FinderCandidate::kTableFull;
    }
    const int32_t index = work.finder_count();
    work.set_finder_count(index + 1);
    qr_finder f{};
    f.ring_region = left;
    f.core_region = core;
    f.grid_index = -1;
    work.set_region_finder(left, index);
    work.set_region_finder(right, index);
    work.set_region_finder(core, index);
    // The ring's corners where the centre square's, moved out to their true
    // corners, lie scaled by 7 / 3 from the centre, moved back in by as much.
    constexpr float kOut = kFinderHalf / kCoreHalf;
    for (int32_t k = 0; k < 4; ++k) {
        const Pt d = sub(of(corners[k]), frame.centre);
        const float l = length(d);
        const float inset = l > 0.0f ? kCornerInset * (kOut - 1.0f) / l : 0.0f;
        const Pt p = add(frame.centre, scale(d, kOut + inset));
        f.corners[k] = qr_point{to_pixel(p.x), to_pixel(p.y)};
    }
    work.set_finder(index, f);
    return FinderCandidate::kRecorded;
}

}  // namespace ivsqr::robust
