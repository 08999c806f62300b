// Finders whose outer ring is broken into pieces: styled symbols draw the
// ring as four bars with its corners left out (or cut it elsewhere), so the
// region checks, which want the ring to be one connected region, refuse
// them although every line through the centre shows 1:1:3:1:1.
#pragma once

#include <cstdint>

#include "../detect/finder_scan.h"
#include "../detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// Where the crossing checks of a candidate ended: the middle of its centre
// square, and the pattern's length down the column and back across the
// row through it.
struct FinderCrossing {
    qr_point centre;
    int32_t down;
    int32_t across;
};

// The check of a candidate whose runs passed the run test and both
// crossing checks (`found`: what they found) and whose ring the
// region checks refused because its two outer runs lie in different
// regions.  The centre square must be a region of its own, square, and
// hold `centre`; the finder's frame taken from that square's corners must
// show, at the module centres, the centre square dark, the light ring all
// light, and the middle three modules of each of the ring's four sides dark
// and not of the centre's region.  The ring's corners may be anything.  On
// success a finder is recorded, its ring corners extrapolated from the
// centre square's, with the left piece as its ring region.
//
// `painted` grows by the pixels the check repainted (two fills of the
// centre square, which must be at most kMaxBrokenRingCore pixels).
detect::FinderCandidate qr_check_broken_ring(const detect::WorkArea &work, const int32_t runs[5], int32_t x, int32_t y,
                                             const FinderCrossing &found, int32_t &painted);

// For a finder the region checks recorded, its ring one region: when the
// frame its centre square gives (as above) shows a corner module of the
// ring light, the ring is broken there and joined through its other
// corners or through dark beside it, and the corners its extremes gave lie
// up to a module off; they are replaced by the corners the check above
// gives.
void qr_mend_ring_corners(const detect::WorkArea &work, int32_t index, const FinderCrossing &found, int32_t &painted);

// The largest centre square the check fills: modules of about 40 pixels.
inline constexpr int32_t kMaxBrokenRingCore = 1 << 14;

}  // namespace ivsqr::robust
