// Runs frames through the library's entry points exactly as a device
// application does: a frame record over 16-byte-aligned planes, a scratch
// buffer sized by ivs_qr_get_buf_size and ivs_qr_proc (or ivs_qr_proc_ex),
// or one sized by ivs_qr_scan_buf_size and ivs_qr_scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ivs_qr.h"

namespace ivsqr::tools {

// One frame: plane 0 of height rows of `stride` bytes, and optionally the
// chroma plane (left neutral grey when absent; the library never reads it).
struct FrameInput {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // a multiple of 16, at least the width rounded up to 16
    int32_t format = IVS_QR_PIXEL_FORMAT_26;
    const uint8_t *luma = nullptr;
    const uint8_t *chroma = nullptr;  // stride * chroma_rows bytes, or null
    uint32_t chroma_rows = 0;
};

// A point in frame pixels (x along the row, y down).
struct Point {
    double x = 0;
    double y = 0;
};

struct ScanOutcome {
    int32_t rc = 0;  // ivs_qr_proc's result code
    qr_info_t info{};
    double ms = 0;  // time spent in ivs_qr_proc
    // What the work area held afterwards: the next free region id (the
    // table is full at QR_REGION_TABLE_SIZE) and, for a decoded symbol, the
    // frame positions of its grid points (0,0), (size,0), (size,size),
    // (0,size) and the grid's size in modules.
    int32_t region_count = 0;
    bool has_corners = false;
    Point corners[4];
    int32_t grid_size = 0;
    perspective grid_map{};  // module (u, v) to frame pixels, with the window's offset added
    bool decoded() const { return rc == 0 && info.status == 0 && info.payload_len > 0; }
    bool region_table_full() const { return region_count >= QR_REGION_TABLE_SIZE; }
    // The frame position of module point (u, v) of the decoded grid.
    bool frame_point(double u, double v, Point &p) const;
};

// The frame record over planes at `luma` and `chroma` (null: no chroma
// plane given), both rows of `stride` bytes; the host layer maps
// addresses 1:1.
video_frame_t frame_record(uint32_t width, uint32_t height, int32_t format, uint32_t stride, const uint8_t *luma,
                           const uint8_t *chroma);
// The scratch record over `size` bytes at `data`.
qr_mem_buf_t scratch_record(uint8_t *data, uint32_t size);

// Reads what a detection through ivs_qr_proc (or ivs_qr_proc_ex) left in
// the work area's fixed zones at the start of `scratch`: the region count
// and, after a read, the decoded grid mapped to frame pixels.
void read_work_area(const uint8_t *scratch, ScanOutcome &out);

// What one ivs_qr_scan call gave: its result record, the symbol records it
// wrote and the bytes they point into.
struct MultiOutcome {
    int32_t rc = 0;  // ivs_qr_scan's result code
    qr_scan_result_t result{};
    std::vector<qr_symbol_t> symbols;  // result.count records
    std::vector<uint8_t> bytes;        // result.bytes_used bytes
    double ms = 0;                     // time spent in ivs_qr_scan
};

// Bytes the largest symbol (version 40, 7089 digits) gives.
constexpr uint32_t kMaxSymbolBytes = 7168;

// Rows of chroma bytes for a semi-planar format: 4:2:0 for 26, 4:2:2 for 29.
uint32_t chroma_rows(int32_t format, uint32_t height);

class Scanner {
public:
    // Makes the library ready; ready() is false (and error() says why) when
    // that failed.
    Scanner();
    ~Scanner();
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;

    bool ready() const { return ready_; }
    // 0 (the default) scans through ivs_qr_proc, other flags through
    // ivs_qr_proc_ex with those flags (IVS_QR_FLAG_ROBUST).
    void set_flags(uint32_t flags) { flags_ = flags; }
    ScanOutcome scan(const FrameInput &frame);
    // The whole frame through ivs_qr_scan (any size the call takes, any
    // stride), room for `capacity` symbols and all their bytes.
    MultiOutcome scan_symbols(const FrameInput &frame, uint32_t capacity, uint32_t scan_flags);
    // Whether pictures are read through ivs_qr_scan (scan_symbols) rather
    // than scan(), and with which of its flags.
    void set_scan_mode(bool on, uint32_t scan_flags) {
        scan_mode_ = on;
        scan_flags_ = scan_flags;
    }
    bool scan_mode() const { return scan_mode_; }
    uint32_t scan_flags() const { return scan_flags_; }
    // A packed luma picture (stride = width) that already obeys the frame
    // rules, copied into a plane with the stride rounded up to 16.
    ScanOutcome scan_luma(const uint8_t *pixels, uint32_t width, uint32_t height);

    // The scratch buffer as the last scan left it (for diagnostic pictures).
    const uint8_t *scratch() const { return scratch_; }
    uint32_t scratch_size() const { return scratch_size_; }

private:
    bool ready_ = false;
    uint32_t flags_ = 0;
    bool scan_mode_ = false;
    uint32_t scan_flags_ = 0;
    std::vector<uint8_t> scan_store_;
    uint8_t *scan_scratch_ = nullptr;
    uint32_t scan_size_ = 0;
    std::vector<qr_symbol_t> records_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> plane0_, plane1_, scratch_store_;
    uint8_t *scratch_ = nullptr;
    uint32_t scratch_size_ = 0;
};

}  // namespace ivsqr::tools
