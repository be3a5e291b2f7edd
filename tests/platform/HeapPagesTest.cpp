// The pacing of the heap's returns to the system: at most one a second, and
// a request that came within the second is done once it is over.
#include <gtest/gtest.h>

#include "platform/HeapPages.h"

namespace {
namespace QEM_UNITY_ID {

constexpr int64_t kMs = 1000000;

TEST(HeapReturnPace, ReturnsAtMostOnceASecondAndDoesAWaitingRequestAfterIt) {
    enum Call { Request, Due };
    const struct {
        int64_t atMs;
        Call call;
        bool returns;
        bool pendingAfter;
    } steps[] = {
        {5, Due, false, false},        // nothing asked
        {5, Request, true, false},     // the first request
        {40, Request, false, true},    // within the second: waits
        {70, Request, false, true},    // still one waiting request
        {900, Due, false, true},       // its second is not over
        {1005, Due, true, false},      // now it is
        {1006, Due, false, false},     // taken
        {1500, Request, false, true},  // the second counts from the last return
        {2005, Request, true, false},  // a request after the second returns at once
        {9000, Due, false, false},
        {9000, Request, true, false},
    };
    HeapReturnPace pace;
    for (const auto& s : steps) {
        const int64_t now = s.atMs * kMs;
        EXPECT_EQ(s.call == Request ? pace.Request(now) : pace.Due(now), s.returns) << s.atMs << " ms";
        EXPECT_EQ(pace.Pending(), s.pendingAfter) << s.atMs << " ms";
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
