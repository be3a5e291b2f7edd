// A thread that calls a function on absolute deadlines of the monotonic
// clock: at a fixed period (the multimedia timer), or whenever the function
// itself says it is next due, so that the thread sleeps while nothing is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class PeriodicTimer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { Stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts calling tick every periodMs milliseconds; false when running.
    bool Start(int periodMs, std::function<void()> tick);
    // Starts calling tick at once, and then at the time it answers (in
    // microseconds of MonotonicMicroseconds; a time gone by calls it again at
    // once); false when running.
    bool StartScheduled(std::function<uint64_t()> tick);
    // Calls the tick at once (from any thread): what it waits for changed.
    void Wake();
    // Stops and joins the thread; the tick does not run afterwards.
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    // The smallest period this timer offers, in milliseconds.
    static int MinimumPeriodMs() { return 1; }

private:
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;  // under m_lock
    std::atomic<bool> m_stop{false};
};
