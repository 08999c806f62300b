// One look over the whole frame (or rectangle) before any window is
// searched: every fourth row taken dark against thresholds from the local
// grey, the robust passes' run test and crossing checks, and each pattern
// that passes marked on the windows of both grids that hold its centre,
// dark and light apart.  A window without a mark of its kind is not
// copied, binarised or scanned at any level (but those near a finder found,
// at the last levels); a large window where two patterns were met apart
// (WindowEvidence::paired) is searched at the first large level without a
// look of its own.
#pragma once

#include <cstdint>

#include "ivs_qr.h"
#include "multi/scan/locate.h"

namespace ivsqr::multi {

// The first threshold of a pixel is half way between the darkest and the
// lightest grey of the rows looked at in the kFrameLookBlock-pixel blocks
// within kFrameLookReach blocks of its own (7 x 7 blocks, 112 pixels: from
// any pixel the range reaches at least 56 pixels one way along a row, past
// the centre square of a finder of 36 pixels a module into its light ring).
// Where that range is under kFrameLookMinRange grey levels, or under
// kFrameLookRangeNoise deviations of the frame's noise (qr_noise_level over
// every kFrameLookNoiseStep-th row), nothing is dark: shading and flat
// ground make no runs, and neither does sensor noise (over the 3136 pixels
// of 7 x 7 blocks plain noise spans about 7 deviations; print on paper
// adds its own contrast to that).
inline constexpr int32_t kFrameLookBlock = 16;
inline constexpr int32_t kFrameLookReach = 3;
inline constexpr int32_t kFrameLookMinRange = 16;
inline constexpr int32_t kFrameLookRangeNoise = 9;
inline constexpr int32_t kFrameLookNoiseStep = 8;
constexpr int32_t frame_look_min_range(int32_t noise) {
    return kFrameLookRangeNoise * noise > kFrameLookMinRange ? kFrameLookRangeNoise * noise : kFrameLookMinRange;
}
// A pattern is taken only where its dark runs lie, on average, at least
// kFrameLookRunNoise noise deviations below its light ones along the row:
// noise cut by a threshold at its own mean (shading, where the range is the
// gradient's) makes patterns whose runs lie about 1.6 deviations apart.
inline constexpr int32_t kFrameLookRunNoise = 3;
// A pattern kFrameLookDiagonalFrom pixels or more across (3 pixels a
// module) shows it along its diagonal too, whatever its turn; texture that
// crosses like a finder along the row and the column mostly does not.
// (Smaller ones are left that check: the threshold breaks up their
// diagonals.)
inline constexpr int32_t kFrameLookDiagonalFrom = 21;
// A pattern whose column the crossing checks refuse as too long is checked
// again with its column expected this many halves of its row: a label seen
// nearly edge-on (realqr-dev's steepest perspective shows finders 16 pixels
// across and 37 down).  Checked only where the plain checks fail: widening
// those lost an upright photo to the patterns it let through.
inline constexpr int32_t kFrameLookTallHalves = 3;
// Every kFrameLookRowStep-th row (from row kFrameLookRowStep / 2), as the
// robust passes' look: some row of them crosses the centre square of a
// finder of 1.5 pixels a module.
inline constexpr int32_t kFrameLookRowStep = 4;
// Each pattern that passes the row's run test takes one crossing check of
// kFrameLookLines; once they are spent (speckle all over), every window
// that reaches the rows not yet looked at is let through, of both kinds;
// kFrameLookSpentMargin rows above that row (a finder's centre lies at
// most half a finder from a row that crosses it) are let through too.
inline constexpr int32_t kFrameLookLines = 8192;
inline constexpr int32_t kFrameLookSpentMargin = 256;

// The large windows are marked only where a pattern has a partner: another
// of its kind, its size within kFrameLookPairSizes times, kFrameLookPairMin
// to kFrameLookPairMax modules away (the finders of one symbol, versions 1
// to 40, with slack for the look's coarse module); a lone pattern (a Micro
// QR finder, or speckle) leads only to the small windows.  Once the list of
// patterns (WindowEvidence::kMaxLookHits) is full, every one is taken as
// partnered.
inline constexpr int64_t kFrameLookPairMin = 10;
inline constexpr int64_t kFrameLookPairMax = 180;
inline constexpr int32_t kFrameLookPairSizes = 3;

// Blocks along a side of n pixels.
constexpr int32_t frame_look_blocks(int32_t n) { return (n + kFrameLookBlock - 1) / kFrameLookBlock; }

// The look's two block thresholds: half way between the darkest and the
// lightest grey of 7 x 7 blocks, and the mean grey of the 3 x 3 blocks
// around (48 pixels: finders up to about 7 pixels a module in print whose
// light modules lie far from the lightest grey near it, a grey label on
// white paper, or whose dark ones lie far from the darkest, print washed
// out by light).  Each is 0 where the range is under the floor: nothing
// dark there.  The local mean is set only where it lies at least
// 1 / kFrameLookMeanOff of the range off the first (elsewhere the first
// cuts the same print); the row against it takes the first where it is not
// set, and only patterns centred where it is.  A row the second cuts as the
// first does is not looked at again.
enum FrameLookLevel : int32_t { kMidRange, kLocalMean, kFrameLookLevels };
inline constexpr int32_t kFrameLookMeanOff = 10;
// Tables of blocks: the two thresholds, then the darkest, lightest and
// mean grey they are made from.
inline constexpr int32_t kFrameLookTables = kFrameLookLevels + 3;

// Scratch bytes of the look over a rectangle of w x h pixels: the tables
// and three rows (the first two hold each column's darkest and lightest
// grey while the tables are made).
constexpr uint32_t frame_look_bytes(int32_t w, int32_t h) {
    return static_cast<uint32_t>(kFrameLookTables * frame_look_blocks(w) * frame_look_blocks(h)) +
           3u * static_cast<uint32_t>(w);
}
// The look runs in the window's work area before any window is searched.
static_assert(frame_look_bytes(kMaxFrameSide, kMaxFrameSide) <= window_work_bytes(kMinFrameSide, kMinFrameSide));

// The block thresholds of the look over the w x h grey `grey`: table k
// (FrameLookLevel) at scratch + k * blocks, frame_look_blocks(w) a block
// row, 0 where the range is under `min_range`; `scratch` holds
// frame_look_bytes(w, h) bytes.
void qr_frame_look_levels(const robust::GreyView &grey, int32_t min_range, uint8_t *scratch);

// Marks the windows of `rect` whose grey shows a finder-like pattern
// (dark; light on dark too when `light_too`) in `evidence` (its hits, which
// it clears first); `scratch` holds frame_look_bytes(rect) bytes.
void qr_look_frame(const qr_image_t &image, const Rect &rect, bool light_too, uint8_t *scratch,
                   WindowEvidence &evidence);

}  // namespace ivsqr::multi
