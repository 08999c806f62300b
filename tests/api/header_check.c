/* The public header as a C11 translation unit: it must compile on its own
 * (its _Static_asserts pin the layout) and its entry points must link. */
#include "ivs_qr.h"

#include <stdio.h>

int main(void) {
    uint32_t size = 0;
    qr_info_t info;
    int32_t rc;
    if (ivs_qr_init() != 0) {
        return 1;
    }
    rc = ivs_qr_get_buf_size(1920, 1080, &size);
    (void)ivs_qr_deinit();
    (void)info;
    if (rc != 0 || size != 2797736u || ivs_qr_detect_buf_size(128, 128) != 740520u) {
        fprintf(stderr, "unexpected buffer size %u\n", (unsigned)size);
        return 1;
    }
    return 0;
}
