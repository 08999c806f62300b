// Region flood fill, on-demand region labelling and the span callbacks of
// the point searches.
#include "flood_fill.h"

#include <cstdint>

namespace ivsqr::detect {

namespace {

// A fill stops once this many positions have been counted (the counter
// starts at 2); a pixel other than the seed is painted only below it, and
// each painted pixel pushes at most two positions, so the stacks of
// kFillStackSize entries cannot overflow.
constexpr int32_t kPushBudget = kFillStackSize;
static_assert(kPushBudget - 2 + 1 <= kFillStackSize, "budget must fit the stacks");

// The fill's working state: the map, the two stacks as one stack of
// positions (the y stack lies a fixed distance behind the x stack), and the
// push counter.
class Filler {
public:
    Filler(const WorkArea &work, uint8_t from, uint8_t to)
        : map_(work.map()), stacks_(work.stack_x().data), from_(from), to_(to) {}

    void run(int32_t x, int32_t y, qr_span_callback callback, void *user) {
        for (;;) {
            uint8_t *row = map_.row(y);
            if (row[x] == from_) {
                int32_t left = x;
                int32_t right = x;
                // Rows with a row above and below take the paint without
                // the edge tests, and spans that cannot reach the budget
                // (at most two pushes a pixel) without the budget test.
                const bool interior = y > 0 && y + 1 < map_.h;
                if (interior && counter_ < kPushBudget - 2 * map_.w) {
                    span<true, false>(row, y, left, right);
                } else if (interior) {
                    span<true, true>(row, y, left, right);
                } else {
                    span<false, true>(row, y, left, right);
                }
                if (callback != nullptr) {
                    callback(user, y, left, right);
                }
            }
            if (counter_ >= kPushBudget || top_ == 0) {
                return;
            }
            --top_;
            x = load_at<int32_t>(stacks_ + 4 * static_cast<size_t>(top_));
            y = load_at<int32_t>(stacks_ + kFillStackBytes + 4 * static_cast<size_t>(top_));
        }
    }

private:
    // Paints the seed at left == right, then the run of `from` pixels to
    // its left and to its right while the budget lasts.
    template <bool kInterior, bool kBudgetTest>
    void span(uint8_t *row, int32_t y, int32_t &left, int32_t &right) {
        paint<kInterior>(row, left, y);
        while (left > 0 && (!kBudgetTest || counter_ < kPushBudget) && row[left - 1] == from_) {
            --left;
            paint<kInterior>(row, left, y);
        }
        while (right + 1 < map_.w && (!kBudgetTest || counter_ < kPushBudget) && row[right + 1] == from_) {
            ++right;
            paint<kInterior>(row, right, y);
        }
    }

    // Paints (x, y) and pushes its vertical neighbours that still hold
    // `from`: the one below first, so the one above is visited first.
    template <bool kInterior>
    void paint(uint8_t *row, int32_t x, int32_t y) {
        row[x] = to_;
        const auto w = static_cast<size_t>(map_.w);
        if ((kInterior || y + 1 < map_.h) && row[w + static_cast<size_t>(x)] == from_) {
            push(x, y + 1);
        }
        if ((kInterior || y > 0) && (row - w)[x] == from_) {
            push(x, y - 1);
        }
    }

    void push(int32_t x, int32_t y) {
        store_at<int32_t>(stacks_ + 4 * static_cast<size_t>(top_), x);
        store_at<int32_t>(stacks_ + kFillStackBytes + 4 * static_cast<size_t>(top_), y);
        ++top_;
        ++counter_;
    }

    PixelMap map_;
    uint8_t *stacks_;
    uint8_t from_;
    uint8_t to_;
    int32_t top_ = 0;
    int32_t counter_ = 2;
};
static_assert(kFillStackBytes == 4 * kFillStackSize);

// Span-end tests of the point searches work in 64 bits, so that no
// direction vector (a difference of mapped points, possibly saturated)
// can overflow; within the map the values equal the 32-bit ones.
int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

void offer_farthest(qr_point_search &s, int32_t px, int32_t y) {
    const int64_t dx = static_cast<int64_t>(px) - s.anchor.x;
    const int64_t dy = static_cast<int64_t>(y) - s.anchor.y;
    const int64_t d = dx * dx + dy * dy;
    if (d > s.best[0]) {
        s.best[0] = clamp32(d);
        s.found[0] = qr_point{px, y};
    }
}

void offer_extremes(qr_point_search &s, int32_t px, int32_t y) {
    const int64_t dx = s.anchor.x;
    const int64_t dy = s.anchor.y;
    const int64_t b = px * dx + y * dy;
    const int64_t a = y * dx - px * dy;
    const int64_t value[4] = {b, a, -b, -a};
    for (int i = 0; i < 4; ++i) {
        if (value[i] > s.best[i]) {
            s.best[i] = clamp32(value[i]);
            s.found[i] = qr_point{px, y};
        }
    }
}

void offer_min_cross(qr_point_search &s, int32_t px, int32_t y) {
    const int64_t c = static_cast<int64_t>(s.anchor.x) * y - static_cast<int64_t>(s.anchor.y) * px;
    if (c < s.best[0]) {
        s.best[0] = clamp32(c);
        s.found[0] = qr_point{px, y};
    }
}

}  // namespace

void qr_flood_fill(const WorkArea &work, int32_t x, int32_t y, int32_t from, int32_t to, qr_span_callback callback,
                   void *user) {
    const PixelMap map = work.map();
    const auto f = static_cast<uint8_t>(from & 0xff);
    const auto t = static_cast<uint8_t>(to & 0xff);
    if (!map.inside(x, y) || map.at(x, y) != f) {
        return;
    }
    Filler filler(work, f, t);
    filler.run(x, y, callback, user);
}

int32_t qr_region_at(const WorkArea &work, int32_t x, int32_t y) {
    const PixelMap map = work.map();
    if (!map.inside(x, y)) {
        return -1;
    }
    const uint8_t v = map.at(x, y);
    if (v > 1) {
        return v;
    }
    if (v == 0) {
        return -1;
    }
    const int32_t id = work.region_count();
    if (id > kLastRegionId) {
        return -1;  // table full: the pixel stays plain dark
    }
    work.set_region_count(id + 1);
    qr_region region{x, y, 0, -1};
    work.set_region(id, region);
    qr_flood_fill(work, x, y, 1, id, qr_add_span_area, &region);
    work.set_region(id, region);
    return id;
}

void qr_add_span_area(void *region, int32_t, int32_t left, int32_t right) {
    static_cast<qr_region *>(region)->area += right - left + 1;
}

void qr_farthest_point(void *search, int32_t y, int32_t left, int32_t right) {
    auto &s = *static_cast<qr_point_search *>(search);
    offer_farthest(s, left, y);
    offer_farthest(s, right, y);
}

void qr_four_extremes(void *search, int32_t y, int32_t left, int32_t right) {
    auto &s = *static_cast<qr_point_search *>(search);
    offer_extremes(s, left, y);
    offer_extremes(s, right, y);
}

void qr_min_cross_point(void *search, int32_t y, int32_t left, int32_t right) {
    auto &s = *static_cast<qr_point_search *>(search);
    offer_min_cross(s, left, y);
    offer_min_cross(s, right, y);
}

}  // namespace ivsqr::detect
