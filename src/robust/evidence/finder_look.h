// The evidence look: whether the grey window shows finder patterns at all,
// against one threshold or the block thresholds of a local-mean pass,
// before the driver spends a pass on it.
#pragma once

#include <cstdint>

#include "detect/work_area.h"
#include "robust/budget.h"
#include "robust/row_kernels.h"

namespace ivsqr::robust {

// Where a pixel of the still grey map counts as dark for the evidence look:
// below one level for the whole map, or below its block's threshold (one per
// kThresholdBlock x kThresholdBlock pixels, blocks_w per block row).
struct DarkField {
    const uint8_t *block = nullptr;
    int32_t blocks_w = 0;
    int32_t level = 0;  // when block is null
};

// Cheap evidence of finders, for deciding whether a pass is worth its
// cost: every `row_step`-th row of the grey map (from row row_step / 2)
// taken dark or light against the field, the robust run test, then the
// pattern down the column and back across the row through the centre as
// qr_robust_scan_finders checks it, and the centre square dark a module
// diagonally off the centre; no region is made and the map is not written.
// kSeen at the second candidate that passes more than its own width from
// the first (a symbol shows three finders; the speckle of noise and texture
// that passes comes one at a time); unless `strict` is false: then at the
// first candidate whose row and column cross like a finder's, with no look
// at its centre square (on faint print under noise, where the threshold
// breaks up the centre squares and often all but one finder).  Each
// candidate that passed the run test takes one of `line_checks`; kGaveUp
// when one finds none left (the look has then covered as much of the map
// as a pass's scan covers with twice as many line checks on twice as many
// rows, or met speckle all over); kNone otherwise.  `row` and `levels` are
// scratch rows of map width.
enum class FinderEvidence { kNone, kSeen, kGaveUp };
FinderEvidence qr_finder_evidence(const GreyView &grey, const DarkField &field, bool strict, int32_t row_step,
                                  Allowance &line_checks, uint8_t *row, uint8_t *levels);

}  // namespace ivsqr::robust
