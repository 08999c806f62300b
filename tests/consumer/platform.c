/* Stand-in for the media platform's library, which on a camera provides the
 * memory service that libivs_qr leaves undefined.  A frame's "physical
 * address" here is its process address.  It counts the calls, so that the
 * application can tell that the library mapped through it. */
#include "platform.h"

static int g_live_maps;
static int g_maps;

void *MPI_SYS_Mmap(uint64_t phys_addr, uint32_t size) {
    (void)size;
    if (phys_addr == 0 || phys_addr > UINTPTR_MAX) {
        return NULL;
    }
    ++g_maps;
    ++g_live_maps;
    return (void *)(uintptr_t)phys_addr;
}

int32_t MPI_SYS_Munmap(void *virt_addr, uint32_t size) {
    (void)size;
    if (virt_addr == NULL) {
        return -1;
    }
    --g_live_maps;
    return 0;
}

int consumer_platform_maps(void) { return g_maps; }
int consumer_platform_live_maps(void) { return g_live_maps; }
