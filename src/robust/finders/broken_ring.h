// Finders whose outer ring is broken into pieces: styled symbols draw the
// ring as four bars with its corners left out (or cut it elsewhere), so the
// region checks, which want the ring to be one connected region, refuse
// them although every line through the centre shows 1:1:3:1:1.
#pragma once

#include <cstdint>

#include "detect/finder_scan.h"
#include "detect/work_area.h"
#include "ivs_qr.h"
#include "robust/finders/crossings.h"
#include "robust/point.h"

namespace ivsqr::robust {

// The check of a candidate whose runs passed the run test and both
// crossing checks (`found`: what they found) and whose ring the region
// checks refused because its two outer runs lie in different regions.  The
// centre square must be a region of its own holding found.centre, and
// square: its corner pixels give the finder's frame (directions), scaled
// to the pattern's lengths along the crossing lines.  At the module centres
// of that frame the centre square must be of its region, the light ring
// light (its corners may be dark, as blur leaves them), and of the five
// modules of each of the ring's sides between its corners the middle one
// and two more dark and not of the centre's region; the ring's corners may
// be anything.  On success a
// finder is recorded with the left piece as its ring region and, as ring
// corners, the pixels where least-squares lines through the outer edges of
// the four sides meet (the frame's corners when they do not meet near
// there).
//
// `painted` grows by the pixels the check repainted (two fills of the
// centre square, which must be at most kMaxBrokenRingCore pixels).
detect::FinderCandidate qr_check_broken_ring(const detect::WorkArea &work, const int32_t runs[5], int32_t x, int32_t y,
                                             const FinderCrossing &found, int32_t &painted);

// For finder `index`, just recorded by the region checks (its ring one
// region, joined through some corners or through dark beside it): when the
// frame above shows all of the middle three modules of each side, wherever
// it shows a corner module of the ring light and the recorded
// corner nearest there lies at the end of one of the two sides (as the
// extremes of a ring that lacks that corner put it), more than half a
// module from where the sides' edges meet, that corner is replaced.
void qr_mend_ring_corners(const detect::WorkArea &work, int32_t index, const FinderCrossing &found, int32_t &painted);

// The largest centre square the check fills: modules of about 40 pixels.
inline constexpr int32_t kMaxBrokenRingCore = 1 << 14;

// The centre square's area against the one its corner pixels span, in %:
// a blob that is not a square, or a square with dark attached, falls
// outside.
inline constexpr float kMinCoreFill = 60.0f;
inline constexpr float kMaxCoreFill = 140.0f;

// The finder's frame: module (i, j) from the centre module lies at
// centre + i u + j v.
struct FinderFrame {
    Vec centre;
    Vec u;
    Vec v;

    Vec at(int32_t i, int32_t j) const {
        return add(centre, add(scale(u, static_cast<float>(i)), scale(v, static_cast<float>(j))));
    }
};

// The finder's frame from the centre square's corner pixels (in the cyclic
// order of a finder's ring corners) and its area in pixels; false when they
// are not a square's: its sides at least 3 pixels from corner pixel to
// corner pixel, within a factor 2 of each other and at 60 to 120 degrees,
// and the area within kMinCoreFill to kMaxCoreFill % of the one the
// corners span, each side taken a pixel longer than from corner pixel to
// corner pixel.
bool qr_core_frame(const qr_point corners[4], int32_t area, FinderFrame &out);

}  // namespace ivsqr::robust
