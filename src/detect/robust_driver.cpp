// The robust mode: the exact detection, then bounded passes of our own over
// the same frame when it read nothing.
#include "robust_driver.h"

#include <cstdlib>

#include <cstdint>

#include "../platform/bounded_mem.h"
#include "../robust/full_redecode.h"
#include "adaptive_threshold.h"
#include "binarize.h"
#include "detect_driver.h"
#include "finder_scan.h"
#include "grid_assembly.h"
#include "robust_grid.h"
#include "robust_scan.h"
#include "work_area.h"

namespace ivsqr::detect {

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

// Status 3 of the result record: a symbol was decoded whose data does not
// fit the payload; no other binarisation changes that.
constexpr int32_t kStatusTooLong = 3;

bool symbol_read(const qr_info_t &info) { return info.status == 0 && info.payload_len > 0; }

constexpr int32_t kNoiseStep = 8;   // every eighth row
constexpr int32_t kNoiseFactor = 2;  // a pixel must lie this many noise deviations below the mean

// One pass: the search window copied again from the frame, binarised its
// own way, the robust finder scan, then finder set-up and grid assembly.
// `noise` is measured on the first pass's copy (when negative).
void run_pass(const WorkArea &work, const qr_image_t &image, const RobustPass &pass, int32_t &noise,
              AdaptiveBinarizer &binarizer, const GridOptions &grid_options, qr_info_t &info) {
    qr_prepare_work_area(work, image);
    (void)platform::memset_s(&info, sizeof info, 0, sizeof info);
    info.status = 1;
    info.payload_len = -1;
    qr_load_window(work, image);
    const PixelMap map = work.map();
    if (noise < 0) {
        noise = qr_noise_level(map, kNoiseStep);
    }
    if (pass.kind == Binarisation::kOtsu) {
        qr_binarize_map(map, qr_otsu_threshold(map, kOtsuStep));
    } else {
        AdaptiveThreshold local = pass.local;
        const int32_t floor = kNoiseFactor * noise;
        local.offset = local.offset > floor ? local.offset : floor;
        binarizer.binarize(local);
    }
    qr_robust_scan_finders(work);
    qr_setup_finders(work);
    qr_code code;  // every extraction overwrites it whole
    (void)qr_assemble_grid(work, code, info, grid_options);
}

}  // namespace

int32_t qr_robust_detect(const qr_image_t &image, qr_work_area *work_area, qr_info_t &info) {
    (void)ivs_qr_detect(&image, work_area, &info);
    const WorkArea work(work_area, image.width, image.height);
    // A symbol decoded with data the exact decoder stops at (FNC1,
    // structured append, Hanzi) is decoded again with the full set.
    (void)robust::qr_redecode_full(work, info);
    if (symbol_read(info) || info.status == kStatusTooLong) {
        return 0;
    }
    const qr_info_t exact = info;
    int32_t noise = -1;
    AdaptiveBinarizer binarizer(work);
    // The first pass that gets as far as a decode attempt refines its grids
    // as the exact detection does; later passes, which mostly meet the same
    // symbol again, decode each grid as fitted.
    GridOptions grid_options = kRobustGrid;
    grid_options.refine_passes = kRefinementPasses;
    for (const RobustPass &pass : kPasses) {
        run_pass(work, image, pass, noise, binarizer, grid_options, info);
        (void)robust::qr_redecode_full(work, info);
        if (symbol_read(info)) {
            return 0;
        }
        if (info.status == kStatusTooLong) {
            break;
        }
        if (info.payload_len >= 0) {
            grid_options.refine_passes = 0;
        }
    }
    info = exact;
    return 0;
}

}  // namespace ivsqr::detect
