/*
 * Wraps the library's calls: it copies a frame into aligned planes, sizes the scratch buffer,
 * times the call and gathers the result. scan handles one symbol and then reads the work area left
 * in scratch to place the grid in the frame; scan_symbols takes its positions from the records the
 * library writes. Planes and scratch buffers belong to the Scanner and are reused, so a later call
 * overwrites what an earlier one left. The constructor and destructor bracket all this with the
 * library's init and deinit.
 */
#include "scan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace ivsqr::tools {

namespace {

// A 16-byte-aligned region of `bytes` bytes inside `store`.
uint8_t *aligned(std::vector<uint8_t> &store, size_t bytes, uint8_t fill) {
    // The 16 spare bytes leave room for the shift: an address with remainder 4 moves on by 12, and
    // the outer % 16 turns a shift of 16 into 0. The pointer holds until the store is assigned
    // again.
    store.assign(bytes + 16, fill);
    const auto addr = reinterpret_cast<uintptr_t>(store.data());
    return store.data() + (16 - addr % 16) % 16;
}

// Copying the bytes out avoids reading a typed object through a byte pointer, with its alignment
// and aliasing rules.
template <typename T>
T work_field(const uint8_t *scratch, size_t offset) {
    T v;
    std::memcpy(&v, scratch + offset, sizeof v);
    return v;
}

}  // namespace

bool ScanOutcome::frame_point(double u, double v, Point &p) const {
    if (grid_size == 0) return false;
    const double *c = grid_map.c;
    const double den = c[6] * u + c[7] * v + 1.0;
    // Written as a negated comparison so that a NaN denominator is rejected along with one near
    // zero.
    if (!(std::fabs(den) > 1e-12)) return false;
    p.x = (c[0] * u + c[1] * v + c[2]) / den;
    p.y = (c[3] * u + c[4] * v + c[5]) / den;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e6 && std::fabs(p.y) < 1e6;
}

void read_work_area(const uint8_t *scratch, ScanOutcome &out) {
    // Taken before the decoded test because a full region table matters most when nothing was
    // read.
    out.region_count = work_field<int32_t>(scratch, offsetof(qr_work_area, region_count));
    if (!out.decoded()) return;
    const auto grid = work_field<qr_grid>(scratch, offsetof(qr_work_area, grid));
    const auto x0 = work_field<int32_t>(scratch, offsetof(qr_work_area, roi_x0));
    const auto y0 = work_field<int32_t>(scratch, offsetof(qr_work_area, roi_y0));
    // 21 to 85 modules are versions 1 to 17 (17 + 4 * version). Any other size leaves the outcome
    // without corners or a map.
    if (grid.size < 21 || grid.size > 85) return;
    // Shift the map by the window's origin: x' = x + x0 is
    // ((c0 + x0 c6) u + (c1 + x0 c7) v + c2 + x0) / (c6 u + c7 v + 1).
    perspective m = grid.persp;
    for (int k = 0; k < 3; ++k) {
        // The third term is multiplied by 1.0, the constant of the denominator: with x0 = 100, an
        // offset c2 of 5 becomes 105.
        m.c[k] += x0 * (k < 2 ? grid.persp.c[6 + k] : 1.0);
        m.c[3 + k] += y0 * (k < 2 ? grid.persp.c[6 + k] : 1.0);
    }
    out.grid_map = m;
    out.grid_size = grid.size;
    const double s = grid.size;
    const double u[4] = {0, s, s, 0}, v[4] = {0, 0, s, s};
    out.has_corners = true;
    // One corner that can't be placed clears has_corners for the whole symbol, though grid_size
    // and grid_map stay set.
    for (int k = 0; k < 4; ++k) out.has_corners = out.has_corners && out.frame_point(u[k], v[k], out.corners[k]);
}

video_frame_t frame_record(uint32_t width, uint32_t height, int32_t format, uint32_t stride, const uint8_t *luma,
                           const uint8_t *chroma) {
    video_frame_t frame{};
    frame.u32Width = width;
    frame.u32Height = height;
    frame.enPixelFormat = format;
    frame.stride[0] = stride;
    frame.stride[1] = stride;
    frame.u64PhyAddr[0] = reinterpret_cast<uintptr_t>(luma);
    frame.u64PhyAddr[1] = reinterpret_cast<uintptr_t>(chroma);
    return frame;
}

qr_mem_buf_t scratch_record(uint8_t *data, uint32_t size) {
    qr_mem_buf_t buf{};
    buf.virt_addr = reinterpret_cast<uintptr_t>(data);
    buf.phys_addr = buf.virt_addr;
    buf.mem_size = size;
    return buf;
}

uint32_t chroma_rows(int32_t format, uint32_t height) {
    return format == IVS_QR_PIXEL_FORMAT_29 ? height : (height + 1) / 2;
}

Scanner::Scanner() { ready_ = ivs_qr_init() == 0; }

Scanner::~Scanner() {
    // Deinit is called only to match an init that succeeded.
    if (ready_) (void)ivs_qr_deinit();
}

ScanOutcome Scanner::scan(const FrameInput &in) {
    ScanOutcome out;
    const size_t luma_bytes = static_cast<size_t>(in.stride) * in.height;
    uint8_t *p0 = aligned(plane0_, luma_bytes, 255);
    if (luma_bytes > 0) std::memcpy(p0, in.luma, luma_bytes);
    // The caller's row count is used only together with a chroma pointer; otherwise the format
    // decides, and the plane stays at 128.
    const size_t chroma_bytes = static_cast<size_t>(in.stride) *
                                (in.chroma ? in.chroma_rows : chroma_rows(in.format, in.height));
    uint8_t *p1 = aligned(plane1_, chroma_bytes, 128);
    if (in.chroma != nullptr && chroma_bytes > 0) std::memcpy(p1, in.chroma, chroma_bytes);

    uint32_t size = 0;
    out.rc = ivs_qr_get_buf_size(in.width, in.height, &size);
    if (out.rc != 0) return out;
    // The buffer only grows. A smaller frame reuses the larger one, contents included, and the
    // record below passes its full size.
    if (size > scratch_size_) {
        scratch_ = aligned(scratch_store_, size, 0);
        scratch_size_ = size;
    }

    const video_frame_t frame = frame_record(in.width, in.height, in.format, in.stride, p0, p1);
    const qr_mem_buf_t buf = scratch_record(scratch_, scratch_size_);

    const auto t0 = std::chrono::steady_clock::now();
    out.rc = flags_ == 0 ? ivs_qr_proc(&frame, &buf, &out.info) : ivs_qr_proc_ex(&frame, &buf, &out.info, flags_);
    const auto t1 = std::chrono::steady_clock::now();
    out.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    // After a refused call the work area isn't read, so region_count stays 0 and no corners are
    // set.
    if (out.rc == 0) read_work_area(scratch_, out);
    return out;
}

MultiOutcome Scanner::scan_symbols(const FrameInput &in, uint32_t capacity, uint32_t scan_flags) {
    MultiOutcome out;
    const size_t luma_bytes = static_cast<size_t>(in.stride) * in.height;
    uint8_t *p0 = aligned(plane0_, luma_bytes, 255);
    if (luma_bytes > 0) std::memcpy(p0, in.luma, luma_bytes);
    uint32_t size = 0;
    out.rc = ivs_qr_scan_buf_size(in.width, in.height, capacity, &size);
    if (out.rc != 0) return out;
    // This scratch is separate from scan's, so scratch() still shows what the last scan left.
    if (size > scan_size_) {
        scan_scratch_ = aligned(scan_store_, size, 0);
        scan_size_ = size;
    }
    records_.assign(capacity, qr_symbol_t{});
    // Every symbol gets room for the largest payload: a capacity of 4 reserves 4 * 7168 = 28672
    // bytes.
    bytes_.assign(static_cast<size_t>(capacity) * kMaxSymbolBytes, 0);

    const video_frame_t frame = frame_record(in.width, in.height, in.format, in.stride, p0, nullptr);
    const qr_mem_buf_t buf = scratch_record(scan_scratch_, scan_size_);

    const auto t0 = std::chrono::steady_clock::now();
    out.rc = ivs_qr_scan(&frame, &buf, nullptr, scan_flags, records_.data(), capacity, bytes_.data(),
                         static_cast<uint32_t>(bytes_.size()), &out.result);
    const auto t1 = std::chrono::steady_clock::now();
    out.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    if (out.rc != 0) return out;
    // The count is capped at the capacity so that the copy can't run past records_; bytes_used is
    // capped likewise.
    const uint32_t n = std::min(out.result.count, capacity);
    out.symbols.assign(records_.begin(), records_.begin() + n);
    out.bytes.assign(bytes_.begin(), bytes_.begin() + std::min<size_t>(out.result.bytes_used, bytes_.size()));
    return out;
}

ScanOutcome Scanner::scan_luma(const uint8_t *pixels, uint32_t width, uint32_t height) {
    const uint32_t stride = (width + 15u) & ~15u;
    // This plane needs to live only until scan returns, since scan makes its own aligned copy.
    std::vector<uint8_t> plane(static_cast<size_t>(stride) * height, 255);
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(&plane[static_cast<size_t>(y) * stride], pixels + static_cast<size_t>(y) * width, width);
    }
    FrameInput f;
    f.width = width;
    f.height = height;
    f.stride = stride;
    f.luma = plane.data();
    return scan(f);
}

}  // namespace ivsqr::tools
