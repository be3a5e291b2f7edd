// The VRPN server side on a free port of 127.0.0.1: what test clients read
// (cookie, descriptions before use, analog and tracker reports, pongs), the
// clients it calls back, the clients it drops, and its port being taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/VrpnClient.h"
#include "media/VrpnTrackerServer.h"
#include "platform/Ipv4Socket.h"
#include "scene/EngineServices.h"
#include "support/LoopbackPeer.h"
#include "support/VrpnStream.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// The explicit length of 24 keeps the five trailing NULs, which a constructor from a plain C
// string would cut at the first NUL: the 19 visible characters plus 5 NULs make the 24 bytes that
// Greet reads.
const std::string kCookie("vrpn: ver. 07.35  0\0\0\0\0\0", 24);

// Runs the loop until the condition holds, at most `limit`.
bool LoopUntil(const std::function<void()>& loop, const std::function<bool()>& done,
               std::chrono::milliseconds limit = 5s) {
    // The deadline is checked only before each loop, so `loop` may run once just after it has
    // passed; if `done` already holds, `loop` never runs and the result is true.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        loop();
        // The 1 ms sleep keeps a wait on socket traffic from spinning a core.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A test client of the server.
struct TestClient {
    // Takes ownership of the connected peer; every other member works through it.
    explicit TestClient(std::unique_ptr<LoopbackPeer> p) : peer(std::move(p)) {}

    // Reads the server's cookie and sends one.
    bool Greet(const std::string& cookie = kCookie) {
        // Always compares against kCookie, whatever `cookie` is: the argument changes only what is
        // sent back. On a mismatch nothing is sent.
        if (peer->Read(24) != kCookie) return false;
        peer->Send(cookie);
        return true;
    }
    // Takes what has arrived.
    void Read() { got.Add(peer->Read(1 << 20, 1ms)); }
    // Delegates to the received record; callers test the result against nullptr while a type has
    // not yet arrived.
    const VrpnReadMessage* Last(const std::string& sender, const std::string& type) const {
        return got.Last(sender, type);
    }

    std::unique_ptr<LoopbackPeer> peer;
    VrpnReceived got;
};

class VrpnServer : public ::testing::Test {
protected:
    // Port 0 lets the connection pick a free port; `connection` is declared before `server`, so it
    // is built first and `server` gets a constructed reference.
    VrpnServer() : connection(0), server(connection) {}

    std::unique_ptr<TestClient> Connect() {
        // Returns nullptr only when the TCP connect itself fails within 5 s.
        std::unique_ptr<LoopbackPeer> peer = LoopbackPeer::ConnectWithin(connection.Port(), 5s);
        if (!peer) return nullptr;
        // The count is taken before looping so the wait ends once the server has accepted this one
        // new peer.
        const size_t before = connection.ClientCount();
        // The result of the wait is not checked: the client is returned even if the count did not
        // rise within 5 s.
        LoopUntil([&] { server.MainLoop(); }, [&] { return connection.ClientCount() > before; });
        return std::unique_ptr<TestClient>(new TestClient(std::move(peer)));
    }

    VrpnServerConnection connection;
    VrpnTrackerServer server;
};

}  // namespace

TEST_F(VrpnServer, ClientsReadDescribedAnalogAndTrackerReports) {
    ASSERT_TRUE(connection.Listening());
    // AddTracker returns the new tracker's index, counting from 0.
    EXPECT_EQ(server.AddTracker("Tracker0", 50), 0);
    EXPECT_EQ(server.AddTracker("Tracker1", 50), 1);
    std::unique_ptr<TestClient> client = Connect();
    ASSERT_TRUE(client && client->Greet());
    const double position[3] = {1, 2, 3}, rotation[3] = {0, 0, 90};
    ASSERT_TRUE(server.SetPosition(0, position));
    ASSERT_TRUE(server.SetRotation(0, rotation));
    ASSERT_TRUE(server.SetChannel(47, 7.5));
    // The comma runs MainLoop and then Read in each pass; waiting for Tracker0's pose is what
    // makes the analog report checked below already present.
    ASSERT_TRUE(LoopUntil([&] { server.MainLoop(), client->Read(); },
                          [&] { return client->Last("Tracker0", "vrpn_Tracker Pos_Quat") != nullptr; }));

    EXPECT_FALSE(client->got.undescribed);
    const VrpnReadMessage* analog = client->Last("QemAnalogServer", "vrpn_Analog Channel");
    ASSERT_TRUE(analog);
    // 49 doubles: one count word followed by 48 channels.
    ASSERT_EQ(analog->body.size(), 49u * 8);
    EXPECT_EQ(VrpnDouble(analog->body, 0), 48);
    // Tracker 0 fills channels 0 to 5: position, then rotation as a fraction of a turn, so 90
    // degrees gives 90/360 = 0.25.
    const double first[6] = {1, 2, 3, 0, 0, 0.25};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(VrpnDouble(analog->body, 8 + 8 * i), first[i]) << i;
    // Channel 47 sits past the count word: 8 + 8 * 47 = 384 = 8 * 48.
    EXPECT_EQ(VrpnDouble(analog->body, 8 * 48), 7.5);

    const VrpnReadMessage* tracker = client->Last("Tracker0", "vrpn_Tracker Pos_Quat");
    // 64 bytes: a 4-byte sensor number, 4 bytes of padding, and 7 doubles (56 bytes).
    ASSERT_EQ(tracker->body.size(), 64u);
    EXPECT_EQ(VrpnInt(tracker->body, 0), 0);
    // A 90-degree turn about the third axis gives the quaternion (0, 0, sin 45°, cos 45°), both of
    // which are √0.5.
    const double pose[7] = {1, 2, 3, 0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(VrpnDouble(tracker->body, 8 + 8 * i), pose[i], 1e-12) << i;
    EXPECT_TRUE(LoopUntil([&] { server.MainLoop(), client->Read(); },
                          [&] { return client->Last("Tracker1", "vrpn_Tracker Pos_Quat") != nullptr; }));

    // A ping from a device of the server is answered by that device.
    client->peer->Send(VrpnStream().Sender(3, "Tracker1").Type(5, "vrpn_Base ping_message").Message(3, 5, {}).Take());
    ASSERT_TRUE(LoopUntil([&] { server.MainLoop(), client->Read(); },
                          [&] { return client->Last("Tracker1", "vrpn_Base pong_message") != nullptr; }));
    EXPECT_EQ(client->Last("Tracker1", "vrpn_Base pong_message")->body, "");
}

TEST_F(VrpnServer, TrackersReportAtTheirRateAndOurClientReadsThem) {
    EXPECT_EQ(server.AddTracker("Slow", 2), 0);
    VrpnModule m;
    std::ostringstream sink;
    m.out = m.err = &sink;
    // Our own client connects to the tracker named "Slow" on this server's port; its output goes
    // to `sink` so the test prints nothing.
    ASSERT_EQ(VrpnAddTracker(m, "Slow@127.0.0.1:" + std::to_string(connection.Port()), 1, nullptr), 0);
    const double position[3] = {1, 2, 3}, rotation[3] = {10, 20, 30};
    server.SetPosition(0, position);
    server.SetRotation(0, rotation);
    // A second, raw client is connected only to count the Pos_Quat reports the server sends.
    std::unique_ptr<TestClient> watcher = Connect();
    ASSERT_TRUE(watcher && watcher->Greet());
    ASSERT_TRUE(LoopUntil(
        [&] { server.MainLoop(), VrpnUpdate(m), watcher->Read(); },
        [&] { return m.sensorReports[0].position[0] == 1; }));
    float euler[4];
    VrpnReadReport(m, 0, VrpnReportForm::Euler, euler);
    // The rotation set in degrees comes back through the quaternion to the same Euler angles,
    // within 1e-4.
    EXPECT_NEAR(euler[0], 10, 1e-4);
    EXPECT_NEAR(euler[1], 20, 1e-4);
    EXPECT_NEAR(euler[2], 30, 1e-4);

    // At 2 a second, 100 ms of loops give at most one more report.
    const size_t reports = watcher->got.Count("Slow", "vrpn_Tracker Pos_Quat");
    const auto end = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < end) server.MainLoop(), watcher->Read();
    EXPECT_LE(watcher->got.Count("Slow", "vrpn_Tracker Pos_Quat") - reports, 1u);
}

TEST_F(VrpnServer, ChannelsAndTrackersStayInTheirRanges) {
    const double turn[3] = {90, 0, 0};
    // Accepted before any tracker is added: the slots exist ahead of AddTracker.
    EXPECT_TRUE(server.SetRotation(1, turn));
    // Tracker 1 owns channels 6 to 11, and its first rotation angle lands in channel 9: 90/360 =
    // 0.25.
    EXPECT_EQ(server.Channels()[9], 0.25);
    EXPECT_EQ(server.Channels()[10], 0);
    EXPECT_EQ(server.Channels()[11], 0);
    EXPECT_TRUE(server.SetChannel(48, 1.5));  // kept past the reported channels
    EXPECT_EQ(server.Channels()[48], 1.5);
    // Valid channel indices run 0 to 48, and tracker indices 0 to 7.
    EXPECT_FALSE(server.SetChannel(49, 1));
    EXPECT_FALSE(server.SetChannel(-1, 1));
    EXPECT_FALSE(server.SetPosition(8, turn));
    EXPECT_FALSE(server.SetRotation(-1, turn));
    // 8 trackers at 6 channels each fill exactly the 48 reported channels; a ninth tracker is
    // refused with -1 and the count stays 8.
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(server.AddTracker("T" + std::to_string(k), 50), k);
    EXPECT_EQ(server.AddTracker("T8", 50), -1);
    EXPECT_EQ(server.TrackerCount(), 8);
}

// Two servers on one connection report under the same name, each its own
// values; a server that goes stops reporting.
TEST_F(VrpnServer, ASecondServerSharesTheConnectionAndBothReport) {
    // Both servers share one connection, so the client sees their reports on one stream.
    std::unique_ptr<VrpnTrackerServer> second(new VrpnTrackerServer(connection));
    std::unique_ptr<TestClient> client = Connect();
    ASSERT_TRUE(client && client->Greet());
    server.SetChannel(0, 1);
    second->SetChannel(0, 2);
    // Collects channel 0 (the double just after the count word) from each analog-sized message;
    // messages with negative type ids are skipped.
    auto firsts = [&] {
        std::vector<double> values;
        for (const VrpnReadMessage& m : client->got.messages)
            if (m.type >= 0 && m.body.size() == 49 * 8) values.push_back(VrpnDouble(m.body, 8));
        return values;
    };
    // Four reports make it likely that both servers have sent at least once before both values are
    // looked for.
    ASSERT_TRUE(LoopUntil([&] { server.MainLoop(), second->MainLoop(), client->Read(); },
                          [&] { return firsts().size() >= 4; }));
    const std::vector<double> both = firsts();
    EXPECT_NE(std::find(both.begin(), both.end(), 1.0), both.end());
    EXPECT_NE(std::find(both.begin(), both.end(), 2.0), both.end());
    // Both servers report under one sender name, so only one sender is ever described.
    EXPECT_EQ(client->got.senders.size(), 1u);
}

TEST_F(VrpnServer, ClientsCalledBackOverUdpAreServed) {
    LoopbackListener callBack;
    LoopbackDatagrams udp;
    // The request is the dotted address, a space, the port and a closing NUL.
    udp.SendTo(connection.Port(), "127.0.0.1 " + std::to_string(callBack.Port()) + std::string(1, '\0'));
    // Requests that are not an address and a port are passed over.
    udp.SendTo(connection.Port(), std::string("localhost 1\0", 12));
    // 99999 does not fit in a 16-bit port.
    udp.SendTo(connection.Port(), std::string("127.0.0.1 99999\0", 16));
    std::unique_ptr<LoopbackPeer> peer;
    // The assignment inside the lambda keeps the accepted peer for use after the wait.
    ASSERT_TRUE(LoopUntil([&] { server.MainLoop(); }, [&] { return (peer = callBack.Accept(1ms)) != nullptr; }));
    TestClient client(std::move(peer));
    ASSERT_TRUE(client.Greet());
    ASSERT_TRUE(LoopUntil([&] { server.MainLoop(), client.Read(); },
                          [&] { return client.Last("QemAnalogServer", "vrpn_Analog Channel") != nullptr; }));
    // Only the one valid request produced a client; the two bad ones added none.
    EXPECT_EQ(connection.ClientCount(), 1u);

    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {std::string("10.0.0.1 3883\0", 14), true}, {"10.0.0.1 3883", true},  {"10.0.0.256 1", false},
        {"10.0.0 1", false},                         {"10.0.0.1  1", false},   {"10.0.0.1 0", false},
        {"10.0.0.1 1x", false},                      {"", false},
    };
    for (const Case& c : cases) {
        // Only the returned flag is checked, so `address` and `port` are left unset.
        uint32_t address;
        uint16_t port;
        EXPECT_EQ(VrpnReadCallBackRequest(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), address,
                                          port),
                  c.valid)
            << c.text;
    }
}

TEST_F(VrpnServer, BadClientsAreDroppedAndTheOthersGoOn) {
    std::unique_ptr<TestClient> good = Connect();
    std::unique_ptr<TestClient> garbage = Connect();
    std::unique_ptr<TestClient> old = Connect();
    std::unique_ptr<TestClient> deaf = Connect();
    ASSERT_TRUE(good && garbage && old && deaf);
    ASSERT_TRUE(good->Greet());
    // 64 bytes of 'x' stand where the 24-byte cookie belongs.
    garbage->peer->Send(std::string(64, 'x'));
    // 19 characters and 5 NULs make a full-length cookie carrying an older version.
    ASSERT_TRUE(old->Greet("vrpn: ver. 06.00  0" + std::string(5, '\0')));
    ASSERT_TRUE(deaf->Greet());
    EXPECT_TRUE(LoopUntil([&] { server.MainLoop(); }, [&] { return garbage->peer->WaitClosed(1ms); }));
    EXPECT_TRUE(LoopUntil([&] { server.MainLoop(); }, [&] { return old->peer->WaitClosed(1ms); }));

    // The deaf client reads nothing: the loop goes on until it is dropped.
    for (int32_t k = 0; k < 8; ++k) server.AddTracker("T" + std::to_string(k), 0);
    size_t loops = 0;
    // The cap of 500000 loops keeps the test finite if the deaf client is never dropped.
    while (connection.ClientCount() > 1 && loops < 500000) {
        server.MainLoop();
        // Reading every 64th loop keeps the good client draining its data, so it is not dropped as
        // well.
        if (++loops % 64 == 0) good->Read();
        // Clearing after each pass keeps the record from growing over many loops.
        good->got.messages.clear();
    }
    EXPECT_EQ(connection.ClientCount(), 1u) << loops << " loops";
    // Drains what is queued, then waits for fresh data, to show that the good client is still
    // served after the drop.
    good->Read();
    server.MainLoop();
    good->got.messages.clear();
    EXPECT_TRUE(LoopUntil([&] { server.MainLoop(), good->Read(); }, [&] { return !good->got.messages.empty(); }));
}

namespace {

// TCP connections from 127.0.0.<host> (all of 127/8 is this machine) that
// never send a byte, each taken in by the server's loop before the next.
class IdlePeers {
public:
    // Every socket is closed here, including those left open by an Open that returned false
    // partway.
    ~IdlePeers() {
        for (int socket : m_sockets) Ipv4Socket::Close(socket);
    }
    bool Open(int count, uint8_t host, uint16_t port, const std::function<void()>& loop) {
        for (int i = 0; i < count; ++i) {
            const int socket = Ipv4Socket::OpenTcp();
            if (socket < 0) return false;
            // The socket is stored before Bind and Connect, so a failure further on still leaves
            // it for the destructor.
            m_sockets.push_back(socket);
            if (Ipv4Socket::Bind(socket, htonl(0x7F000000u | host), 0) != 0 ||
                Ipv4Socket::Connect(socket, htonl(0x7F000001u), port) != 0)
                return false;
            // Runs the server's loop after each connect so that peer is taken in before the next
            // one arrives.
            loop();
        }
        return true;
    }

private:
    std::vector<int> m_sockets;
};

// Our VRPN client reads the server's tracker: the seconds until its first
// report, or -1 after `limit`.
double SecondsToFirstReport(VrpnServerConnection& connection, VrpnTrackerServer& server,
                            std::chrono::milliseconds limit) {
    VrpnModule m;
    std::ostringstream sink;
    m.out = m.err = &sink;
    const double position[3] = {1, 2, 3};
    server.SetPosition(0, position);
    // Timing starts before VrpnAddTracker, so the result includes connecting and the handshake.
    const auto start = std::chrono::steady_clock::now();
    if (VrpnAddTracker(m, "Tracker0@127.0.0.1:" + std::to_string(connection.Port()), 1, nullptr) != 0) return -1;
    // Done once sensor 0 reports the x position of 1 set above; returns -1 if that does not happen
    // within `limit`.
    if (!LoopUntil([&] { server.MainLoop(), VrpnUpdate(m); }, [&] { return m.sensorReports[0].position[0] == 1; },
                   limit))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// 64 peers that connect and never greet, from four addresses (a share of
// the places each), take every place: they are let go when their cookie has
// not come in time, and a real client gets in and reads reports.
TEST_F(VrpnServer, IdlePeersHoldingEveryPlaceAreLetGo) {
    server.AddTracker("Tracker0", 50);
    IdlePeers idle;
    // Four source addresses with 16 peers each make 64 idle peers.
    for (uint8_t host = 1; host <= 4; ++host)
        ASSERT_TRUE(idle.Open(16, host, connection.Port(), [&] { server.MainLoop(); }));
    // The test expects these 64 to fill every place the connection has.
    EXPECT_EQ(connection.ClientCount(), VrpnServerConnection::kMaxClients);
    const double seconds = SecondsToFirstReport(connection, server, 20s);
    EXPECT_GT(seconds, 0);
    // RecordProperty adds the measured time to the test's report output.
    RecordProperty("seconds_to_first_report", std::to_string(seconds));
}

// With idle peers kept as long as they like, one address still holds no
// more than its share: 64 from one address leave the others room.
TEST(VrpnServerLimits, OneAddressHoldsAShareOfThePlaces) {
    VrpnServerConnection::Limits limits;
    // A one-hour cookie wait means no idle peer is let go during the test, so only the per-address
    // share limits them.
    limits.cookieWait = std::chrono::hours(1);
    VrpnServerConnection connection(0, limits);
    VrpnTrackerServer server(connection);
    server.AddTracker("Tracker0", 50);
    IdlePeers idle;
    // All 64 peers come from 127.0.0.2.
    ASSERT_TRUE(idle.Open(64, 2, connection.Port(), [&] { server.MainLoop(); }));
    EXPECT_EQ(connection.ClientCount(), limits.perAddress);
    EXPECT_GT(SecondsToFirstReport(connection, server, 20s), 0);
    EXPECT_EQ(connection.ClientCount(), limits.perAddress + 1);
}

TEST(VrpnServerPort, ATakenPortIsTriedAgainAfterOneWarning) {
    // Static so that the lambda, which has no captures, can still reach the vector.
    static std::vector<std::string> warnings;
    warnings.clear();
    SetEngineWarningHandler([](const char* text) {
        warnings.push_back(text);
        return 0;
    });
    const int blocker = Ipv4Socket::OpenTcp();
    // Binding to port 0 picks a free port, which is then held so the server cannot take it.
    ASSERT_EQ(Ipv4Socket::BindListening(blocker, 0, 0), 0);
    ASSERT_EQ(Ipv4Socket::Listen(blocker, 1), 0);
    const uint16_t port = Ipv4Socket::LocalPort(blocker);
    {
        VrpnServerConnection connection(port);
        VrpnTrackerServer server(connection);
        EXPECT_FALSE(connection.Listening());
        server.AddTracker("T", 0);
        // With no client connected, this loop sends its reports to nobody.
        server.MainLoop();  // sends to nobody
        Ipv4Socket::Close(blocker);
        // Once the port is freed, the server's loop retries the listen until it succeeds.
        ASSERT_TRUE(LoopUntil([&] { server.MainLoop(); }, [&] { return connection.Listening(); }));
        EXPECT_EQ(connection.Port(), port);
    }
    // The handler is reset before the check, so a failed expectation does not leave it installed.
    SetEngineWarningHandler(nullptr);
    // Exactly one warning, however many listen attempts failed before the port was freed.
    EXPECT_EQ(warnings, std::vector<std::string>{"VRPN server: cannot listen on TCP port " + std::to_string(port)});
}

}  // namespace QEM_UNITY_ID
}  // namespace
