// Every program test runs on an X server of its own, started before its
// tests and ended with its process: the tests move the display's pointer, type on
// its keyboard, open windows where others are and read the screen back, so
// on displays of their own they can run side by side. The server has the
// screen of the shared one (scripts/test.sh); without Xvfb, or without a
// display to begin with, the environment's display stays.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/PrivateXServer.h"

namespace {

class OwnDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) return;
        // Kept to the end of the process: the tests' windows and connections
        // may outlive the tests, and the server ends with the process.
        static auto* server = new qemtest::PrivateXServer("1280x1024x24");
        if (!server->Display().empty()) setenv("DISPLAY", server->Display().c_str(), 1);
    }
};

::testing::Environment* const kOwnDisplay = ::testing::AddGlobalTestEnvironment(new OwnDisplay);

}  // namespace
