// Typed view of the caller's scratch buffer.
//
// The buffer may sit at any address (even an odd one), so the records in it
// are never reached through casted pointers: every access goes through
// memcpy-based loads and stores, which compile to plain moves where the
// target allows unaligned access and stay defined where it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ivs_qr.h"

namespace ivsqr::detect {

// The search window: the middle two thirds of the frame's columns, from
// column width / 6 on, and every row.
constexpr uint32_t qr_window_x0(uint32_t frame_width) { return frame_width / 6; }
constexpr uint32_t qr_window_width(uint32_t frame_width) { return frame_width - 2 * qr_window_x0(frame_width); }

// Fixed limits of the work area.
inline constexpr int32_t kRegionTableSize = QR_REGION_TABLE_SIZE;  // ids 2..127
inline constexpr int32_t kFinderTableSize = QR_FINDER_TABLE_SIZE;
inline constexpr int32_t kFillStackSize = QR_FILL_STACK_SIZE;  // entries per stack
inline constexpr int32_t kFirstRegionId = 2;                   // 0 light, 1 dark
inline constexpr int32_t kLastRegionId = kRegionTableSize - 1;

// Byte offsets of the zones.
inline constexpr size_t kRegionTableOffset = offsetof(qr_work_area, regions);
inline constexpr size_t kFinderTableOffset = offsetof(qr_work_area, finders);
inline constexpr size_t kGridOffset = offsetof(qr_work_area, grid);
inline constexpr size_t kFixedZoneBytes = sizeof(qr_work_area);  // 4136
inline constexpr size_t kPixelMapOffset = kFixedZoneBytes;
inline constexpr uint32_t kFillStackBytes = 4u * QR_FILL_STACK_SIZE;                                        // 360000
inline constexpr uint32_t kBufferOverhead = static_cast<uint32_t>(kFixedZoneBytes) + 2u * kFillStackBytes;  // 724136

static_assert(kFixedZoneBytes == 4136);
static_assert(kBufferOverhead == 724136);
static_assert(kGridOffset + sizeof(qr_grid) == offsetof(qr_work_area, roi_w));

// Scratch-buffer size for a frame of width x height, in 32-bit arithmetic.
constexpr uint32_t buffer_size(uint32_t width, uint32_t height) { return width * height + kBufferOverhead; }

template <class T>
inline T load_at(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
inline void store_at(uint8_t *p, const T &v) {
    std::memcpy(p, &v, sizeof v);
}

// The 0/1 (and region-labelled) pixel map of the search window:
// h rows of w bytes, no gaps.
struct PixelMap {
    uint8_t *data;
    int32_t w;
    int32_t h;

    // w and h are never negative, so each axis is one unsigned comparison.
    bool inside(int32_t x, int32_t y) const {
        return static_cast<uint32_t>(x) < static_cast<uint32_t>(w) &&
               static_cast<uint32_t>(y) < static_cast<uint32_t>(h);
    }
    uint8_t *row(int32_t y) const { return data + static_cast<size_t>(y) * static_cast<size_t>(w); }
    uint8_t &at(int32_t x, int32_t y) const { return row(y)[x]; }
};

// One of the two fill stacks: kFillStackSize int32 entries, unaligned-safe.
struct FillStack {
    uint8_t *data;
    int32_t get(int32_t i) const { return load_at<int32_t>(data + 4 * static_cast<size_t>(i)); }
    void set(int32_t i, int32_t v) const { store_at<int32_t>(data + 4 * static_cast<size_t>(i), v); }
};

class WorkArea {
public:
    // frame_w and frame_h are those of the frame the buffer was sized for;
    // they place the fill stacks behind the full-frame pixel map.
    WorkArea(void *base, uint32_t frame_w, uint32_t frame_h)
        : base_(static_cast<uint8_t *>(base)), frame_w_(frame_w), frame_h_(frame_h) {}

    uint8_t *base() const { return base_; }
    uint32_t frame_width() const { return frame_w_; }
    uint32_t frame_height() const { return frame_h_; }

    // Counters of the fixed zone.
#define IVSQR_COUNTER(name)                                                                 \
    int32_t name() const { return load_at<int32_t>(base_ + offsetof(qr_work_area, name)); } \
    void set_##name(int32_t v) const { store_at<int32_t>(base_ + offsetof(qr_work_area, name), v); }
    IVSQR_COUNTER(roi_w)
    IVSQR_COUNTER(roi_h)
    IVSQR_COUNTER(region_count)
    IVSQR_COUNTER(finder_count)
    IVSQR_COUNTER(roi_x0)
    IVSQR_COUNTER(roi_x1)
    IVSQR_COUNTER(roi_y0)
    IVSQR_COUNTER(roi_y1)
#undef IVSQR_COUNTER

    void set_pixels_ref(uint32_t v) const { store_at<uint32_t>(base_ + offsetof(qr_work_area, pixels), v); }
    void set_fill_stack_ref(uint32_t v) const { store_at<uint32_t>(base_ + offsetof(qr_work_area, fill_stack), v); }

    // Region table, indexed by region id.
    qr_region region(int32_t id) const { return load_at<qr_region>(region_ptr(id)); }
    void set_region(int32_t id, const qr_region &r) const { store_at(region_ptr(id), r); }
    int32_t region_area(int32_t id) const { return load_at<int32_t>(region_ptr(id) + offsetof(qr_region, area)); }
    int32_t region_finder(int32_t id) const { return load_at<int32_t>(region_ptr(id) + offsetof(qr_region, finder)); }
    void set_region_finder(int32_t id, int32_t f) const {
        store_at<int32_t>(region_ptr(id) + offsetof(qr_region, finder), f);
    }

    // Finder table.
    qr_finder finder(int32_t i) const { return load_at<qr_finder>(finder_ptr(i)); }
    void set_finder(int32_t i, const qr_finder &f) const { store_at(finder_ptr(i), f); }

    // The single grid.
    qr_grid grid() const { return load_at<qr_grid>(base_ + kGridOffset); }
    void set_grid(const qr_grid &g) const { store_at(base_ + kGridOffset, g); }
    perspective grid_persp() const { return load_at<perspective>(base_ + kGridOffset + offsetof(qr_grid, persp)); }
    void set_grid_persp(const perspective &p) const { store_at(base_ + kGridOffset + offsetof(qr_grid, persp), p); }
    int32_t grid_size() const { return load_at<int32_t>(base_ + kGridOffset + offsetof(qr_grid, size)); }

    // The pixel map of the search window (roi_w x roi_h, no gaps).
    PixelMap map() const { return PixelMap{base_ + kPixelMapOffset, roi_w(), roi_h()}; }

    size_t fill_stack_offset() const {
        return kPixelMapOffset + static_cast<size_t>(frame_w_) * static_cast<size_t>(frame_h_);
    }
    FillStack stack_x() const { return FillStack{base_ + fill_stack_offset()}; }
    FillStack stack_y() const { return FillStack{base_ + fill_stack_offset() + kFillStackBytes}; }

private:
    uint8_t *region_ptr(int32_t id) const {
        return base_ + kRegionTableOffset + sizeof(qr_region) * static_cast<size_t>(id);
    }
    uint8_t *finder_ptr(int32_t i) const {
        return base_ + kFinderTableOffset + sizeof(qr_finder) * static_cast<size_t>(i);
    }

    uint8_t *base_;
    uint32_t frame_w_;
    uint32_t frame_h_;
};

}  // namespace ivsqr::detect
