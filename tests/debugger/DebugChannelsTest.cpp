// The debugger's command and event channels: a loopback client against the
// TCP forms, and redirected standard streams against the console forms.
#include <chrono>
#include <future>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "debugger/DebugCommandChannel.h"
#include "debugger/DebugEventChannel.h"
#include "debugger/DebugJson.h"
#include "platform/Socket.h"
#include "support/CapturedStdout.h"
#include "support/LoopbackPeer.h"

namespace {
namespace QEM_UNITY_ID {

using namespace std::chrono_literals;
using qemtest::LoopbackPeer;

namespace {

// A command channel with its client connected.
class CommandChannel : public ::testing::Test {
protected:
    // Listening on port 0 lets the system pick a free port, which Port then reports. A loopback
    // client connects and Accept takes it, so every test starts with exactly one connected client.
    // Any failed step stops the test here.
    void SetUp() override {
        ASSERT_TRUE(m_channel.Listen(0));
        ASSERT_NE(m_channel.Port(), 0);
        // The connection waits in the listen backlog until Accept takes it.
        m_client = std::make_unique<LoopbackPeer>(m_channel.Port());
        ASSERT_TRUE(m_channel.Accept());
    }

    // Blocks until a queued line is available or the channel ends. A failed read is recorded with
    // EXPECT rather than ASSERT, so the test goes on and its own comparison of the returned line
    // fails too.
    std::string Next() {
        std::string line;
        EXPECT_TRUE(m_channel.ReadCommand(line));
        return line;
    }

    // The channel raises this when it queues a line, and it falls back to 0 once the queue has
    // been read empty. It must be declared before m_channel, because members are built in
    // declaration order and the channel takes its address when constructed.
    std::atomic<uint8_t> m_queued{0};
    DebugCommandSocketChannel m_channel{&m_queued};
    // Declared after m_channel, so it is destroyed first: the client's end closes before the
    // channel is torn down.
    std::unique_ptr<LoopbackPeer> m_client;
};

// Redirects a standard stream to a string stream for a scope.
class Redirect {
public:
    // rdbuf(to) installs the new buffer and returns the old one, which is kept so the destructor
    // can put it back.
    Redirect(std::ios& stream, std::streambuf* to) : m_stream(stream), m_old(stream.rdbuf(to)) {}
    ~Redirect() {
        m_stream.rdbuf(m_old);
        // Clears error flags left on the stream, such as end of file after the console channel
        // reads past the end of a redirected input.
        m_stream.clear();
    }

private:
    std::ios& m_stream;
    std::streambuf* m_old;
};

}  // namespace

TEST_F(CommandChannel, LinesSentInOneWriteAreAllAcknowledgedAndQueued) {
    m_client->Send("b a.qsx:3\r\nc\r\n");
    // Each acknowledgement is "ok\n", three bytes, so two lines make six.
    EXPECT_EQ(m_client->Read(6), "ok\nok\n");
    // A line is acknowledged first, then queued, which raises the flag.
    for (int i = 0; i < 5000 && m_queued.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    // Two lines are queued, yet the value is 1: it acts as a flag, not a count.
    EXPECT_EQ(m_queued.load(), 1);
    EXPECT_EQ(Next(), "b a.qsx:3\r");  // the CR stays in the line
    EXPECT_EQ(Next(), "c\r");
    EXPECT_EQ(m_queued.load(), 0);
}

TEST_F(CommandChannel, TakeAllCommandsEmptiesTheQueue) {
    m_client->Send("p 1\r\np 2\r\n");
    EXPECT_EQ(m_client->Read(6), "ok\nok\n");
    std::list<std::string> all;
    // A single TakeAllCommands may return only the lines queued so far, so the loop gathers across
    // polls for up to about 500 ms until both lines are in.
    for (int i = 0; i < 500 && all.size() < 2; ++i) {
        const auto& taken = m_channel.TakeAllCommands();
        all.insert(all.end(), taken.begin(), taken.end());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(all, (std::list<std::string>{"p 1\r", "p 2\r"}));
    EXPECT_EQ(m_queued.load(), 0);
    EXPECT_TRUE(m_channel.TakeAllCommands().empty());
}

TEST_F(CommandChannel, PartialLineWaitsForItsEnd) {
    m_client->Send("b a.q");
    // Read with a 100 ms limit returns "" when nothing arrives; no acknowledgement comes before a
    // line's LF.
    EXPECT_EQ(m_client->Read(3, 100ms), "");
    m_client->Send("sx:3\r");
    EXPECT_EQ(m_client->Read(3, 100ms), "");
    m_client->Send("\nc");
    EXPECT_EQ(m_client->Read(3), "ok\n");
    EXPECT_EQ(Next(), "b a.qsx:3\r");
    m_client->Send("\r\n");
    EXPECT_EQ(m_client->Read(3), "ok\n");
    EXPECT_EQ(Next(), "c\r");
}

TEST_F(CommandChannel, EveryLineIsAcknowledged) {
    // An empty line, a malformed one, and one with a bare LF: the line ends
    // at its first LF and the rest up to the CR LF is not part of it.
    m_client->Send("\r\n%%%\r\nfirst\nrest\r\n");
    // Three acknowledgements, one for each line ended by an LF.
    EXPECT_EQ(m_client->Read(9), "ok\nok\nok\n");
    EXPECT_EQ(Next(), "\r");
    EXPECT_EQ(Next(), "%%%\r");
    EXPECT_EQ(Next(), "first");
}

TEST_F(CommandChannel, OverlongLineIsAcknowledgedAndDropped) {
    testing::internal::CaptureStdout();
    // The line exceeds the limit by ten bytes. It is still acknowledged and reported on stdout,
    // and the short line after it is queued as usual. The capture is read only after Next has
    // returned that next line.
    m_client->Send(std::string(DebugCommandSocketChannel::kMaxLineLength + 10, 'x') + "\r\nc\r\n");
    EXPECT_EQ(m_client->Read(6), "ok\nok\n");
    const std::string line = Next();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("debugger: command line longer than"), std::string::npos);
    EXPECT_EQ(line, "c\r");
}

TEST_F(CommandChannel, RepliesHaveTheirWireForms) {
    // SendText adds a single LF, so "3" arrives as two bytes. Output gets the "output:" prefix,
    // and a null value is written as "null".
    m_channel.SendText("3");
    EXPECT_EQ(m_client->Read(2), "3\n");
    m_channel.SendOutput("hello");
    EXPECT_EQ(m_client->Read(13), "output:hello\n");
    m_channel.SendJson(Json::Value());
    EXPECT_EQ(m_client->Read(5), "null\n");

    // One compact line with the members in byte order of their keys, however
    // long its arrays; engine text arrives as UTF-8 escapes.
    Json::Value frames(Json::objectValue);
    Json::Value frame(Json::objectValue);
    frame["line"] = 12;
    frame["file"] = DebugJsonText("caf\xE9.src");
    frame["description"] = "f(a, b)";
    // As a member name, "Z" sorts before the lowercase keys because uppercase letters have smaller
    // byte values. The float 0.1f is printed at double precision, hence 0.10000000149011612.
    frame["Z"] = 0.1f;
    for (int i = 0; i < 30; ++i) frame["variables"].append(i);
    frames["stackframes"].append(frame);
    m_channel.SendJson(frames);
    const std::string expected =
        "{\"stackframes\":[{\"Z\":0.10000000149011612,\"description\":\"f(a, b)\",\"file\":\"caf\\u00e9.src\","
        "\"line\":12,\"variables\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,"
        "29]}]}\n";
    EXPECT_EQ(m_client->Read(expected.size()), expected);
}

TEST_F(CommandChannel, DisconnectEndsAWaitingRead) {
    m_client->Send("bt\r\n");
    EXPECT_EQ(m_client->Read(3), "ok\n");
    EXPECT_EQ(Next(), "bt\r");
    // The session waits for its next command while stopped; the client leaves.
    auto waiting = std::async(std::launch::async, [this] {
        std::string line;
        return m_channel.ReadCommand(line);
    });
    // A timeout after 100 ms shows the reader is blocked, not finished.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    m_client->Close();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    std::string line;
    EXPECT_FALSE(m_channel.ReadCommand(line));  // and stays ended
    // Replies to a client that left are dropped without harm.
    m_channel.SendText("late");
    m_channel.SendJson(Json::Value(1));
}

TEST_F(CommandChannel, LinesSentBeforeADisconnectAreStillRead) {
    m_client->Send("s\r\nn\r\n");
    EXPECT_EQ(m_client->Read(6), "ok\nok\n");
    // The client closes only after both acknowledgements, so both lines were queued before the
    // disconnect.
    m_client->Close();
    EXPECT_EQ(Next(), "s\r");
    EXPECT_EQ(Next(), "n\r");
    std::string line;
    // Once the queued lines are used up, the ended connection makes the read fail.
    EXPECT_FALSE(m_channel.ReadCommand(line));
}

TEST_F(CommandChannel, ServesOneClientOnly) {
    // With one client connected, the test expects constructing a second loopback peer on the same
    // port to throw.
    EXPECT_THROW(LoopbackPeer second(m_channel.Port()), std::runtime_error);
}

TEST_F(CommandChannel, InterruptEndsAWaitAndTheConnection) {
    auto reader = std::async(std::launch::async, [this] {
        std::string line;
        return m_channel.ReadCommand(line);
    });
    EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
    // Interrupt both wakes the blocked reader with false and closes the connection. The client's
    // timed read then returns "" within two seconds.
    m_channel.Interrupt();  // as a stop request does, from another thread
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(reader.get());
    EXPECT_EQ(m_client->Read(1, 2s), "");  // the client sees the end
}

TEST(CommandChannelLifetime, InterruptEndsTheWaitForAClient) {
    std::atomic<uint8_t> queued{0};
    DebugCommandSocketChannel channel(&queued);
    ASSERT_TRUE(channel.Listen(0));
    qemtest::CapturedStdout out;
    auto accept = std::async(std::launch::async, [&] { return channel.Accept(); });
    // No client ever connects, so Accept stays blocked until Interrupt ends it with false.
    EXPECT_EQ(accept.wait_for(100ms), std::future_status::timeout);
    channel.Interrupt();
    ASSERT_EQ(accept.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(accept.get());
}

TEST(CommandChannelLifetime, ClosingWithAConnectedClientEndsTheReader) {
    std::atomic<uint8_t> queued{0};
    // Held by a unique_ptr so it can be destroyed mid-test, while the client and the channel's
    // blocked reader are still alive.
    auto channel = std::make_unique<DebugCommandSocketChannel>(&queued);
    ASSERT_TRUE(channel->Listen(0));
    LoopbackPeer client(channel->Port());
    ASSERT_TRUE(channel->Accept());
    client.Send("c\r\n");
    EXPECT_EQ(client.Read(3), "ok\n");
    channel.reset();  // must not hang on the reader blocked in its read
    EXPECT_EQ(client.Read(1, 2s), "");  // the client sees the end
}

TEST(EventChannel, EventLinesEndInCrLf) {
    DebugSocketEventChannel channel;
    ASSERT_TRUE(channel.Listen(0));
    LoopbackPeer client(channel.Port());
    ASSERT_TRUE(channel.Accept());
    channel.Started();
    channel.BreakpointAt("main.src", 12);
    // An empty file name and line -1 are written as they come, giving "Breakpoint at :-1".
    channel.BreakpointAt("", -1);
    channel.ResumedByClient();
    channel.ResumedByStepInto();
    channel.ResumedByStepOver();
    channel.Stopped();
    // Event lines end in CR LF, whereas command replies end in a bare LF.
    const std::string expected =
        "Started\r\nBreakpoint at main.src:12\r\nBreakpoint at :-1\r\nResumed by client\r\n"
        "Resumed by step into\r\nResumed by step over\r\nStopped\r\n";
    EXPECT_EQ(client.Read(expected.size()), expected);
    client.Close();
    // Repeated so that later writes after the close are exercised as well, in case the first write
    // still succeeds at the socket level.
    for (int i = 0; i < 3; ++i) channel.Stopped();  // a client that left misses events, nothing more
}

TEST(DebugPorts, BusyPortGivesAMessageAndNoChannel) {
    // The held socket keeps the port busy, so both opening functions fail on it. The message
    // starts with the fixed text and is followed by a reason from the system.
    Socket busy = Socket::Listen(0);
    const int port = busy.LocalPort();
    const std::string message = "debugger: cannot listen on port " + std::to_string(port) + ": ";

    std::atomic<uint8_t> queued{0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenDebugCommandChannel(port, &queued), nullptr);
    // rfind(message, 0) returning 0 checks that the output begins with the message.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(message, 0), 0u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenDebugEventChannel(port), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(message, 0), 0u);

    testing::internal::CaptureStdout();
    // 70000 is above the largest TCP port, 65535, so the port is rejected with a fixed message.
    EXPECT_EQ(OpenDebugEventChannel(70000), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "debugger: cannot listen on port 70000: not a port number\n");
}

TEST(DebugPorts, NegativePortMeansTheConsole) {
    std::atomic<uint8_t> queued{0};
    const auto commands = OpenDebugCommandChannel(-1, &queued);
    // A negative port selects the console forms; dynamic_cast checks the concrete type returned.
    EXPECT_NE(dynamic_cast<DebugCommandConsoleChannel*>(commands.get()), nullptr);
    const auto events = OpenDebugEventChannel(-1);
    EXPECT_NE(dynamic_cast<DebugConsoleEventChannel*>(events.get()), nullptr);
}

TEST(ConsoleChannels, ReadLinesAndPrintReplies) {
    // Three lines test the endings: a bare LF, CR LF whose CR stays in the line, and a final line
    // with no end at all, which is still returned.
    std::istringstream in("b x.qsx:1\nc\r\nlast");
    std::ostringstream out;
    {
        Redirect input(std::cin, in.rdbuf());
        Redirect output(std::cout, out.rdbuf());
        DebugCommandConsoleChannel commands;
        std::string line;
        ASSERT_TRUE(commands.ReadCommand(line));
        EXPECT_EQ(line, "b x.qsx:1");
        ASSERT_TRUE(commands.ReadCommand(line));
        EXPECT_EQ(line, "c\r");
        ASSERT_TRUE(commands.ReadCommand(line));
        EXPECT_EQ(line, "last");
        EXPECT_FALSE(commands.ReadCommand(line));  // the end of the input ends the session's reading
        EXPECT_TRUE(commands.TakeAllCommands().empty());

        commands.SendText("True");
        commands.SendOutput("printed");
        DebugConsoleEventChannel events;
        events.BreakpointAt("main.src", 12);
        events.Started();
    }
    // On the console, events end in a plain LF. The output comes in call order, since replies and
    // events both go straight to std::cout.
    EXPECT_EQ(out.str(), "True\nprinted\nBreakpoint at main.src:12\nStarted\n");
}

TEST(ConsoleChannels, JsonReplyIsAFrameListing) {
    Json::Value reply(Json::objectValue);
    Json::Value top(Json::objectValue);
    top["description"] = "Box::Init(a, b)";
    top["file"] = DebugJsonText("caf\xE9.src");
    top["line"] = 12;
    Json::Value a(Json::objectValue);
    a["name"] = "a";
    a["value"] = "3";
    a["type"] = "Integer";
    Json::Value v(Json::objectValue);
    v["name"] = "v";
    v["value"] = "[1, 2, 3]";
    Json::Value element(Json::objectValue);
    element["name"] = 0;
    element["value"] = 1.0;
    v["variables"].append(element);  // nested entries are not listed
    top["variables"].append(a);
    top["variables"].append(v);
    Json::Value outer(Json::objectValue);
    outer["description"] = "";
    outer["file"] = "main.src";
    outer["line"] = 30;
    // A variables member that is not an array gives a frame line with no variable lines under it.
    outer["variables"] = 5;  // not an array: no variables
    reply["stackframes"].append(top);
    reply["stackframes"].append(outer);
    // An entry that is not an object still prints a frame line, with every field empty: " at  on
    // line ".
    reply["stackframes"].append("not a frame");

    std::ostringstream out;
    {
        Redirect output(std::cout, out.rdbuf());
        DebugCommandConsoleChannel commands;
        commands.SendJson(reply);
        // Neither a null value nor an empty array has a stackframes list, so both calls add
        // nothing to the output.
        commands.SendJson(Json::Value());  // no frames: nothing
        commands.SendJson(Json::Value(Json::arrayValue));
    }
    EXPECT_EQ(out.str(),
              "Box::Init(a, b) at caf\xE9.src on line 12\n"
              "    a:3\n"
              "    v:[1, 2, 3]\n"
              " at main.src on line 30\n"
              " at  on line \n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
