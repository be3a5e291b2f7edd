// Waits that nothing would end (a descriptor without data, a long sleep, a
// child that never exits, as a dialog program may be) end soon after a stop
// is requested.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/BlockingWait.h"
#include "platform/ChildProcess.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_stopAt;
bool StopDue() { return Clock::now() >= g_stopAt; }

}  // namespace

TEST(BlockingWait, AStopRequestEndsEveryKindOfWait) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const struct {
        const char* what;
        std::function<bool()> stopped;  // true when the wait answered that it was stopped
    } waits[] = {
        {"a descriptor without data", [&] { return WaitForDescriptor(fds[0], POLLIN, -1) == WaitResult::Stopped; }},
        {"a long sleep", [] { return !SleepUnlessStopped(60000); }},
        {"a child that never ends", [] { return RunChildProcess({"sleep", "60"}).stopped; }},
    };
    for (const auto& w : waits) {
        g_stopAt = Clock::now() + std::chrono::milliseconds(100);
        SetBlockingWaitStopCheck(&StopDue);
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(w.stopped()) << w.what;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << w.what;
        SetBlockingWaitStopCheck(nullptr);
    }
    close(fds[0]);
    close(fds[1]);
}

}  // namespace QEM_UNITY_ID
}  // namespace
