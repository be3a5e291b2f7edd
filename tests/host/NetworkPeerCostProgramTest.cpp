// What peers of a script's TCP server cost the program: qem runs a script
// that accepts connections and receives packets on all of them, and the
// test's peers send large packets, refused or cut short, and leave. The
// program's resident memory comes back near what it was while it waited.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "functions/NetworkPacket.h"
#include "support/EngineFixtures.h"
#include "support/LoopbackPeer.h"
#include "support/QemProcess.h"
#include "support/SamplePrograms.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kMb = 1 << 20;
// How far above its waiting self the program may stay once the peers are done.
constexpr int64_t kAllowed = 64 * kMb;

// A field of the process's status in bytes (VmRSS, VmHWM), or -1.
int64_t StatusBytes(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0 && line[std::strlen(field)] == ':')
            return std::atoll(line.c_str() + std::strlen(field) + 1) * 1024;
    return -1;
}

// The resident bytes of the process, or -1.
int64_t Resident(pid_t pid) { return StatusBytes(pid, "VmRSS"); }

// Waits until the process's resident memory meets the condition; the last
// reading.
template <class Condition>
int64_t WaitResident(pid_t pid, Condition holds, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int64_t now = Resident(pid);
    while (!holds(now) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        now = Resident(pid);
    }
    return now;
}

std::string Be32(uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
}

// The packet of a value's encoding (no name).
std::string PacketOf(const std::string& value) {
    return std::string(kPacketMagic, kPacketMagic + kPacketMagicSize) + Be32(uint32_t(15 + value.size())) +
           std::string("\xFF\x00\xFF", 3) + value;
}

// A packet of the largest size a stream takes: a String value of its
// bytes, or a value of no type (refused once it all came).
std::string LargestPacket(bool refused) {
    const uint32_t text = kStreamPacketMax - 15 - 5;
    std::string packet = PacketOf("\x05" + Be32(text) + std::string(text, 's'));
    if (refused) packet[15] = 99;
    return packet;
}

std::string IntegerPacket(int32_t v) { return PacketOf("\x02" + Be32(static_cast<uint32_t>(v))); }

// The largest packet of empty Strings a stream takes: 144 bytes of memory
// for each 5 of the packet, more than a packet may take.
std::string EmptyStringsPacket() {
    const uint32_t count = (kStreamPacketMax - 15 - 5) / 5;
    std::string value = "\x07" + Be32(count);
    value.reserve(value.size() + size_t{count} * 5);
    for (uint32_t i = 0; i < count; ++i) value.append("\x05\0\0\0\0", 5);
    return PacketOf(value);
}

// The packet server (see EmitPacketServer) in the script's OnInit.
std::string ServerScript(const ScratchFolder& scratch, uint16_t port, int slots) {
    ProgramBuilder b;
    b.Return();
    b.Function("ONINIT", 0);
    EmitPacketServer(b, port, slots);
    return WriteProgram(scratch, "server.bin", b);
}

class NetworkPeerCost : public ::testing::Test {
protected:
    void Start(int slots) {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        port = FreeLoopbackPort();
        const std::string script = ServerScript(scratch, port, slots);
        qem = std::make_unique<QemProcess>(QEM_PROGRAM, std::vector<std::string>{script, "-w", "160", "-h", "120"},
                                           script + ".out", std::map<std::string, std::string>{{"TMPDIR", scratch.Path()}});
        ASSERT_TRUE(qem->WaitFor("LISTENING\n", 60s)) << qem->Output() << qem->Errors();
        idle = Resident(qem->Pid());
        ASSERT_GT(idle, 0);
    }

    // Runs `count` peers at once, each on a thread of its own: each connects
    // and sends the parts (ConnectAndSend: a connection the full listening
    // queue reset is made again); the connections, null where none got
    // through in time.
    using Parts = std::vector<std::string_view>;
    std::vector<std::unique_ptr<LoopbackPeer>> Peers(int count, const std::function<Parts(int)>& parts) {
        std::vector<std::unique_ptr<LoopbackPeer>> peers(static_cast<size_t>(count));
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back(
                [&, i] { peers[static_cast<size_t>(i)] = LoopbackPeer::ConnectAndSend(port, parts(i), 120s); });
        for (std::thread& t : threads) t.join();
        return peers;
    }

    bool Near(int64_t resident) const { return resident >= 0 && resident <= idle + kAllowed; }

    ScratchFolder scratch;
    uint16_t port = 0;
    std::unique_ptr<QemProcess> qem;
    int64_t idle = 0;
};

}  // namespace

TEST_F(NetworkPeerCost, PeersThatSentARefusedLargestPacketLeaveNothingBehind) {
    constexpr int kPeers = 20;
    // Slots to spare: a connection the script takes that no peer of the
    // test knows of (one a busy machine's connect gave up on) keeps none
    // from them.
    Start(2 * kPeers);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string refused = LargestPacket(true);
    std::vector<std::string> good;
    for (int i = 0; i < kPeers; ++i) good.push_back(IntegerPacket(1000 + i));
    std::vector<std::unique_ptr<LoopbackPeer>> peers =
        Peers(kPeers, [&](int i) { return Parts{refused, good[static_cast<size_t>(i)]}; });
    for (int i = 0; i < kPeers; ++i) {
        ASSERT_NE(peers[static_cast<size_t>(i)], nullptr) << "peer " << i;
        peers[static_cast<size_t>(i)]->Close();
    }
    for (int i = 0; i < kPeers; ++i)
        ASSERT_TRUE(qem->WaitFor("got " + std::to_string(1000 + i) + "\n", 120s)) << qem->Output();
    const int64_t after = WaitResident(qem->Pid(), [this](int64_t r) { return Near(r); }, 60s);
    EXPECT_TRUE(Near(after)) << (after - idle) / kMb << " MB above the waiting program";
    EXPECT_TRUE(qem->Running());
}

// Each peer stalls one byte short of its packet: while it stays the program
// holds what it sent; once it leaves, nothing.
TEST_F(NetworkPeerCost, PeersThatLeaveMidPacketLeaveNothingBehindAndTheServerGoesOn) {
    constexpr int kPeers = 40;
    Start(2 * kPeers);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string packet = LargestPacket(false);
    const std::string_view cut(packet.data(), packet.size() - 1);
    std::vector<std::unique_ptr<LoopbackPeer>> peers = Peers(kPeers, [&](int) { return Parts{cut}; });
    for (int i = 0; i < kPeers; ++i) ASSERT_NE(peers[static_cast<size_t>(i)], nullptr) << "peer " << i;
    // Everything sent has been received (most of 40 x 16 MiB).
    const int64_t held = WaitResident(qem->Pid(), [this](int64_t r) { return r > idle + kPeers * 12 * kMb; }, 120s);
    ASSERT_GT(held, idle + kPeers * 12 * kMb) << (held - idle) / kMb << " MB above the waiting program";

    for (std::unique_ptr<LoopbackPeer>& peer : peers) peer->Close();
    const int64_t after = WaitResident(qem->Pid(), [this](int64_t r) { return Near(r); }, 60s);
    EXPECT_TRUE(Near(after)) << (after - idle) / kMb << " MB above the waiting program";

    LoopbackPeer later(port);
    later.Send(IntegerPacket(4242));
    EXPECT_TRUE(qem->WaitFor("got 4242\n", 60s)) << qem->Output();
    EXPECT_EQ(qem->Output().find("got "), qem->Output().find("got 4242"));
}

// A packet refused for what its values would take is refused near the
// decode's floor, not once the program holds eight times its size, and
// what the decode took goes back to the system: the peak stays within
// 100 MB of the waiting program, which comes back within 24 MB of it after
// the peer left. The peer's good packet after it is served, and a later
// peer's.
TEST_F(NetworkPeerCost, APacketOfEmptyStringsIsRefusedNearTheFloorAndItsMemoryGoesBack) {
    Start(4);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string refused = EmptyStringsPacket();
    ASSERT_GT(refused.size(), size_t{kStreamPacketMax} - 8);
    const std::string good = IntegerPacket(1000);
    std::vector<std::unique_ptr<LoopbackPeer>> peers = Peers(1, [&](int) { return Parts{refused, good}; });
    ASSERT_NE(peers[0], nullptr);
    peers[0]->Close();
    ASSERT_TRUE(qem->WaitFor("got 1000\n", 120s)) << qem->Output();
    const int64_t peak = StatusBytes(qem->Pid(), "VmHWM");
    EXPECT_LT(peak - idle, 100 * kMb) << "peak " << (peak - idle) / kMb << " MB above the waiting program";
    const auto near = [this](int64_t r) { return r >= 0 && r <= idle + 24 * kMb; };
    const int64_t after = WaitResident(qem->Pid(), near, 60s);
    EXPECT_TRUE(near(after)) << (after - idle) / kMb << " MB above the waiting program";

    LoopbackPeer later(port);
    later.Send(IntegerPacket(4242));
    EXPECT_TRUE(qem->WaitFor("got 4242\n", 60s)) << qem->Output();
    EXPECT_EQ(qem->Output().find("got "), qem->Output().find("got 1000"));
}

}  // namespace QEM_UNITY_ID
}  // namespace
