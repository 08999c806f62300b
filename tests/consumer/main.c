/* Uses the installed library as a device application does: init, size and
 * lend the scratch buffer, one frame (blank, so no symbol), deinit.  Exits
 * 0 when every step behaves. */
#include <ivs_qr.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    enum { W = 320, H = 240, STRIDE = 320 };
    uint32_t size = 0;
    if (ivs_qr_init() != 0 || ivs_qr_get_buf_size(W, H, &size) != 0 || size != W * H + 724136u) {
        fprintf(stderr, "consumer: set-up failed (size %u)\n", size);
        return 1;
    }
    uint8_t *plane = aligned_alloc(16, (size_t)STRIDE * H * 2);
    uint8_t *scratch = malloc(size);
    if (plane == NULL || scratch == NULL) return 1;
    memset(plane, 200, (size_t)STRIDE * H * 2);

    video_frame_t frame;
    memset(&frame, 0, sizeof frame);
    frame.u32Width = W;
    frame.u32Height = H;
    frame.enPixelFormat = IVS_QR_PIXEL_FORMAT_26;
    frame.stride[0] = frame.stride[1] = STRIDE;
    frame.u64PhyAddr[0] = (uintptr_t)plane; /* the desktop memory service maps 1:1 */
    frame.u64PhyAddr[1] = (uintptr_t)(plane + (size_t)STRIDE * H);
    qr_mem_buf_t buf = {(uintptr_t)scratch, (uintptr_t)scratch, size};
    qr_info_t info;
    const int32_t rc = ivs_qr_proc(&frame, &buf, &info);
    const int ok = rc == 0 && info.status == 1 && info.payload_len == -1 && ivs_qr_deinit() == 0;
    printf("consumer: rc=%d status=%d payload_len=%d\n", rc, info.status, info.payload_len);
    free(scratch);
    free(plane);
    return ok ? 0 : 1;
}
