/*
 * Screens a frame record by its two plane addresses, pixel format, dimensions and strides, in that
 * order, and stops at the first failure. Every failure returns the same code, so only the line
 * passed to qr_log tells which check refused the frame. The record is only read and nothing is
 * kept between calls.
 */
#include "frame_check.h"

#include "log.h"

namespace ivsqr::api {

namespace {
constexpr const char *kFunc = "qr_img_check";
// Applies to both plane addresses and both strides.
constexpr uint32_t kAlign = 16;
constexpr int32_t kFormatA = IVS_QR_PIXEL_FORMAT_29;
constexpr int32_t kFormatB = IVS_QR_PIXEL_FORMAT_26;
constexpr uint32_t kIllegal = QR_ERR_ILLEGAL_PARAM;
using ull = unsigned long long;
}  // namespace

uint32_t qr_img_check(const video_frame_t &f) {
    const uint64_t a0 = f.u64PhyAddr[0];
    const uint64_t a1 = f.u64PhyAddr[1];
    // Must stay ahead of the alignment test, which zero would pass because 0 % 16 is 0.
    if (a0 == 0 || a1 == 0) {
        // The casts match %llu, since uint64_t may be a different type from unsigned long long.
        qr_log(kFunc, 38, "Error(%#x),src_img->u64PhyAddr[0](%llu) and src_img->phy_addr[1](%llu) can't be 0!\n",
               kIllegal, static_cast<ull>(a0), static_cast<ull>(a1));
        return kIllegal;
    }
    if (a0 % kAlign != 0 || a1 % kAlign != 0) {
        qr_log(kFunc, 43,
               "Error(%#x),src_img->phy_addr[0](%llu) and src_img->u64PhyAddr[1](%llu) should be %d "
               "bytes aligned!\n",
               kIllegal, static_cast<ull>(a0), static_cast<ull>(a1), static_cast<int>(kAlign));
        return kIllegal;
    }
    if (f.enPixelFormat != kFormatA && f.enPixelFormat != kFormatB) {
        qr_log(kFunc, 48, "Error(%#x),src_img->enPixelFormat(%d) should be {%d,%d}!\n", kIllegal,
               static_cast<int>(f.enPixelFormat), static_cast<int>(kFormatA), static_cast<int>(kFormatB));
        return kIllegal;
    }
    const uint32_t w = f.u32Width;
    const uint32_t h = f.u32Height;
    // Parity comes before range, so an odd width that is also out of range is reported as odd.
    if (w % 2 != 0) {
        qr_log(kFunc, 51, "Error(%#x),src_img->u32Width(%u) can't be odd num!\n", kIllegal, w);
        return kIllegal;
    }
    if (h % 2 != 0) {
        qr_log(kFunc, 53, "Error(%#x),src_img->u32Height(%u) can't be odd num!\n", kIllegal, h);
        return kIllegal;
    }
    if (w < IVS_QR_MIN_WIDTH || w > IVS_QR_MAX_WIDTH) {
        qr_log(kFunc, 57, "Error(%#x),src_img->u32Width(%u) should be in [%d,%d]!\n", kIllegal, w,
               static_cast<int>(IVS_QR_MIN_WIDTH), static_cast<int>(IVS_QR_MAX_WIDTH));
        return kIllegal;
    }
    if (h < IVS_QR_MIN_HEIGHT || h > IVS_QR_MAX_HEIGHT) {
        qr_log(kFunc, 61, "Error(%#x),src_img->u32Height(%u) should be in [%d,%d]!\n", kIllegal, h,
               static_cast<int>(IVS_QR_MIN_HEIGHT), static_cast<int>(IVS_QR_MAX_HEIGHT));
        return kIllegal;
    }
    const uint32_t s0 = f.stride[0];
    const uint32_t s1 = f.stride[1];
    if (s0 % kAlign != 0 || s1 % kAlign != 0) {
        qr_log(kFunc, 66, "Error(%#x),src_img->stride[0](%u) and src_img->stride[1](%u) should be %d byte aligned!\n",
               kIllegal, s0, s1, static_cast<int>(kAlign));
        return kIllegal;
    }
    // Needs the range check on w first: qr_min_stride adds 15 in 32 bits, so a width of 4294967282
    // would wrap and give a minimum of 0.
    const uint32_t min_stride = qr_min_stride(w);
    // Both planes need the full-width minimum. For w = 1000 it is 1008, so an aligned stride of
    // 992 is refused here.
    if (s0 < min_stride || s1 < min_stride) {
        qr_log(kFunc, 71, "Error(%#x),src_img->stride[0](%u) and src_img->stride[1](%u) can't be less than %d!\n",
               kIllegal, s0, s1, static_cast<int>(min_stride));
        return kIllegal;
    }
    return 0;
}

}  // namespace ivsqr::api
