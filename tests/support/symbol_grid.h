// A work area as a detection leaves it once it has a grid: a test symbol
// drawn into the pixel map with one module of margin, and the grid record
// over it, for tests of the stages that read a grid's modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/qr_symbols.h"
#include "support/work_fixture.h"

namespace ivsqr::test {

struct SymbolGridLayout {
    int32_t module_px = 3;  // pixels a module side
    size_t misalign = 0;    // as WorkLayout::misalign
    // Dark modules as the region labels a fill leaves (1 and 37 in a
    // checkerboard) rather than all 1: a reader must take any non-zero
    // label as dark.
    bool region_labels = false;
};

class SymbolGrid : public WorkFixture {
public:
    explicit SymbolGrid(const Symbol &sym, SymbolGridLayout layout = {})
        : WorkFixture((sym.size + 2) * layout.module_px, (sym.size + 2) * layout.module_px,
                      {.misalign = layout.misalign}) {
        const int32_t k = layout.module_px;
        for (int y = 0; y < sym.size; ++y) {
            for (int x = 0; x < sym.size; ++x) {
                const uint8_t dark = layout.region_labels && (x + y) % 2 == 0 ? 37 : 1;
                const int32_t px = (x + 1) * k;
                const int32_t py = (y + 1) * k;
                fill(px, py, px + k - 1, py + k - 1, sym.dark(x, y) ? dark : 0);
            }
        }
        // Module (u, v) starts at pixel ((u + 1) k, (v + 1) k).
        perspective p{};
        p.c[0] = k;
        p.c[2] = k;
        p.c[4] = k;
        p.c[5] = k;
        set_grid(sym.size, p);
    }
};

}  // namespace ivsqr::test
