// How qrscan hands a picture to the library so that every part of it is
// searched.  The library searches only the central two thirds of a frame's
// width (full height) of frames up to 1920 x 1080: a picture is placed in
// the middle of a frame wide enough that all of it lies inside that window,
// with light padding around it; a picture too large for that is handed
// first scaled down whole, then at finer scales up to its own resolution as
// overlapping tiles, each placed the same way.  A picture that fits is
// also handed at half its size (large or blurred modules), a small one
// enlarged (modules of one or two pixels).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"
#include "ivs_qr.h"
#include "scan.h"

namespace ivsqr::tools {

// The window the library searches in a frame of width w: columns
// window_x(w) .. window_x(w) + window_width(w) - 1 (the work area's roi_x0
// and roi_w), every row.
constexpr uint32_t window_x(uint32_t w) { return w / 6; }
constexpr uint32_t window_width(uint32_t w) { return w - 2 * window_x(w); }

// Light pixels kept between the picture's content and the window's edges,
// so that a symbol touching the picture's border still has a light margin
// inside the searched window.
constexpr uint32_t kPlacementMargin = 8;
// The largest content one frame's window holds (the largest frame searches
// 1280 x 1080), less the margins.
constexpr uint32_t kMaxContentWidth = window_width(IVS_QR_MAX_WIDTH) - 2 * kPlacementMargin;
constexpr uint32_t kMaxContentHeight = IVS_QR_MAX_HEIGHT - 2 * kPlacementMargin;
// Tiles of one scale overlap by at least this many of their pixels, so a
// symbol (with its quiet zone) up to this size lies wholly inside one tile;
// larger symbols are read at a coarser scale.
constexpr uint32_t kTileOverlap = 400;
// Pictures whose longer side is below this are also handed enlarged by a
// whole factor to about this size.
constexpr uint32_t kEnlargeBelow = 400;
// Pictures that fit one frame and whose shorter side is at least this are
// also handed at half their size.
constexpr uint32_t kHalveFrom = 256;

// One frame to hand to the library: a rectangle of the picture, scaled,
// placed in a frame of frame_w x frame_h light pixels.
struct FramePlan {
    uint32_t level_w = 0, level_h = 0;      // the whole picture's size at this scale
    double scale_x = 1, scale_y = 1;        // frame pixels per picture pixel (level size / picture size)
    double src_x = 0, src_y = 0;            // picture position of the content's top-left corner
    uint32_t content_w = 0, content_h = 0;  // content size in frame pixels
    uint32_t content_x = 0, content_y = 0;  // content's top-left corner in the frame
    uint32_t frame_w = 0, frame_h = 0;
    int level = 0;                // scale step: 0 the first
    bool as_is = false;           // the picture handed as one frame, as a camera would see it
    bool only_if_unread = false;  // handed only when the frames before it read nothing
    // The picture position of frame point p.
    Point to_picture(Point p) const {
        return Point{src_x + (p.x - content_x) / scale_x, src_y + (p.y - content_y) / scale_y};
    }
    std::string describe() const;  // "1280x960 of the picture scaled 0.32 in a 1920x976 frame"
};

// The frames for a picture of width x height, in the order to try them.
std::vector<FramePlan> plan_frames(uint32_t width, uint32_t height);

// The frames for ivs_qr_scan, which searches a whole frame of up to
// IVS_QR_SCAN_MAX_SIDE pixels a side: a picture that fits is handed whole
// as it is (padded only to IVS_QR_SCAN_MIN_SIDE), and, when that read
// nothing, again with kPlacementMargin light pixels round it, then at half
// its size or enlarged as above; a larger one scaled and tiled as above
// with IVS_QR_SCAN_MAX_SIDE tiles.
std::vector<FramePlan> plan_scan_frames(uint32_t width, uint32_t height);

// The frame of a camera: the picture as it is, only scaled down to fit
// 1920 x 1080 and padded to even sides of at least 128 when it breaks the
// frame rules.
FramePlan camera_plan(uint32_t width, uint32_t height);

// Makes the frames of plans in turn, keeping the picture scaled once per
// scale step.
class FrameMaker {
public:
    explicit FrameMaker(const Gray &picture) : picture_(picture) {}
    Gray make(const FramePlan &plan);

private:
    const Gray &picture_;
    uint32_t scaled_w_ = 0, scaled_h_ = 0;
    Gray scaled_;
};

}  // namespace ivsqr::tools
