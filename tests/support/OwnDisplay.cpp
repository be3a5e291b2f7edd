#include "support/OwnDisplay.h"

#include <cstdlib>

#include "support/PrivateXServer.h"

namespace qemtest {

void OwnDisplay::SetUp() {
    if (!std::getenv("DISPLAY")) return;
    // Kept to the end of the process: the tests' windows and connections
    // may outlive the tests, and the server ends with the process.
    static auto* server = new PrivateXServer("1280x1024x24");
    if (!server->Display().empty()) setenv("DISPLAY", server->Display().c_str(), 1);
}

}  // namespace qemtest
