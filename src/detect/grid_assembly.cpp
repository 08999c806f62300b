#include "grid_assembly.h"

#include <algorithm>
#include <cmath>

#include "../decode/decode_result.h"
#include "../decode/version_table.h"
#include "cell_extract.h"
#include "flood_fill.h"
#include "grid_scoring.h"
#include "projective.h"

namespace ivsqr::detect {

namespace {

// Partners lie on the finder's module row or column when the off-axis
// distance is below a fifth of the on-axis one.
constexpr double kAxisTolerance = 0.2;
// Largest accepted |1 - da / db| of a column and a row neighbour.
constexpr double kPairRatioLimit = 2.5;
// A pair of finder centres further apart than this on either axis cannot
// belong to one symbol of a frame at most 1920 pixels wide; such a pair
// (only degenerate finders produce one) is passed over, which also keeps
// every product of the orientation and corner tests well inside 64 bits
// and every cross product of the alignment point search inside 32 bits.
constexpr int64_t kMaxCentreSpan = 1 << 16;
// The spiral's leg length never gets near this; it only keeps L * L exact.
constexpr int64_t kMaxSpiralLeg = int64_t{1} << 20;

struct Neighbours {
    int32_t count = 0;
    int32_t index[kFinderTableSize] = {};
    double dist[kFinderTableSize] = {};

    void add(int32_t j, double d) {
        index[count] = j;
        dist[count] = d;
        ++count;
    }
};

// 64-bit arithmetic that records whether any step overflowed.
struct Checked {
    bool ok = true;
    int64_t mul(int64_t a, int64_t b) {
        int64_t r = 0;
        ok = !__builtin_mul_overflow(a, b, &r) && ok;
        return r;
    }
    int64_t add(int64_t a, int64_t b) {
        int64_t r = 0;
        ok = !__builtin_add_overflow(a, b, &r) && ok;
        return r;
    }
    int64_t sub(int64_t a, int64_t b) {
        int64_t r = 0;
        ok = !__builtin_sub_overflow(a, b, &r) && ok;
        return r;
    }
};

bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Other finders whose centres, taken into finder i's module space, lie on
// its module column (u = 3.5) or its module row (v = 3.5), in index order.
void classify_neighbours(const WorkArea &work, int32_t i, int32_t count, Neighbours &column, Neighbours &row) {
    const perspective persp = work.finder(i).persp;
    for (int32_t j = 0; j < count; ++j) {
        if (j == i) {
            continue;
        }
        double u = 0.0;
        double v = 0.0;
        qr_persp_from_pixel(persp, work.finder(j).center, u, v);
        const double du = std::fabs(u - 3.5);
        const double dv = std::fabs(v - 3.5);
        if (du < kAxisTolerance * dv) {
            column.add(j, dv);
        }
        if (dv < kAxisTolerance * du) {
            row.add(j, du);
        }
    }
}

// The column and row neighbour whose distances are closest to equal; the
// first such pair wins a tie.
bool pick_pair(const Neighbours &column, const Neighbours &row, int32_t &a, int32_t &b) {
    double best = 0.0;
    a = -1;
    b = -1;
    for (int32_t c = 0; c < column.count; ++c) {
        for (int32_t r = 0; r < row.count; ++r) {
            const double ratio = std::fabs(1.0 - column.dist[c] / row.dist[r]);
            if (ratio > kPairRatioLimit) {
                continue;
            }
            if (a < 0 || ratio < best) {
                a = column.index[c];
                b = row.index[r];
                best = ratio;
            }
        }
    }
    return a >= 0;
}

// Puts the corner farthest towards the top-left finder's side of the line
// through the outer finders (smallest h x (corner - p)) first, keeping the
// cyclic order, and rebuilds the finder's perspective over the new order.
void rotate_corners(qr_finder &f, int64_t hx, int64_t hy, qr_point p) {
    int32_t first = 0;
    int64_t best = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int64_t e = hx * (static_cast<int64_t>(f.corners[k].y) - p.y) -
                          hy * (static_cast<int64_t>(f.corners[k].x) - p.x);
        if (k == 0 || e < best) {
            best = e;
            first = k;
        }
    }
    const qr_point old[4] = {f.corners[0], f.corners[1], f.corners[2], f.corners[3]};
    for (int32_t m = 0; m < 4; ++m) {
        f.corners[m] = old[(first + m) % 4];
    }
    qr_persp_from_corners(f.persp, f.corners, 7.0, 7.0);
}

// Intersection of the line through a0, a1 with the line through c0, c3;
// false when the lines are parallel or the point is beyond 32 bits.
bool edge_intersection(qr_point a0, qr_point a1, qr_point c0, qr_point c3, qr_point &out) {
    Checked ck;
    const int64_t a1c = static_cast<int64_t>(a0.y) - a1.y;
    const int64_t b1c = static_cast<int64_t>(a1.x) - a0.x;
    const int64_t c1c = ck.add(ck.mul(a1c, a1.x), ck.mul(b1c, a1.y));
    const int64_t a2c = static_cast<int64_t>(c0.y) - c3.y;
    const int64_t b2c = static_cast<int64_t>(c3.x) - c0.x;
    const int64_t c2c = ck.add(ck.mul(a2c, c3.x), ck.mul(b2c, c3.y));
    const int64_t det = ck.sub(ck.mul(a1c, b2c), ck.mul(a2c, b1c));
    const int64_t nx = ck.sub(ck.mul(c1c, b2c), ck.mul(c2c, b1c));
    const int64_t ny = ck.sub(ck.mul(a1c, c2c), ck.mul(a2c, c1c));
    if (!ck.ok || det == 0 || (det == -1 && (nx == INT64_MIN || ny == INT64_MIN))) {
        return false;
    }
    const int64_t x = nx / det;
    const int64_t y = ny / det;
    if (!fits_int32(x) || !fits_int32(y)) {
        return false;
    }
    out = qr_point{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    return true;
}

// Area of the parallelogram spanned by the one-module steps from b to a1
// and to c1; -1 when it does not fit in 32 bits.
int64_t module_area_at(qr_point b, qr_point a1, qr_point c1) {
    Checked ck;
    const int64_t cx = static_cast<int64_t>(c1.x) - b.x;
    const int64_t cy = static_cast<int64_t>(c1.y) - b.y;
    const int64_t ax = static_cast<int64_t>(a1.x) - b.x;
    const int64_t ay = static_cast<int64_t>(a1.y) - b.y;
    const int64_t cross = ck.sub(ck.mul(cx, ay), ck.mul(cy, ax));
    if (!ck.ok || cross == INT64_MIN) {
        return -1;
    }
    const int64_t area = abs64(cross);
    return area <= INT32_MAX ? area : -1;
}

// The probes of one spiral leg, clipped to the pixel map: points
// (x0 + t * sx, y0 + t * sy) for t = 0 .. len - 1.  A light pixel finds
// nothing and changes nothing, and once the region table is full neither
// does a plain dark one; such stretches are passed several pixels at a time
// (eight along a row, eight or four down a column), and the other pixels are
// probed in the leg's order.
class SpiralProbe {
public:
    // With `probes_left`, every region the spiral makes costs its pixels
    // too (a probe on a large dark area fills all of it), and once they are
    // spent nothing more is found.
    SpiralProbe(const WorkArea &work, int64_t module_area, int32_t *probes_left)
        : work_(work), map_(work.map()), lo_(module_area / 2), hi_(2 * module_area), probes_left_(probes_left) {}

    // Horizontal leg on row y from x_first to x_last (either direction).
    int32_t row(int64_t y, int64_t x_first, int64_t x_last) {
        if (y < 0 || y >= map_.h) {
            return -1;
        }
        const int64_t lo = std::max<int64_t>(std::min(x_first, x_last), 0);
        const int64_t hi = std::min<int64_t>(std::max(x_first, x_last), map_.w - 1);
        if (lo > hi) {
            return -1;
        }
        const auto py = static_cast<int32_t>(y);
        const uint8_t *line = map_.row(py);
        const auto first = static_cast<int32_t>(lo);
        const auto last = static_cast<int32_t>(hi);
        if (x_first <= x_last) {
            for (int32_t x = first; x <= last;) {
                if (last - x >= kWordPixels - 1 && nothing_in_word(line + x)) {
                    x += kWordPixels;
                    continue;
                }
                if (may_find(line[x])) {
                    if (const int32_t id = probe(x, py, line[x]); id >= 0) return id;
                }
                ++x;
            }
        } else {
            for (int32_t x = last; x >= first;) {
                if (x - first >= kWordPixels - 1 && nothing_in_word(line + x - (kWordPixels - 1))) {
                    x -= kWordPixels;
                    continue;
                }
                if (may_find(line[x])) {
                    if (const int32_t id = probe(x, py, line[x]); id >= 0) return id;
                }
                --x;
            }
        }
        return -1;
    }

    // Vertical leg on column x from y_first to y_last (either direction).
    int32_t column(int64_t x, int64_t y_first, int64_t y_last) {
        if (x < 0 || x >= map_.w) {
            return -1;
        }
        const int64_t lo = std::max<int64_t>(std::min(y_first, y_last), 0);
        const int64_t hi = std::min<int64_t>(std::max(y_first, y_last), map_.h - 1);
        if (lo > hi) {
            return -1;
        }
        // Eight pixels of the column, then four, are tested together for
        // anything to find.
        const auto px = static_cast<int32_t>(x);
        const int32_t step = y_first <= y_last ? 1 : -1;
        int32_t y = static_cast<int32_t>(y_first <= y_last ? lo : hi);
        const uint8_t *p = map_.row(y) + px;
        const ptrdiff_t stride = step * static_cast<ptrdiff_t>(map_.w);
        for (auto left = static_cast<int32_t>(hi - lo + 1); left > 0;) {
            if (left >= 8 && ((p[0] | p[stride] | p[2 * stride] | p[3 * stride] | p[4 * stride] | p[5 * stride] |
                               p[6 * stride] | p[7 * stride]) &
                              findable_) == 0) {
                p += 8 * stride;
                y += 8 * step;
                left -= 8;
                continue;
            }
            if (left >= 4 && ((p[0] | p[stride] | p[2 * stride] | p[3 * stride]) & findable_) == 0) {
                p += 4 * stride;
                y += 4 * step;
                left -= 4;
                continue;
            }
            if (may_find(*p)) {
                if (const int32_t id = probe(px, y, *p); id >= 0) return id;
            }
            if (--left > 0) {  // p never leaves the map
                p += stride;
                y += step;
            }
        }
        return -1;
    }

private:
    static constexpr int32_t kWordPixels = 8;
    // Pixel values that can find something: every dark one, and once the
    // table is full only region labels (2..127, all with a bit above bit 0).
    static constexpr uint8_t kAnyDark = 0xFF;
    static constexpr uint8_t kLabelled = 0xFE;
    static constexpr uint8_t kNothing = 0;  // the probes spent

    bool may_find(uint8_t v) const { return (v & findable_) != 0; }

    // True when none of the eight pixels at p can find anything.
    bool nothing_in_word(const uint8_t *p) const {
        constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
        return (load_at<uint64_t>(p) & (kEveryByte * findable_)) == 0;
    }

    // A region whose area is between half and twice a module's, probed at
    // the pixel (x, y) holding v (which may find something): a plain dark
    // pixel gets its region while the table has room.
    int32_t probe(int32_t x, int32_t y, uint8_t v) {
        const int32_t id = v > 1 ? v : qr_region_at(work_, x, y);
        if (id < 0) {
            findable_ = kLabelled;  // (x, y) is on the map: the table is full
            return -1;
        }
        const int64_t area = work_.region_area(id);
        const bool found = area >= lo_ && area <= hi_;
        if (v == 1 && probes_left_ != nullptr) {
            const int64_t left = *probes_left_ - area;
            *probes_left_ = left > 0 ? static_cast<int32_t>(left) : 0;
            if (left <= 0 && !found) {
                findable_ = kNothing;
            }
        }
        return found ? id : -1;
    }

    const WorkArea &work_;
    PixelMap map_;
    int64_t lo_;
    int64_t hi_;
    int32_t *probes_left_;
    uint8_t findable_ = kAnyDark;
};

// Distance from 0 to the interval [lo, hi] along one axis.
int64_t gap_to(int64_t lo, int64_t hi) {
    if (lo > 0) return lo;
    if (hi < 0) return -hi;
    return 0;
}

int64_t max4(int64_t a, int64_t b, int64_t c, int64_t d) {
    const int64_t ab = a > b ? a : b;
    const int64_t cd = c > d ? c : d;
    return ab > cd ? ab : cd;
}

// Failure clean-up of a candidate: its finders lose their grid mark.
void drop_candidate(const WorkArea &work, const qr_grid &grid) {
    for (const int32_t index : grid.finder_index) {
        qr_finder f = work.finder(index);
        f.grid_index = -1;
        work.set_finder(index, f);
    }
    work.set_grid(grid);
}

// The alignment point search around the estimate in grid.align_point: on
// success the found region's id, and as the point its pixel with the
// smallest h x p, the centre module's corner towards the top-left finder.
void search_alignment(const WorkArea &work, qr_grid &grid, const qr_finder &bottom_left, const qr_finder &top_right,
                      qr_point h, int32_t *probes_left) {
    const qr_point b = grid.align_point;
    double u = 0.0;
    double v = 0.0;
    qr_point a1{};
    qr_point c1{};
    qr_persp_from_pixel(bottom_left.persp, b, u, v);
    qr_persp_to_pixel(bottom_left.persp, u, v + 1.0, a1);
    qr_persp_from_pixel(top_right.persp, b, u, v);
    qr_persp_to_pixel(top_right.persp, u + 1.0, v, c1);
    const int64_t module_area = module_area_at(b, a1, c1);
    if (module_area < 0) {
        return;  // no sensible module size here: the estimate stands
    }
    const int32_t id = qr_align_spiral(work, b, module_area, probes_left);
    if (id < 0) {
        return;
    }
    const qr_region region = work.region(id);
    grid.align_region_id = id;
    qr_point found{region.seed_x, region.seed_y};
    qr_flood_fill(work, region.seed_x, region.seed_y, id, 1, nullptr, nullptr);
    qr_point_search search{};
    search.anchor = h;
    search.best[0] = static_cast<int32_t>(static_cast<int64_t>(h.x) * found.y - static_cast<int64_t>(h.y) * found.x);
    search.found = &found;
    qr_flood_fill(work, region.seed_x, region.seed_y, 1, id, qr_min_cross_point, &search);
    grid.align_point = found;
}

}  // namespace

int32_t qr_timing_scan(const WorkArea &work, qr_point from, qr_point to) {
    const PixelMap map = work.map();
    if (!map.inside(from.x, from.y) || !map.inside(to.x, to.y)) {
        return -1;
    }
    const int32_t dx = to.x - from.x;
    const int32_t dy = to.y - from.y;
    const int32_t adx = dx < 0 ? -dx : dx;
    const int32_t ady = dy < 0 ? -dy : dy;
    const bool x_major = adx > ady;  // a tie walks along y
    const int32_t major = x_major ? adx : ady;
    const int32_t minor = x_major ? ady : adx;
    const int32_t step_x = dx < 0 ? -1 : 1;
    const int32_t step_y = dy < 0 ? -1 : 1;

    int32_t x = from.x;
    int32_t y = from.y;
    int32_t count = 0;
    int32_t run = 0;
    int32_t err = 0;
    for (int32_t i = 0; i <= major; ++i) {
        if (!map.inside(x, y)) {
            break;
        }
        if (map.at(x, y) == 0) {
            ++run;
        } else {
            if (run > 1) {
                ++count;
            }
            run = 0;
        }
        if (x_major) {
            x += step_x;
        } else {
            y += step_y;
        }
        err += minor;
        if (err >= major) {
            if (x_major) {
                y += step_y;
            } else {
                x += step_x;
            }
            err -= major;
        }
    }
    return count;
}

// The probes of the square spiral from b (one right, one up, two left, two
// down, three right, ...) fall into cycles m = 0, 1, ...: a row at
// Chebyshev distance m and three sides at distance m + 1, walked with legs
// of 2m + 1, 2m + 1, 2m + 2 and 2m + 2 probes.  Probes off the map find
// nothing and change nothing, so the cycles that cannot reach the map are
// skipped, and the walk ends once the spiral has passed the whole map.
int32_t qr_align_spiral(const WorkArea &work, qr_point b, int64_t module_area, int32_t *probes_left) {
    const PixelMap map = work.map();
    if (module_area <= 0 || module_area > INT32_MAX || map.w <= 0 || map.h <= 0) {
        return -1;
    }
    const int64_t limit = 100 * module_area;
    const auto leg_runs = [limit, probes_left](int64_t len) {
        if (len >= kMaxSpiralLeg || len * len >= limit) {
            return false;
        }
        if (probes_left == nullptr) {
            return true;
        }
        // Two legs of this length follow.
        if (*probes_left < 2 * len) {
            return false;
        }
        *probes_left -= static_cast<int32_t>(2 * len);
        return true;
    };

    // The map relative to b.
    const int64_t x_lo = -static_cast<int64_t>(b.x);
    const int64_t x_hi = map.w - 1 - static_cast<int64_t>(b.x);
    const int64_t y_lo = -static_cast<int64_t>(b.y);
    const int64_t y_hi = map.h - 1 - static_cast<int64_t>(b.y);
    const int64_t r_min = std::max(gap_to(x_lo, x_hi), gap_to(y_lo, y_hi));
    const int64_t r_max = max4(abs64(x_lo), abs64(x_hi), abs64(y_lo), abs64(y_hi));

    SpiralProbe probe(work, module_area, probes_left);
    const int64_t bx = b.x;
    const int64_t by = b.y;
    for (int64_t m = r_min > 1 ? r_min - 1 : 0; m <= r_max; ++m) {
        if (!leg_runs(2 * m + 1)) {
            break;
        }
        if (const int32_t id = probe.row(by + m, bx - m, bx + m); id >= 0) return id;         // right
        if (const int32_t id = probe.column(bx + m + 1, by + m, by - m); id >= 0) return id;  // up
        if (!leg_runs(2 * m + 2)) {
            break;
        }
        if (const int32_t id = probe.row(by - m - 1, bx + m + 1, bx - m); id >= 0) return id;     // left
        if (const int32_t id = probe.column(bx - m - 1, by - m - 1, by + m); id >= 0) return id;  // down
    }
    return -1;
}

bool qr_grid_candidate(const WorkArea &work, int32_t i, qr_grid &grid, qr_finder f[3], int32_t *probes_left) {
    // Partners on the finder's module column and row.
    const int32_t count = work.finder_count() < kFinderTableSize ? work.finder_count() : kFinderTableSize;
    Neighbours column;
    Neighbours row;
    classify_neighbours(work, i, count, column, row);
    if (column.count == 0 || row.count == 0) {
        return false;
    }
    int32_t a = -1;
    int32_t b = -1;
    if (!pick_pair(column, row, a, b)) {
        return false;
    }

    // Orientation: h runs from the bottom-left finder's centre to the
    // top-right one's, with finder i on its negative side.
    const qr_point p = work.finder(a).center;
    const qr_point corner_centre = work.finder(i).center;
    int64_t hx = static_cast<int64_t>(work.finder(b).center.x) - p.x;
    int64_t hy = static_cast<int64_t>(work.finder(b).center.y) - p.y;
    if (abs64(hx) > kMaxCentreSpan || abs64(hy) > kMaxCentreSpan) {
        return false;
    }
    const int64_t side = hx * (static_cast<int64_t>(corner_centre.y) - p.y) -
                         hy * (static_cast<int64_t>(corner_centre.x) - p.x);
    if (side > 0) {
        hx = -hx;
        hy = -hy;
        const int32_t t = a;
        a = b;
        b = t;
    }
    grid = qr_grid{};
    grid.finder_index[0] = a;
    grid.finder_index[1] = i;
    grid.finder_index[2] = b;
    grid.align_region_id = -1;

    // Corner 0 of each finder becomes its top-left corner.
    for (int32_t n = 0; n < 3; ++n) {
        f[n] = work.finder(grid.finder_index[n]);
        rotate_corners(f[n], hx, hy, p);
        work.set_finder(grid.finder_index[n], f[n]);
    }

    // Timing lines from the top-left finder to the other two.
    qr_persp_to_pixel(f[0].persp, 6.5, 0.5, grid.timing_ref[0]);
    qr_persp_to_pixel(f[1].persp, 6.5, 6.5, grid.timing_ref[1]);
    qr_persp_to_pixel(f[2].persp, 0.5, 6.5, grid.timing_ref[2]);
    grid.h_timing_count = qr_timing_scan(work, grid.timing_ref[1], grid.timing_ref[2]);
    grid.v_timing_count = qr_timing_scan(work, grid.timing_ref[1], grid.timing_ref[0]);
    const int32_t m = grid.h_timing_count > grid.v_timing_count ? grid.h_timing_count : grid.v_timing_count;
    if (m < 0) {
        drop_candidate(work, grid);
        return false;
    }
    grid.size = decode::qr_version_size((m - 1) / 2);
    if (grid.size > kMaxGridSize) {
        drop_candidate(work, grid);
        return false;
    }

    // Grid point (size - 7, size - 7): where the bottom-left finder's top
    // edge meets the top-right finder's left edge, then the alignment
    // pattern's centre module near there.
    if (!edge_intersection(f[0].corners[0], f[0].corners[1], f[2].corners[0], f[2].corners[3], grid.align_point)) {
        drop_candidate(work, grid);
        return false;
    }
    if (grid.size > 21) {
        search_alignment(work, grid, f[0], f[2], qr_point{static_cast<int32_t>(hx), static_cast<int32_t>(hy)},
                         probes_left);
    }
    return true;
}

void qr_grid_perspective(qr_grid &grid, const qr_finder f[3]) {
    const qr_point quad[4] = {f[1].corners[0], f[2].corners[0], grid.align_point, f[0].corners[0]};
    const double span = grid.size - 7;
    qr_persp_from_corners(grid.persp, quad, span, span);
}

int32_t qr_assemble_grid(const WorkArea &work, qr_code &code, qr_info_t &info) {
    for (int32_t i = 0; i < work.finder_count() && i < kFinderTableSize; ++i) {
        info.status = decode::kStatusNoPayload;
        qr_grid grid;
        qr_finder f[3];
        if (!qr_grid_candidate(work, i, grid, f)) {
            continue;
        }
        qr_grid_perspective(grid, f);
        work.set_grid(grid);
        switch (qr_grid_decode(work, code, info)) {
            case GridOutcome::kReturnZero: return 0;
            case GridOutcome::kReturnMinusOne: return -1;
            case GridOutcome::kNextCandidate: break;
        }
    }
    return -1;
}

}  // namespace ivsqr::detect
