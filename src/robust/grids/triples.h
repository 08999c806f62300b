// Finder triples: which three of the finders measured on the grey frame
// could be one symbol's, best-formed first, each with its corner finder and
// the finders to its right and below it.
#pragma once

#include <cstdint>

#include "robust/finders/subpixel.h"

namespace ivsqr::robust {

// Finders tl, tr and bl by their index among the fits.
struct Triple {
    int32_t tl, tr, bl;
    float badness;  // |cos| + |1 - side ratio|: 0 for a square symbol seen head on
};

// The best-formed triples among the fits marked ok (n of them), best first:
// the two sides from the corner finder meet at 90 degrees give or take
// about 60, their lengths lie within twice each other, the finders' module
// sizes within two and a half times, and the finders 10 to 96 modules
// apart.  Returns how many (at most `room`).
int32_t qr_best_triples(const FinderFit *fit, const bool *ok, int32_t n, Triple *out, int32_t room);

}  // namespace ivsqr::robust
