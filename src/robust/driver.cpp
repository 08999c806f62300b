// The robust mode: the exact detection, then bounded passes of our own over
// the same frame when it read nothing.  Each pass composes the detection's
// building blocks with its own binarisation, finder scan and grid set-up.
#include "robust/driver.h"

#include <cstdint>

#include "decode/decode_result.h"
#include "detect/binarize.h"
#include "detect/detect_driver.h"
#include "detect/finder_scan.h"
#include "detect/grid_assembly.h"
#include "detect/grid_scoring.h"
#include "detect/work_area.h"
#include "platform/bounded_mem.h"
#include "robust/data/full_redecode.h"
#include "robust/evidence/finder_look.h"
#include "robust/evidence/noise_level.h"
#include "robust/evidence/otsu_split.h"
#include "robust/finders/scan.h"
#include "robust/finders/subpixel.h"
#include "robust/gates.h"
#include "robust/grids/grey_fit.h"
#include "robust/grids/map_grids.h"
#include "robust/grids/quarter_scale.h"
#include "robust/threshold/block_means.h"
#include "robust/threshold/tiles.h"

namespace ivsqr::robust {

using detect::GridOutcome;
using detect::PixelMap;
using detect::WorkArea;

namespace {

// In order of how many frames each pass reads that the ones before it
// miss.  Otsu's threshold reads most; the local means differ in the window
// (block radius 2 to 12: 20 to 100 pixels) and in how far below the mean a
// pixel must lie, which trades background speckle against small or
// blurred dark modules that lose contrast (offset 0 reads blurred symbols
// the others lose).  The last two smooth the grey first and tie the offset
// to the local contrast (with floors from the noise left after smoothing):
// low-contrast print under noise, whose dark modules the passes before
// them break up into speckle, and which the evidence look often sees when
// no pass records a finder.  The first two look for evidence with their
// own threshold when no finder has been seen.
constexpr RobustPass kPasses[] = {
    {.kind = Binarisation::kOtsu, .evidence_look = true},
    {.kind = Binarisation::kLocalMean, .local = {.block_radius = 3, .offset = 8}, .evidence_look = true},
    {.kind = Binarisation::kLocalMean, .local = {.block_radius = 2, .offset = 3}},
    {.kind = Binarisation::kLocalMean, .local = {.block_radius = 6, .offset = 4}},
    {.kind = Binarisation::kLocalMean, .local = {.block_radius = 12, .offset = 8}},
    {.kind = Binarisation::kLocalMean, .local = {.block_radius = 3, .offset = 0}},
    {.kind = Binarisation::kLocalMean,
     .local = {.block_radius = 12, .offset = 8, .smoothed = true, .contrast_floor = 0},
     .after_evidence = true},
    {.kind = Binarisation::kLocalMean,
     .local = {.block_radius = 6, .offset = 4, .smoothed = true, .contrast_floor = 0}},
};

constexpr int32_t kOtsuStep = 4;  // every fourth row and column

// Passes in a row, after the first, that recorded the very finders the one
// before did without reading a symbol, after which the passes end: their
// binarisations no longer change what the scans meet.  (After one such
// pass a blurred symbol of compare's seed 2 was still read by the next.)
constexpr int32_t kSameFindersPasses = 2;

using decode::kStatusDecoded;
using decode::kStatusNoFinder;
using decode::kStatusNoPayload;
// kStatusTooLong: a symbol was decoded whose data does not fit the payload;
// no other binarisation changes that.
using decode::kStatusTooLong;

bool symbol_read(const qr_info_t &info) { return info.status == kStatusDecoded && info.payload_len > 0; }

constexpr int32_t kNoiseStep = 8;    // every eighth row
constexpr int32_t kNoiseFactor = 2;  // a pixel must lie this many noise deviations below the mean

// The first decode of an accepted grid, without refinement: the outcome
// qr_grid_decode gives when no refinement pass runs; `accepted`: the grid
// passed the grid score and reached the decoder.
GridOutcome decode_as_fitted(const WorkArea &work, qr_code &code, qr_info_t &info, bool &accepted) {
    accepted = detect::qr_grid_accepted(work.grid_size(), detect::qr_score_grid(work));
    if (!accepted) {
        return GridOutcome::kNextCandidate;
    }
    if (detect::qr_decode_attempt(work, code, info)) {
        info.status = kStatusDecoded;
        return GridOutcome::kReturnMinusOne;
    }
    return info.payload_len > 0 ? GridOutcome::kReturnZero : GridOutcome::kNextCandidate;
}

// The modules of a grid.
int32_t modules(const qr_grid &grid) { return grid.size * grid.size; }

bool same_point(qr_point a, qr_point b) { return a.x == b.x && a.y == b.y; }

// The candidates of grid assembly (a finder triple, by its finders'
// centres, with the size and fourth point its alignment search gave) for
// which no robust grid could be set up, so that the later passes of the
// frame, which mostly record the same finders again, do not fit them
// again.  Only a candidate met again whole is passed over: where a pass's
// map moves the alignment point or the size, the grids are fitted anew.
// No more are kept than the frame fits triples.
class FailedCandidates {
public:
    bool contains(const qr_grid &grid, const qr_finder f[3]) const {
        for (int32_t i = 0; i < count_; ++i) {
            const Key &k = keys_[i];
            if (k.size == grid.size && same_point(k.align, grid.align_point) && same_point(k.centre[0], f[0].center) &&
                same_point(k.centre[1], f[1].center) && same_point(k.centre[2], f[2].center)) {
                return true;
            }
        }
        return false;
    }
    void add(const qr_grid &grid, const qr_finder f[3]) {
        if (count_ < kCapacity) {
            keys_[count_++] = Key{
                .centre = {f[0].center, f[1].center, f[2].center}, .align = grid.align_point, .size = grid.size};
        }
    }

private:
    static constexpr int32_t kCapacity = 24;  // the frame's assembly triples
    struct Key {
        qr_point centre[3];
        qr_point align;
        int32_t size;
    };
    Key keys_[kCapacity]{};
    int32_t count_ = 0;
};

// Grid assembly of a pass: each finder tried as the top-left one, as the
// grid stage does, with the robust grids of its candidate in place of the
// one over its four points; `refine` chooses the grid stage's decode with
// its refinement passes or a single decode of each grid as fitted.
//
// The frame's budget bounds the finder triples whose grids are set up and
// scored and the grids handed to the decoder; grid assembly ends when
// either is spent, or the frame's work units are.
void assemble_grids(const WorkArea &work, qr_code &code, qr_info_t &info, bool refine, FrameBudget &budget,
                    FailedCandidates &failed) {
    for (int32_t i = 0; i < work.finder_count() && i < detect::kFinderTableSize; ++i) {
        if (!budget.work.left()) {
            return;
        }
        info.status = kStatusNoPayload;
        qr_grid candidate;
        qr_finder f[3];
        const int32_t left = budget.align_probes.limit - budget.align_probes.spent;
        const int32_t given = left < kSearchProbes ? left : kSearchProbes;
        int32_t probes = given;
        const bool found = detect::qr_grid_candidate(work, i, candidate, f, &probes);
        budget.align_probes.spend(given - probes);
        budget.work.spend((given - probes) * kProbeUnits);
        if (!found || failed.contains(candidate, f)) {
            continue;
        }
        if (!budget.assembly_triples.take()) {
            return;
        }
        budget.work.spend(kTripleUnits);
        qr_grid grids[kMaxGridsPerTriple];
        const int32_t grid_count = qr_robust_grids(work, candidate, f, grids);
        if (grid_count == 0) {
            failed.add(candidate, f);
        }
        for (int32_t k = 0; k < grid_count && k < kMaxGridsPerTriple; ++k) {
            if (!budget.work.left() || !budget.assembly_decodes.take()) {
                return;
            }
            work.set_grid(grids[k]);
            budget.work.spend(modules(grids[k]) * kDecodeModuleUnits);
            bool accepted = false;
            GridOutcome outcome = decode_as_fitted(work, code, info, accepted);
            // A grid that fails as fitted, when refining, is decoded again
            // with the refinement passes (which begin with the same first
            // attempt); only then is a refined decode spent.
            if (outcome != GridOutcome::kReturnMinusOne && refine && accepted && budget.refined_decodes.take()) {
                budget.work.spend(modules(grids[k]) * kRefinedModuleUnits);
                outcome = detect::qr_grid_decode(work, code, info);
            }
            if (outcome != GridOutcome::kNextCandidate) {
                return;
            }
        }
    }
}

// Rows the evidence look takes: a finder's centre square is three modules
// tall, so at 1.5 pixels per module and more some row of every fourth
// crosses it.  One row of every block row: the rows the local means of a
// look are taken from.
constexpr int32_t kEvidenceRowStep = 4;
static_assert(kEvidenceRowStep == kThresholdBlock, "a look reads one row of each block row");

// The scratch of a local-mean look in the fill-stack zone (which holds
// nothing before the passes): the look's two rows, the block thresholds and
// qr_sampled_block_thresholds' sums, for the widest and tallest window.
constexpr size_t kLookScratchBytes = [] {
    constexpr auto w = static_cast<int32_t>(detect::qr_window_width(IVS_QR_MAX_WIDTH));
    constexpr auto h = static_cast<int32_t>(IVS_QR_MAX_HEIGHT);
    constexpr int32_t bw = (w + kThresholdBlock - 1) / kThresholdBlock;
    constexpr int32_t bh = (h + kThresholdBlock - 1) / kThresholdBlock;
    return 2 * static_cast<size_t>(w) + static_cast<size_t>(bw) * bh + qr_sampled_scratch_bytes(w, h);
}();
static_assert(kLookScratchBytes <= 2 * detect::kFillStackBytes, "a look's scratch fits the fill-stack zone");

// Otsu's threshold splits plain sensor noise into two classes whose means
// lie 1.6 deviations apart (for Gaussian noise); a global threshold shows a
// symbol only where print and paper lie further apart than that, so the
// evidence look needs the classes two noise deviations apart (a symbol
// under noise of deviation 20 on a mid-grey ground separates by hardly
// more), and at least kMinContrast grey levels.
constexpr int32_t kOtsuGapNoise = 2;

// The smoothed passes run only where Otsu's classes lie less than this many
// noise deviations apart: faint print under noise, where smoothing is what
// turns its modules whole.  Symbols they read showed gaps of 2 to 6
// deviations (blurred ones up to 9), frames without a symbol whose
// evidence look let them run mostly 8 and more; where print stands out
// clearly from the noise they read nothing the passes before them miss.
constexpr int32_t kFaintGapNoise = 6;

// A window of two grey levels: both of Otsu's classes spread by at most
// this many grey levels, or noise deviations, from their means (print and
// paper under even light).
constexpr int32_t kTwoLevelSpread = 2;
constexpr int32_t kTwoLevelNoise = 2;

// Grey levels the samples of Otsu's histogram must span (every fourth row
// and column) for any pass to find dark modules on light.
constexpr int32_t kMinContrast = 8;

// The smallest offset tied to the local contrast, and that floor in noise
// deviations (left after smoothing), in halves: 1.5.
constexpr int32_t kMinContrastFloor = 2;
constexpr int32_t kContrastFloorHalves = 3;

// A local-mean pass's threshold with its offset raised to the noise floor.
// The smoothing leaves 3/8 of the noise (rounded up) for the floors of a
// smoothed pass; an offset tied to the local contrast stays at least 1.5
// times that.
AdaptiveThreshold with_noise_floor(AdaptiveThreshold local, int32_t noise) {
    if (local.smoothed) {
        noise = (3 * noise + 7) / 8;
    }
    const int32_t floor = kNoiseFactor * noise;
    local.offset = local.offset > floor ? local.offset : floor;
    if (local.contrast_floor >= 0) {
        const int32_t contrast_floor = (kContrastFloorHalves * noise + 1) / 2;
        local.contrast_floor = contrast_floor > kMinContrastFloor ? contrast_floor : kMinContrastFloor;
    }
    return local;
}

// The search window where it lies in the frame (GreyWindow::of, never
// inverted), which the passes read in place of a copy.
GreyView window_in_frame(const WorkArea &work, const qr_image_t &image) {
    const GreyWindow grey = GreyWindow::of(work, image);
    return GreyView(grey.data, grey.w, grey.h, grey.stride);
}

// The full-window passes of a frame: the passes after them binarise and
// scan only the tiles around the finders recorded so far (by the exact
// detection or any pass), where there are any.
constexpr int32_t kFullPasses = 2;

// The work units of a pass's binarisation and the pixels its scan visits,
// `pixels` of the window's `window` binarised (a pass starts only when the
// frame's work allowance still holds them); the rest, written light, is
// crossed by the scan kScanBlockPixels at a time.
int64_t pass_units(const RobustPass &pass, int64_t pixels, int64_t window) {
    const int32_t binarise = pass.kind == Binarisation::kOtsu ? kOtsuPixelUnits
                             : pass.local.smoothed            ? kSmoothedPixelUnits
                                                              : kLocalMeanPixelUnits;
    return pixels * binarise + pixels / 2 * kScanPixelUnits + (window - pixels) * kLightPixelUnits;
}

// The state of the robust passes over one frame.
class Passes {
public:
    Passes(const WorkArea &work, const qr_image_t &image, FrameBudget &budget)
        : work_(work), image_(image), budget_(budget), frame_(window_in_frame(work, image)), binarizer_(work, frame_) {
        tiles_.reset(frame_.w, frame_.h);
        mark_finders();
    }

    const WorkArea &work() const { return work_; }

    // The noise level and Otsu's threshold of the window in the frame, and
    // what the gates know of them (the local-mean look's block thresholds
    // are made for it, when it comes).  False when the window is too flat to
    // show a symbol to any pass.
    bool measure(GateState &gates) {
        noise_ = qr_noise_level(frame_, kNoiseStep);
        const OtsuSplit split = qr_otsu_split(frame_, kOtsuStep);
        if (split.highest - split.lowest < kMinContrast) {
            return false;
        }
        otsu_ = split.threshold;
        const int32_t gap = split.mean_above - split.mean_below;
        gates.otsu_separates = gap >= kMinContrast && gap >= kOtsuGapNoise * noise_;
        gates.faint = gap < kFaintGapNoise * noise_;
        const int32_t flat = kTwoLevelSpread > kTwoLevelNoise * noise_ ? kTwoLevelSpread : kTwoLevelNoise * noise_;
        gates.two_level = gates.otsu_separates && !gates.faint && split.spread_below <= flat &&
                          split.spread_above <= flat;
        return true;
    }

    // The evidence look on the window in the frame with the pass's
    // threshold, Otsu's or its local means; `strict` but on faint frames
    // (qr_finder_evidence).  The local means of a look come from the rows
    // it reads (qr_sampled_block_thresholds: a quarter of the window) unless
    // `keep_sums`: then they are the pass's own, from block sums of the
    // whole window, which stay for the pass and the quarter-scale pass
    // (which would otherwise read the whole window for its scaled copy).
    FinderEvidence look(const RobustPass &pass, bool strict, bool keep_sums) {
        const Binarisation kind = pass.kind;
        uint8_t *row = work_.base() + work_.fill_stack_offset();
        uint8_t *levels = row + frame_.w;
        DarkField field{nullptr, 0, otsu_};
        if (kind == Binarisation::kLocalMean) {
            const AdaptiveThreshold local = with_noise_floor(pass.local, noise_);
            if (local.smoothed || local.contrast_floor >= 0) {
                return FinderEvidence::kNone;  // no look of its own
            }
            if (keep_sums) {
                // Made again unless kept where no pass writes.
                if (!binarizer_.prepare(local)) {
                    return FinderEvidence::kNone;
                }
                const AdaptiveBinarizer::Thresholds t = binarizer_.thresholds();
                row = t.row_a;
                levels = t.row_b;
                field = DarkField{t.block, t.blocks_w, 0};
            } else {
                uint8_t *table = levels + frame_.w;
                const int32_t blocks_w = (frame_.w + kThresholdBlock - 1) / kThresholdBlock;
                const int32_t blocks_h = (frame_.h + kThresholdBlock - 1) / kThresholdBlock;
                uint8_t *scratch = table + static_cast<size_t>(blocks_w) * static_cast<size_t>(blocks_h);
                qr_sampled_block_thresholds(frame_, local.block_radius, local.offset, table, scratch);
                field = DarkField{table, blocks_w, 0};
            }
        }
        Allowance lines = budget_.look();
        const FinderEvidence seen = qr_finder_evidence(frame_, field, strict, kEvidenceRowStep, lines, row, levels);
        budget_.looked(lines);
        return seen;
    }

    // One pass: the search window binarised the pass's way from the frame
    // into the map, the robust finder scan, then finder set-up and grid
    // assembly.  True when it recorded a finder.
    bool run(const RobustPass &pass, bool refine, bool slack, GreyFitState &tried, qr_info_t &info) {
        fresh_work_area();
        const bool tiled = tiles_next();
        ++budget_.passes;
        budget_.work.spend(static_cast<int32_t>(units(pass)));
        (void)platform::memset_s(&info, sizeof info, 0, sizeof info);
        info.status = kStatusNoFinder;
        info.payload_len = -1;
        if (pass.kind == Binarisation::kOtsu) {
            binarize_otsu();
        } else {
            binarizer_.binarize(with_noise_floor(pass.local, noise_), tiled ? &tiles_ : nullptr);
        }
        // Otsu's pass also takes finders whose runs need half a pixel of slack
        // when the exact detection saw a finder (on sensor noise Otsu's
        // threshold leaves half the pixels dark, and the slack passes speckle).
        budget_.scan.work = Allowance{.limit = budget_.work_left()};
        qr_robust_scan_finders(work_, budget_.scan, slack && pass.kind == Binarisation::kOtsu);
        budget_.work.spend(budget_.scan.work.spent);
        mark_finders();
        const bool finder = work_.finder_count() > 0;
        const FinderSet met = finder_set();
        const bool same = finder && met.count == last_.count && met.sum == last_.sum && met.cross == last_.cross;
        repeats_ = same ? repeats_ + 1 : 0;
        last_ = met;
        detect::qr_setup_finders(work_);
        qr_code code;  // every extraction overwrites it whole
        assemble_grids(work_, code, info, refine, budget_, failed_);
        if (!symbol_read(info) && info.status != kStatusTooLong) {
            (void)qr_read_finder_triples(work_, image_, tried, info);
        }
        return finder;
    }

    // The frame's scan budget is used up: no further pass could get as far as
    // a finder.
    bool spent() const { return !budget_.scan.lines.left() || !budget_.scan.paint.left(); }

    // The frame's work allowance no longer holds the pass's binarisation and
    // scan.
    bool too_dear(const RobustPass &pass) const { return budget_.work_left() < units(pass); }

    // The pass just run recorded the very finders the one before it did.
    int32_t repeats() const { return repeats_; }

    // The pass just run filled the finder table without reading a symbol: a
    // field of finder-like patterns, which the later passes' scans meet
    // again (no frame of compare's seeds 1-3 or of the real photos read
    // after such a pass); their paint and triples over it were the costliest
    // work of the costliest frames found.
    bool filled_table() const { return work_.finder_count() >= detect::kFinderTableSize; }

    // The binariser, whose block sums the quarter-scale pass may take.
    const AdaptiveBinarizer &binarizer() const { return binarizer_; }

private:
    // The next pass binarises only the marked tiles: it comes after the
    // full-window passes, a finder has been recorded, and it is not Otsu's.
    bool tiles_next() const { return budget_.passes >= kFullPasses && tiles_.any(); }

    // The work units of the pass, run next.
    int64_t units(const RobustPass &pass) const {
        const PixelMap window = work_.map();
        const int64_t all = int64_t{window.w} * window.h;
        const bool tiled = tiles_next() && pass.kind != Binarisation::kOtsu;
        return pass_units(pass, tiled ? tiles_.pixels() : all, all);
    }

    // The finders of the work area's table marked as tiles for later passes.
    void mark_finders() {
        for (int32_t i = 0; i < work_.finder_count() && i < detect::kFinderTableSize; ++i) {
            tiles_.mark(work_.finder(i));
        }
    }

    // The work area prepared for a pass, the map left as it is (the pass
    // writes every pixel of it).
    void fresh_work_area() const {
        detect::qr_prepare_work_area(work_, image_);
        work_.set_roi_w(frame_.w);
        work_.set_roi_h(frame_.h);
    }

    // The window taken dark below Otsu's threshold, row by row from the
    // frame into the map, bottom up as the local means are (the fill-stack
    // zone holds the levels row; the scan has not started).
    void binarize_otsu() const {
        const PixelMap map = work_.map();
        uint8_t *levels = work_.base() + work_.fill_stack_offset();
        const auto level = static_cast<uint8_t>(otsu_ < 0 ? 0 : (otsu_ > 255 ? 255 : otsu_));
        (void)platform::memset_s(levels, static_cast<size_t>(map.w), level, static_cast<size_t>(map.w));
        for (int32_t y = map.h - 1; y >= 0; --y) {
            qr_dark_below(frame_.row(y), levels, map.row(y), map.w);
        }
    }

    // The finders a scan recorded, by their centres, in any order.
    struct FinderSet {
        int32_t count = -1;
        int64_t sum = 0;
        int64_t cross = 0;
    };
    FinderSet finder_set() const {
        FinderSet set{.count = work_.finder_count()};
        for (int32_t i = 0; i < set.count && i < detect::kFinderTableSize; ++i) {
            const qr_point c = work_.finder(i).center;
            set.sum += int64_t{c.x} * 4099 + c.y;
            set.cross += int64_t{c.x} * c.y;
        }
        return set;
    }

    const WorkArea &work_;
    const qr_image_t &image_;
    FrameBudget &budget_;
    GreyView frame_;  // the search window where it lies in the frame
    FinderSet last_{};
    int32_t repeats_ = 0;
    FailedCandidates failed_;
    AdaptiveBinarizer binarizer_;
    PassTiles tiles_;
    int32_t noise_ = 0;
    int32_t otsu_ = 0;
};

}  // namespace

namespace {

// What the passes over a frame came to.
enum class PassesEnd { kRead, kNothing, kFlat };

// The passes over one frame, each as its gates decide (gates.h): kRead when
// one read a symbol (or met one whose data does not fit), with the record
// in info; kFlat when the window is too flat to show one at any scale.
// `slack`: the exact detection saw a finder.
PassesEnd run_passes(Passes &passes, GateState &gates, bool slack, GreyFitState &tried, qr_info_t &info) {
    if (!passes.measure(gates)) {
        return PassesEnd::kFlat;
    }
    // The first pass that gets as far as a decode attempt refines its grids
    // as the exact detection does; later passes, which mostly meet the same
    // symbol again, decode each grid as fitted.
    bool refine = true;
    for (const RobustPass &pass : kPasses) {
        gates.spent = passes.spent();
        PassGate gate = pass_gate(pass, gates);
        if (gate == PassGate::kLookFirst) {
            if (!look_runs(pass, gates)) {
                continue;
            }
            const FinderEvidence seen = passes.look(pass, !gates.faint, gates.long_dark_runs);
            gates.otsu_looked = gates.otsu_looked || pass.kind == Binarisation::kOtsu;
            gates.speckle = seen == FinderEvidence::kGaveUp;
            if (seen != FinderEvidence::kSeen) {
                continue;
            }
            gates.evidence_seen = true;
            gate = pass_gate(pass, gates, true);
        }
        if (gate == PassGate::kLeftOut) {
            continue;
        }
        if (gate == PassGate::kEnd || passes.too_dear(pass)) {
            break;
        }
        const bool recorded = passes.run(pass, refine, slack, tried, info);
        gates.finder_seen = recorded || gates.finder_seen;
        gates.empty_passes = recorded ? 0 : gates.empty_passes + 1;
        (void)qr_redecode_full(passes.work(), info);
        if (symbol_read(info) || info.status == kStatusTooLong) {
            return PassesEnd::kRead;
        }
        if (info.payload_len >= 0) {
            refine = false;
        }
        if (passes.repeats() >= kSameFindersPasses || passes.filled_table()) {
            break;
        }
    }
    return PassesEnd::kNothing;
}

}  // namespace

int32_t qr_robust_detect(const qr_image_t &image, qr_work_area *work_area, qr_info_t &info) {
    FrameBudget budget;
    return qr_robust_detect(image, work_area, info, budget);
}

int32_t qr_robust_detect(const qr_image_t &image, qr_work_area *work_area, qr_info_t &info, FrameBudget &budget) {
    (void)ivs_qr_detect(&image, work_area, &info);
    const WorkArea work(work_area, image.width, image.height);
    budget.for_window(int64_t{work.map().w} * work.map().h);
    const int32_t exact_finders = work.finder_count();
    // A symbol decoded with data the exact decoder stops at (FNC1,
    // structured append, Hanzi) is decoded again with the full set.
    (void)qr_redecode_full(work, info);
    if (symbol_read(info) || info.status == kStatusTooLong) {
        return 0;
    }
    const qr_info_t exact = info;
    // Grids fitted on the grey frame to the finders the exact detection
    // found, then to those of each pass.
    GreyFitState tried{budget};
    if (qr_read_finder_triples(work, image, tried, info)) {
        return 0;
    }
    GateState gates;
    gates.finder_seen = exact_finders > 0;
    // An exact detection that filled its finder table met a field of
    // finder-like patterns, which the passes' scans, accepting more, meet
    // no later, and the search for light ones would meet inverted.
    gates.finder_field = exact_finders >= detect::kFinderTableSize;
    // Light finder patterns on the exact detection's map placed like a
    // symbol's: a light-on-dark symbol, read the same way inverted.
    const LightFinders light = gates.finder_field ? LightFinders{} : qr_find_light_finders(work.map());
    if (qr_read_light_triples(work, image, light, tried, info)) {
        return 0;
    }
    // Long dark runs on the exact detection's map: modules large enough to
    // read at a quarter of the scale, where fine texture in their light
    // parts averages out.
    gates.long_dark_runs = light.long_dark_runs >= kQuarterScaleEvidence;
    Passes passes(work, image, budget);
    const PassesEnd end = passes_run(gates) ? run_passes(passes, gates, exact_finders > 0, tried, info)
                                            : PassesEnd::kNothing;
    if (end == PassesEnd::kRead && symbol_read(info)) {
        return 0;
    }
    gates.flat = end == PassesEnd::kFlat;
    gates.too_long = info.status == kStatusTooLong;
    if (quarter_scale_runs(gates) && qr_read_quarter_scale(work, image, &passes.binarizer(), tried, info)) {
        return 0;
    }
    info = exact;
    return 0;
}

}  // namespace ivsqr::robust
