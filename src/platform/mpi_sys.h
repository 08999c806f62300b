// The media platform's memory service: maps a physical plane into the
// process and releases it.  On the device the platform's own library
// provides these; on a desktop libivs_qr_host.so does.
#pragma once

#include <cstdint>

extern "C" {
// Process address of a readable mapping of `size` bytes at `phys_addr`, or
// null when the mapping failed.
void *MPI_SYS_Mmap(uint64_t phys_addr, uint32_t size);
// Releases a mapping made by MPI_SYS_Mmap; the result is not examined.
int32_t MPI_SYS_Munmap(void *virt_addr, uint32_t size);
}
