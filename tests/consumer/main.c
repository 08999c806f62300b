/* Uses the installed library as a device application does: init, size and
 * lend the scratch buffer, one frame (blank, so no symbol), deinit.  With
 * CONSUMER_PLATFORM the memory service comes from the application's
 * platform library (platform.c), which must have mapped the frame once and
 * released it; otherwise from the desktop's libivs_qr_host.  The header's
 * version must be the one the package (CMake or pkg-config) reported,
 * EXPECTED_VERSION.  Exits 0 when every step behaves. */
#include <ivs_qr.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef CONSUMER_PLATFORM
#include "platform.h"
#endif

static int version_matches(void) {
    char parts[32];
    snprintf(parts, sizeof parts, "%d.%d.%d", IVS_QR_VERSION_MAJOR, IVS_QR_VERSION_MINOR, IVS_QR_VERSION_PATCH);
    if (strcmp(parts, IVS_QR_VERSION_STRING) != 0 || strcmp(IVS_QR_VERSION_STRING, EXPECTED_VERSION) != 0) {
        fprintf(stderr, "consumer: header version %s (%s), package version %s\n", IVS_QR_VERSION_STRING, parts,
                EXPECTED_VERSION);
        return 0;
    }
    return 1;
}

int main(void) {
    enum { W = 320, H = 240, STRIDE = 320 };
    uint32_t size = 0;
    if (!version_matches()) return 1;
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
    frame.u64PhyAddr[0] = (uintptr_t)plane; /* both memory services map 1:1 */
    frame.u64PhyAddr[1] = (uintptr_t)(plane + (size_t)STRIDE * H);
    qr_mem_buf_t buf = {(uintptr_t)scratch, (uintptr_t)scratch, size};
    qr_info_t info;
    const int32_t rc = ivs_qr_proc(&frame, &buf, &info);
    int ok = rc == 0 && info.status == 1 && info.payload_len == -1 && ivs_qr_deinit() == 0;
    printf("consumer %s: rc=%d status=%d payload_len=%d\n", IVS_QR_VERSION_STRING, rc, info.status, info.payload_len);
#ifdef CONSUMER_PLATFORM
    printf("consumer: platform maps %d, still mapped %d\n", consumer_platform_maps(), consumer_platform_live_maps());
    ok = ok && consumer_platform_maps() == 1 && consumer_platform_live_maps() == 0;
#endif
    free(scratch);
    free(plane);
    return ok ? 0 : 1;
}
