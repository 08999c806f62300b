// The native part of the Python module ivs_qr: a reader that hands 8-bit
// luma pictures to the library's entry points (ivs_qr_scan; ivs_qr_proc,
// and ivs_qr_proc_ex with IVS_QR_FLAG_ROBUST) and gives back what they read.
//
// A Reader owns the scratch buffers, the records and byte buffer of the
// multi-symbol reader and the planes it copies pictures into; they are kept
// from call to call and only grow, so a call allocates nothing on the
// library's path once a frame of its size has been read.  The GIL is
// released while a reader works: ivs_qr_scan takes no process-wide lock, so
// threads with readers of their own read in parallel; ivs_qr_proc and
// ivs_qr_proc_ex serialise detections process-wide.
//
// Scan mode hands the array as the frame (its rows in place when each
// row's pixels are contiguous, any row stride) and reads every symbol in one
// call; pictures whose sides ivs_qr_scan does not take are placed, scaled
// and tiled into frames as qrscan places a picture (tools/placement).
//
// The other modes hand a picture one of two ways:
//   picture  every part of it is searched: it is placed in the middle of
//            larger frames as qrscan places a picture (tools/placement), and
//            the positions read are mapped back to the picture;
//   frame    it is the camera frame, handed as it is (the library then
//            searches the central two thirds of its width); its rows are
//            handed in place when their layout suits the library (16-byte
//            aligned, a row stride that is a multiple of 16, one byte per
//            column), else copied.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "placement.h"
#include "reader.h"
#include "scan.h"
#include "text.h"

namespace py = pybind11;
using ivsqr::tools::FramePlan;
using ivsqr::tools::Gray;
using ivsqr::tools::Point;
using ivsqr::tools::ScanOutcome;

namespace {

constexpr uintptr_t kAlign = 16;
// The longest payload a symbol holds: version 40-L, numeric.
constexpr size_t kMaxPayload = 7089;

uint32_t stride_for(uint32_t width) { return (width + 15u) & ~15u; }

// A growable buffer whose first byte is 16-byte aligned; it never shrinks.
class AlignedStore {
public:
    uint8_t *reserve(size_t bytes) {
        if (bytes > size_) {
            store_.assign(bytes + kAlign, 0);
            const auto addr = reinterpret_cast<uintptr_t>(store_.data());
            data_ = store_.data() + (kAlign - addr % kAlign) % kAlign;
            size_ = bytes;
        }
        return data_;
    }
    void release() {
        std::vector<uint8_t>().swap(store_);
        data_ = nullptr;
        size_ = 0;
    }
    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

private:
    std::vector<uint8_t> store_;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// A view of 8-bit pixels with strides in bytes (either sign).
struct View {
    const uint8_t *data = nullptr;
    uint32_t width = 0, height = 0;
    ptrdiff_t row_stride = 0, col_stride = 1;
    uint8_t at(uint32_t x, uint32_t y) const { return data[y * row_stride + x * col_stride]; }
};

void copy_rows(const View &v, uint8_t *dst, size_t dst_stride) {
    for (uint32_t y = 0; y < v.height; ++y) {
        uint8_t *out = dst + y * dst_stride;
        if (v.col_stride == 1) {
            std::memcpy(out, v.data + y * v.row_stride, v.width);
        } else {
            for (uint32_t x = 0; x < v.width; ++x) out[x] = v.at(x, y);
        }
    }
}

bool frame_layout(const View &v) {
    const auto addr = reinterpret_cast<uintptr_t>(v.data);
    return v.col_stride == 1 && v.row_stride > 0 && v.row_stride % 16 == 0 && v.row_stride <= UINT32_MAX &&
           static_cast<uint32_t>(v.row_stride) >= stride_for(v.width) && addr % kAlign == 0;
}

// What the library logged on standard error for a frame it refused.  The
// refusal is cheap (it fails in the checks), so the call is made again
// with descriptor 2 sent to a temporary file; anything another thread
// writes there meanwhile lands in the message too.
std::mutex g_stderr_lock;

template <typename Call>
std::string logged_by(Call call) {
    const std::lock_guard<std::mutex> hold(g_stderr_lock);
    (void)std::fflush(stderr);
    FILE *tmp = std::tmpfile();
    if (tmp == nullptr) return {};
    const int saved = dup(2);
    if (saved < 0 || dup2(fileno(tmp), 2) < 0) {
        if (saved >= 0) (void)close(saved);
        (void)std::fclose(tmp);
        return {};
    }
    call();
    (void)std::fflush(stderr);
    (void)dup2(saved, 2);
    (void)close(saved);
    std::string text;
    std::rewind(tmp);
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, tmp)) > 0) text.append(chunk, n);
    (void)std::fclose(tmp);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // One line per log line of the library, joined by "; ".
    std::string joined;
    for (const char c : text) {
        if (c == '\n')
            joined += "; ";
        else
            joined += c;
    }
    return joined;
}

const char *code_name(int32_t rc) {
    switch (static_cast<uint32_t>(rc)) {
        case QR_ERR_ILLEGAL_PARAM: return "QR_ERR_ILLEGAL_PARAM";
        case QR_ERR_EXIST: return "QR_ERR_EXIST";
        case QR_ERR_NULL_PTR: return "QR_ERR_NULL_PTR";
        case QR_ERR_NOT_READY: return "QR_ERR_NOT_READY";
        default: return "error";
    }
}

// A library refusal, raised in Python as ivs_qr.Error with the code.
struct Refusal {
    int32_t rc = 0;
    std::string message;
};

struct Found {
    qr_info_t info{};      // exact and robust modes: the entry point's record
    qr_symbol_t symbol{};  // scan mode: ivs_qr_scan's record
    bool scanned = false;
    std::string bytes;  // the payload
    bool has_corners = false;
    Point corners[4];
};

// Two reads of the same payload (tools' known() then tells whether they
// are one symbol, as qrscan tells symbols apart).
bool same_bytes(const Found &a, const Found &b) { return a.bytes == b.bytes; }

// Makes the library ready once per process; another user of the library
// in the same process may have done so already.
void init_library() {
    const int32_t rc = ivs_qr_init();
    if (rc != 0 && static_cast<uint32_t>(rc) != QR_ERR_EXIST) {
        throw std::runtime_error("ivs_qr_init failed (" + std::string(code_name(rc)) + ")");
    }
}

class Reader {
public:
    Reader() = default;

    bool closed() const { return closed_; }
    void close() {
        const std::lock_guard<std::mutex> hold(busy_);
        closed_ = true;
        scratch_.release();
        plane_.release();
        scan_scratch_.release();
        scan_bytes_.release();
        scan_scratch_size_ = 0;
        std::vector<qr_symbol_t>().swap(symbols_);
        std::vector<uint8_t>().swap(picture_.pixels);
    }
    size_t scratch_bytes() const { return scratch_.size() + scan_scratch_.size(); }
    // Of the last read: frames handed to the library, and those handed in
    // a copy of the caller's rows (placed, re-laid out or painted).
    uint32_t frames_handed() const { return handed_; }
    uint32_t frames_copied() const { return copied_; }
    // Of the last read: seconds spent inside the library's entry points.
    double library_seconds() const { return library_s_; }

    // Of the last scan-mode read: more symbols were seen than max_symbols.
    bool more_symbols() const { return more_; }
    // What the last scan-mode read saw where it read nothing (the result's
    // QR_SCAN_SAW_* bits and counts).
    py::dict scan_saw() const {
        py::dict d;
        d["finders"] = saw_.finders;
        d["windows"] = saw_.windows;
        d["grid"] = (saw_.flags & QR_SCAN_SAW_GRID) != 0;
        d["format"] = (saw_.flags & QR_SCAN_SAW_FORMAT) != 0;
        d["model1"] = (saw_.flags & QR_SCAN_SAW_MODEL1) != 0;
        d["micro"] = (saw_.flags & QR_SCAN_SAW_MICRO) != 0;
        d["version"] = QR_SCAN_SAW_VERSION(saw_.flags);
        return d;
    }

    // Reads up to `max_symbols` symbols of the view.  Throws Refusal when
    // the library refuses a frame.
    std::vector<Found> read(const View &v, uint32_t flags, bool whole, int max_symbols) {
        const std::lock_guard<std::mutex> hold(busy_);
        // (a C++ exception object: raised as ValueError once the GIL is back)
        if (closed_) throw py::value_error("read on a closed Reader");
        flags_ = flags;
        handed_ = copied_ = 0;
        library_s_ = 0;
        more_ = false;
        ensure_scratch();
        std::vector<Found> found;
        if (whole) {
            read_picture(v, max_symbols, found);
        } else {
            FramePlan identity;
            if (frame_layout(v)) {
                read_frame(v.data, v.width, v.height, static_cast<uint32_t>(v.row_stride), false, identity, max_symbols,
                           found);
            } else {
                const uint32_t stride = stride_for(v.width);
                uint8_t *p = plane_.reserve(static_cast<size_t>(stride) * v.height);
                copy_rows(v, p, stride);
                read_frame(p, v.width, v.height, stride, true, identity, max_symbols, found);
            }
        }
        return found;
    }

    // Scan mode: every symbol of the view in one ivs_qr_scan call (the rows
    // handed in place when each row's pixels are contiguous), up to
    // `capacity` of them; `rect` (or null) in the view's pixels.  Views
    // whose sides are outside what ivs_qr_scan takes are placed, scaled
    // and tiled into frames as pictures are for the other modes.
    std::vector<Found> scan(const View &v, const qr_scan_rect_t *rect, uint32_t scan_flags, uint32_t capacity) {
        const std::lock_guard<std::mutex> hold(busy_);
        if (closed_) throw py::value_error("read on a closed Reader");
        handed_ = copied_ = 0;
        library_s_ = 0;
        more_ = false;
        saw_ = qr_scan_result_t{};
        std::vector<Found> found;
        FramePlan identity;
        if (scan_side(v.width) && scan_side(v.height)) {
            if (v.col_stride == 1 && v.row_stride >= static_cast<ptrdiff_t>(v.width) && v.row_stride <= UINT32_MAX) {
                scan_frame(v.data, v.width, v.height, static_cast<uint32_t>(v.row_stride), rect, scan_flags, capacity,
                           identity, found);
            } else {
                uint8_t *p = plane_.reserve(static_cast<size_t>(v.width) * v.height);
                copy_rows(v, p, v.width);
                scan_frame(p, v.width, v.height, v.width, rect, scan_flags, capacity, identity, found);
            }
            return found;
        }
        picture_.width = v.width;
        picture_.height = v.height;
        picture_.pixels.resize(static_cast<size_t>(v.width) * v.height);
        copy_rows(v, picture_.pixels.data(), v.width);
        ivsqr::tools::FrameMaker maker(picture_);
        for (const FramePlan &plan : ivsqr::tools::plan_frames(v.width, v.height)) {
            const Gray frame = maker.make(plan);
            uint8_t *p = plane_.reserve(static_cast<size_t>(frame.width) * frame.height);
            std::memcpy(p, frame.pixels.data(), static_cast<size_t>(frame.width) * frame.height);
            scan_frame(p, frame.width, frame.height, frame.width, nullptr, scan_flags, capacity, plan, found);
            if (found.size() >= capacity) break;
        }
        return found;
    }

private:
    std::mutex busy_;                  // one call at a time: the scratch buffer is the reader's
    std::atomic<bool> closed_{false};  // read without the lock by the closed property
    uint32_t flags_ = 0;
    AlignedStore scratch_, plane_;
    Gray picture_;
    uint32_t scratch_size_ = 0;
    uint32_t handed_ = 0, copied_ = 0;
    double library_s_ = 0;
    bool more_ = false;
    qr_scan_result_t saw_{};  // the last scan-mode read's frames, joined
    // Scan mode's buffers, kept from call to call and grown only for a
    // larger frame or capacity.
    AlignedStore scan_scratch_, scan_bytes_;
    std::vector<qr_symbol_t> symbols_;
    uint32_t scan_scratch_size_ = 0;

    static bool scan_side(uint32_t v) { return v >= IVS_QR_SCAN_MIN_SIDE && v <= IVS_QR_SCAN_MAX_SIDE; }

    void scan_frame(const uint8_t *luma, uint32_t w, uint32_t h, uint32_t stride, const qr_scan_rect_t *rect,
                    uint32_t scan_flags, uint32_t capacity, const FramePlan &plan, std::vector<Found> &found) {
        uint32_t need = 0;
        const int32_t rc = ivs_qr_scan_buf_size(w, h, capacity, &need);
        if (rc != 0) throw Refusal{rc, "ivs_qr_scan_buf_size refused " + std::to_string(w) + "x" + std::to_string(h)};
        if (need > scan_scratch_size_) scan_scratch_size_ = need;
        (void)scan_scratch_.reserve(scan_scratch_size_);
        if (symbols_.size() < capacity) symbols_.resize(capacity);
        // Room for every record's longest payload (7089 numeric digits).
        const size_t bytes_size = static_cast<size_t>(capacity) * kMaxPayload;
        (void)scan_bytes_.reserve(bytes_size);
        const video_frame_t frame = ivsqr::tools::frame_record(w, h, IVS_QR_PIXEL_FORMAT_26, stride, luma, nullptr);
        const qr_mem_buf_t buf = ivsqr::tools::scratch_record(scan_scratch_.data(), scan_scratch_size_);
        qr_scan_result_t result{};
        hand(luma, w, h, "ivs_qr_scan", [&] {
            return ivs_qr_scan(&frame, &buf, rect, scan_flags, symbols_.data(), capacity, scan_bytes_.data(),
                               static_cast<uint32_t>(bytes_size), &result);
        });
        if ((result.flags & QR_SCAN_MORE_SYMBOLS) != 0) more_ = true;
        // What the frames saw, as one: counts added, flags joined, the
        // first version named.
        const uint32_t version_bits = 0x3fu << QR_SCAN_SAW_VERSION_SHIFT;
        saw_.finders += result.finders;
        saw_.windows += result.windows;
        saw_.flags |= (QR_SCAN_SAW_VERSION(saw_.flags) != 0 ? result.flags & ~version_bits : result.flags);
        for (uint32_t k = 0; k < result.count; ++k) {
            Found s;
            s.scanned = true;
            s.symbol = symbols_[k];
            if ((s.symbol.flags & QR_SYMBOL_BYTES_MISSING) == 0) {
                s.bytes.assign(reinterpret_cast<const char *>(scan_bytes_.data()) + s.symbol.bytes_offset,
                               s.symbol.bytes_length);
            }
            s.has_corners = true;
            for (int c = 0; c < 4; ++c) {
                s.corners[c] = plan.to_picture(Point{s.symbol.corners[2 * c], s.symbol.corners[2 * c + 1]});
            }
            if (ivsqr::tools::known(found, s, same_bytes)) continue;  // a tile's overlap shows it twice
            if (found.size() >= capacity) {
                more_ = true;
                break;
            }
            found.push_back(std::move(s));
        }
    }

    void ensure_scratch() {
        if (scratch_size_ == 0) {
            uint32_t size = 0;
            const int32_t rc = ivs_qr_get_buf_size(IVS_QR_MAX_WIDTH, IVS_QR_MAX_HEIGHT, &size);
            if (rc != 0) throw Refusal{rc, "ivs_qr_get_buf_size failed"};
            scratch_size_ = size;
        }
        (void)scratch_.reserve(scratch_size_);
    }

    int32_t call(const uint8_t *luma, uint32_t w, uint32_t h, uint32_t stride, qr_info_t &info) {
        // The chroma plane is checked, never read: the luma stands in.
        const video_frame_t frame = ivsqr::tools::frame_record(w, h, IVS_QR_PIXEL_FORMAT_26, stride, luma, luma);
        const qr_mem_buf_t buf = ivsqr::tools::scratch_record(scratch_.data(), scratch_size_);
        return hand(luma, w, h, flags_ == 0 ? "ivs_qr_proc" : "ivs_qr_proc_ex", [&] {
            return flags_ == 0 ? ivs_qr_proc(&frame, &buf, &info) : ivs_qr_proc_ex(&frame, &buf, &info, flags_);
        });
    }

    // Hands one frame through `entry` (an entry point's call, giving its
    // result code), timed and counted.  A refused frame is handed again
    // with standard error captured, and the refusal thrown with what the
    // library logged.
    template <typename Entry>
    int32_t hand(const uint8_t *luma, uint32_t w, uint32_t h, const char *name, Entry entry) {
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t rc = entry();
        library_s_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++handed_;
        if (luma == plane_.data()) ++copied_;
        if (rc != 0) {
            const std::string why = logged_by([&] { (void)entry(); });
            throw Refusal{rc, std::string(name) + " refused the " + std::to_string(w) + "x" + std::to_string(h) +
                                  " frame (" + code_name(rc) + ")" + (why.empty() ? "" : ": " + why)};
        }
        return rc;
    }

    // One frame, handed again with each symbol read painted out while more
    // are wanted.  `owned`: the rows are the reader's plane, free to paint.
    void read_frame(const uint8_t *luma, uint32_t w, uint32_t h, uint32_t stride, bool owned, const FramePlan &plan,
                    int max_symbols, std::vector<Found> &found) {
        std::vector<Found> here;
        for (int k = 0; k < ivsqr::tools::kMaxSymbolsPerFrame; ++k) {
            ScanOutcome o;
            o.rc = call(luma, w, h, stride, o.info);
            if (!o.decoded()) return;
            ivsqr::tools::read_work_area(scratch_.data(), o);
            Found s;
            s.info = o.info;
            s.bytes.assign(reinterpret_cast<const char *>(o.info.payload),
                           static_cast<size_t>(std::clamp(o.info.payload_len, 0, 255)));
            s.has_corners = o.has_corners;
            for (int c = 0; c < 4; ++c) s.corners[c] = plan.to_picture(o.corners[c]);
            // Painting that left the symbol readable would read it forever.
            if (ivsqr::tools::known(here, s, same_bytes)) return;
            here.push_back(s);
            if (!ivsqr::tools::known(found, s, same_bytes)) found.push_back(s);
            if (static_cast<int>(found.size()) >= max_symbols || !o.has_corners) return;
            if (!owned) {
                // Only the rows' pixels: the caller's last row may end at
                // the end of its buffer, well before a stride's worth.
                const View rows{luma, w, h, static_cast<ptrdiff_t>(stride), 1};
                stride = stride_for(w);
                uint8_t *p = plane_.reserve(static_cast<size_t>(stride) * h);
                copy_rows(rows, p, stride);
                luma = p;
                owned = true;
            }
            ivsqr::tools::paint_light(o, plane_.data(), stride, w, h);
        }
    }

    void read_picture(const View &v, int max_symbols, std::vector<Found> &found) {
        picture_.width = v.width;
        picture_.height = v.height;
        picture_.pixels.resize(static_cast<size_t>(v.width) * v.height);
        copy_rows(v, picture_.pixels.data(), v.width);
        const std::vector<FramePlan> plans = ivsqr::tools::plan_frames(v.width, v.height);
        ivsqr::tools::FrameMaker maker(picture_);
        for (const FramePlan &plan : plans) {
            const Gray frame = maker.make(plan);
            const uint32_t stride = stride_for(frame.width);
            uint8_t *p = plane_.reserve(static_cast<size_t>(stride) * frame.height);
            View fv{frame.pixels.data(), frame.width, frame.height, static_cast<ptrdiff_t>(frame.width), 1};
            copy_rows(fv, p, stride);
            read_frame(p, frame.width, frame.height, stride, true, plan, max_symbols, found);
            if (static_cast<int>(found.size()) >= max_symbols) return;
        }
    }
};

View view_of(const py::array &a) {
    if (a.ndim() != 2) throw py::value_error("expected a 2-D array of luma");
    if (!py::dtype::of<uint8_t>().is(a.dtype())) throw py::type_error("expected a uint8 array");
    if (a.shape(0) <= 0 || a.shape(1) <= 0) throw py::value_error("the picture is empty");
    if (a.shape(0) > UINT32_MAX / 2 || a.shape(1) > UINT32_MAX / 2) throw py::value_error("the picture is too large");
    View v;
    v.data = static_cast<const uint8_t *>(a.data());
    v.height = static_cast<uint32_t>(a.shape(0));
    v.width = static_cast<uint32_t>(a.shape(1));
    v.row_stride = a.strides(0);
    v.col_stride = a.strides(1);
    return v;
}

// (x, y) pairs of the four corners, or None.
py::object corners_of(const Found &f) {
    if (!f.has_corners) return py::none();
    py::tuple t(4);
    for (int k = 0; k < 4; ++k) t[k] = py::make_tuple(f.corners[k].x, f.corners[k].y);
    return t;
}

// The highest data mode met, as the entry points' records give it (an
// ECI is not a data mode there).
int32_t data_type_of(uint16_t modes) {
    int32_t best = 0;
    for (const int32_t m : {QR_MODE_NUMERIC, QR_MODE_ALNUM, QR_MODE_BYTE, QR_MODE_KANJI, QR_MODE_HANZI}) {
        if ((modes & (1u << m)) != 0) best = m;
    }
    return best;
}

py::dict scan_result_of(const Found &f) {
    const qr_symbol_t &s = f.symbol;
    const auto *p = reinterpret_cast<const uint8_t *>(f.bytes.data());
    const uint32_t eci_count = std::min<uint32_t>(s.eci_count, 8);
    const int32_t last_eci = eci_count > 0 ? static_cast<int32_t>(s.eci[eci_count - 1].designator) : 0;
    const int32_t data_type = data_type_of(s.modes);
    const ivsqr::tools::PayloadText text = ivsqr::tools::payload_text(p, f.bytes.size(), data_type, last_eci);
    py::dict d;
    d["bytes"] = py::bytes(f.bytes);
    d["bytes_missing"] = (s.flags & QR_SYMBOL_BYTES_MISSING) != 0;
    d["text"] = py::str(text.text.data(), text.text.size());
    d["charset"] = text.charset;
    d["kind"] = s.kind;
    d["version"] = s.version;
    d["ecc_level"] = s.ecc_level;
    d["mask"] = s.mask;
    d["data_type"] = data_type;
    d["eci"] = last_eci;
    py::list ecis;
    for (uint32_t k = 0; k < eci_count; ++k) ecis.append(py::make_tuple(s.eci[k].designator, s.eci[k].offset));
    d["ecis"] = ecis;
    d["modes"] = s.modes;
    d["mirrored"] = (s.flags & QR_SYMBOL_MIRRORED) != 0;
    d["light_on_dark"] = (s.flags & QR_SYMBOL_LIGHT_ON_DARK) != 0;
    d["symbology_modifier"] = s.symbology_modifier;
    d["fnc1"] = s.fnc1;
    d["application_indicator"] = s.application_indicator;
    d["structured"] = s.structured != 0;
    d["sa"] = py::make_tuple(s.sa_index, s.sa_count, s.sa_parity);
    d["corrected"] = s.corrected;
    d["corners"] = corners_of(f);
    return d;
}

py::dict result_of(const Found &f) {
    if (f.scanned) return scan_result_of(f);
    const qr_info_t &i = f.info;
    const auto n = static_cast<size_t>(std::clamp(i.payload_len, 0, 255));
    const ivsqr::tools::PayloadText text = ivsqr::tools::payload_text(i.payload, n, i.data_type, i.eci);
    py::dict d;
    d["bytes"] = py::bytes(reinterpret_cast<const char *>(i.payload), n);
    d["text"] = py::str(text.text.data(), text.text.size());
    d["charset"] = text.charset;
    d["version"] = i.version;
    d["ecc_bits"] = i.ecc_level;
    d["mask"] = i.mask;
    d["data_type"] = i.data_type;
    d["eci"] = i.eci;
    d["corners"] = corners_of(f);
    return d;
}

// BT.601 luma of packed RGB (or BGR) pixels, alpha composed over white:
// Y = (299 R + 587 G + 114 B + 500) / 1000 in integers (the weighted sum
// rounded half up), then (Y a + 255 (255 - a) + 127) / 255 — the rule
// qrscan's picture loader applies.
py::array_t<uint8_t> to_luma(const py::array &a, bool bgr) {
    if (a.ndim() != 3 || (a.shape(2) != 3 && a.shape(2) != 4)) {
        throw py::value_error("expected an array of height x width x 3 (or 4 with alpha)");
    }
    if (!py::dtype::of<uint8_t>().is(a.dtype())) throw py::type_error("expected a uint8 array");
    const auto h = a.shape(0), w = a.shape(1);
    const bool alpha = a.shape(2) == 4;
    const auto *src = static_cast<const uint8_t *>(a.data());
    const auto s0 = a.strides(0), s1 = a.strides(1), s2 = a.strides(2);
    py::array_t<uint8_t> out({h, w});
    uint8_t *dst = out.mutable_data();
    {
        py::gil_scoped_release nogil;
        const ptrdiff_t r = bgr ? 2 * s2 : 0, b = bgr ? 0 : 2 * s2;
        for (ptrdiff_t y = 0; y < h; ++y) {
            for (ptrdiff_t x = 0; x < w; ++x) {
                const uint8_t *p = src + y * s0 + x * s1;
                uint32_t v = (299u * p[r] + 587u * p[s2] + 114u * p[b] + 500u) / 1000u;
                if (alpha) {
                    const uint32_t al = p[3 * s2];
                    v = (v * al + 255u * (255u - al) + 127u) / 255u;
                }
                dst[y * w + x] = static_cast<uint8_t>(v);
            }
        }
    }
    return out;
}

// Runs a read with the GIL released: (results, None), or ([], (code,
// message)) when the library refused a frame.
template <typename Read>
py::tuple results_of(Read read) {
    std::vector<Found> found;
    Refusal refusal;
    {
        py::gil_scoped_release nogil;
        try {
            found = read();
        } catch (const Refusal &e) {
            refusal = e;
        }
    }
    py::list results;
    for (const Found &f : found) results.append(result_of(f));
    if (refusal.rc != 0) {
        return py::make_tuple(results, py::make_tuple(static_cast<uint32_t>(refusal.rc), refusal.message));
    }
    return py::make_tuple(results, py::none());
}

}  // namespace

PYBIND11_MODULE(_ivs_qr, m) {
    m.doc() = "Native part of ivs_qr: the reader over the library's frame entry points.";
    init_library();
    m.attr("LIBRARY_VERSION") = IVS_QR_VERSION_STRING;
    m.attr("HAS_ROBUST") = py::bool_(IVS_QR_ROBUST != 0);
    m.attr("FLAG_ROBUST") = IVS_QR_FLAG_ROBUST;
    m.attr("MAX_SYMBOLS_PER_FRAME") = ivsqr::tools::kMaxSymbolsPerFrame;
    m.attr("SCAN_MAX_RESULTS") = IVS_QR_SCAN_MAX_RESULTS;
    m.attr("SCAN_MIN_SIDE") = IVS_QR_SCAN_MIN_SIDE;
    m.attr("SCAN_MAX_SIDE") = IVS_QR_SCAN_MAX_SIDE;
    m.attr("SCAN_LIGHT_ON_DARK") = IVS_QR_SCAN_LIGHT_ON_DARK;
    m.def("to_luma", &to_luma, py::arg("rgb"), py::arg("bgr") = false);

    py::class_<Reader>(m, "Reader")
        .def(py::init<>())
        .def_property_readonly("closed", &Reader::closed)
        .def_property_readonly("scratch_bytes", &Reader::scratch_bytes)
        .def_property_readonly("frames_handed", &Reader::frames_handed)
        .def_property_readonly("frames_copied", &Reader::frames_copied)
        .def_property_readonly("library_seconds", &Reader::library_seconds)
        .def("close", &Reader::close, py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("more_symbols", &Reader::more_symbols)
        .def_property_readonly("scan_saw", &Reader::scan_saw)
        // scan(array, rect or None, flags, capacity) -> as read.
        .def("scan",
             [](Reader &r, const py::array &a, const py::object &rect, uint32_t flags, uint32_t capacity) {
                 const View v = view_of(a);
                 qr_scan_rect_t box{};
                 const bool has_rect = !rect.is_none();
                 if (has_rect) {
                     const auto t = rect.cast<py::tuple>();
                     box = qr_scan_rect_t{t[0].cast<uint32_t>(), t[1].cast<uint32_t>(), t[2].cast<uint32_t>(),
                                          t[3].cast<uint32_t>()};
                 }
                 return results_of([&] { return r.scan(v, has_rect ? &box : nullptr, flags, capacity); });
             })
        // read(array, flags, whole, max_symbols) -> (results, None) or
        // ([], (code, message)) when the library refused a frame.
        .def("read", [](Reader &r, const py::array &a, uint32_t flags, bool whole, int max_symbols) {
            const View v = view_of(a);
            return results_of([&] { return r.read(v, flags, whole, max_symbols); });
        });
}
