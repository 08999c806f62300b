// Reads the symbols of a picture or a raw frame through the library, one
// frame at a time, as a device does.  Through ivs_qr_scan (the scanner's
// scan mode) one call per frame gives every symbol of it.  Through
// ivs_qr_proc or ivs_qr_proc_ex, with every symbol wanted, a read symbol's
// area is painted light in the frame and the frame handed again, up to
// kMaxSymbolsPerFrame times.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image_io.h"
#include "placement.h"
#include "scan.h"

namespace ivsqr::tools {

constexpr int kMaxSymbolsPerFrame = 16;

struct FoundSymbol {
    qr_info_t info{};            // ivs_qr_proc's record (not filled for ivs_qr_scan's symbols)
    bool scanned = false;        // read by ivs_qr_scan: `record` holds it
    qr_symbol_t record{};        // corners and offsets as ivs_qr_scan gave them (frame coordinates)
    std::vector<uint8_t> bytes;  // the symbol's bytes, all of them
    bool has_corners = false;
    Point corners[4];  // picture positions of grid points (0,0), (size,0), (size,size), (0,size)
};

// True when p lies inside (or on) the convex quadrilateral q.
bool inside_quad(const Point (&q)[4], Point p);
Point centre(const Point (&q)[4]);

// True when `s` is a symbol already in `found`: `same(f, s)` says their
// payloads match, and one of them has no corners or the centre of one lies
// inside the other.
template <typename Symbol, typename Same>
bool known(const std::vector<Symbol> &found, const Symbol &s, Same same) {
    for (const Symbol &f : found) {
        if (!same(f, s)) continue;
        if (!f.has_corners || !s.has_corners) return true;
        if (inside_quad(f.corners, centre(s.corners)) || inside_quad(s.corners, centre(f.corners))) return true;
    }
    return false;
}

// Paints the decoded grid of `o`, widened by one module on each side,
// light, so that the frame handed again shows the symbols not read yet.
void paint_light(const ScanOutcome &o, uint8_t *luma, uint32_t stride, uint32_t width, uint32_t height);

inline ScanOutcome no_finder() {
    ScanOutcome o;
    o.info.status = 1;
    o.info.payload_len = -1;
    return o;
}

// What the frames of one input gave.
struct Reading {
    std::vector<FoundSymbol> symbols;  // in the order read, each symbol once
    // When nothing was read: the most telling outcome of the frames
    // (a symbol too long for the payload, then finders without a symbol,
    // then no finder at all).
    ScanOutcome failure = no_finder();
    bool failure_set = false;
    bool region_table_full = false;  // a frame that read nothing had filled the region table
    // Through ivs_qr_scan: the result of the frame that measured the most
    // finder patterns (the first frame when none did), and over all frames
    // whether more symbols were seen than listed or bytes did not fit.
    bool scanned = false;
    qr_scan_result_t scan{};
    bool more_symbols = false;
    bool bytes_short = false;
    int32_t rc = 0;       // a result code other than 0 (the library refused a frame)
    uint32_t frames = 0;  // frames handed to the library
    double ms = 0;        // time spent in the library
    bool decoded() const { return !symbols.empty(); }
};

class SymbolReader {
public:
    using Notice = std::function<void(const std::string &)>;
    // `all`: every symbol, else stop at the first.  `detail`, when set,
    // hears one line per frame handed.
    SymbolReader(Scanner &scanner, bool all, Notice detail)
        : scanner_(scanner), all_(all), detail_(std::move(detail)) {}

    // A picture through its frames (plan_frames, or camera_plan alone).
    Reading read_picture(const Gray &picture, const std::vector<FramePlan> &plans);
    // One frame as given, its positions mapped back through `plan`; `label`
    // names it in the per-frame details.
    void set_frame_label(std::string label) { frame_label_ = std::move(label); }
    void read_frame(const FrameInput &frame, const FramePlan &plan, Reading &r);

    // The frame that gave the first symbol (else the first frame handed),
    // kept for a diagnostic picture when asked for.
    void keep_frames(bool on) { keep_ = on; }
    const Gray &kept_frame() const { return kept_; }

private:
    Scanner &scanner_;
    bool all_;
    Notice detail_;
    void keep(const FrameInput &in);
    void scan_frame(const FrameInput &in, const FramePlan &plan, Reading &r);
    bool keep_ = false;
    bool kept_read_ = false;
    Gray kept_;
    std::string frame_label_;
};

}  // namespace ivsqr::tools
