// Desktop stand-in for the media platform's memory service.  On a desktop a
// frame's "physical address" is the process address of its plane, so the
// mapping is the identity; address 0 yields null, as a failed mapping.
#include <cstdint>

#include "mpi_sys.h"

extern "C" {

__attribute__((visibility("default"))) void *MPI_SYS_Mmap(uint64_t phys_addr, uint32_t size) {
    (void)size;
    if (phys_addr == 0 || phys_addr > UINTPTR_MAX) {
        return nullptr;
    }
    return reinterpret_cast<void *>(static_cast<uintptr_t>(phys_addr));
}

__attribute__((visibility("default"))) int32_t MPI_SYS_Munmap(void *virt_addr, uint32_t size) {
    (void)size;
    return virt_addr != nullptr ? 0 : -1;
}

}  // extern "C"
