#include "CountingAllocator.h"

#include <malloc.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QEM_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEM_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef QEM_COUNT_ALLOCATIONS
#define QEM_COUNT_ALLOCATIONS 1
#endif

namespace {

std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_peak{0};

#if QEM_COUNT_ALLOCATIONS
// The block's real size, from the allocator itself, so that a delete without
// a size takes back what its new counted.
void Counted(void* p) {
    const int64_t now = g_inUse.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* Allocate(std::size_t size, std::size_t alignment) {
    if (size == 0) size = 1;
    void* p = nullptr;
    for (;;) {
        p = alignment <= alignof(std::max_align_t) ? std::malloc(size) : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        if (p) break;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
    Counted(p);
    return p;
}

void Free(void* p) noexcept {
    if (!p) return;
    g_inUse.fetch_sub(int64_t(malloc_usable_size(p)));
    std::free(p);
}

// Large blocks come from the heap and stay with it when freed, so that a
// reading does not pay for pages the system maps afresh (slow, and slower
// the busier the machine) while the one before it did not.
const bool g_heapKept = [] {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    return true;
}();
#endif

}  // namespace

#if QEM_COUNT_ALLOCATIONS
void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
#endif

namespace qemtest {

bool AllocationsCounted() { return QEM_COUNT_ALLOCATIONS != 0; }
int64_t AllocatedBytes() { return g_inUse.load(); }
void ResetAllocationPeak() { g_peak.store(g_inUse.load()); }
int64_t AllocationPeak() { return g_peak.load(); }

}  // namespace qemtest
