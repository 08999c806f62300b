// Region flood fill, region table and the span callbacks of the point searches.
#pragma once

#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

// Called once for every horizontal span painted: row y, columns left..right.
using qr_span_callback = void (*)(void *user, int32_t y, int32_t left, int32_t right);

// User record of the three point-search callbacks.
struct qr_point_search {
    qr_point anchor;  // reference point, or direction vector
    int32_t best[4];  // best value per extreme searched
    qr_point *found;  // one point, or four consecutive points
};

// Paints with `to` the 4-connected set of `from`-valued pixels containing the
// seed (x, y), within the push budget; reports each painted span.
void qr_flood_fill(const WorkArea &work, int32_t x, int32_t y, int32_t from, int32_t to, qr_span_callback callback,
                   void *user);

// Region id (2..127) of the dark pixel (x, y), creating the region first if
// the pixel is plain dark; -1 outside the map, on a light pixel, or when the
// table is full.
int32_t qr_region_at(const WorkArea &work, int32_t x, int32_t y);

void qr_add_span_area(void *region, int32_t y, int32_t left, int32_t right);  // user: qr_region
void qr_farthest_point(void *search, int32_t y, int32_t left, int32_t right);
void qr_four_extremes(void *search, int32_t y, int32_t left, int32_t right);
void qr_min_cross_point(void *search, int32_t y, int32_t left, int32_t right);

}  // namespace ivsqr::detect
