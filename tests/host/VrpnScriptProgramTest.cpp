// VRPN devices end to end: qem runs a script whose OnInit adds CVmVRPN
// devices on a test server of 127.0.0.1, updates until the server's last
// report has come, and prints the reports; the server speaks the wire bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/LoopbackPeer.h"
#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/VrpnStream.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// The numbers of each "label [ a , b ]" or "label n" line of the output.
std::map<std::string, std::vector<double>> Values(const std::string& output) {
    // Each line is split at its first space into a label and the rest, and every remaining token
    // except "[", "]" and "," goes through strtod. For example, "pos0 [ 1 , 2 , 3 ]" gives pos0 =
    // {1, 2, 3}. Lines with no space, such as "CLOSED", are skipped, and a repeated label keeps
    // only its last line.
    std::map<std::string, std::vector<double>> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        std::istringstream words(line.substr(blank + 1));
        std::string word;
        std::vector<double> numbers;
        while (words >> word)
            if (word != "[" && word != "]" && word != ",") numbers.push_back(std::strtod(word.c_str(), nullptr));
        values[line.substr(0, blank)] = numbers;
    }
    return values;
}

// The script updates its devices, 5 ms apart, until button 0 reads 7 (the
// server's last report), 4000 times at most.
void UpdateUntilPressed(MethodScript& s, const Opnd& v) {
    // Each turn updates, sleeps, counts and then tests button 0, so the loop stops on the first
    // update that has seen the 7. Otherwise it ends after 4000 turns, at least 20 s of sleeping.
    ProgramBuilder& b = s.Builder();
    const Opnd turns = s.Local(VInt(0));
    const Label loop = b.NewLabel(), done = b.NewLabel();
    b.Bind(loop);
    s.Call(v, "UPDATE", {});
    s.Global("Sleep", {VInt(5)});
    b.Emit(OP_INC, turns);
    // The button is read after UPDATE in the same turn, so the report that was just taken in is
    // the one compared.
    b.Emit(OP_JUMP_EQ, s.Call(v, "GETBUTTONREPORT", {VInt(0)}), VInt(7), At(done));
    b.Emit(OP_JUMP_LT, turns, VInt(4000), At(loop));
    b.Bind(done);
}

// ASSERT_EQ returns only from this helper, so a size mismatch skips the element checks while the
// test goes on to its other labels.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

}  // namespace

TEST(VrpnScriptProgram, ScriptsReadTrackersButtonsAndDialsOfAServer) {
    // qem is started with a window size, so without an X display the test is skipped rather than
    // failed.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    LoopbackListener server;
    const std::string at = "@127.0.0.1:" + std::to_string(server.Port());
    // This port is separate from the listener, so the "Late" device added after Close points
    // somewhere other than the test server.
    const std::string nowhere = "@127.0.0.1:" + std::to_string(FreeLoopbackPort());
    auto name = [](const std::string& text) { return VStr(text.c_str()); };

    MethodScript s("ONINIT");
    auto show = [&](const char* label, const Opnd& value) {
        s.Print((std::string(label) + " ").c_str());
        s.Record(value);
    };
    s.Print("BEGIN\n");
    const Opnd v = s.New("CVMVRPN");
    // Added devices return the last index of their sensors, and indices run on across devices.
    // Tracker0 with 3 sensors gives 2, Tracker1 gives 3, Mapped gives 4, and after Close "Late"
    // gets 5. Buttons and dials count from 0 in their own ranges.
    show("tracker", s.Call(v, "ADDTRACKERDEVICE", {name("Tracker0" + at), VInt(3)}));
    show("second", s.Call(v, "ADDTRACKERDEVICE", {name("Tracker1" + at), VInt(1)}));
    // The third argument remaps axes. Position (1, 2, 3) becomes (1, -3, 2), and the quaternion's
    // vector part is remapped the same way while w stays as it is.
    show("mapped", s.Call(v, "ADDTRACKERDEVICE", {name("Mapped" + at), VInt(1), VFloats({1, -3, 2})}));
    show("unnamed", s.Call(v, "ADDTRACKERDEVICE", {VStr("")}));
    show("buttons", s.Call(v, "ADDBUTTONDEVICE", {name("Buttons" + at), VInt(2)}));
    show("unnamedbuttons", s.Call(v, "ADDBUTTONDEVICE", {VStr(""), VInt(2)}));
    show("dials", s.Call(v, "ADDANALOGDEVICE", {name("Dials" + at), VInt(3)}));
    // Asking for zero channels gives -1 even though the name was already used by "dials".
    show("nodials", s.Call(v, "ADDANALOGDEVICE", {name("Dials" + at), VInt(0)}));
    // Index 3 is Tracker1's sensor. Its offset (0, 0, 0.1) is turned by that sensor's 90° turn
    // about x into (0, -0.1, 0), so pos3 is expected as (1, 1.9, 3).
    s.Call(v, "SETSENSOROFFSET", {VInt(3), VFloats({0, 0, 0.1f})});
    // Updates until the server's last report (button 0 pressed as 7).
    UpdateUntilPressed(s, v);
    show("pos0", s.Call(v, "GETTRACKERREPORTPOS", {VInt(0)}));
    show("quat0", s.Call(v, "GETTRACKERREPORTQUAT", {VInt(0)}));
    show("euler1", s.Call(v, "GETTRACKERREPORTEULER", {VInt(1)}));
    // Index 2 is Tracker0's third sensor, which the server never reports, so the identity default
    // is expected: axis (0, 0, 1) with angle 0.
    show("axisangle2", s.Call(v, "GETTRACKERREPORTAXISANGLE", {VInt(2)}));
    show("angleaxis3", s.Call(v, "GETTRACKERREPORTANGLEAXIS", {VInt(3)}));
    show("pos3", s.Call(v, "GETTRACKERREPORTPOS", {VInt(3)}));
    show("pos4", s.Call(v, "GETTRACKERREPORTPOS", {VInt(4)}));
    show("quat4", s.Call(v, "GETTRACKERREPORTQUAT", {VInt(4)}));
    show("button1", s.Call(v, "GETBUTTONREPORT", {VInt(1)}));
    show("dial2", s.Call(v, "GETANALOGREPORT", {VInt(2)}));
    // An index of -1 gives 0 and writes "Index out of bounds" to the error stream.
    show("outside", s.Call(v, "GETBUTTONREPORT", {VInt(-1)}));
    s.Call(v, "CLOSE", {});
    s.Print("CLOSED\n");
    // Reports taken in before Close are still readable after it.
    show("kept", s.Call(v, "GETTRACKERREPORTPOS", {VInt(0)}));
    show("late", s.Call(v, "ADDTRACKERDEVICE", {name("Late" + nowhere)}));
    s.Call(v, "UPDATE", {});
    s.Print("END\n");

    const std::vector<uint8_t> bytes = s.File();
    const std::string script = scratch.Make("vrpn.bin");
    WriteFile(script, std::string(bytes.begin(), bytes.end()));
    QemProcess qem(QEM_PROGRAM, {script, "-w", "160", "-h", "120"}, script + ".out", {{"TMPDIR", scratch.Path()}});
    std::unique_ptr<LoopbackPeer> peer = server.Accept(30s);
    ASSERT_TRUE(peer) << qem.Output() << qem.Errors();
    // The client's first 24 bytes are its version cookie, padded with NUL bytes.
    EXPECT_EQ(peer->Read(24), std::string("vrpn: ver. 07.35  0\0\0\0\0\0", 24));
    VrpnStream stream;
    stream.Cookie().Sender(0, "Tracker0").Sender(1, "Tracker1").Sender(2, "Mapped").Sender(3, "Buttons");
    stream.Sender(4, "Dials").Type(0, "vrpn_Tracker Pos_Quat").Type(1, "vrpn_Button Change");
    stream.Type(2, "vrpn_Analog Channel");
    stream.PosQuat(0, 0, 0, {1, 2, 3}, {0, 0, 0, 1});
    // roll 10, pitch 20, yaw 30
    stream.PosQuat(0, 0, 1, {0, 0, 0}, VrpnEulerTurn(10, 20, 30));
    stream.PosQuat(1, 0, 0, {1, 2, 3}, VrpnTurn(90, 1, 0, 0));
    stream.PosQuat(2, 0, 0, {1, 2, 3}, {0.1, 0.2, 0.3, 0.9});
    // Tracker0 has only sensors 0 to 2. These reports for sensors -1 and 3 must change nothing:
    // pos0 stays (1, 2, 3), and pos3 must not pick up the 9s.
    stream.PosQuat(0, 0, -1, {9, 9, 9}, {1, 0, 0, 0}).PosQuat(0, 0, 3, {9, 9, 9}, {1, 0, 0, 0});
    // This malformed analog report comes before the real one, and dial2 must still read the 2.5
    // from the report after it.
    stream.Analog(4, 2, 1e9, {});
    // Button 0 going to 7 comes last, so by the time the script's loop ends it has seen every
    // report before it.
    stream.Analog(4, 2, {0.5, 1.5, 2.5}).Button(3, 1, 1, 1).Button(3, 1, 0, 7);
    peer->Send(stream.Take());
    ASSERT_TRUE(qem.WaitFor("END\n", 60s)) << qem.Output() << qem.Errors();
    // The script's CLOSE call is what drops the connection, so the peer should see it close soon
    // after END.
    EXPECT_TRUE(peer->WaitClosed(5s));  // by Close

    const std::string out = qem.Output();
    const size_t begin = out.find("BEGIN\n");
    ASSERT_NE(begin, std::string::npos) << out;
    // The offset of 6 skips "BEGIN\n", so any start-up output from qem before the script runs is
    // left out.
    const std::string shown = out.substr(begin + 6);
    // Each call runs before its label is printed.
    EXPECT_EQ(shown.substr(0, shown.find("pos0")),
              "AddTrackerDevice:  Added Tracker0" + at + " with 3 sensors\ntracker 2\n" +
                  "AddTrackerDevice:  Added Tracker1" + at + " with 1 sensors\nsecond 3\n" +
                  "AddTrackerDevice:  Added Mapped" + at + " with 1 sensors\nmapped 4\n" + "unnamed -1\n" +
                  "AddButtonDevice:  Added Buttons" + at + " with 2 buttons\nbuttons 1\n" + "unnamedbuttons -1\n" +
                  "AddAnalogDevice:  Added Dials" + at + " with 3 analog sensors\ndials 2\n" + "nodials -1\n");
    std::map<std::string, std::vector<double>> values = Values(shown);
    ExpectNear(values["pos0"], {1, 2, 3}, "pos0");
    ExpectNear(values["quat0"], {0, 0, 0, 1}, "quat0");
    ExpectNear(values["euler1"], {10, 20, 30}, "euler1");
    ExpectNear(values["axisangle2"], {0, 0, 1, 0}, "never reported");
    ExpectNear(values["angleaxis3"], {90, 1, 0, 0}, "angleaxis3");
    ExpectNear(values["pos3"], {1, 1.9, 3}, "offset turned");
    ExpectNear(values["pos4"], {1, -3, 2}, "mapped");
    ExpectNear(values["quat4"], {0.1, -0.3, 0.2, 0.9}, "mapped");
    ExpectNear(values["button1"], {1}, "button1");
    ExpectNear(values["dial2"], {2.5}, "dial2");
    ExpectNear(values["outside"], {0}, "outside");
    ExpectNear(values["kept"], {1, 2, 3}, "kept after Close");
    EXPECT_NE(shown.find("AddTrackerDevice:  Added Late" + nowhere + " with 1 sensors\nlate 5\n"), std::string::npos)
        << shown;
    const std::string errors = qem.Errors();
    // These error texts come from the unnamed tracker and from the button index of -1 above.
    EXPECT_NE(errors.find("Error in AddTrackerDevice():  No tracker name given.\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Error in GetButtonReport():  Index out of bounds.\n"), std::string::npos) << errors;
}

// A server of another version and a server sending bad framing are both
// hung up on; the client tries again and reads the third.
TEST(VrpnScriptProgram, BadServersAreDroppedAndTriedAgain) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    LoopbackListener server;
    const std::string device = "Buttons@127.0.0.1:" + std::to_string(server.Port());

    MethodScript s("ONINIT");
    s.Print("BEGIN\n");
    const Opnd v = s.New("CVMVRPN");
    // Only a name is given, so the button count is left to the method.
    s.Call(v, "ADDBUTTONDEVICE", {VStr(device.c_str())});
    UpdateUntilPressed(s, v);
    s.Print("button ");
    s.Record(s.Call(v, "GETBUTTONREPORT", {VInt(0)}));
    s.Print("END\n");

    const std::vector<uint8_t> bytes = s.File();
    const std::string script = scratch.Make("vrpnbad.bin");
    WriteFile(script, std::string(bytes.begin(), bytes.end()));
    QemProcess qem(QEM_PROGRAM, {script, "-w", "160", "-h", "120"}, script + ".out", {{"TMPDIR", scratch.Path()}});
    // The first server sends a cookie of another version. The second sends a valid cookie followed
    // by a frame of zero bytes.
    const std::string framing[] = {
        VrpnStream().Cookie("vrpn: ver. 06.00  0").Take(),
        VrpnStream().Cookie().Raw(std::string("\0\0\0\x08", 4) + std::string(20, '\0')).Take(),
    };
    // Each bad server must be hung up on within 5 s. The next Accept then proves the client
    // connected again by itself.
    for (const std::string& bad : framing) {
        std::unique_ptr<LoopbackPeer> peer = server.Accept(30s);
        ASSERT_TRUE(peer) << qem.Output() << qem.Errors();
        peer->Send(bad);
        EXPECT_TRUE(peer->WaitClosed(5s));
    }
    std::unique_ptr<LoopbackPeer> peer = server.Accept(30s);
    ASSERT_TRUE(peer) << qem.Output() << qem.Errors();
    // Only this third server's report, button 0 set to 7, can end the update loop.
    peer->Send(VrpnStream().Cookie().Sender(0, "Buttons").Type(0, "vrpn_Button Change").Button(0, 0, 0, 7).Take());
    ASSERT_TRUE(qem.WaitFor("END\n", 60s)) << qem.Output() << qem.Errors();
    const std::string out = qem.Output();
    EXPECT_NE(out.find("button 7\nEND\n"), std::string::npos) << out;
}

}  // namespace QEM_UNITY_ID
}  // namespace
