#include "PeriodicTimer.h"

#include <chrono>

#include "Thread.h"

bool PeriodicTimer::Start(int periodMs, std::function<void()> tick) {
    if (periodMs <= 0) return false;
    const uint64_t period = static_cast<uint64_t>(periodMs) * 1000u;
    // Deadlines one period apart from the start (the first call, at once,
    // only sets the first): a late tick does not move the ones after it, and
    // a call before the deadline (Wake) does nothing.
    uint64_t next = 0;
    return StartScheduled([next, period, tick = std::move(tick)]() mutable {
        const uint64_t now = MonotonicMicroseconds();
        if (next == 0) {
            next = now + period;
        } else if (now >= next) {
            tick();
            next += period;
        }
        return next;
    });
}

bool PeriodicTimer::StartScheduled(std::function<uint64_t()> tick) {
    if (m_thread.joinable()) return false;
    m_stop = false;
    m_woken = false;
    m_thread = std::thread([this, tick = std::move(tick)] {
        // MonotonicMicroseconds and the steady clock both read CLOCK_MONOTONIC.
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_stop) {
            lock.unlock();
            const uint64_t due = tick();
            lock.lock();
            const Clock::time_point until{std::chrono::microseconds(due)};
            m_wake.wait_until(lock, until, [this] { return m_woken || m_stop; });
            m_woken = false;
        }
    });
    return true;
}

void PeriodicTimer::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_woken = true;
    }
    m_wake.notify_one();
}

void PeriodicTimer::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}
