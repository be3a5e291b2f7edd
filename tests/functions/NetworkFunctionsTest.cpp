// The network functions called from script bytecode, against peers of the
// test over loopback: what bad parameters and hostile peers get. The
// exchange of packets between scripts: tests/host/NetworkScriptProgramTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "functions/CVmFunction.h"
#include "functions/NetworkPacket.h"
#include "media/VRNetManager.h"
#include "scene/EngineServices.h"
#include "support/GlobalCalls.h"
#include "support/LoopbackPeer.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// Gives the texts for the message ids the network functions report, and null for any other id; the
// tests compare output against these same texts through StringForId.
class Machine : public CVirtualMachine {
public:
    const char* StringForId(int32_t id) override {
        switch (id) {
        case 2013: return "Param n. %i must be a string.";
        case 2017: return "Param n. %i is invalid.";
        case 4009: return "Invalid data. The data received from network is not an Qem variable.";
        case 4011: return "The variable could not be send.";
        default: return nullptr;
        }
    }
};

// The network manager's messages go to the running script, as in the engine.
int ToScriptWarning(const char* text) {
    // A message arriving while no machine is running is dropped, and the 0 returned is the
    // handler's result.
    if (g_currentVM) g_currentVM->Warning(-1) << text;
    return 0;
}

// The handler is installed in the constructor, and the destructor deletes the network manager
// while the handler is still set, so sockets from one test do not outlive it.
class NetworkFunctions : public ::testing::Test {
protected:
    NetworkFunctions() {
        vm.RegisterFunctions(new CVmFunction());
        SetEngineWarningHandler(ToScriptWarning);
    }
    ~NetworkFunctions() override {
        DeleteNetManager();
        SetEngineWarningHandler(nullptr);
    }

    Machine vm;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }


}  // namespace

TEST_F(NetworkFunctions, BadParametersStopTheCallBeforeAnythingIsSent) {
    LoopbackDatagrams peer;
    const int32_t port = peer.Port();
    const std::string name255 = Repeat('n', 255);
    struct Case {
        const char* function;
        std::vector<Opnd> args;
        const char* error;
    } cases[] = {
        {"NetVarSendTo", {VStr("127.0.0.1"), VInt(port)}, "invalid param n.3"},
        {"NetVarSendToTCP", {VInt(5)}, "invalid param n.2"},
        {"NetVarSendTo", {VStr("127.0.0.1"), VInt(port), VInt(1), VStr(name255.c_str())}, "Param n. 4 is invalid."},
        {"NetVarSendTo", {VStr("127.0.0.1"), VInt(port), VInt(1), VInt(2)}, "The param n. 4 must be a string."},
        {"NetSendTo", {VStr("127.0.0.1"), VInt(port), VInt(5)}, "Param n. 3 must be a string."},
        {"NetSendToTCP", {VInt(5), VInt(7)}, "Param n. 2 must be a string."},
        {"NetVarSendTo", {VInt(1), VInt(port), VInt(1)}, "The param n. 1 must be a string."},
    };
    // Too few arguments names the missing parameter, e.g. "invalid param n.3" for NetVarSendTo
    // given two; a 255-character name is refused as invalid.
    for (const Case& c : cases) {
        const CallOutcome o = CallGlobal(vm, c.function, c.args);
        EXPECT_TRUE(o.error) << c.function;
        EXPECT_EQ(FirstError(o.output), VmUpperName(c.function) + ": " + c.error);
    }
    // Nothing reaches the peer within 200 ms, so none of the failing calls sent a datagram.
    EXPECT_EQ(peer.Receive(200ms), "");

    // The longest name goes.
    const std::string name254 = Repeat('n', 254);
    EXPECT_FALSE(CallGlobal(vm, "NetVarSendTo", {VStr("127.0.0.1"), VInt(port), VInt(1), VStr(name254.c_str())}).error);
    const std::string packet = peer.Receive();
    // The 254 name characters plus a terminating zero make 255 name bytes, which the count byte at
    // index 13 holds; with 15 bytes of header and 5 for the Integer value, the packet is 275
    // bytes.
    ASSERT_EQ(packet.size(), 15u + 255 + 5);
    EXPECT_EQ(static_cast<uint8_t>(packet[13]), 255);
}

TEST_F(NetworkFunctions, CallsWithoutASocketGiveEmptyResults) {
    MethodScript s("MAIN");
    const Opnd kept = s.Local(VStr("kept"));
    s.Record(s.Global("NetReceiveFrom", {VInt(0), kept}, {{2, kept}}));
    s.Record(kept);
    const Opnd kept2 = s.Local(VStr("kept"));
    s.Record(s.Global("NetVarReceiveFrom", {VInt(-1), kept2}, {{2, kept2}}));
    s.Record(kept2);
    s.Record(s.Global("NetReceiveFromTCP", {VInt(0)}));
    s.Record(s.Global("NetVarReceiveFromTCP", {VInt(0)}));
    s.Record(s.Global("NetDataReady", {VInt(0), VInt(10)}));
    // A socket the script did not get from these functions.
    s.Record(s.Global("NetDataReady", {VInt(1), VInt(10)}));
    s.Record(s.Global("NetAcceptTCP", {VInt(0), VInt(0)}));
    s.Record(s.Global("NetGetIP", {VStr("127.0.0.1")}));
    s.Record(s.Global("NetGetIP", {VStr("no-such-host.invalid")}));
    const CallOutcome o = RunScript(vm, s);
    EXPECT_FALSE(o.error) << o.output;
    // In order: both locals that started as "kept" come back empty, the receives give "" or Void,
    // and NetDataReady gives False even for a socket number never opened. NetAcceptTCP gives -1, a
    // literal address resolves to itself, and the reserved .invalid name gives "".
    EXPECT_EQ(o.output, "\n\nVoid\n\n\nVoid\nFalse\nFalse\n-1\n127.0.0.1\n\n");
}

// A peer whose length field asks for 2 GB: a warning, no allocation, and the
// stream goes on with the next packet.
TEST_F(NetworkFunctions, AHugeLengthFieldIsBadDataNotAnAllocation) {
    LoopbackListener listener;
    std::thread peer([&] {
        std::unique_ptr<LoopbackPeer> connection = listener.Accept();
        // Returning when no connection comes lets join below finish instead of hanging.
        if (!connection) return;
        std::vector<uint8_t> next;
        CVmValue four;
        four.SetInteger(4);
        WriteNetworkPacket(four, nullptr, next);
        // The bad header and a well-formed packet of the Integer 4 go in one send, so the second
        // receive shows the stream recovering after the refused header.
        connection->Send(std::string("\xFFQEM_02\xFF\x7F\xFF\xFF\xFF\xFF\x00\xFF\x02\x00", 15) +
                         std::string(next.begin(), next.end()));
    });
    MethodScript s("MAIN");
    const Opnd socket = s.Global("NetConnectTCP", {VStr("127.0.0.1"), VInt(listener.Port()), VInt(1)});
    s.Record(socket);
    s.Record(s.Global("NetDataReady", {socket, VInt(5000)}));
    s.Record(s.Global("NetVarReceiveFromTCP", {socket}));
    s.Record(s.Global("NetVarReceiveFromTCP", {socket}));
    CallOutcome o = RunScript(vm, s);
    // Joining after the run means the peer's send has finished before the output is checked.
    peer.join();
    EXPECT_FALSE(o.error) << o.output;
    // StripWarnings removes each matching warning from the output and returns how many it found,
    // leaving only the recorded lines.
    EXPECT_EQ(StripWarnings(o.output, "setsockopt TCP_NODELAY "), 1);
    EXPECT_EQ(StripWarnings(o.output, "NETVARRECEIVEFROMTCP: " + std::string(vm.StringForId(4009))), 1);
    const size_t end = o.output.find('\n');
    ASSERT_NE(end, std::string::npos);
    const int socketNumber = std::atoi(o.output.substr(0, end).c_str());
    // First NetDataReady, then the refused packet as Void, then the 4 that followed it.
    EXPECT_EQ(o.output.substr(end), "\nTrue\nVoid\n4\n");
    const NetSocketNode* node = NetManager()->FindSocket(socketNumber);
    ASSERT_NE(node, nullptr);
    // After refusing the huge length the socket keeps no more than the small buffer a node retains
    // between packets.
    EXPECT_LE(node->Capacity(), NetSocketNode::kKeptCapacity);
}

// A peer that floods a channel with datagrams that are no packet: the first
// few warn, the others are only counted.
TEST_F(NetworkFunctions, AFloodOfInvalidDatagramsWritesAFewWarnings) {
    const uint16_t port = FreeLoopbackPort();
    LoopbackDatagrams test;
    std::atomic<bool> done{false};
    std::thread flood([&] {
        // Flooding starts only after the script sends "ready", which it does once its channel
        // exists; if no ready comes within 30 s the thread ends.
        if (test.Receive(30s) != "ready") return;
        LoopbackDatagrams out;
        for (int i = 0; i < 20000 && !done; ++i) {
            out.SendTo(port, "x");
            // Bursts the channel's queue holds while the script reads.
            if (i % 100 == 99) std::this_thread::sleep_for(1ms);
        }
        std::vector<uint8_t> end;
        CVmValue one;
        one.SetInteger(1);
        WriteNetworkPacket(one, nullptr, end);
        // The valid packet is repeated until the script finishes, so a lost datagram cannot leave
        // the receive loop waiting forever.
        while (!done) {
            out.SendTo(port, std::string(end.begin(), end.end()));
            std::this_thread::sleep_for(20ms);
        }
    });
    // Receives until a packet comes, counting the calls.
    MethodScript s("MAIN");
    ProgramBuilder& b = s.Builder();
    const Opnd channel = s.Global("NetCreateChannel", {VInt(port), VStr("127.0.0.1")});
    s.Global("NetSendTo", {VStr("127.0.0.1"), VInt(test.Port()), VStr("ready")});
    const Opnd count = s.Local(VInt(0));
    const Opnd value = s.Local(VInt(0));
    const Label receive = b.NewLabel();
    b.Bind(receive);
    b.CallNative("NETVARRECEIVEFROM", {channel}, value);
    b.Emit(OP_ADD, count, VInt(1), count);
    // The loop calls again while the value is Void, counting every call including the last one,
    // which brings the Integer 1.
    b.Emit(OP_JUMP_VOID, value, None(), At(receive));
    s.Record(value);
    s.Record(count);
    CallOutcome o = RunScript(vm, s);
    // Setting done only after the run stops both sending loops so the join can return.
    done = true;
    flood.join();
    EXPECT_FALSE(o.error) << o.output;
    // Thousands of invalid datagrams produce exactly three warnings.
    EXPECT_EQ(StripWarnings(o.output, "NETVARRECEIVEFROM: " + std::string(vm.StringForId(4009))), 3);
    // With the warnings stripped the output is "1\n" then the count; skipping two characters reads
    // the count, and min keeps a short output from reading past its end.
    const int calls = std::atoi(o.output.c_str() + std::min<size_t>(2, o.output.size()));
    EXPECT_EQ(o.output, "1\n" + std::to_string(calls) + "\n");  // nothing else was written
    // More than 100 calls shows that many invalid datagrams were read and only counted.
    EXPECT_GT(calls, 100);
}

}  // namespace QEM_UNITY_ID
}  // namespace
