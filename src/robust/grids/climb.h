// The search for a grid's fourth point, which the grids on the binary map
// and the grey fits share: hill climbing by rounds over four moves.
#pragma once

#include <cmath>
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

// The fourth point's offset (u, v) along the grid's two axes, from (0, 0),
// climbed at each step size in turn: up to `rounds` rounds of the four
// moves u +- step, v +- step from where the climb stands (so a step size
// may move several times), no offset beyond `reach` along either axis.
// `try_at(u, v)` scores the offset and keeps it when it scores higher than
// anything so far (true then).
template <int32_t N, class TryAt>
void qr_climb_offset(const float (&steps)[N], int32_t rounds, float reach, TryAt &&try_at) {
    float du = 0.0f;
    float dv = 0.0f;
    for (const float step : steps) {
        const float moves[4][2] = {{step, 0.0f}, {-step, 0.0f}, {0.0f, step}, {0.0f, -step}};
        float to_u = du;
        float to_v = dv;
        qr_climb_four_moves(
            rounds,
            [&](int32_t k) {
                const float u = du + moves[k][0];
                const float v = dv + moves[k][1];
                if (std::fabs(u) > reach || std::fabs(v) > reach || !try_at(u, v)) {
                    return false;
                }
                to_u = u;
                to_v = v;
                return true;
            },
            [&] {
                du = to_u;
                dv = to_v;
            });
    }
}

}  // namespace ivsqr::robust
