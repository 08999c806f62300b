// The map of a finder triple fitted to the outer ring corners of its three
// finders (and their centres) at once: under strong perspective the
// finders' own sizes, which the ring corners measure, show how the module
// pitch changes across the symbol, which the three centres alone do not.
#pragma once

#include <cstdint>

#include "robust/grids/module_map.h"
#include "robust/point.h"

namespace ivsqr::multi {

// One finder of a triple: its centre and its outer ring's corners (pixel
// centres of the ring's extreme pixels, in any cyclic order).
struct RingFinder {
    robust::Vec centre;
    robust::Vec ring[4];
};

// The projective map from module coordinates (the symbol's top-left corner
// at (0, 0)) to pixels that fits, by least squares, the three centres and
// twelve ring corners of the finders tl, tr and bl of a symbol of `size`
// modules; each ring corner is told from the others by where it lies from
// its finder's centre along the triple's two sides.  False when some ring
// does not show its four corners one each way, or the fit is degenerate.
bool qr_ring_map(const RingFinder &tl, const RingFinder &tr, const RingFinder &bl, int32_t size,
                 robust::ModuleMap &out);

}  // namespace ivsqr::multi
