/*
 * Trims the block inward to whole pages and asks the kernel to back them for writing in one
 * madvise call, where the headers define MADV_POPULATE_WRITE.
 */
#include "FreshMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void BackPagesForWriting(void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start rounds up and the end rounds down: with 4096-byte pages, a start of 0x1010 and
    // 0x3000 bytes give 0x2000 to 0x4000, two pages.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
    // Older kernels refuse the request; the pages then come as written.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}
