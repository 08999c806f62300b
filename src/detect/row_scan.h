// The row scan of the finder search: the runs of one colour along each row
// of the binary map, handed five at a time to a judge.  The finder stage
// instantiates it with its judgement; another scan over the same map can
// instantiate it with its own.
//
// A judge is a small value with two members:
//   bool matches(const int32_t runs[5]) const   the run test of the five
//       runs dark, light, dark, light, dark (oldest first), which runs at
//       nearly every colour change and mostly fails;
//   bool candidate(const WorkArea &work, const int32_t runs[5], int32_t x,
//       int32_t y) const   the checks of runs that passed it, ending at the
//       light pixel (x, y); false ends the scan.
// A judge that holds nothing takes no room in the scan state, which then
// stays small enough for the compiler to keep the five runs in registers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "work_area.h"

namespace ivsqr::detect {

// The row scan looks at eight pixels at a time: a mask of their colours
// gives the colour changes among them, so a pixel costs no branch of its
// own.  Long stretches of one colour are skipped 32 bytes at a time.
inline constexpr int32_t kScanWordPixels = 8;
inline constexpr int32_t kScanBlockPixels = 32;

// True when the 32 bytes at p are all light.
inline bool qr_light_block(const uint8_t *p) {
    return (load_at<uint64_t>(p) | load_at<uint64_t>(p + 8) | load_at<uint64_t>(p + 16) | load_at<uint64_t>(p + 24)) ==
           0;
}

// The top bit of each byte of v set exactly when that byte is non-zero, the
// other bits clear (no carry passes from one byte to the next).
inline uint64_t qr_dark_bytes(uint64_t v) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return (((v & kLow7) + kLow7) | v) & ~kLow7;
}

// True when the 32 bytes at p are all dark (non-zero).  The first word is
// tested on its own: where the row is busy it mostly holds a light pixel.
inline bool qr_dark_block(const uint8_t *p) {
    constexpr uint64_t kAllDark = 0x8080808080808080ULL;
    if (qr_dark_bytes(load_at<uint64_t>(p)) != kAllDark) {
        return false;
    }
    return (qr_dark_bytes(load_at<uint64_t>(p + 8)) & qr_dark_bytes(load_at<uint64_t>(p + 16)) &
            qr_dark_bytes(load_at<uint64_t>(p + 24))) == kAllDark;
}

// Bit i set when pixel p[i] is dark (non-zero), for i = 0..7.
inline uint32_t qr_dark_mask(const uint8_t *p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        // The multiply gathers the eight top bits into the top byte.
        const uint64_t high = qr_dark_bytes(v);
        return static_cast<uint32_t>(((high >> 7) * 0x0102040810204080ULL) >> 56);
    } else {
        uint32_t m = 0;
        for (int32_t i = 0; i < kScanWordPixels; ++i) {
            m |= static_cast<uint32_t>(p[i] != 0) << i;
        }
        return m;
    }
}

// The five runs last completed along a line, oldest first: a finder's
// dark, light, dark, light, dark when the last one completed is dark.
struct RunWindow {
    int32_t runs[5] = {0, 0, 0, 0, 0};

    void push(int32_t length) {
        runs[0] = runs[1];
        runs[1] = runs[2];
        runs[2] = runs[3];
        runs[3] = runs[4];
        runs[4] = length;
    }
};

// The scan state of one row: the last five completed runs, the start of
// the run in progress and the number of colour changes.
template <class Judge>
class RowScan {
public:
    RowScan(const WorkArea &work, int32_t y, Judge judge) : work_(work), y_(y), judge_(judge) {}

    // A run ended at x - 1 and pixel x has the other colour; false when the
    // judge ends the scan.
    bool change(int32_t x, bool now_dark) {
        ++changes_;
        window_.push(x - run_start_);
        run_start_ = x;
        // A dark run just ended and at least five runs are complete.
        return now_dark || changes_ <= 4 || !judge_.matches(window_.runs) || checked(x);
    }

private:
    // The judge's checks get copies of the judge and the runs, so that no
    // address of the scan state escapes and the runs can stay in registers.
    bool checked(int32_t x) const { return check(judge_, work_, window_, x, y_); }
    [[gnu::noinline]] static bool check(Judge judge, const WorkArea &work, RunWindow window, int32_t x, int32_t y) {
        return judge.candidate(work, window.runs, x, y);
    }

    const WorkArea &work_;
    int32_t y_;
    [[no_unique_address]] Judge judge_;
    RunWindow window_;
    int32_t changes_ = 0;
    int32_t run_start_ = 0;
};

// Scans row y; false when the judge ended the scan.  The run still in
// progress at the end of the row is never completed.  A judge may repaint
// dark pixels with other dark values (region fills do), never light ones,
// so the colours already read stay valid.
template <class Judge>
bool qr_scan_row(const WorkArea &work, const PixelMap &map, int32_t y, Judge judge) {
    const uint8_t *row = map.row(y);
    const int32_t w = map.w;
    RowScan<Judge> scan(work, y, judge);
    bool dark = row[0] != 0;
    int32_t x = 1;
    while (w - x >= kScanWordPixels) {
        // A block of the colour the run in progress has holds no change.
        if (w - x >= kScanBlockPixels && (dark ? qr_dark_block(row + x) : qr_light_block(row + x))) {
            x += kScanBlockPixels;
            continue;
        }
        const uint32_t colours = qr_dark_mask(row + x);
        // Bit i: pixel x + i differs from pixel x + i - 1.
        uint32_t changes = (colours ^ ((colours << 1) | (dark ? 1u : 0u))) & 0xFFu;
        while (changes != 0) {
            const int32_t i = std::countr_zero(changes);
            changes &= changes - 1;
            if (!scan.change(x + i, ((colours >> i) & 1u) != 0)) {
                return false;
            }
        }
        dark = (colours >> (kScanWordPixels - 1)) != 0;
        x += kScanWordPixels;
    }
    for (; x < w; ++x) {
        const bool now_dark = row[x] != 0;
        if (now_dark != dark) {
            dark = now_dark;
            if (!scan.change(x, now_dark)) {
                return false;
            }
        }
    }
    return true;
}

// Scans every `row_step`-th row of the work area's map from row 0 until
// the judge ends the scan.
template <class Judge>
void qr_scan_rows(const WorkArea &work, int32_t row_step, Judge judge) {
    const PixelMap map = work.map();
    if (map.w <= 0) {
        return;
    }
    for (int32_t y = 0; y < map.h; y += row_step) {
        if (!qr_scan_row(work, map, y, judge)) {
            return;
        }
    }
}

}  // namespace ivsqr::detect
