/* The platform library's memory service (as libivs_qr expects it) and the
 * stand-in's call counters. */
#ifndef CONSUMER_PLATFORM_H
#define CONSUMER_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

void *MPI_SYS_Mmap(uint64_t phys_addr, uint32_t size);
int32_t MPI_SYS_Munmap(void *virt_addr, uint32_t size);

/* Mappings made so far, and mappings not yet released. */
int consumer_platform_maps(void);
int consumer_platform_live_maps(void);

#endif
