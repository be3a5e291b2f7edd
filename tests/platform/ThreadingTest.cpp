/*
 * Tests the platform layer's threading pieces: auto-reset and manual-reset events, thread ids and
 * a monotonic clock, a periodic timer with a fixed or a self-chosen next due time, a guard that
 * turns a fault inside a call into a returned value, and an offscreen GL context made on a worker
 * thread. Each test builds its own objects and shares nothing with the others. Timing bounds are
 * kept wide so that a loaded machine changes counts only within them.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Event.h"
#include "platform/FaultGuard.h"
#include "platform/OffscreenGlContext.h"
#include "platform/PeriodicTimer.h"
#include "platform/Thread.h"
#include "support/GlWindowFixture.h"

TEST(Events, AutomaticAndManualReset) {
    CEvent automatic(false);
    EXPECT_FALSE(automatic.Wait(0));
    automatic.Set();
    automatic.Set();  // setting a set event does not count twice
    EXPECT_TRUE(automatic.Wait(0));
    // An automatic event is used up by the wait that sees it, so a second poll right after finds
    // it clear.
    EXPECT_FALSE(automatic.Wait(0));

    CEvent manual(true);
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        automatic.Set();
    });
    // A wait of -1 has no limit; it returns only once the setter thread sets the event, about 20
    // ms later.
    EXPECT_TRUE(automatic.Wait(-1));
    setter.join();
}

TEST(Threads, IdsAreNonZeroAndPerThread) {
    const uint32_t mine = CurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(CurrentThreadId(), mine);
    uint32_t other = 0;
    std::thread([&] { other = CurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    const uint64_t a = MonotonicMicroseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // 5 ms is 5000 microseconds, so a floor of 4000 leaves one millisecond for clock granularity.
    EXPECT_GE(MonotonicMicroseconds() - a, 4000u);
}

TEST(Timer, TicksAtItsPeriodAndStops) {
    std::atomic<int> ticks{0};
    PeriodicTimer timer;
    ASSERT_TRUE(timer.Start(1, [&] { ++ticks; }));
    // A second Start on a running timer is refused, and the running one keeps its callback.
    EXPECT_FALSE(timer.Start(1, [] {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    timer.Stop();
    const int seen = ticks;
    EXPECT_GT(seen, 50);  // loose: 200 expected
    EXPECT_LT(seen, 260);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // No tick may land after Stop has returned, checked over a further 20 ms.
    EXPECT_EQ(ticks, seen);
}

TEST(Timer, ScheduledTicksSleepUntilDueOrWoken) {
    std::atomic<int> ticks{0};
    PeriodicTimer timer;
    // Due again in an hour: only Wake calls it before.
    ASSERT_TRUE(timer.StartScheduled([&] {
        ++ticks;
        return MonotonicMicroseconds() + 3600000000u;
    }));
    // Polls every millisecond for up to 5 s, so a slow tick fails on the count instead of hanging
    // the test.
    const auto waitFor = [&](int n) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ticks < n && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitFor(1);
    // Without Wake, no second call can come for an hour, so a count of 1 after 50 ms shows the
    // returned due time is used.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks, 1) << "called at once, then sleeps";
    timer.Wake();
    waitFor(2);
    EXPECT_EQ(ticks, 2);
    timer.Stop();
    timer.Wake();  // harmless once stopped
    EXPECT_EQ(ticks, 2);
}

TEST(FaultGuard, AccessViolationAndDivisionEndTheCallOnly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers own the fault signals";
#else
    // Only the third, fault-free call assigns `after`; each faulting call ends before its
    // assignment, so 1 is the only possible value.
    int after = 0;
    EXPECT_EQ(ScriptFaultGuard::Run([&] {
                  volatile int* p = nullptr;
                  after = *p;
              }),
              ScriptFault::Access);
    // The volatile variable stops the division by zero from being folded away at compile time.
    volatile int zero = 0;
    EXPECT_EQ(ScriptFaultGuard::Run([&] { after = 7 / zero; }), ScriptFault::Division);
    EXPECT_EQ(ScriptFaultGuard::Run([&] { after = 1; }), ScriptFault::NoFault);
    EXPECT_EQ(after, 1);
    // On another thread, and nested.
    ScriptFault inner = ScriptFault::NoFault, outer = ScriptFault::NoFault;
    // The inner guard takes the fault, so the outer call on the same thread sees its body end
    // normally.
    std::thread([&] {
        outer = ScriptFaultGuard::Run([&] {
            inner = ScriptFaultGuard::Run([] {
                volatile int* p = nullptr;
                *p = 1;
            });
        });
    }).join();
    EXPECT_EQ(inner, ScriptFault::Access);
    EXPECT_EQ(outer, ScriptFault::NoFault);
#endif
}

TEST(OffscreenContext, HasItsOwnContextOnAWorkerThread) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    std::string kind;
    bool valid = false;
    GLubyte pixel[4] = {};
    std::thread([&] {
        OffscreenGlContext context;
        valid = context.Valid();
        kind = context.Description();
        if (!valid) return;
        // Clearing to opaque green and reading one pixel back shows that this thread's context
        // really renders.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }).join();
    qemtest::PinLoadedLibraries();
    ASSERT_TRUE(valid) << kind;
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[0], 0);
}
