// Networking end to end: qem runs scripts whose OnInit exchanges datagrams
// and packets with the script's own channel and with peers of the test over
// loopback, and prints what the functions give.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackPeer.h"
#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// "same" or "other" as the two values are equal or not.
Opnd Same(MethodScript& s, const Opnd& a, const Opnd& b) {
    // The equal case jumps over the copy, so answer keeps "same"; any other pair overwrites it
    // with "other" before the label.
    ProgramBuilder& p = s.Builder();
    const Opnd answer = s.Local(VStr("same"));
    const Label done = p.NewLabel();
    p.Emit(OP_JUMP_EQ, a, b, At(done));
    p.Emit(OP_COPY, VStr("other"), None(), answer);
    p.Bind(done);
    return answer;
}

// The local starts at 0 and OP_LEN writes the length of text into it when the script runs; the
// returned operand is what callers record.
Opnd Length(MethodScript& s, const Opnd& text) {
    const Opnd n = s.Local(VInt(0));
    s.Builder().Emit(OP_LEN, text, None(), n);
    return n;
}

// The warning the receive functions print when incoming bytes are not a Qem variable; both packet
// tests count how often it appears.
const char* const kNotAVariable = "Invalid data. The data received from network is not an Qem variable.";

}  // namespace

TEST(NetworkScriptProgram, ScriptsSendAndReceiveDatagramsAndVariables) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    LoopbackDatagrams peer;
    const Opnd peerPort = VInt(peer.Port());
    // The script's channel binds this free port, so sends addressed to own come back to the script
    // itself, while peerPort reaches the test.
    const Opnd own = VInt(FreeLoopbackPort());
    const Opnd here = VStr("127.0.0.1");

    MethodScript s("ONINIT");
    s.Print("BEGIN\n");
    const Opnd c = s.Global("NetCreateChannel", {own, here, VInt(1)});
    // Both outputs start as "kept", so the first receive on an empty channel shows it returns Void
    // and leaves its by-reference arguments alone.
    const Opnd from = s.Local(VStr("kept"));
    const Opnd name = s.Local(VStr("kept"));
    s.Print("nothing ");
    // The pairs bind arguments 2 and 3 back to the locals, so the sender and the name the call
    // writes land in from and name.
    s.Record(s.Global("NetVarReceiveFrom", {c, from, name}, {{2, from}, {3, name}}));
    s.Record(from);
    s.Record(name);
    s.Print("ready ");
    // With nothing queued, a 50 ms wait gives False.
    s.Record(s.Global("NetDataReady", {c, VInt(50)}));
    // This value 5 is the first datagram the peer gets, checked byte for byte at the end of the
    // test.
    s.Global("NetVarSendTo", {here, peerPort, VInt(5)});

    const float xyz[3] = {1, 2, 3};
    CVmValue vector;
    vector.SetVector(xyz, 3);
    s.Global("NetVarSendTo", {here, own, VValue(vector), VStr("pos")});
    s.Print("ready ");
    s.Record(s.Global("NetDataReady", {c, VInt(5000)}));
    s.Record(s.Global("NetVarReceiveFrom", {c, from, name}, {{2, from}, {3, name}}));
    s.Record(from);
    s.Record(Same(s, name, VStr("pos")));
    s.Record(Length(s, name));

    // A variable packet read with the raw receive comes back whole: its length prints as 20 and
    // sender is filled with the loopback address.
    s.Global("NetVarSendTo", {here, own, VInt(5)});
    s.Global("NetDataReady", {c, VInt(5000)});
    const Opnd sender = s.Local(VStr(""));
    s.Print("raw ");
    s.Record(Length(s, s.Global("NetReceiveFrom", {c, sender}, {{2, sender}})));
    s.Record(sender);

    // Plain "hello" is not a Qem variable, so the variable receive gives Void, prints the warning
    // once and leaves untouched as "kept".
    s.Global("NetSendTo", {here, own, VStr("hello")});
    s.Global("NetDataReady", {c, VInt(5000)});
    const Opnd untouched = s.Local(VStr("kept"));
    s.Print("hello ");
    s.Record(s.Global("NetVarReceiveFrom", {c, untouched}, {{2, untouched}}));
    s.Record(untouched);

    // A 70000-byte buffer is too large for one UDP datagram; it prints the size warning, and the
    // peer never sees it.
    s.Global("NetSendTo", {here, peerPort, s.New("BYTEBUFFER", {VInt(70000)})});
    s.Global("NetSendTo", {here, peerPort, VStr("raw bytes")});
    s.Print("END\n");
    // A send with no value stops the script with the VM error expected below, so the DONE print
    // after it never runs.
    s.Global("NetVarSendTo", {here, peerPort});
    s.Print("DONE\n");  // not reached

    const std::string error = "\nVirtualMachine ERROR (line 0): NETVARSENDTO: invalid param n.3\n";
    const std::string out = RunScript(QEM_PROGRAM, scratch, s, "udp", error);
    std::string shown = AfterBegin(out, "END\n");
    // Each warning must appear exactly once: the hello datagram and the oversized buffer.
    EXPECT_EQ(StripWarnings(shown, std::string("NETVARRECEIVEFROM: ") + kNotAVariable), 1) << shown;
    EXPECT_EQ(StripWarnings(shown, "SendTo: Variable is too large to be sent on a UDP datagram "), 1) << shown;
    EXPECT_EQ(shown,
              "nothing Void\nkept\nkept\n"
              "ready False\n"
              "ready True\n[ 1 , 2 , 3 ]\n127.0.0.1\nsame\n4\n"
              "raw 20\n127.0.0.1\n"
              "hello Void\nkept\n");
    EXPECT_NE(out.find(error), std::string::npos);
    EXPECT_EQ(out.find("DONE"), std::string::npos);

    EXPECT_EQ(peer.Receive(),
              std::string("\xFF\x51\x45\x4D\x5F\x30\x32\xFF\x00\x00\x00\x14\xFF\x00\xFF\x02\x00\x00\x00\x05", 20));
    EXPECT_EQ(peer.Receive(), "raw bytes");
    // A third receive that times out after 100 ms with nothing proves neither the oversized buffer
    // nor the failed call reached the peer.
    EXPECT_EQ(peer.Receive(100ms), "");
}

TEST(NetworkScriptProgram, ScriptsAcceptConnectionsAndReassemblePackets) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const uint16_t port = FreeLoopbackPort();

    MethodScript s("ONINIT");
    ProgramBuilder& b = s.Builder();
    s.Print("BEGIN\n");
    const Opnd listening = s.Global("NetCreateChannelTCP", {VInt(port)});
    const Opnd accepted = s.Local(VInt(0));
    // No peer has connected yet, so this accept gives -1 without blocking, as "first -1" shows.
    b.CallNative("NETACCEPTTCP", {listening, VInt(1)}, accepted);
    s.Print("first ");
    s.Record(accepted);
    // The host waits for this marker before connecting, so the listener exists by then.
    s.Print("LISTENING\n");
    // The loop waits up to 20 ms for activity, then retries the accept until it gives something
    // other than -1.
    const Label poll = b.NewLabel();
    b.Bind(poll);
    b.CallNative("NETDATAREADY", {listening, VInt(20)}, None());
    b.CallNative("NETACCEPTTCP", {listening, VInt(1)}, accepted);
    b.Emit(OP_JUMP_EQ, accepted, VInt(-1), At(poll));

    const Opnd name = s.Local(VStr("none"));
    // The loop repeats until a receive gives a non-Void value. Refused inputs and partial pieces
    // each give Void, and three warnings are expected.
    const Label receive = b.NewLabel();
    b.Bind(receive);
    b.CallNative("NETDATAREADY", {accepted, VInt(50)}, None());
    const Opnd value = s.Global("NetVarReceiveFromTCP", {accepted, name}, {{2, name}});
    b.Emit(OP_JUMP_VOID, value, None(), At(receive));
    s.Print("packet ");
    s.Record(value);
    s.Record(Same(s, name, VStr("nm")));
    s.Record(Length(s, name));

    // The peer reads these as one 24-byte variable packet followed by the 3 raw bytes.
    s.Global("NetVarSendToTCP", {accepted, VStr("ab"), VStr("x")});
    s.Global("NetSendToTCP", {accepted, VStr("raw")});
    s.Print("SENT\n");
    // The host sends "reply" only after seeing SENT, so this wait, up to 10 s, covers that gap.
    s.Global("NetDataReady", {accepted, VInt(10000)});
    s.Print("reply ");
    s.Record(s.Global("NetReceiveFromTCP", {accepted}));
    // Closing the accepted connection is what makes the peer's final read come back empty.
    s.Global("NetClose", {accepted});
    s.Global("NetClose", {listening});
    s.Print("END\n");

    const std::vector<uint8_t> bytes = s.File();
    const std::string script = scratch.Make("tcp.bin");
    WriteFile(script, std::string(bytes.begin(), bytes.end()));
    // The script runs in a 160 by 120 window, with TMPDIR pointing into the scratch folder.
    QemProcess qem(QEM_PROGRAM, {script, "-w", "160", "-h", "120"}, script + ".out", {{"TMPDIR", scratch.Path()}});
    ASSERT_TRUE(qem.WaitFor("LISTENING\n", 60s)) << qem.Output() << qem.Errors();
    LoopbackPeer peer(port);
    // An array of 3,000,000 Voids (2.9 MB, but 48 MB as values): refused.
    std::string voids("\xFFQEM_02\xFF\x00\x2D\xC6\xD4\xFF\x00\xFF\x07\x00\x2D\xC6\xC0", 20);
    // The padding brings the message to 20 + 3,000,000 bytes.
    voids.resize(voids.size() + 3000000, '\0');
    peer.Send(voids);
    // A reference into the script's constants (type 6): refused.
    peer.Send(std::string("\xFFQEM_02\xFF\x00\x00\x00\x14\xFF\x00\xFF\x06\x00\x00\x00\x00", 20));
    // 42 named "nm": 23 bytes, after 5 bytes of garbage, in three pieces.
    const std::string packet("\xFFQEM_02\xFF\x00\x00\x00\x17\xFF\x03nm\x00\xFF\x02\x00\x00\x00\x2A", 23);
    // The pieces are 12, 6 and 5 bytes, sent with 100 ms sleeps between them, so the script must
    // reassemble the packet and skip the 5 garbage bytes in front.
    peer.Send("xxxxx" + packet.substr(0, 12));
    std::this_thread::sleep_for(100ms);
    peer.Send(packet.substr(12, 6));
    std::this_thread::sleep_for(100ms);
    peer.Send(packet.substr(18));

    ASSERT_TRUE(qem.WaitFor("SENT\n", 60s)) << qem.Output() << qem.Errors();
    EXPECT_EQ(peer.Read(24 + 3), std::string("\xFFQEM_02\xFF\x00\x00\x00\x18\xFF\x02x\x00\xFF\x05\x00\x00\x00\x02"
                                             "ab",
                                             24) +
                                     "raw");
    peer.Send("reply");
    ASSERT_TRUE(qem.WaitFor("END\n", 60s)) << qem.Output() << qem.Errors();
    // A 1-byte read that ends with nothing within 5 s shows the script closed the connection.
    EXPECT_EQ(peer.Read(1, 5s), "");  // the script closed the connection

    std::string shown = AfterBegin(qem.Output(), "END\n");
    EXPECT_EQ(StripWarnings(shown, std::string("NETVARRECEIVEFROMTCP: ") + kNotAVariable), 3) << shown;
    EXPECT_EQ(shown, "first -1\nLISTENING\npacket 42\nsame\n3\nSENT\nreply reply\n");
}

// A channel opened in OnDownload, before the scene exists, is still open in
// OnInit; a failed connect there stops the script, not the program.
TEST(NetworkScriptProgram, ChannelsOpenBeforeTheSceneAndOutliveItsCreation) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const Opnd here = VStr("127.0.0.1");
    // Each script keeps the channel in global 0, so the channel ONDOWNLOAD opens is the one ONINIT
    // waits on and reads from.
    auto script = [&](bool failingConnect) {
        // Each build takes its own free port, so the two runs do not share one.
        const Opnd own = VInt(FreeLoopbackPort());
        ProgramBuilder b;
        b.SetGlobalCount(1);
        // The code before the first function returns at once.
        b.Return();
        b.Function("ONDOWNLOAD", 0);
        b.Emit(OP_RESERVE, I(1));
        b.CallNative("NETCREATECHANNEL", {own, here, VInt(1)}, G(0));
        // The connect goes to a port just found free, where nothing is listening, so it fails.
        if (failingConnect) b.CallNative("NETCONNECTTCP", {here, VInt(FreeLoopbackPort())}, L(1));
        b.Return();
        b.Function("ONINIT", 0);
        b.Emit(OP_RESERVE, I(1));
        b.CallNative("NETVARSENDTO", {here, own, VStr("early")}, None());
        b.CallNative("NETDATAREADY", {G(0), VInt(5000)}, None());
        b.CallNative("NETVARRECEIVEFROM", {G(0)}, L(1));
        b.CallNative("OUTPUTLN", {VStr("received "), L(1)}, None());
        b.Return();
        const std::vector<uint8_t> bytes = b.WriteFile();
        const std::string path = scratch.Make(failingConnect ? "connect.bin" : "early.bin");
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    };

    const std::string early = script(false);
    QemProcess opened(QEM_PROGRAM, {early, "-w", "160", "-h", "120"}, early + ".out", {{"TMPDIR", scratch.Path()}});
    EXPECT_TRUE(opened.WaitFor("received early\n", 60s)) << opened.Output() << opened.Errors();

    const std::string connect = script(true);
    QemProcess failed(QEM_PROGRAM, {connect, "-w", "160", "-h", "120"}, connect + ".out",
                      {{"TMPDIR", scratch.Path()}});
    EXPECT_TRUE(failed.WaitFor("VirtualMachine ERROR (line 0): ConnectTCP: Can't connect", 60s))
        << failed.Output() << failed.Errors();
    // After the error is printed the process must still be running half a second later, and its
    // error stream must hold no "E R R O R".
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(failed.Running());
    EXPECT_EQ(failed.Errors().find("E R R O R"), std::string::npos) << failed.Errors();
}

}  // namespace QEM_UNITY_ID
}  // namespace
