// The finder scan of the robust passes: the row scan of the finder stage
// with a run test suited to small modules, a vertical 1:1:3:1:1 check before
// any region is created, and region ids handed back when a candidate fails.
#pragma once

#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

// Run test on five runs dark, light, dark, light, dark (oldest first),
// without truncation: with avg = (r0 + r1 + r3 + r4) / 4 taken exactly, each
// outer run must lie within avg +- avg / 2 and the middle one within
// 3 avg +- 3 avg / 4.
bool qr_robust_runs_match(const int32_t runs[5]);

// The runs of the vertical line through column x, centred on the dark run
// that contains (x, y): up to the second light-to-dark change above and
// below, each walk at most `reach` pixels.  Fills runs (top to bottom) and
// the row of the middle run's centre; false when the line leaves the map,
// a walk exceeds its reach, or the pixel (x, y) is light.
bool qr_vertical_runs(const PixelMap &map, int32_t x, int32_t y, int32_t reach, int32_t runs[5], int32_t &centre_y);

// The robust finder scan over the binary map: like qr_scan_finders, but a
// horizontal match must also pass the robust run test and the vertical check
// (1:1:3:1:1 through the middle of its centre run, of a length within half
// to twice the horizontal one) before regions are looked up; and when the
// region checks reject it, the regions this candidate created are painted
// back to plain dark and their ids reused, until the pass has painted back
// as many pixels as the map holds.
void qr_robust_scan_finders(const WorkArea &work);

}  // namespace ivsqr::detect
