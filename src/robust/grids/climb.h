// The search for a grid's fourth point, which the grids on the binary map
// and the grey fits share: hill climbing by rounds over four moves.
#pragma once

#include <cstdint>

namespace ivsqr::robust {

// Up to `rounds` rounds from where the climb stands: each round tries the
// four moves k = 0..3 from the point the round started at, `trial(k)`
// scoring move k and keeping it as the round's best when it scores higher
// than anything so far (true then), after which `settle()` moves to the
// round's best; the climb ends after a round in which no move gained.
template <class Trial, class Settle>
void qr_climb_four_moves(int32_t rounds, Trial &&trial, Settle &&settle) {
    for (int32_t round = 0; round < rounds; ++round) {
        bool moved = false;
        for (int32_t k = 0; k < 4; ++k) {
            moved = trial(k) || moved;
        }
        settle();
        if (!moved) {
            return;
        }
    }
}

}  // namespace ivsqr::robust
