// The evidence look over the grey window: the finder scan's run test and
// crossing checks on rows taken dark against a threshold, without a region
// or a write to the map.
#include "robust/evidence/finder_look.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "detect/row_scan.h"
#include "robust/finders/crossings.h"
#include "robust/finders/scan.h"
#include "robust/row_kernels.h"

namespace ivsqr::robust {

namespace {

// The four points a module diagonally off `centre` (at least a pixel), for a
// pattern `across` pixels wide: inside a finder's centre square, which is
// three modules wide, they are dark wherever its row and column are; in
// speckle that crosses like a finder along the row and the column, each one
// is as likely light.
template <class Dark>
bool centre_square_dark(const Dark &dark, int32_t w, int32_t h, qr_point centre, int32_t across) {
    const int32_t d = across / 7 > 1 ? across / 7 : 1;
    for (const qr_point o : {qr_point{-d, -d}, qr_point{d, -d}, qr_point{-d, d}, qr_point{d, d}}) {
        const int32_t px = centre.x + o.x;
        const int32_t py = centre.y + o.y;
        if (px < 0 || py < 0 || px >= w || py >= h || !dark(px, py)) {
            return false;
        }
    }
    return true;
}

}  // namespace

FinderEvidence qr_finder_evidence(const GreyView &grey, const DarkField &field, bool strict, int32_t row_step,
                                  Allowance &line_checks, uint8_t *row, uint8_t *levels) {
    const int32_t w = grey.w;
    const int32_t h = grey.h;
    if (w <= 0 || h <= 0) {
        return FinderEvidence::kNone;
    }
    row_step = row_step > 1 ? row_step : 1;
    const uint8_t *block = field.block;
    const int32_t bw = field.blocks_w;
    const auto dark = [&grey, block, bw, &field](int32_t x, int32_t y) {
        const int32_t t = block != nullptr ? block[static_cast<size_t>(y / kThresholdBlock) * static_cast<size_t>(bw) +
                                                   static_cast<size_t>(x / kThresholdBlock)]
                                           : field.level;
        return grey.at(x, y) < t;
    };
    if (block == nullptr) {
        const auto level = static_cast<uint8_t>(field.level < 0 ? 0 : (field.level > 255 ? 255 : field.level));
        for (int32_t x = 0; x < w; ++x) {
            levels[x] = level;
        }
    }
    bool seen = false;  // a pattern found, centred at first
    qr_point first{};
    for (int32_t y = row_step / 2; y < h; y += row_step) {
        if (block != nullptr) {
            qr_spread_levels(block + static_cast<size_t>(y / kThresholdBlock) * static_cast<size_t>(bw), w, levels);
        }
        qr_dark_below(grey.row(y), levels, row, w);
        // The runs of the row, as the finder scan takes them.
        detect::RunWindow window;
        const int32_t *runs = window.runs;
        int32_t changes = 0;
        int32_t start = 0;
        bool colour = row[0] != 0;
        for (int32_t x = qr_next_change<RowColours::kZeroOne>(row, 1, w, colour); x < w;
             x = qr_next_change<RowColours::kZeroOne>(row, x + 1, w, colour)) {
            window.push(x - start);
            start = x;
            colour = row[x] != 0;
            ++changes;
            if (!colour && changes > 4 && qr_robust_runs_match(runs)) {
                if (!line_checks.take()) {
                    return FinderEvidence::kGaveUp;
                }
                FinderCrossing found{};
                const int32_t across = pattern_length(runs);
                if (!crosses_both_ways(dark, qr_robust_runs_match, w, h, runs, x, y, found) ||
                    (strict && !centre_square_dark(dark, w, h, found.centre, across))) {
                    continue;
                }
                const qr_point centre = found.centre;
                // A second pattern more than its own width from the first.
                if (!strict ||
                    (seen && (std::abs(centre.x - first.x) > across || std::abs(centre.y - first.y) > across))) {
                    return FinderEvidence::kSeen;
                }
                if (!seen) {
                    seen = true;
                    first = centre;
                }
            }
        }
    }
    return FinderEvidence::kNone;
}

}  // namespace ivsqr::robust
