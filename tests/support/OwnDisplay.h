// An X server of the test program's own, for tests that move the display's
// pointer, type on its keyboard, open windows where others are or read the
// screen back: on displays of their own they run side by side with the
// others. A test folder registers it once (AddGlobalTestEnvironment); it
// starts Xvfb before the tests, with the screen of the shared display
// (scripts/test.sh), and the server ends with the process. Without Xvfb, or
// without a display to begin with, the environment's display stays.
#pragma once

#include <gtest/gtest.h>

namespace qemtest {

class OwnDisplay : public ::testing::Environment {
public:
    void SetUp() override;
};

}  // namespace qemtest
