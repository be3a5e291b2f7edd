// The network manager over loopback: channels, the accept poll, connections,
// sends that fail, and what it closes; its warnings and errors recorded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/VRNetManager.h"
#include "scene/EngineServices.h"
#include "support/LoopbackPeer.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// Points at the running fixture's messages while a test runs; both handlers write through it, so
// it is set before they are installed and cleared only after they are removed.
std::vector<std::string>* g_messages = nullptr;

// Prefixes the text with its kind so a test can compare warnings and errors as one list, in the
// order they were raised; always returns 0.
int RecordWarning(const char* text) {
    g_messages->push_back(std::string("warning: ") + text);
    return 0;
}

int RecordError(const char* text) {
    g_messages->push_back(std::string("error: ") + text);
    return 0;
}

class NetManager : public ::testing::Test {
protected:
    // The pointer is set and both handlers are installed before the manager is built, so anything
    // it reports while being constructed is already recorded.
    NetManager() {
        g_messages = &messages;
        SetEngineWarningHandler(RecordWarning);
        SetEngineErrorHandler(RecordError);
        manager = std::make_unique<VRNetManager>();
    }
    ~NetManager() override {
        // The manager goes first, while the handlers still record, so messages from closing its
        // sockets land in this fixture's list before the pointer is cleared.
        manager.reset();
        SetEngineWarningHandler(nullptr);
        SetEngineErrorHandler(nullptr);
        g_messages = nullptr;
    }

    // Polls the listening socket until it gives a connection (5 s at most).
    int AcceptWithin(int listening, int32_t flags) {
        // 500 polls 10 ms apart give about 5 s; a poll that finds nothing ready returns -1 and the
        // loop tries again, and -1 comes back only when every poll failed.
        for (int k = 0; k < 500; ++k) {
            const int accepted = manager->AcceptTCP(listening, flags);
            if (accepted >= 0) return accepted;
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    std::vector<std::string> messages;
    std::unique_ptr<VRNetManager> manager;
};

bool NonBlocking(int socket) { return (fcntl(socket, F_GETFL) & O_NONBLOCK) != 0; }

}  // namespace

TEST_F(NetManager, TheFirstAcceptPollStartsTheAcceptEvenWithAClientWaiting) {
    const uint16_t port = FreeLoopbackPort();
    const int listening = manager->CreateChannelTCP(port, "127.0.0.1");
    ASSERT_GE(listening, 0);
    LoopbackPeer client(port);
    // The client is already connecting, yet this first poll returns -1: it only starts the accept,
    // and a later poll hands over the descriptor.
    EXPECT_EQ(manager->AcceptTCP(listening, kNetNonBlocking), -1);
    const int accepted = AcceptWithin(listening, kNetNonBlocking);
    ASSERT_GE(accepted, 0);
    ASSERT_NE(manager->FindSocket(accepted), nullptr);
    // The manager's record of the accepted socket keeps the flags given to AcceptTCP in value and
    // holds -1 in expected.
    EXPECT_EQ(manager->FindSocket(accepted)->value, kNetNonBlocking);
    EXPECT_EQ(manager->FindSocket(accepted)->expected, -1);
    EXPECT_TRUE(NonBlocking(accepted));

    client.Send("hi");
    long n = 0;
    char buffer[8] = {};
    // The condition does the waiting: at most 100 waits of 50 ms, stopping as soon as the socket
    // is readable.
    for (int k = 0; k < 100 && !manager->WaitReadable(accepted, 50); ++k) {
    }
    EXPECT_EQ(manager->ReceiveTCP(accepted, buffer, sizeof buffer, &n), 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "hi");

    // The poll after a collected connection starts the next accept.
    EXPECT_EQ(manager->AcceptTCP(listening, 0), -1);
    LoopbackPeer second(port);
    const int blocking = AcceptWithin(listening, 0);
    ASSERT_GE(blocking, 0);
    EXPECT_FALSE(NonBlocking(blocking));
    EXPECT_TRUE(messages.empty());
}

TEST_F(NetManager, ConnectionsHaveNoDelayAndSayIt) {
    LoopbackListener listener;
    const int socket = manager->ConnectTCP("127.0.0.1", listener.Port(), 0);
    ASSERT_GE(socket, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay, 1);
    // Exactly this one warning is expected even though the option was set, so the message list is
    // checked after a successful connect too.
    EXPECT_EQ(messages, std::vector<std::string>{"warning: setsockopt TCP_NODELAY "});
    std::unique_ptr<LoopbackPeer> peer = listener.Accept();
    ASSERT_TRUE(peer);
    manager->SendTCP(socket, "abc", 3);
    EXPECT_EQ(peer->Read(3), "abc");

    messages.clear();
    const uint16_t closed = FreeLoopbackPort();
    // FreeLoopbackPort gives a port nobody listens on, so the connect is refused, and the .invalid
    // name can never resolve; both return -1 with the same error text.
    EXPECT_EQ(manager->ConnectTCP("127.0.0.1", closed, 0), -1);
    EXPECT_EQ(manager->ConnectTCP("no-such-host.invalid", closed, 0), -1);
    EXPECT_EQ(messages, (std::vector<std::string>{"error: ConnectTCP: Can't connect ",
                                                  "error: ConnectTCP: Can't connect "}));
}

TEST_F(NetManager, ChannelsBindOncePerPortAndDoNotBlockWhenAsked) {
    LoopbackDatagrams taken;
    // Binding to a port LoopbackDatagrams already holds fails, as does an address that does not
    // parse; each failure returns -1 and adds the same warning.
    EXPECT_EQ(manager->CreateChannel(taken.Port(), "127.0.0.1", 0), -1);
    EXPECT_EQ(manager->CreateChannel(FreeLoopbackPort(), "not an address", 0), -1);
    EXPECT_EQ(messages, (std::vector<std::string>{"warning: Failed to bind to UDP port ",
                                                  "warning: Failed to bind to UDP port "}));

    const uint16_t port = FreeLoopbackPort();
    const int channel = manager->CreateChannel(port, nullptr, kNetNonBlocking);
    ASSERT_GE(channel, 0);
    EXPECT_TRUE(NonBlocking(channel));
    char buffer[16];
    long n = 0;
    // Nothing has arrived and the channel is non-blocking, so ReceiveFrom returns at once with n
    // set to -1 instead of waiting.
    manager->ReceiveFrom(channel, buffer, sizeof buffer, &n);
    EXPECT_EQ(n, -1);

    taken.SendTo(port, "ping");
    ASSERT_TRUE(manager->WaitReadable(channel, 5000));
    EXPECT_EQ(manager->ReceiveFrom(channel, buffer, sizeof buffer, &n), "127.0.0.1");
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "ping");
}

TEST_F(NetManager, FailedSendsAreWarningsAndNeverSignals) {
    LoopbackDatagrams peer;
    const std::string large(70000, 'x');
    // 70000 bytes is more than one UDP datagram can carry, so this send is refused with the
    // too-large warning; the unresolvable host gives the second warning; the third must still
    // arrive, so a failed send does not stop later ones.
    manager->SendTo("127.0.0.1", peer.Port(), large.data(), large.size());
    manager->SendTo("no-such-host.invalid", peer.Port(), "a", 1);
    manager->SendTo("127.0.0.1", peer.Port(), "ok", 2);
    EXPECT_EQ(messages,
              (std::vector<std::string>{"warning: SendTo: Variable is too large to be sent on a UDP datagram ",
                                        "warning: SendTo: failed to send variable "}));
    EXPECT_EQ(peer.Receive(), "ok");

    // A peer that went away: sends fail (without SIGPIPE ending the test).
    messages.clear();
    LoopbackListener listener;
    const int socket = manager->ConnectTCP("127.0.0.1", listener.Port(), 0);
    listener.Accept()->Close();
    // messages[0] is the TCP_NODELAY warning from ConnectTCP; sends into the closed peer fail only
    // once the kernel notices, so the loop retries until a second message appears, 100 tries 10 ms
    // apart at most.
    for (int k = 0; k < 100 && messages.size() < 2; ++k) {
        manager->SendTCP(socket, "lost", 4);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "warning: SendTCP: failed to send variable ");
}

TEST_F(NetManager, OnlyItsOwnSocketsAreTouched) {
    const int a = manager->CreateChannel(FreeLoopbackPort(), nullptr, 0);
    const int b = manager->CreateChannel(FreeLoopbackPort(), nullptr, 0);
    const int c = manager->CreateChannel(FreeLoopbackPort(), nullptr, 0);
    manager->Close(c);  // the newest, at the head of the list
    EXPECT_EQ(manager->FindSocket(c), nullptr);
    EXPECT_NE(manager->FindSocket(a), nullptr);
    EXPECT_NE(manager->FindSocket(b), nullptr);
    // F_GETFD fails on a descriptor that is no longer open, so -1 shows Close really closed c.
    EXPECT_EQ(fcntl(c, F_GETFD), -1);

    // A descriptor the manager did not make: neither closed, read nor written.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The pipe is not in the manager's list, so Close leaves it open, which the write below
    // proves; the SendTCP after it is the only call here that records a warning.
    manager->Close(pipeEnds[1]);
    manager->SendTCP(pipeEnds[1], "x", 1);
    long n = 0;
    char byte;
    manager->ReceiveTCP(pipeEnds[0], &byte, 1, &n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(manager->AcceptTCP(pipeEnds[0], 0), -1);
    EXPECT_EQ(write(pipeEnds[1], "y", 1), 1);
    // A byte is waiting in the pipe, yet WaitReadable returns false because the descriptor is not
    // the manager's.
    EXPECT_FALSE(manager->WaitReadable(pipeEnds[0], 0));
    EXPECT_EQ(messages, std::vector<std::string>{"warning: SendTCP: failed to send variable "});
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST_F(NetManager, ClosingEndsAcceptsInProgressAndWhatTheyAccepted) {
    const uint16_t port = FreeLoopbackPort();
    const int listening = manager->CreateChannelTCP(port, nullptr);
    // With flags 0 AcceptTCP still returns -1 at once; the accept waits on its own, and Close must
    // wake it well within 2 s.
    ASSERT_EQ(manager->AcceptTCP(listening, 0), -1);  // blocked in the background
    const auto start = std::chrono::steady_clock::now();
    manager->Close(listening);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // The manager's end: a blocked accept wakes, and a connection that no
    // poll collected is closed (its peer reads the end).
    const uint16_t second = FreeLoopbackPort();
    const int other = manager->CreateChannelTCP(second, nullptr);
    ASSERT_EQ(manager->AcceptTCP(other, 0), -1);
    LoopbackPeer uncollected(second);
    const uint16_t third = FreeLoopbackPort();
    ASSERT_EQ(manager->AcceptTCP(manager->CreateChannelTCP(third, nullptr), 0), -1);
    // Gives the background accept time to take the uncollected connection, so the reset below has
    // to close it.
    std::this_thread::sleep_for(100ms);
    manager.reset();
    const auto end = std::chrono::steady_clock::now();
    // An empty read means the peer saw end of stream; finishing in under 1 s shows it came from
    // the reset, not from the 3 s timeout.
    EXPECT_EQ(uncollected.Read(1, 3s), "");
    EXPECT_LT(std::chrono::steady_clock::now() - end, 1s);
}

TEST_F(NetManager, ChannelsJoinMulticastGroups) {
    const uint16_t port = FreeLoopbackPort();
    const int channel = manager->CreateChannel(port, nullptr, 0);
    EXPECT_EQ(manager->SetMulticastIP(channel, "not a group"), -1);
    if (manager->SetMulticastIP(channel, "239.255.42.99") != 0) GTEST_SKIP() << "no multicast here";
    // Sent to the group on the channel's own port, the datagram must come back to the channel that
    // joined.
    manager->SendTo("239.255.42.99", port, "group", 5);
    ASSERT_TRUE(manager->WaitReadable(channel, 5000));
    char buffer[16];
    long n = 0;
    manager->ReceiveFrom(channel, buffer, sizeof buffer, &n);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "group");
}

}  // namespace QEM_UNITY_ID
}  // namespace
