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

// The block thresholds of a local-mean look, made from the rows a look of
// kThresholdBlock rows a step reads alone: the samples of block row by are
// its row 4 by + 2 (the last row where the window ends sooner).  With S the
// grey sum and A the count of the samples of the (2 R + 1) x (2 R + 1)
// blocks around a block, clipped to the window (R clamped to
// 0..kMaxBlockRadius), the block takes the smallest t >= 0 with
// (t + offset) * A >= S, at most 255 (offset clamped to 0..255).  A quarter
// of the window is read, where a pass's own thresholds read all of it.
// `table` is blocks_w per block row for the window's blocks
// (kThresholdBlock pixels a side, the last ones narrower); `scratch` takes
// qr_sampled_scratch_bytes.  A window wider than the widest search window
// is left all light (every threshold 0).
inline constexpr int32_t kMaxLookBlocksWide =
    (static_cast<int32_t>(detect::qr_window_width(IVS_QR_MAX_WIDTH)) + kThresholdBlock - 1) / kThresholdBlock;
constexpr size_t qr_sampled_scratch_bytes(int32_t w, int32_t h) {
    return sizeof(uint16_t) * static_cast<size_t>((w + kThresholdBlock - 1) / kThresholdBlock) *
           static_cast<size_t>((h + kThresholdBlock - 1) / kThresholdBlock);
}
void qr_sampled_block_thresholds(const GreyView &grey, int32_t radius, int32_t offset, uint8_t *table,
                                 uint8_t *scratch);

}  // namespace ivsqr::robust
