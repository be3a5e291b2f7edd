// qem -stream end to end: a test server on the streaming server's fixed
// port greets the program with "stream" (113, mode 0, state 2) and receives
// what the window shows as numbered VP8 frames; a script draws the window's
// top half red and its bottom half green. The port is the program's own, so
// the tests that use it take turns through a lock file, whichever test
// processes run at once.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FolderLock.h"
#include "support/EngineFixtures.h"
#include "support/ProgramBuilder.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/StreamTestServer.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kServerPort = 59999;
const std::string kStream("\x71\x00\x02", 3);

// The port's turn: taken by a test's set-up, given back as the test ends.
// False when another test process keeps it past the time given.
bool TakeServerPortTurn(FolderLock& turn, std::chrono::seconds wait) {
    const std::string path = (std::filesystem::temp_directory_path() / "qem-stream-port.lock").string();
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!turn.Acquire(path)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class StreamingProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(TakeServerPortTurn(turn, 90s)) << "another test keeps the streaming port";
        ProgramBuilder b;
        b.Return();
        b.Function("ONINIT", 0);
        b.Emit(OP_OUTPUT, VStr("READY\n"));
        b.Return();
        b.Function("ONFRAME", 0);
        b.CallNative("GLENABLE", {VInt(GL_SCISSOR_TEST)}, None());
        b.CallNative("GLSCISSOR", {VInt(0), VInt(240), VInt(640), VInt(240)}, None());
        b.CallNative("GLCLEARCOLOR", {VFloats({1, 0, 0})}, None());
        b.CallNative("GLCLEAR", {VInt(GL_COLOR_BUFFER_BIT)}, None());
        b.CallNative("GLSCISSOR", {VInt(0), VInt(0), VInt(640), VInt(240)}, None());
        b.CallNative("GLCLEARCOLOR", {VFloats({0, 1, 0})}, None());
        b.CallNative("GLCLEAR", {VInt(GL_COLOR_BUFFER_BIT)}, None());
        b.CallNative("GLDISABLE", {VInt(GL_SCISSOR_TEST)}, None());
        b.Return();
        script = WriteProgram(scratch, "halves.bin", b);
    }

    std::vector<std::string> Arguments() const { return {script, "-w", "640", "-h", "480", "-stream"}; }

    FolderLock turn;
    ScratchFolder scratch;
    std::string script;
};

// The local addresses ("udp 0100007F:C350", hexadecimal as the kernel lists
// them) of the process's IPv4 and IPv6 sockets.
std::vector<std::string> SocketAddresses(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> found;
    for (const char* kind : {"udp", "udp6", "tcp", "tcp6"}) {
        std::ifstream table(proc + "/net/" + kind);
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (inodes.count(inode)) found.push_back(std::string(kind) + " " + local);
        }
    }
    return found;
}

}  // namespace

TEST_F(StreamingProgram, StreamsTheWindowUpsideDownAndFollowsTheServersControl) {
    StreamTestServer server(kServerPort, kStream);
    ASSERT_TRUE(server.Listening()) << "port " << kServerPort << " is taken";
    QemProcess qem(QEM_PROGRAM, Arguments(), scratch.Make("out.txt"));
    ASSERT_TRUE(qem.Started());
    ASSERT_TRUE(server.WaitConnections(1, 10s));
    ASSERT_TRUE(qem.WaitFor("READY", 60s)) << qem.Output();
    // About 15 frames a second; a loaded machine encodes them more slowly.
    ASSERT_TRUE(server.WaitMessages(40, 60s));

    // State 1: the frames stop (once those on their way are in).
    // Frames already captured may still be encoding: a busy machine takes a
    // while to send them, so the count is read once it stands still.
    ASSERT_TRUE(server.Send(std::string("\x71\x00\x01", 3)));
    size_t paused = server.MessageCount();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(500ms);
        const size_t now = server.MessageCount();
        if (now == paused) break;
        paused = now;
    }
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(server.MessageCount(), paused);
    // State 2: they go on.
    ASSERT_TRUE(server.Send(kStream));
    EXPECT_TRUE(server.WaitMessages(paused + 5, 30s));

    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(), 0) << qem.Output();
    EXPECT_EQ(qem.Errors().find("Streamer:"), std::string::npos) << qem.Errors();

    // Every message a frame, numbered on from 0 across the pause.
    const std::vector<std::string> messages = server.Messages();
    Vp8Decoder decoder;
    for (size_t i = 0; i < messages.size(); ++i) {
        StreamFrameMessage frame;
        ASSERT_TRUE(ReadFrameMessage(messages[i], frame)) << i;
        EXPECT_EQ(frame.number, i);
        EXPECT_TRUE(frame.zeroes) << i;
        if (i < paused) {
            EXPECT_TRUE(decoder.Decode(frame.frame)) << i;
        }
    }
    // The picture is the window's bottom row first: green above red.
    ASSERT_EQ(decoder.Width(), 640);
    ASSERT_EQ(decoder.Height(), 480);
    struct Sample {
        int x, y;
        int yuv[3];
    };
    for (const Sample& s : {Sample{320, 100, {146, 42, 20}}, Sample{20, 230, {146, 42, 20}},
                            Sample{320, 380, {74, 82, 249}}, Sample{620, 250, {74, 82, 249}}})
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_NEAR(decoder.Sample(plane, s.x, s.y), s.yuv[plane], 4)
                << "plane " << plane << " at " << s.x << "," << s.y;
}

TEST_F(StreamingProgram, RunsWithoutAServerAndConnectsOnceOneIsThere) {
    QemProcess qem(QEM_PROGRAM, Arguments(), scratch.Make("out.txt"));
    ASSERT_TRUE(qem.WaitFor("READY", 60s)) << qem.Output();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(qem.Running());
    StreamTestServer server(kServerPort, kStream);
    ASSERT_TRUE(server.Listening()) << "port " << kServerPort << " is taken";
    EXPECT_TRUE(server.WaitConnections(1, 10s));
    EXPECT_TRUE(server.WaitMessages(1, 5s));
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(), 0) << qem.Output();
}

// The streaming server is on this machine: no socket of the program's takes
// traffic sent to its other addresses.
TEST_F(StreamingProgram, ListensOnTheLoopbackAddressOnly) {
    StreamTestServer server(kServerPort, kStream);
    ASSERT_TRUE(server.Listening()) << "port " << kServerPort << " is taken";
    QemProcess qem(QEM_PROGRAM, Arguments(), scratch.Make("out.txt"));
    ASSERT_TRUE(server.WaitConnections(1, 10s));
    ASSERT_TRUE(qem.WaitFor("READY", 60s)) << qem.Output();
    const std::vector<std::string> addresses = SocketAddresses(qem.Pid());
    bool loopback = false;
    for (const std::string& a : addresses) {
        const std::string host = a.substr(a.find(' ') + 1, a.find(':') - a.find(' ') - 1);
        EXPECT_NE(host.find_first_not_of('0'), std::string::npos) << a << " is every address";
        loopback = loopback || a.rfind("udp 0100007F:", 0) == 0;
    }
    EXPECT_TRUE(loopback) << "no UDP socket on 127.0.0.1";
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(), 0) << qem.Output();
}

}  // namespace QEM_UNITY_ID
}  // namespace
