// The program without a display it can use: DISPLAY not set, a display
// number no server listens on (never used, or left by a server that was
// killed), another machine's display with no server, and a server without
// GLX. It ends at once with status 1 and one message that names the display,
// and nothing aborts it on the way out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/PrivateXServer.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
namespace fs = std::filesystem;

namespace {

// A local display number from `from` on that no server has: neither its
// socket nor its lock file is there (servers that pick a number themselves
// take the lowest free one).
std::string UnusedDisplayNumber(int from) {
    for (int n = from;; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return std::to_string(n);
}

// The socket file of a display whose server was killed: it is there, and
// nothing listens on it.
class StaleServerSocket {
public:
    explicit StaleServerSocket(const std::string& number) : m_path("/tmp/.X11-unix/X" + number) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        m_made = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) close(fd);
    }
    ~StaleServerSocket() {
        if (m_made) unlink(m_path.c_str());
    }
    bool Made() const { return m_made; }

private:
    std::string m_path;
    bool m_made = false;
};

}  // namespace

TEST(NoDisplay, ProgramEndsAtOnceWithAMessageThatNamesTheDisplay) {
    ScratchFolder scratch;
    const std::string script = scratch.Make("hello.bin");
    fs::copy_file(QEM_EXAMPLE_SCRIPT, script);
    const std::string unused = UnusedDisplayNumber(7300);
    const std::string stale = UnusedDisplayNumber(std::stoi(unused) + 1);
    const StaleServerSocket killed(stale);
    PrivateXServer withoutGlx("640x480x24", {"-extension", "GLX"});
    struct Case {
        std::string display;  // empty: not set
        std::string message;
    };
    std::vector<Case> cases = {
        {"", "qem: cannot open a display: DISPLAY is not set.\n"},
        {":" + unused, "qem: cannot open the display ':" + unused + "'.\n"},
        {"unix:" + unused + ".0", "qem: cannot open the display 'unix:" + unused + ".0'.\n"},
        {"127.0.0.1:" + unused, "qem: cannot open the display '127.0.0.1:" + unused + "'.\n"},
    };
    if (killed.Made()) cases.push_back({":" + stale, "qem: cannot open the display ':" + stale + "'.\n"});
    if (!withoutGlx.Display().empty())
        cases.push_back({withoutGlx.Display(),
                         "qem: OpenGL GLX extension not supported by display '" + withoutGlx.Display() + "'\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        std::vector<std::string> arguments = {"-u", "DISPLAY", QEM_PROGRAM, script};
        if (!c.display.empty()) arguments = {"DISPLAY=" + c.display, QEM_PROGRAM, script};
        const auto started = std::chrono::steady_clock::now();
        QemProcess qem("/usr/bin/env", arguments, script + ".out", {{"TMPDIR", scratch.Path()}});
        ASSERT_TRUE(qem.Started());
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(5)), 1) << qem.Output() << qem.Errors();
        std::cout << c.display << ": ended after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                         .count()
                  << " ms\n";
        EXPECT_EQ(qem.Errors(), c.message);
        EXPECT_EQ(qem.Output(), "");
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
