#include "placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ivsqr::tools {

namespace {

uint32_t even_up(uint32_t v) { return (v + 1u) & ~1u; }

// Places content of cw x ch frame pixels: the narrowest frame whose window
// holds it with the margins, the content centred in that window.
void place(FramePlan &p, uint32_t cw, uint32_t ch) {
    p.content_w = cw;
    p.content_h = ch;
    uint32_t fw = std::max(IVS_QR_MIN_WIDTH, even_up(cw));
    while (fw < IVS_QR_MAX_WIDTH && window_width(fw) < cw + 2 * kPlacementMargin) fw += 2;
    const uint32_t fh = std::clamp(even_up(ch + 2 * kPlacementMargin), IVS_QR_MIN_HEIGHT, IVS_QR_MAX_HEIGHT);
    p.frame_w = fw;
    p.frame_h = fh;
    p.content_x = window_x(fw) + (window_width(fw) - std::min(cw, window_width(fw))) / 2;
    p.content_y = (fh - std::min(ch, fh)) / 2;
}

// Tile origins along one side: n tiles of `tile` pixels over `side`,
// spread evenly, neighbours overlapping by at least kTileOverlap.
std::vector<uint32_t> tile_origins(uint32_t side, uint32_t tile) {
    if (side <= tile) return {0};
    const uint32_t step = tile > kTileOverlap ? tile - kTileOverlap : 1;
    // Division rounded up, so the real spacing is at most step. A side of 4000 with tiles of 1264
    // has step 864 and n = 5, at 0, 684, 1368, 2052 and 2736, which overlap by 580. As side > tile
    // here, n is at least 2 and n - 1 below is not zero.
    const uint32_t n = (side - tile + step - 1) / step + 1;
    std::vector<uint32_t> at(n);
    for (uint32_t i = 0; i < n; ++i) {
        // The product is taken in 64 bits so that it cannot overflow, and the last tile ends
        // exactly at the side.
        at[i] = static_cast<uint32_t>((static_cast<uint64_t>(side - tile) * i + (n - 1) / 2) / (n - 1));
    }
    return at;
}

// A frame that is its content (ivs_qr_scan searches the whole frame),
// with `margin` light pixels around it where the largest frame has room
// (a symbol drawn without a quiet zone then has one).
void place_whole(FramePlan &p, uint32_t cw, uint32_t ch, uint32_t margin) {
    p.content_w = cw;
    p.content_h = ch;
    p.frame_w = std::clamp(cw + 2 * margin, IVS_QR_SCAN_MIN_SIDE, std::max(cw, IVS_QR_SCAN_MAX_SIDE));
    p.frame_h = std::clamp(ch + 2 * margin, IVS_QR_SCAN_MIN_SIDE, std::max(ch, IVS_QR_SCAN_MAX_SIDE));
    p.content_x = (p.frame_w - cw) / 2;
    p.content_y = (p.frame_h - ch) / 2;
}

struct Limits {
    uint32_t content_w, content_h;  // the largest content of one frame
    bool whole;                     // frames as their content (ivs_qr_scan)
};

constexpr Limits kWindowLimits{kMaxContentWidth, kMaxContentHeight, false};
constexpr Limits kScanLimits{IVS_QR_SCAN_MAX_SIDE, IVS_QR_SCAN_MAX_SIDE, true};

void add_level(std::vector<FramePlan> &plans, uint32_t width, uint32_t height, uint32_t lw, uint32_t lh, int level,
               const Limits &lim, bool only_if_unread = false, uint32_t margin = 0) {
    const uint32_t tw = std::min(lw, lim.content_w), th = std::min(lh, lim.content_h);
    for (uint32_t ty : tile_origins(lh, th)) {
        for (uint32_t tx : tile_origins(lw, tw)) {
            FramePlan p;
            p.level = level;
            p.level_w = lw;
            p.level_h = lh;
            p.scale_x = static_cast<double>(lw) / width;
            p.scale_y = static_cast<double>(lh) / height;
            p.src_x = tx / p.scale_x;
            p.src_y = ty / p.scale_y;
            p.only_if_unread = only_if_unread;
            if (lim.whole)
                place_whole(p, tw, th, margin);
            else
                place(p, tw, th);
            plans.push_back(p);
        }
    }
}

// Nearest-neighbour enlargement by a whole factor.
Gray enlarge(const Gray &in, uint32_t k) {
    Gray out;
    out.width = in.width * k;
    out.height = in.height * k;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint8_t *src = &in.pixels[static_cast<size_t>(y / k) * in.width];
        uint8_t *dst = &out.pixels[static_cast<size_t>(y) * out.width];
        for (uint32_t x = 0; x < out.width; ++x) dst[x] = src[x / k];
    }
    return out;
}

}  // namespace

namespace {

// Fallbacks: only for pictures that fit one frame.  Coarse to fine
// otherwise: the whole picture scaled down into one frame, then each
// doubling of the scale while it stays well below the picture's own, then
// the picture's own resolution.
std::vector<FramePlan> plan_levels(uint32_t width, uint32_t height, const Limits &lim) {
    std::vector<FramePlan> plans;
    if (width == 0 || height == 0) return plans;
    const double fit = std::min(static_cast<double>(lim.content_w) / width,
                                static_cast<double>(lim.content_h) / height);
    if (fit >= 1) {
        add_level(plans, width, height, width, height, 0, lim);
        // A whole frame searched by ivs_qr_scan that read nothing is handed
        // again with the light margin (no quiet zone drawn), then halved or
        // enlarged: symbols of large or blurred modules read better at half
        // the size, symbols of one or two pixels a module enlarged.
        if (lim.whole) add_level(plans, width, height, width, height, 0, lim, true, kPlacementMargin);
        if (std::min(width, height) >= kHalveFrom) {
            add_level(plans, width, height, width / 2, height / 2, 1, lim, lim.whole);
        }
        const uint32_t longer = std::max(width, height);
        if (longer < kEnlargeBelow) {
            const auto most = static_cast<uint32_t>(fit);
            const uint32_t k = std::min((kEnlargeBelow + longer - 1) / longer, most);
            if (k >= 2) add_level(plans, width, height, width * k, height * k, 1, lim, lim.whole);
        }
        return plans;
    }
    int level = 0;
    for (double s = fit; level == 0 || s < 0.75; s *= 2, ++level) {
        const auto lw = std::clamp(static_cast<uint32_t>(width * s), 1u, width);
        const auto lh = std::clamp(static_cast<uint32_t>(height * s), 1u, height);
        add_level(plans, width, height, lw, lh, level, lim);
    }
    add_level(plans, width, height, width, height, level, lim);
    return plans;
}

}  // namespace

std::vector<FramePlan> plan_frames(uint32_t width, uint32_t height) {
    return plan_levels(width, height, kWindowLimits);
}

std::vector<FramePlan> plan_scan_frames(uint32_t width, uint32_t height) {
    return plan_levels(width, height, kScanLimits);
}

FramePlan camera_plan(uint32_t width, uint32_t height) {
    FramePlan p;
    p.as_is = true;
    uint32_t w = width, h = height;
    if (width > IVS_QR_MAX_WIDTH || height > IVS_QR_MAX_HEIGHT) {
        const double s = std::max(static_cast<double>(width) / IVS_QR_MAX_WIDTH,
                                  static_cast<double>(height) / IVS_QR_MAX_HEIGHT);
        w = std::clamp(static_cast<uint32_t>(width / s), 1u, IVS_QR_MAX_WIDTH);
        h = std::clamp(static_cast<uint32_t>(height / s), 1u, IVS_QR_MAX_HEIGHT);
    }
    p.level_w = w;
    p.level_h = h;
    p.scale_x = static_cast<double>(w) / width;
    p.scale_y = static_cast<double>(h) / height;
    p.content_w = w;
    p.content_h = h;
    p.frame_w = std::max(IVS_QR_MIN_WIDTH, even_up(w));
    p.frame_h = std::max(IVS_QR_MIN_HEIGHT, even_up(h));
    p.content_x = (p.frame_w - w) / 2;
    p.content_y = (p.frame_h - h) / 2;
    return p;
}

std::string FramePlan::describe() const {
    char buf[160];
    const bool whole = content_w == level_w && content_h == level_h;
    char what[64];
    if (whole) {
        std::snprintf(what, sizeof what, "the whole picture");
    } else {
        // The tile's size is in frame pixels but its position is in picture pixels.
        std::snprintf(what, sizeof what, "a %ux%u tile at (%.0f,%.0f)", content_w, content_h, src_x, src_y);
    }
    char scale[48] = "";
    if (std::fabs(scale_x - 1) > 1e-9) {
        std::snprintf(scale, sizeof scale, " scaled %.3g to %ux%u", scale_x, level_w, level_h);
    }
    std::snprintf(buf, sizeof buf, "%s%s in a %ux%u frame at (%u,%u)%s", what, scale, frame_w, frame_h, content_x,
                  content_y, as_is ? ", as a camera sees it" : "");
    return buf;
}

Gray FrameMaker::make(const FramePlan &plan) {
    const Gray *level = &picture_;
    if (plan.level_w != picture_.width || plan.level_h != picture_.height) {
        if (plan.level_w != scaled_w_ || plan.level_h != scaled_h_) {
            if (plan.level_w > picture_.width) {
                scaled_ = enlarge(picture_, plan.level_w / picture_.width);
            } else {
                scaled_ = scale_down(picture_, plan.level_w, plan.level_h);
            }
            scaled_w_ = plan.level_w;
            scaled_h_ = plan.level_h;
        }
        level = &scaled_;
    }
    Gray frame;
    frame.width = plan.frame_w;
    frame.height = plan.frame_h;
    frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height, 255);
    const auto x0 = static_cast<uint32_t>(std::lround(plan.src_x * plan.scale_x));
    const auto y0 = static_cast<uint32_t>(std::lround(plan.src_y * plan.scale_y));
    const uint32_t cw = std::min(
        {plan.content_w, level->width - std::min(x0, level->width), frame.width - plan.content_x});
    const uint32_t ch = std::min(
        {plan.content_h, level->height - std::min(y0, level->height), frame.height - plan.content_y});
    for (uint32_t y = 0; y < ch; ++y) {
        std::memcpy(&frame.pixels[static_cast<size_t>(plan.content_y + y) * frame.width + plan.content_x],
                    &level->pixels[static_cast<size_t>(y0 + y) * level->width + x0], cw);
    }
    return frame;
}

}  // namespace ivsqr::tools
