/*
 * Turns a picture into a list of distinct symbols by cutting it into planned frames and handing
 * each to the scanner. read_picture pads every frame and passes it to read_frame, which takes
 * either the one-call path of scan_frame or a loop that reads, paints out and reads again. Both
 * paths add to the same Reading: symbols, times, failure details and result code. Corners are
 * mapped back to picture positions before symbols are compared, so one found in two overlapping
 * frames is recognised as the same.
 */
#include "reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ivsqr::tools {

namespace {

// The same bytes (and, for two ivs_qr_proc reads, the same length).
bool same_payload(const FoundSymbol &a, const FoundSymbol &b) {
    // Empty bytes match nothing, so symbols whose bytes are missing are not merged. Bytes from the
    // ivs_qr_proc path are cut at 255, hence the length test: two long payloads with equal
    // beginnings but different lengths stay apart.
    return !a.bytes.empty() && a.bytes == b.bytes &&
           (a.scanned || b.scanned || a.info.payload_len == b.info.payload_len);
}

// How telling a failed outcome is: a symbol too long for the payload, then
// finders without a symbol, then nothing.
int rank(const ScanOutcome &o) {
    // Status 0 gets here when the library reports success but the payload length isn't positive;
    // it ranks with status 2.
    switch (o.info.status) {
        case 3: return 3;
        case 2: return 2;
        case 0: return 2;
        default: return 1;
    }
}

std::string ms_text(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f ms", ms);
    return buf;
}

}  // namespace

// A signed area test on each side.
bool inside_quad(const Point (&q)[4], Point p) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const Point &a = q[k], &b = q[(k + 1) % 4];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        // The sign tells which side of the edge p lies on. Staying on one side of all four edges
        // means inside, whichever way round the corners run; 0 is on the edge's line and decides
        // nothing.
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s == 0) continue;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

Point centre(const Point (&q)[4]) {
    return Point{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
}

void paint_light(const ScanOutcome &o, uint8_t *luma, uint32_t stride, uint32_t width, uint32_t height) {
    // For a grid of 21 modules the painted square runs from -1 to 22 in module units. Its corners
    // go through the perspective map, and if one can't be placed nothing is painted.
    const double lo = -1.0, hi = o.grid_size + 1.0;
    const double u[4] = {lo, hi, hi, lo}, v[4] = {lo, lo, hi, hi};
    Point q[4];
    for (int k = 0; k < 4; ++k) {
        if (!o.frame_point(u[k], v[k], q[k])) return;
    }
    double x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const Point &p : q) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // Clamping comes before the cast because a corner may lie outside the frame, and converting a
    // negative double to unsigned is undefined. xb and yb are exclusive ends.
    const auto xa = static_cast<uint32_t>(std::clamp(std::floor(x0), 0.0, static_cast<double>(width)));
    const auto xb = static_cast<uint32_t>(std::clamp(std::ceil(x1) + 1, 0.0, static_cast<double>(width)));
    const auto ya = static_cast<uint32_t>(std::clamp(std::floor(y0), 0.0, static_cast<double>(height)));
    const auto yb = static_cast<uint32_t>(std::clamp(std::ceil(y1) + 1, 0.0, static_cast<double>(height)));
    for (uint32_t y = ya; y < yb; ++y) {
        for (uint32_t x = xa; x < xb; ++x) {
            // Tests the pixel's centre, hence the half pixel.
            if (inside_quad(q, Point{x + 0.5, y + 0.5})) luma[static_cast<size_t>(y) * stride + x] = 255;
        }
    }
}

// One ivs_qr_scan call: every symbol of the frame (the first alone unless
// all are wanted).
void SymbolReader::scan_frame(const FrameInput &in, const FramePlan &plan, Reading &r) {
    const uint32_t capacity = all_ ? IVS_QR_SCAN_MAX_RESULTS : 1;
    const uint32_t flags = scanner_.scan_flags();
    // For the first symbol alone, the light-on-dark search (every window
    // twice) only when the dark-on-light one read nothing.
    const bool dark_first = !all_ && (flags & IVS_QR_SCAN_LIGHT_ON_DARK) != 0;
    MultiOutcome o = scanner_.scan_symbols(in, capacity, dark_first ? flags & ~IVS_QR_SCAN_LIGHT_ON_DARK : flags);
    // The second call runs with the full flags and replaces the first outcome; the first call's
    // time is added so that ms covers both.
    if (dark_first && o.rc == 0 && o.result.count == 0) {
        const double before = o.ms;
        o = scanner_.scan_symbols(in, capacity, flags);
        o.ms += before;
    }
    ++r.frames;
    r.ms += o.ms;
    r.scanned = true;
    if (detail_) {
        std::string what = frame_label_ + ": ";
        if (o.rc != 0) {
            what += "refused by the library";
        } else {
            what += std::to_string(o.result.count) + (o.result.count == 1 ? " symbol" : " symbols") + " read, " +
                    std::to_string(o.result.finders) + " finder patterns measured in " +
                    std::to_string(o.result.windows) + " windows";
        }
        detail_(what + ", " + ms_text(o.ms));
    }
    if (o.rc != 0) {
        r.rc = o.rc;
        return;
    }
    // The counter was raised above, so 1 means this is the first frame. On a tie the earlier
    // frame's result stays.
    if (r.frames == 1 || o.result.finders > r.scan.finders) r.scan = o.result;
    // Without --all the one record asked for is all there is to list.
    if (all_ && (o.result.flags & QR_SCAN_MORE_SYMBOLS) != 0) r.more_symbols = true;
    if ((o.result.flags & QR_SCAN_BYTES_SHORT) != 0) r.bytes_short = true;
    for (const qr_symbol_t &rec : o.symbols) {
        FoundSymbol s;
        s.scanned = true;
        s.record = rec;
        // The sum is made in size_t so that a large offset can't wrap past the check. A symbol
        // that fails it is still listed, with empty bytes.
        if ((rec.flags & QR_SYMBOL_BYTES_MISSING) == 0 &&
            static_cast<size_t>(rec.bytes_offset) + rec.bytes_length <= o.bytes.size()) {
            s.bytes.assign(o.bytes.begin() + rec.bytes_offset, o.bytes.begin() + rec.bytes_offset + rec.bytes_length);
        }
        s.has_corners = true;
        for (int c = 0; c < 4; ++c) {
            s.corners[c] = plan.to_picture(Point{rec.corners[2 * c], rec.corners[2 * c + 1]});
        }
        if (keep_ && !kept_read_) {
            kept_read_ = true;
            keep(in);
        }
        // Tiles overlap: a symbol in two of them is listed once.
        if (!known(r.symbols, s, same_payload)) r.symbols.push_back(s);
    }
}

void SymbolReader::read_frame(const FrameInput &in, const FramePlan &plan, Reading &r) {
    // A fresh Reading starts the kept picture anew: the first frame is stored at once and replaced
    // one time, by the frame that gives the first symbol.
    if (keep_ && r.frames == 0) {
        kept_read_ = false;
        keep(in);
    }
    if (scanner_.scan_mode()) {
        scan_frame(in, plan, r);
        return;
    }
    // Painting works on this copy, so the caller's plane stays intact and keep(in) stores the
    // frame without painted areas.
    std::vector<uint8_t> luma(in.luma, in.luma + static_cast<size_t>(in.stride) * in.height);
    FrameInput f = in;
    f.luma = luma.data();
    std::vector<FoundSymbol> here;
    // With two symbols and all wanted, pass 0 reads one and paints it, pass 1 reads the other, and
    // pass 2 reads nothing and ends the loop.
    for (int k = 0; k < kMaxSymbolsPerFrame; ++k) {
        const ScanOutcome o = scanner_.scan(f);
        ++r.frames;
        r.ms += o.ms;
        if (detail_) {
            std::string what = frame_label_ + (k > 0 ? " again, " + std::to_string(k) + " symbols painted out" : "") +
                               ": ";
            if (o.rc != 0)
                what += "refused by the library";
            else if (o.decoded())
                what += "read a symbol";
            else
                what += "nothing read (status " + std::to_string(o.info.status) + ")";
            detail_(what + ", " + ms_text(o.ms));
        }
        if (o.rc != 0) {
            r.rc = o.rc;
            return;
        }
        if (!o.decoded()) {
            // An empty pass after a successful one merely means the frame is used up, so it
            // doesn't count as a failure. Otherwise the highest rank wins, and the earlier outcome
            // on a tie.
            if (here.empty() && (!r.failure_set || rank(o) > rank(r.failure))) {
                r.failure = o;
                r.failure_set = true;
            }
            if (o.region_table_full() && here.empty()) r.region_table_full = true;
            return;
        }
        FoundSymbol s;
        s.info = o.info;
        // Copies at most 255 bytes, even if payload_len reports more; info keeps the reported
        // length.
        s.bytes.assign(o.info.payload, o.info.payload + std::min(o.info.payload_len, 255));
        s.has_corners = o.has_corners;
        for (int c = 0; c < 4; ++c) s.corners[c] = plan.to_picture(o.corners[c]);
        // Painting that left the symbol readable would read it forever.
        if (known(here, s, same_payload)) return;
        here.push_back(s);
        if (keep_ && !kept_read_) {
            kept_read_ = true;
            keep(in);
        }
        if (!known(r.symbols, s, same_payload)) r.symbols.push_back(s);
        // Without corners there is no area to paint, and another pass would see the same frame.
        if (!all_ || !o.has_corners) return;
        paint_light(o, luma.data(), f.stride, f.width, f.height);
    }
}

void SymbolReader::keep(const FrameInput &in) {
    kept_.width = in.width;
    kept_.height = in.height;
    kept_.pixels.resize(static_cast<size_t>(in.width) * in.height);
    for (uint32_t y = 0; y < in.height; ++y) {
        // Copies row by row to drop the stride's padding, leaving a packed picture.
        std::memcpy(&kept_.pixels[static_cast<size_t>(y) * in.width], in.luma + static_cast<size_t>(y) * in.stride,
                    in.width);
    }
}

Reading SymbolReader::read_picture(const Gray &picture, const std::vector<FramePlan> &plans) {
    Reading r;
    FrameMaker maker(picture);
    for (size_t i = 0; i < plans.size(); ++i) {
        // Fallback frames are skipped once an earlier frame has given a symbol.
        if (plans[i].only_if_unread && r.decoded()) continue;
        const Gray frame = maker.make(plans[i]);
        if (detail_) {
            frame_label_ = "frame " + std::to_string(i + 1) + "/" + std::to_string(plans.size()) + ", " +
                           plans[i].describe();
        }
        // Rounds up to a multiple of 16: width 100 gives 115 & ~15 = 112. The 12 spare bytes of
        // each row stay at 255, which is light.
        const uint32_t stride = (frame.width + 15u) & ~15u;
        std::vector<uint8_t> plane(static_cast<size_t>(stride) * frame.height, 255);
        for (uint32_t y = 0; y < frame.height; ++y) {
            std::memcpy(&plane[static_cast<size_t>(y) * stride], &frame.pixels[static_cast<size_t>(y) * frame.width],
                        frame.width);
        }
        FrameInput f;
        f.width = frame.width;
        f.height = frame.height;
        f.stride = stride;
        f.luma = plane.data();
        read_frame(f, plans[i], r);
        // A refused frame ends the whole reading, but symbols from earlier frames stay in r.
        if (r.rc != 0) break;
        if (!all_ && r.decoded()) break;
    }
    return r;
}

}  // namespace ivsqr::tools
