// The library's entry points: lifecycle, buffer sizing and per-frame
// processing, with their argument checks and log lines.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "../detect/work_area.h"
#include "../platform/mpi_sys.h"
#if IVS_QR_ROBUST
#include "../multi/scan/entry.h"
#include "../robust/driver.h"
#endif
#include "frame_check.h"
#include "ivs_qr.h"
#include "log.h"

namespace ivsqr::api {

namespace {

// Process-wide state: the ready flag and the one mutex.  The flag is read
// without the lock at the start of every entry point and written only under
// it; the atomic makes that unlocked read free of a data race.
std::atomic<int32_t> g_ready{0};
// proc holds this from its second ready check to the end of the detection, and set_ready holds it
// around the store, so the ready flag cannot change while a detection runs.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Calls of ivs_qr_scan in flight, counted under a lock of their own (the
// one lock is held for a whole detection by ivs_qr_proc, which a scan must
// not wait for); ivs_qr_deinit waits on g_idle until there are none.
pthread_mutex_t g_scan_lock = PTHREAD_MUTEX_INITIALIZER;
// Read and written only with g_scan_lock held. A scan adds one only if it has just seen the ready
// flag set under that same lock, and takes it off once its result is written.
int32_t g_readers = 0;
// Signalled with g_scan_lock held when g_readers falls to 0.
pthread_cond_t g_idle = PTHREAD_COND_INITIALIZER;

// The acquire load pairs with the release store in set_ready. Without a lock the answer is only a
// snapshot that a de-initialisation can outdate at once, which is why proc and scan ask again
// under their locks before they start work.
bool is_ready() { return g_ready.load(std::memory_order_acquire) != 0; }

// Waits for a detection in progress, since proc keeps g_lock throughout it. Do not call this with
// g_lock already held: the mutex is not recursive.
void set_ready(int32_t v) {
    (void)pthread_mutex_lock(&g_lock);
    g_ready.store(v, std::memory_order_release);
    (void)pthread_mutex_unlock(&g_lock);
}

// The entry points return int32_t while the QR_ERR_* codes are handled as unsigned. The cast keeps
// the 32 bits, so a caller compares after casting back to uint32_t, as init_library in the Python
// module does with QR_ERR_EXIST.
int32_t code(uint32_t c) { return static_cast<int32_t>(c); }

// The flag bits ivs_qr_proc_ex knows: the robust mode's, in a library built
// with it; none otherwise.
#if IVS_QR_ROBUST
constexpr uint32_t kKnownFlags = IVS_QR_FLAG_ROBUST;
#else
// With no bit known, ~kKnownFlags has every bit set, so proc refuses any flags other than 0.
constexpr uint32_t kKnownFlags = 0;
#endif

}  // namespace

// A repeated call changes nothing and gives QR_ERR_EXIST, which a caller sharing the process with
// another user of the library can take as success. After a deinit the library can be made ready
// again.
int32_t init() {
    if (is_ready()) {
        qr_log("ivs_qr_init", 118, "Error(%#x),QR context is already initialized!\n", QR_ERR_EXIST);
        return code(QR_ERR_EXIST);
    }
    set_ready(1);
    return 0;
}

// Blocks for as long as the detection and the scans already under way need. Calls that begin after
// the flag is cleared are refused with QR_ERR_NOT_READY instead of being waited for.
int32_t deinit() {
    if (!is_ready()) {
        qr_log("ivs_qr_deinit", 268, "Error(%#x),QR context is not ready!\n", QR_ERR_NOT_READY);
        return code(QR_ERR_NOT_READY);
    }
    // Not ready first (under the one lock: after any detection in flight),
    // so that no further scan counts itself in, then until the scans in
    // flight have returned.
    set_ready(0);
    (void)pthread_mutex_lock(&g_scan_lock);
    // A scan takes g_scan_lock either before this thread does, and is then in the count, or after
    // it, and then reads the flag already cleared. The test is a loop because a condition wait may
    // also wake without a signal.
    while (g_readers > 0) {
        (void)pthread_cond_wait(&g_idle, &g_scan_lock);
    }
    (void)pthread_mutex_unlock(&g_scan_lock);
    return 0;
}

// The first check that fails decides the code, and *size is written only on success. An odd width
// is reported as odd even when it is out of range too, and bad sides together with a null size
// give QR_ERR_ILLEGAL_PARAM, not QR_ERR_NULL_PTR.
int32_t get_buf_size(uint32_t w, uint32_t h, uint32_t *size) {
    constexpr const char *kFunc = "ivs_qr_get_buf_size";
    if (!is_ready()) {
        qr_log(kFunc, 158, "Error(%#x),QR context is not ready!\n", QR_ERR_NOT_READY);
        return code(QR_ERR_NOT_READY);
    }
    if (w % 2 != 0) {
        qr_log(kFunc, 162, "Error(%#x),max_img_width(%d) can't be odd num!\n", QR_ERR_ILLEGAL_PARAM,
               static_cast<int32_t>(w));
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    if (h % 2 != 0) {
        qr_log(kFunc, 165, "Error(%#x),max_img_height(%d) can't be odd num!\n", QR_ERR_ILLEGAL_PARAM,
               static_cast<int32_t>(h));
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    // Both limits are themselves allowed.
    if (w < IVS_QR_MIN_WIDTH || w > IVS_QR_MAX_WIDTH) {
        qr_log(kFunc, 169, "Error(%#x),max_img_width(%d) should be in [%d,%d]!\n", QR_ERR_ILLEGAL_PARAM,
               static_cast<int32_t>(w), static_cast<int>(IVS_QR_MIN_WIDTH), static_cast<int>(IVS_QR_MAX_WIDTH));
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    if (h < IVS_QR_MIN_HEIGHT || h > IVS_QR_MAX_HEIGHT) {
        qr_log(kFunc, 173, "Error(%#x),max_img_height(%d) should be in [%d,%d]!\n", QR_ERR_ILLEGAL_PARAM,
               static_cast<int32_t>(h), static_cast<int>(IVS_QR_MIN_HEIGHT), static_cast<int>(IVS_QR_MAX_HEIGHT));
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    if (size == nullptr) {
        qr_log(kFunc, 176, "Error(%#x), size(%p) can't be NULL!\n", QR_ERR_NULL_PTR, static_cast<void *>(size));
        return code(QR_ERR_NULL_PTR);
    }
    *size = detect::buffer_size(w, h);
    return 0;
}

// `func` is the routine name printed in the log prefix; `flags` are those of
// ivs_qr_proc_ex (0 for ivs_qr_proc).
int32_t proc(const char *func, const video_frame_t *frame, const qr_mem_buf_t *buf, qr_info_t *info, uint32_t flags) {
    // An early refusal that takes no lock. The check that counts is the one made under g_lock
    // further down.
    if (!is_ready()) {
        qr_log(func, 202, "Error(%#x), QR context is not ready!\n", QR_ERR_NOT_READY);
        return code(QR_ERR_NOT_READY);
    }
    if (frame == nullptr) {
        qr_log(func, 205, "Error(%#x),src_frame(%p) can't be NULL!\n", QR_ERR_NULL_PTR,
               static_cast<const void *>(frame));
        return code(QR_ERR_NULL_PTR);
    }
    if (buf == nullptr) {
        qr_log(func, 208, "Error(%#x),tmp_buf(%p) can't be NULL!\n", QR_ERR_NULL_PTR, static_cast<const void *>(buf));
        return code(QR_ERR_NULL_PTR);
    }
    if (buf->virt_addr == 0) {
        qr_log(func, 212, "Error(%#x),tmp_buf->virt_addr(%llu) can't be 0!\n", QR_ERR_ILLEGAL_PARAM,
               static_cast<unsigned long long>(buf->virt_addr));
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    // phys_addr is only compared with 0 in this function; the work area is reached through
    // virt_addr.
    if (buf->phys_addr == 0) {
        qr_log(func, 216, "Error(%#x),tmp_buf->phys_addr(%llu) can't be 0!\n", QR_ERR_ILLEGAL_PARAM,
               static_cast<unsigned long long>(buf->phys_addr));
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    if (info == nullptr) {
        qr_log(func, 219, "Error(%#x),qr_info(%p) can't be NULL!\n", QR_ERR_NULL_PTR, static_cast<const void *>(info));
        return code(QR_ERR_NULL_PTR);
    }
    // ivs_qr_proc passes 0 and so cannot fail here.
    if ((flags & ~kKnownFlags) != 0) {
        qr_log(func, 220, "Error(%#x),flags(%#x) has unknown bits!\n", QR_ERR_ILLEGAL_PARAM, flags);
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    // Must come before the sizing below, which takes the frame's width and height as they stand.
    if (qr_img_check(*frame) != 0) {
        qr_log(func, 222, "Error(%#x),qr_img_check failed!\n", QR_ERR_ILLEGAL_PARAM);
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    const uint32_t width = frame->u32Width;
    const uint32_t height = frame->u32Height;
    // The need follows this frame's sides, not the sides the buffer was first sized for. One
    // buffer can therefore serve frames of different sizes, as the Python reader does with a
    // buffer sized for the largest frame.
    const uint32_t required = detect::buffer_size(width, height);
    if (buf->mem_size < required) {
        qr_log(func, 228, "Error(%#x),tmp_buf->mem_size(%d) can't be less than %d!\n", QR_ERR_ILLEGAL_PARAM,
               static_cast<int32_t>(buf->mem_size), static_cast<int32_t>(required));
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    // The work area must be addressable in this process.
    if (buf->virt_addr > UINTPTR_MAX) {
        qr_log(func, 212, "Error(%#x),tmp_buf->virt_addr(%llu) can't be 0!\n", QR_ERR_ILLEGAL_PARAM,
               static_cast<unsigned long long>(buf->virt_addr));
        return code(QR_ERR_ILLEGAL_PARAM);
    }

    // The mapped byte count is a 32-bit value: a plane whose rows x stride
    // does not fit cannot be mapped whole, and a wrapped count would let the
    // detector read past the mapping.  It fails like a failed mapping.
    const uint64_t plane_bytes = static_cast<uint64_t>(height) * frame->stride[0];
    void *plane = nullptr;
    // For example, 2160 rows with a stride of 2097152 make 4529848320 bytes, above the limit of
    // 4294967295; cut to 32 bits that would be only 234881024. No mapping is tried then, and plane
    // stays null.
    if (plane_bytes <= UINT32_MAX) {
        plane = MPI_SYS_Mmap(frame->u64PhyAddr[0], static_cast<uint32_t>(plane_bytes));
    }
    // The last early return: nothing is mapped yet. Past this point every path has to reach the
    // unmapping at the end.
    if (plane == nullptr) {
        qr_log(func, 233, "Error(%#x), MPI_SYS_Mmap failed!\n", QR_ERR_ILLEGAL_PARAM);
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    // Loses no bits, since a non-null plane means the count passed the 32-bit test. The unmapping
    // needs the same count as the mapping.
    const auto map_bytes = static_cast<uint32_t>(plane_bytes);

    // Both branches below store their outcome here instead of returning, so that the unlock and
    // the unmapping always run.
    int32_t result = 0;
    (void)pthread_mutex_lock(&g_lock);
    // A de-initialisation may have come between the first check and this lock, for instance while
    // this call waited for another thread's detection. From here the answer holds until the
    // unlock.
    if (!is_ready()) {
        qr_log(func, 238, "Error(%#x),QR context is not ready!\n", QR_ERR_NOT_READY);
        result = code(QR_ERR_NOT_READY);
    } else {
        // Points into the mapping without copying, so it must not be used after the unmapping.
        const qr_image_t image{static_cast<const uint8_t *>(plane), frame->stride[0], width, height};
        // Memory of the caller, used in place. The check against UINTPTR_MAX above makes the
        // narrowing to a pointer exact where pointers are shorter than 64 bits.
        auto *work = reinterpret_cast<qr_work_area *>(static_cast<uintptr_t>(buf->virt_addr));
#if IVS_QR_ROBUST
        // The robust passes read the frame again, so it stays mapped
        // until they are done.
        result = (flags & IVS_QR_FLAG_ROBUST) != 0 ? robust::qr_robust_detect(image, work, *info)
                                                   : ivs_qr_detect(&image, work, info);
#else
        result = ivs_qr_detect(&image, work, info);
#endif
        // The detector's code is logged and handed back unchanged.
        if (result != 0) {
            qr_log(func, 245, "Error(%#x),QR_Detector failed!\n", static_cast<uint32_t>(result));
        }
    }
    (void)pthread_mutex_unlock(&g_lock);
    (void)MPI_SYS_Munmap(plane, map_bytes);
    return result;
}

// The multi-symbol reader.  Its argument checks log under ivs_qr_scan;
// the frame check is its own (any stride, frames up to 4096 x 4096).
namespace {

constexpr const char *kScanFunc = "ivs_qr_scan";

// Logs and gives the code in one step, so that a check in scan is a single return. The number
// passed as line goes into the log call and tells apart checks that all return the same code.
int32_t scan_illegal(int32_t line, const char *what) {
    qr_log(kScanFunc, line, "Error(%#x),%s!\n", QR_ERR_ILLEGAL_PARAM, what);
    return code(QR_ERR_ILLEGAL_PARAM);
}

#if IVS_QR_ROBUST
// Both limits are allowed. The same test serves the frame's sides and the rect's.
bool side_ok(uint32_t v) { return v >= IVS_QR_SCAN_MIN_SIDE && v <= IVS_QR_SCAN_MAX_SIDE; }
#endif

}  // namespace

// scan compares mem_size with the same multi::scan_buffer_size, so the size given here is exactly
// enough for a scan with the same width, height and capacity. Unlike get_buf_size, it checks the
// pointer before the sides.
int32_t scan_buf_size(uint32_t w, uint32_t h, uint32_t capacity, uint32_t *size) {
    if (!is_ready()) {
        qr_log("ivs_qr_scan_buf_size", 1, "Error(%#x),QR context is not ready!\n", QR_ERR_NOT_READY);
        return code(QR_ERR_NOT_READY);
    }
    if (size == nullptr) {
        qr_log("ivs_qr_scan_buf_size", 2, "Error(%#x), size(%p) can't be NULL!\n", QR_ERR_NULL_PTR,
               static_cast<void *>(size));
        return code(QR_ERR_NULL_PTR);
    }
#if IVS_QR_ROBUST
    const uint32_t bytes = multi::scan_buffer_size(w, h, capacity);
#else
    (void)w;
    (void)h;
    (void)capacity;
    const uint32_t bytes = 0;
#endif
    // 0 stands for values out of range. In a build without the multi-symbol reader bytes is always
    // 0, so every request that gets this far is refused.
    if (bytes == 0) {
        qr_log("ivs_qr_scan_buf_size", 3, "Error(%#x),width, height or capacity out of range!\n", QR_ERR_ILLEGAL_PARAM);
        return code(QR_ERR_ILLEGAL_PARAM);
    }
    *size = bytes;
    return 0;
}

// The search runs without g_lock, so several scans can run beside each other and beside a
// detection in proc. Nothing here guards the caller's buffers: calls that overlap in time need a
// work buffer, symbols, bytes and result of their own. *result is written only if the search ran.
int32_t scan(const video_frame_t *frame, const qr_mem_buf_t *buf, const qr_scan_rect_t *rect, uint32_t flags,
             qr_symbol_t *symbols, uint32_t capacity, uint8_t *bytes, uint32_t bytes_size, qr_scan_result_t *result) {
    if (!is_ready()) {
        qr_log(kScanFunc, 10, "Error(%#x), QR context is not ready!\n", QR_ERR_NOT_READY);
        return code(QR_ERR_NOT_READY);
    }
    // Two pointers may be null: rect, which then means the whole frame, and bytes, provided
    // bytes_size is 0.
    if (frame == nullptr || buf == nullptr || symbols == nullptr || result == nullptr ||
        (bytes == nullptr && bytes_size != 0)) {
        qr_log(kScanFunc, 11, "Error(%#x),a required pointer is NULL!\n", QR_ERR_NULL_PTR);
        return code(QR_ERR_NULL_PTR);
    }
#if IVS_QR_ROBUST
    if ((flags & ~IVS_QR_SCAN_LIGHT_ON_DARK) != 0) {
        return scan_illegal(12, "flags has unknown bits");
    }
    if (capacity < 1 || capacity > IVS_QR_SCAN_MAX_RESULTS) {
        return scan_illegal(13, "capacity out of range");
    }
    if (frame->enPixelFormat != IVS_QR_PIXEL_FORMAT_26 && frame->enPixelFormat != IVS_QR_PIXEL_FORMAT_29) {
        return scan_illegal(14, "enPixelFormat should be 26 or 29");
    }
    const uint32_t width = frame->u32Width;
    const uint32_t height = frame->u32Height;
    if (!side_ok(width) || !side_ok(height)) {
        return scan_illegal(15, "width or height out of range");
    }
    // Only plane 0 is looked at, so a frame without a chroma address is accepted; the Python
    // reader hands scan frames that way. The stride needs no alignment but must cover a row of
    // width bytes.
    if (frame->stride[0] < width || frame->u64PhyAddr[0] == 0) {
        return scan_illegal(16, "stride[0] below the width or u64PhyAddr[0] 0");
    }
    multi::Rect area{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (rect != nullptr) {
        if (!side_ok(rect->width) || !side_ok(rect->height) || rect->x > width - rect->width ||
            rect->y > height - rect->height) {
            return scan_illegal(17, "rect outside the frame");
        }
        area = multi::Rect{static_cast<int32_t>(rect->x), static_cast<int32_t>(rect->y),
                           static_cast<int32_t>(rect->width), static_cast<int32_t>(rect->height)};
    }
    // The sides and the capacity have to be checked before this: scan_buffer_size gives 0 for
    // values out of range, and no mem_size is below 0, so any buffer would pass.
    if (buf->virt_addr == 0 || buf->virt_addr > UINTPTR_MAX ||
        buf->mem_size < multi::scan_buffer_size(width, height, capacity)) {
        return scan_illegal(18, "tmp_buf too small or not addressable");
    }
    const uint64_t plane_bytes = static_cast<uint64_t>(height) * frame->stride[0];
    // 4096 rows with a stride of 1048575 make 4294963200 bytes and still fit; a stride of 1048576
    // makes 4294967296, one more than 32 bits hold, and is refused without a mapping.
    void *plane = plane_bytes <= UINT32_MAX ? MPI_SYS_Mmap(frame->u64PhyAddr[0], static_cast<uint32_t>(plane_bytes))
                                            : nullptr;
    if (plane == nullptr) {
        return scan_illegal(19, "MPI_SYS_Mmap failed");
    }
    // Counted in: a de-initialisation waits for this call.
    (void)pthread_mutex_lock(&g_scan_lock);
    // The flag is read and the count raised under one hold of g_scan_lock. If they were apart,
    // deinit could see a count of 0 between them and return while this scan went on to search.
    const bool ready = is_ready();
    // A scan that finds the library not ready is not counted, and so must not be taken off later;
    // the decrement sits in the other branch only.
    g_readers += ready ? 1 : 0;
    (void)pthread_mutex_unlock(&g_scan_lock);
    // Stays 0 whatever the search finds. A frame without symbols is no error, and the caller
    // learns the outcome from result.
    int32_t rc = 0;
    if (!ready) {
        qr_log(kScanFunc, 20, "Error(%#x),QR context is not ready!\n", QR_ERR_NOT_READY);
        rc = code(QR_ERR_NOT_READY);
    } else {
        const qr_image_t image{static_cast<const uint8_t *>(plane), frame->stride[0], width, height};
        // Borrows the caller's arrays, so records and payload bytes are written straight into
        // them; the summary gathers in out.result and is copied out afterwards.
        multi::ScanOutput out{symbols, capacity, bytes, bytes_size, {}};
        multi::qr_scan_frame(image, area, flags, reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(buf->virt_addr)),
                             out);
        *result = out.result;
        (void)pthread_mutex_lock(&g_scan_lock);
        // Only the last scan to finish wakes the waiters, and it does so under the lock deinit
        // tests the count with, so the wake-up cannot be missed.
        if (--g_readers == 0) {
            (void)pthread_cond_broadcast(&g_idle);
        }
        (void)pthread_mutex_unlock(&g_scan_lock);
    }
    (void)MPI_SYS_Munmap(plane, static_cast<uint32_t>(plane_bytes));
    return rc;
#else
    (void)flags;
    (void)capacity;
    (void)rect;
    // In this build a ready library with valid pointers still refuses every scan here, before any
    // frame is mapped.
    return scan_illegal(12, "the multi-symbol reader is not built (IVS_QR_ROBUST=OFF)");
#endif
}

}  // namespace ivsqr::api

extern "C" {

// The C names only forward, so the checks and the log lines live in the functions above.
int32_t ivs_qr_init(void) { return ivsqr::api::init(); }
int32_t ivs_qr_deinit(void) { return ivsqr::api::deinit(); }
int32_t ivs_qr_get_buf_size(uint32_t w, uint32_t h, uint32_t *size) { return ivsqr::api::get_buf_size(w, h, size); }
// The public name is passed along so that the log lines of the shared proc show which entry point
// was called.
int32_t ivs_qr_proc(const video_frame_t *src_frame, const qr_mem_buf_t *tmp_buf, qr_info_t *qr_info) {
    return ivsqr::api::proc("ivs_qr_proc", src_frame, tmp_buf, qr_info, 0);
}
// With flags 0 this does the same as ivs_qr_proc, apart from the name in the log.
int32_t ivs_qr_proc_ex(const video_frame_t *src_frame, const qr_mem_buf_t *tmp_buf, qr_info_t *qr_info,
                       uint32_t flags) {
    return ivsqr::api::proc("ivs_qr_proc_ex", src_frame, tmp_buf, qr_info, flags);
}

int32_t ivs_qr_scan_buf_size(uint32_t w, uint32_t h, uint32_t capacity, uint32_t *size) {
    return ivsqr::api::scan_buf_size(w, h, capacity, size);
}
int32_t ivs_qr_scan(const video_frame_t *frame, const qr_mem_buf_t *tmp_buf, const qr_scan_rect_t *rect, uint32_t flags,
                    qr_symbol_t *symbols, uint32_t capacity, uint8_t *bytes, uint32_t bytes_size,
                    qr_scan_result_t *result) {
    return ivsqr::api::scan(frame, tmp_buf, rect, flags, symbols, capacity, bytes, bytes_size, result);
}

// Second names for the same functions, sharing one state: making the library ready under either
// name makes it ready for both. Log lines keep the plain ivs_qr_ names.
int32_t korvel_ivs_qr_init(void) { return ivs_qr_init(); }
int32_t korvel_ivs_qr_deinit(void) { return ivs_qr_deinit(); }
int32_t korvel_ivs_qr_get_buf_size(uint32_t w, uint32_t h, uint32_t *size) { return ivs_qr_get_buf_size(w, h, size); }
int32_t korvel_ivs_qr_proc(const video_frame_t *src_frame, const qr_mem_buf_t *tmp_buf, qr_info_t *qr_info) {
    return ivs_qr_proc(src_frame, tmp_buf, qr_info);
}

}  // extern "C"
