/*
 * Hands the heap's free pages back to the system with malloc_trim, paced by one shared
 * HeapReturnPace behind a mutex: a request trims at once when the pace allows, else it waits for
 * ReturnDueHeapPages to find its second passed. The trim itself runs outside the lock.
 */
#include "HeapPages.h"

#include <malloc.h>

#include <atomic>
#include <mutex>

#include "platform/Clock.h"

bool HeapReturnPace::Returns(int64_t now) {
    m_returnedOnce = true;
    m_last = now;
    m_pending = false;
    return true;
}

bool HeapReturnPace::Request(int64_t now) {
    // The first request always returns at once; after a return at 0, a request at 500000000 waits,
    // and Due at 1000000000 takes it.
    if (!m_returnedOnce || now - m_last >= kInterval) return Returns(now);
    m_pending = true;
    return false;
}

bool HeapReturnPace::Due(int64_t now) { return m_pending && now - m_last >= kInterval && Returns(now); }

namespace {

std::mutex g_lock;
HeapReturnPace g_pace;
// A copy of g_pace.Pending() that ReturnDueHeapPages reads without the lock.
std::atomic<bool> g_pending{false};
std::atomic<int64_t> g_returns{0};

void Return() {
    g_returns.fetch_add(1, std::memory_order_relaxed);
    malloc_trim(0);
}

}  // namespace

void ReturnFreeHeapPagesSoon() {
    bool now;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        now = g_pace.Request(PerformanceCounter());
        g_pending.store(g_pace.Pending(), std::memory_order_relaxed);
    }
    if (now) Return();
}

void ReturnDueHeapPages() {
    if (!g_pending.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const bool due = g_pace.Due(PerformanceCounter());
        g_pending.store(g_pace.Pending(), std::memory_order_relaxed);
        if (!due) return;
    }
    Return();
}

int64_t HeapPagesReturned() { return g_returns.load(std::memory_order_relaxed); }
