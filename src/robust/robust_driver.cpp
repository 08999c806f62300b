// The robust mode: the exact detection, then bounded passes of our own over
// the same frame when it read nothing.  Each pass composes the detection's
// building blocks with its own binarisation, finder scan and grid set-up.
#include "robust_driver.h"

#include <cstdint>

#include "../detect/binarize.h"
#include "../detect/detect_driver.h"
#include "../detect/finder_scan.h"
#include "../detect/grid_assembly.h"
#include "../detect/grid_scoring.h"
#include "../detect/work_area.h"
#include "../platform/bounded_mem.h"
#include "full_redecode.h"
#include "adaptive_threshold.h"
#include "robust_grid.h"
#include "robust_scan.h"
#include "grey_grid.h"
#include "quarter_scale.h"

namespace ivsqr::robust {

using detect::GridOutcome;
using detect::PixelMap;
using detect::WorkArea;

namespace {

enum class Binarisation { kLocalMean, kOtsu };

struct RobustPass {
    Binarisation kind;
    AdaptiveThreshold local;  // for kLocalMean
};

// In order of how many frames each pass reads that the ones before it
// miss.  Otsu's threshold reads most; the local means differ in the window
// (block radius 2 to 12: 20 to 100 pixels) and in how far below the mean a
// pixel must lie, which trades background speckle against small or
// blurred dark modules that lose contrast (the last pass, offset 0, reads
// blurred symbols the others lose).
constexpr RobustPass kPasses[] = {
    {Binarisation::kOtsu, {0, 0}},       {Binarisation::kLocalMean, {3, 8}}, {Binarisation::kLocalMean, {2, 3}},
    {Binarisation::kLocalMean, {6, 4}},  {Binarisation::kLocalMean, {12, 8}},
    {Binarisation::kLocalMean, {3, 0}},
};

constexpr int32_t kOtsuStep = 4;  // every fourth row and column

// Long dark runs (qr_find_light_finders) that call for the pass at a
// quarter of the scale: a version 1 symbol of 8-pixel modules shows about
// sixty on the rows looked at; blank frames, sensor noise and text none.
constexpr int32_t kQuarterScaleEvidence = 32;

// Status 3 of the result record: a symbol was decoded whose data does not
// fit the payload; no other binarisation changes that.
constexpr int32_t kStatusTooLong = 3;

bool symbol_read(const qr_info_t &info) { return info.status == 0 && info.payload_len > 0; }

constexpr int32_t kNoiseStep = 8;   // every eighth row
constexpr int32_t kNoiseFactor = 2;  // a pixel must lie this many noise deviations below the mean

// The first decode of an accepted grid, without refinement: the outcome
// qr_grid_decode gives when no refinement pass runs.
GridOutcome decode_as_fitted(const WorkArea &work, qr_code &code, qr_info_t &info) {
    if (!detect::qr_grid_accepted(work.grid_size(), detect::qr_score_grid(work))) {
        return GridOutcome::kNextCandidate;
    }
    if (detect::qr_decode_attempt(work, code, info)) {
        info.status = 0;
        return GridOutcome::kReturnMinusOne;
    }
    return info.payload_len > 0 ? GridOutcome::kReturnZero : GridOutcome::kNextCandidate;
}

// Grid assembly of a pass: each finder tried as the top-left one, as the
// grid stage does, with the robust grids of its candidate in place of the
// one over its four points; `refine` chooses the grid stage's decode with
// its refinement passes or a single decode of each grid as fitted.
void assemble_grids(const WorkArea &work, qr_code &code, qr_info_t &info, bool refine) {
    for (int32_t i = 0; i < work.finder_count() && i < detect::kFinderTableSize; ++i) {
        info.status = 2;
        qr_grid candidate;
        qr_finder f[3];
        if (!detect::qr_grid_candidate(work, i, candidate, f)) {
            continue;
        }
        qr_grid grids[kMaxGridsPerTriple];
        const int32_t grid_count = qr_robust_grids(work, candidate, f, grids);
        for (int32_t k = 0; k < grid_count && k < kMaxGridsPerTriple; ++k) {
            work.set_grid(grids[k]);
            const GridOutcome outcome =
                refine ? detect::qr_grid_decode(work, code, info) : decode_as_fitted(work, code, info);
            if (outcome != GridOutcome::kNextCandidate) {
                return;
            }
        }
    }
}

// One pass: the search window copied again from the frame, binarised its
// own way, the robust finder scan, then finder set-up and grid assembly.
// `noise` is measured on the first pass's copy (when negative).
void run_pass(const WorkArea &work, const qr_image_t &image, const RobustPass &pass, int32_t &noise,
              AdaptiveBinarizer &binarizer, bool refine, bool slack, GreyFitState &tried, qr_info_t &info) {
    detect::qr_prepare_work_area(work, image);
    (void)platform::memset_s(&info, sizeof info, 0, sizeof info);
    info.status = 1;
    info.payload_len = -1;
    detect::qr_load_window(work, image);
    const PixelMap map = work.map();
    if (noise < 0) {
        noise = qr_noise_level(map, kNoiseStep);
    }
    if (pass.kind == Binarisation::kOtsu) {
        detect::qr_binarize_map(map, qr_otsu_threshold(map, kOtsuStep));
    } else {
        AdaptiveThreshold local = pass.local;
        const int32_t floor = kNoiseFactor * noise;
        local.offset = local.offset > floor ? local.offset : floor;
        binarizer.binarize(local);
    }
    // Otsu's pass also takes finders whose runs need half a pixel of slack
    // when the exact detection saw a finder (on sensor noise Otsu's
    // threshold leaves half the pixels dark, and the slack passes speckle).
    qr_robust_scan_finders(work, slack && pass.kind == Binarisation::kOtsu);
    detect::qr_setup_finders(work);
    qr_code code;  // every extraction overwrites it whole
    assemble_grids(work, code, info, refine);
    if (!symbol_read(info) && info.status != kStatusTooLong) {
        (void)qr_read_finder_triples(work, image, tried, info);
    }
}

}  // namespace

int32_t qr_robust_detect(const qr_image_t &image, qr_work_area *work_area, qr_info_t &info) {
    (void)ivs_qr_detect(&image, work_area, &info);
    const WorkArea work(work_area, image.width, image.height);
    // A symbol decoded with data the exact decoder stops at (FNC1,
    // structured append, Hanzi) is decoded again with the full set.
    (void)qr_redecode_full(work, info);
    if (symbol_read(info) || info.status == kStatusTooLong) {
        return 0;
    }
    const qr_info_t exact = info;
    const bool slack = work.finder_count() > 0;
    // Grids fitted on the grey frame to the finders the exact detection
    // found, then to those of each pass.
    GreyFitState tried;
    if (qr_read_finder_triples(work, image, tried, info)) {
        return 0;
    }
    // Light finder patterns on the exact detection's map placed like a
    // symbol's: a light-on-dark symbol, read the same way inverted.
    const LightFinders light = qr_find_light_finders(work.map());
    if (qr_read_light_triples(work, image, light, tried, info)) {
        return 0;
    }
    int32_t noise = -1;
    AdaptiveBinarizer binarizer(work);
    // The first pass that gets as far as a decode attempt refines its grids
    // as the exact detection does; later passes, which mostly meet the same
    // symbol again, decode each grid as fitted.
    bool refine = true;
    for (const RobustPass &pass : kPasses) {
        run_pass(work, image, pass, noise, binarizer, refine, slack, tried, info);
        (void)qr_redecode_full(work, info);
        if (symbol_read(info)) {
            return 0;
        }
        if (info.status == kStatusTooLong) {
            break;
        }
        if (info.payload_len >= 0) {
            refine = false;
        }
    }
    // Long dark runs on the exact detection's map: modules large enough to
    // read at a quarter of the scale, where fine texture in their light
    // parts averages out.
    if (info.status != kStatusTooLong && light.long_dark_runs >= kQuarterScaleEvidence &&
        qr_read_quarter_scale(work, image, tried, info)) {
        return 0;
    }
    info = exact;
    return 0;
}

}  // namespace ivsqr::robust
