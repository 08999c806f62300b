// A work area prepared as a detection leaves it before the finder scan, for
// tests of the detector stages that run on the pixel map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::test {

// Where the work area sits in its store and what lies behind its map.
struct WorkLayout {
    // Bytes between the start of the store and the work area: an odd count
    // puts every record at an odd address.
    size_t misalign = 0;
    // Rows the buffer is sized for beyond the map: they lie between the map
    // and the fill stacks, so a read or write past the map's last row shows
    // up there.
    int32_t spare_rows = 0;
};

// A zeroed store with a work area whose pixel map (the search window) is
// w x h, no regions in use and no finders.
class WorkFixture {
public:
    WorkFixture(int32_t w, int32_t h, WorkLayout layout = {})
        : store_(detect::buffer_size(static_cast<uint32_t>(w), static_cast<uint32_t>(h + layout.spare_rows)) +
                     layout.misalign,
                 0),
          work_(store_.data() + layout.misalign, static_cast<uint32_t>(w),
                static_cast<uint32_t>(h + layout.spare_rows)) {
        work_.set_roi_w(w);
        work_.set_roi_h(h);
        work_.set_region_count(detect::kFirstRegionId);
        work_.set_finder_count(0);
    }

    // The work area points into the store: a copy would share it.
    WorkFixture(const WorkFixture &) = delete;
    WorkFixture &operator=(const WorkFixture &) = delete;

    const detect::WorkArea &work() const { return work_; }
    detect::PixelMap map() const { return work_.map(); }
    // The whole store, misalignment bytes included.
    const std::vector<uint8_t> &store() const { return store_; }
    // The first byte behind the map's last row.
    uint8_t *after_map() const { return map().data + static_cast<size_t>(map().w) * static_cast<size_t>(map().h); }

    // Sets every pixel of the rectangle (x0, y0)-(x1, y1), corners included.
    void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v) const {
        const detect::PixelMap m = map();
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) m.at(x, y) = v;
    }

    // A grid record of `size` modules a side over the perspective, the
    // rest of it zero.
    void set_grid(int32_t size, const perspective &persp) const {
        qr_grid g{};
        g.size = size;
        g.persp = persp;
        work_.set_grid(g);
    }

private:
    std::vector<uint8_t> store_;
    detect::WorkArea work_;
};

}  // namespace ivsqr::test
