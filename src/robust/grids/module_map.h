// The grey fits' map from module coordinates to window pixels.
#pragma once

#include <cstdint>

#include "robust/point.h"

namespace ivsqr::robust {

// A projective map from module coordinates to window pixels.
struct ModuleMap {
    float m[9];  // x = (m0 u + m3 v + m6) / w, y = (m1 u + m4 v + m7) / w, w = m2 u + m5 v + m8
    Vec at(float u, float v) const;
};

// The map taking module points mod[k] to pixel points pix[k], k = 0..3 (no
// three of either on one line); false when degenerate.
bool qr_module_map(const Vec mod[4], const Vec pix[4], ModuleMap &out);

}  // namespace ivsqr::robust
