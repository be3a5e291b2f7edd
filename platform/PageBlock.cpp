/*
 * Keeps one block of private, anonymous, read-write memory that only grows, in whole pages,
 * through mmap or a moving mremap, and unmaps it on Free.
 */
#include "platform/PageBlock.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

// With 4096-byte pages, 5000 rounds up to 8192 and 4096 stays 4096.
size_t WholePages(size_t n) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

}  // namespace

bool PageBlock::Reserve(size_t n) {
    if (n <= m_capacity) return true;
    const size_t size = WholePages(n);
    void* grown = m_data ? ::mremap(m_data, m_capacity, size, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) return false;
    m_data = static_cast<uint8_t*>(grown);
    m_capacity = size;
    return true;
}

void PageBlock::Free() {
    if (m_data) ::munmap(m_data, m_capacity);
    m_data = nullptr;
    m_capacity = 0;
}
