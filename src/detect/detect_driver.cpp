// Detection driver: prepares the work area and the result record, then runs
// the stages in order over the search window.
#include <cstdint>

#include "../decode/decode_result.h"
#include "../platform/bounded_mem.h"
#include "binarize.h"
#include "detect_driver.h"
#include "finder_scan.h"
#include "grid_assembly.h"
#include "ivs_qr.h"
#include "work_area.h"

namespace ivsqr::detect {

namespace {

// The 32-bit references at 4128 and 4132 hold addresses where addresses are
// 32 bits wide, and offsets from the start of the work area otherwise.
uint32_t reference_to(const WorkArea &work, size_t offset) {
    if constexpr (sizeof(uintptr_t) == 4) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(work.base() + offset));
    } else {
        return static_cast<uint32_t>(offset);
    }
}

// Copies the search window row by row into the gap-free pixel map.  This is
// the only place the frame is read.
void copy_window(const WorkArea &work, const qr_image_t &image) {
    const PixelMap map = work.map();
    const int32_t x0 = work.roi_x0();
    const int32_t y0 = work.roi_y0();
    const auto row_bytes = static_cast<size_t>(map.w);
    for (int32_t y = 0; y < map.h; ++y) {
        const uint8_t *src = image.data + static_cast<size_t>(y0 + y) * image.stride + static_cast<size_t>(x0);
        (void)platform::memcpy_s(map.row(y), row_bytes, src, row_bytes);
    }
}

}  // namespace

void qr_prepare_work_area(const WorkArea &work, const qr_image_t &image) {
    (void)platform::memset_s(work.base(), kFixedZoneBytes, 0, kFixedZoneBytes);
    work.set_pixels_ref(reference_to(work, kPixelMapOffset));
    work.set_fill_stack_ref(reference_to(work, work.fill_stack_offset()));
    const uint32_t x0 = qr_window_x0(image.width);
    work.set_roi_x0(static_cast<int32_t>(x0));
    work.set_roi_x1(static_cast<int32_t>(x0 + qr_window_width(image.width) - 1));
    work.set_roi_y0(0);
    work.set_roi_y1(static_cast<int32_t>(image.height) - 1);
    work.set_region_count(kFirstRegionId);
    work.set_finder_count(0);
}

namespace {

void set_window_size(const WorkArea &work) {
    work.set_roi_w(work.roi_x1() - work.roi_x0() + 1);
    work.set_roi_h(work.roi_y1() - work.roi_y0() + 1);
}

}  // namespace

void qr_load_window(const WorkArea &work, const qr_image_t &image) {
    set_window_size(work);
    copy_window(work, image);
}

namespace {

// The stages in order over the search window; the window is copied and
// binarised in one pass, which leaves the map as the copy followed by
// qr_binarize would.
int32_t run_detection(const WorkArea &work, const qr_image_t &image, qr_code &code, qr_info_t &info) {
    set_window_size(work);
    qr_binarize_window(work, image);
    qr_scan_finders(work);
    qr_setup_finders(work);
    return qr_assemble_grid(work, code, info);
}

}  // namespace

}  // namespace ivsqr::detect

using ivsqr::detect::WorkArea;

extern "C" {

uint32_t ivs_qr_detect_buf_size(uint32_t width, uint32_t height) { return ivsqr::detect::buffer_size(width, height); }

int32_t ivs_qr_detect(const qr_image_t *image, qr_work_area *work_area, qr_info_t *info) {
    const WorkArea work(work_area, image->width, image->height);
    ivsqr::detect::qr_prepare_work_area(work, *image);
    (void)ivsqr::platform::memset_s(info, sizeof *info, 0, sizeof *info);
    info->payload_len = -1;
    info->status = ivsqr::decode::kStatusNoFinder;
    qr_code code;  // every extraction overwrites it whole
    (void)detect_proc(work_area, image, &code, info);
    return 0;
}

int32_t detect_proc(qr_work_area *work_area, const qr_image_t *image, qr_code *code, qr_info_t *info) {
    const WorkArea work(work_area, image->width, image->height);
    return ivsqr::detect::run_detection(work, *image, *code, *info);
}

}  // extern "C"
