// VRPN client devices against a test server on 127.0.0.1 that speaks the
// wire bytes: global indices, reports through axis maps and offsets,
// conversions, forged and broken input, the wait for required reports, and
// what Close keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/VrpnClient.h"
#include "media/VrpnQuaternion.h"
#include "support/LoopbackPeer.h"
#include "support/VrpnStream.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// Turns degrees into the radians that q_from_euler takes and q_to_euler gives.
constexpr double kPi = 3.14159265358979323846;

class VrpnClient : public ::testing::Test {
protected:
    VrpnClient() {
        // The module writes its notices to out and its errors to err, so tests compare the exact
        // printed text.
        m.out = &out;
        m.err = &err;
    }

    std::string On(const char* device, const LoopbackListener& server) const {
        return std::string(device) + "@127.0.0.1:" + std::to_string(server.Port());
    }

    // Updates until the condition holds, at most 5 s.
    bool UpdateUntil(const std::function<bool()>& done) {
        // Each pass calls VrpnUpdate so the client reads what the server sent; false means the
        // condition still failed after about 5 s.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            VrpnUpdate(m);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Takes the devices' connection on the server: reads the client's
    // cookie and answers with its own. Null when it does not come.
    std::unique_ptr<LoopbackPeer> Serve(LoopbackListener& server) {
        // One update first lets the client start connecting, which the accept below waits for.
        VrpnUpdate(m);
        std::unique_ptr<LoopbackPeer> peer = server.Accept(5s);
        if (!peer) return nullptr;
        std::string cookie;
        // The 24 bytes may come in pieces: each try asks only for what is still missing, waits 1
        // ms, and updates the client in between.
        UpdateUntil([&] { return (cookie += peer->Read(24 - cookie.size(), 1ms)).size() == 24; });
        EXPECT_EQ(cookie, std::string("vrpn: ver. 07.35  0\0\0\0\0\0", 24));
        peer->Send(VrpnStream().Cookie().Take());
        return peer;
    }

    std::vector<float> Read(int32_t sensor, VrpnReportForm form) {
        float v[4];
        // VrpnReadReport returns how many of the four floats it wrote, so the vector's size checks
        // a form's count as well as its values.
        return std::vector<float>(v, v + VrpnReadReport(m, sensor, form, v));
    }

    VrpnModule m;
    std::ostringstream out, err;
};

void ExpectNear(const std::vector<float>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    // Sizes are asserted first so a short result stops before reading past its end; values then
    // match within 1e-4.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

}  // namespace

TEST_F(VrpnClient, DevicesNumberTheirIndicesAfterTheLastAndRefuseBadCounts) {
    const std::string at = "@127.0.0.1:" + std::to_string(FreeLoopbackPort());
    struct Case {
        int kind;  // 0 tracker, 1 buttons, 2 analog
        std::string name;
        int32_t count;
        int32_t result;
    } cases[] = {
        {0, "Tracker0" + at, 3, 2}, {0, "Tracker1" + at, 1, 3}, {0, "", 2, -1},     {0, "T" + at, 0, -1},
        {0, "T" + at, 1025, -1},    {1, "Buttons" + at, 2, 1},  {1, "", 2, -1},     {1, "B" + at, 257, -1},
        {1, "B" + at, 256, 257},    {2, "Dials" + at, 128, 127}, {2, "D" + at, 129, -1}, {2, "D" + at, -1, -1},
    };
    // A successful add returns the global index of its last entry: Tracker0's 3 sensors take 0 to
    // 2, so 2, and Tracker1's one takes 3; Buttons take 0 and 1, then 256 more take 2 to 257.
    // Refused: empty names, 0 or 1025 sensors, 257 buttons, 129 or -1 analog channels.
    for (const Case& c : cases) {
        const int32_t r = c.kind == 0   ? VrpnAddTracker(m, c.name, c.count, nullptr)
                          : c.kind == 1 ? VrpnAddButton(m, c.name, c.count)
                                        : VrpnAddAnalog(m, c.name, c.count);
        EXPECT_EQ(r, c.result) << c.kind << " " << c.name << " " << c.count;
    }
    // Refused adds leave the lists as they were.
    EXPECT_EQ(m.trackers.size(), 2u);
    EXPECT_EQ(m.buttons.size(), 2u);
    EXPECT_EQ(m.analogs.size(), 1u);
    EXPECT_EQ(out.str(), "AddTrackerDevice:  Added Tracker0" + at + " with 3 sensors\n" +
                             "AddTrackerDevice:  Added Tracker1" + at + " with 1 sensors\n" +
                             "AddButtonDevice:  Added Buttons" + at + " with 2 buttons\n" +
                             "AddButtonDevice:  Added B" + at + " with 256 buttons\n" +
                             "AddAnalogDevice:  Added Dials" + at + " with 128 analog sensors\n");
    // Only the tracker's empty name prints an error; the refused counts and the button's empty
    // name fail without one.
    EXPECT_EQ(err.str(), "Error in AddTrackerDevice():  No tracker name given.\n");
}

// An entry names its source component by 1 to 3, its sign flips it; a map
// with an entry naming none is the identity.
TEST_F(VrpnClient, AxisMapsNameSourcesAndSigns) {
    const float nan = std::nanf("");
    struct Case {
        std::vector<float> map;
        int axes[3];
        double signs[3];
    } cases[] = {
        {{1, -3, 2}, {0, 2, 1}, {1, -1, 1}},     {{-1.9f, 2.5f, 3}, {0, 1, 2}, {-1, 1, 1}},
        {{3, 2, 1}, {2, 1, 0}, {1, 1, 1}},       {{0, 2, 3}, {0, 1, 2}, {1, 1, 1}},
        {{1, 2, 4}, {0, 1, 2}, {1, 1, 1}},       {{1, -4, 3}, {0, 1, 2}, {1, 1, 1}},
        {{1, -0.5f, 3}, {0, 1, 2}, {1, 1, 1}},   {{nan, 2, 3}, {0, 1, 2}, {1, 1, 1}},
    };
    // Entries truncate toward zero: {-1.9, 2.5, 3} keeps source 1 flipped, then 2, then 3, while
    // -0.5 becomes 0 and, like 4, -4 or NaN, names no source. {1, -3, 2} puts source 3, negated,
    // into y and source 2 into z.
    for (const Case& c : cases) {
        ASSERT_GE(VrpnAddTracker(m, "T@127.0.0.1:1", 1, c.map.data()), 0);
        const VrpnTrackerDevice& t = *m.trackers.back();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.axes[i], c.axes[i]) << c.map[0] << " " << c.map[1] << " " << c.map[2] << " [" << i << "]";
            EXPECT_EQ(t.signs[i], c.signs[i]) << c.map[0] << " " << c.map[1] << " " << c.map[2] << " [" << i << "]";
        }
    }
}

TEST_F(VrpnClient, ReportsReadAsSentThroughAxisMapsAndOffsets) {
    LoopbackListener server;
    const float map[3] = {1, -3, 2};
    const float offset[3] = {0, 0, 0.1f};
    // Indices run on from device to device: Tracker0's sensors are 0 and 1, Mapped is 2, Offset is
    // 3; Buttons are 0 to 3 and Dials 0 to 2.
    ASSERT_EQ(VrpnAddTracker(m, On("Tracker0", server), 2, nullptr), 1);
    ASSERT_EQ(VrpnAddTracker(m, On("Mapped", server), 1, map), 2);
    ASSERT_EQ(VrpnAddTracker(m, On("Offset", server), 1, nullptr), 3);
    ASSERT_EQ(VrpnAddButton(m, On("Buttons", server), 4), 3);
    ASSERT_EQ(VrpnAddAnalog(m, On("Dials", server), 3), 2);
    // The offset is turned by the report's rotation before it is added: a 90 degree turn about x
    // carries {0, 0, 0.1} to {0, -0.1, 0}, which the read below expects.
    ASSERT_TRUE(VrpnSetSensorOffset(m, 3, offset, nullptr));
    std::unique_ptr<LoopbackPeer> peer = Serve(server);
    ASSERT_TRUE(peer);
    // The devices of one host and port share one connection.
    EXPECT_FALSE(server.Accept(50ms));

    VrpnStream s;
    // Sender and Type register ids for names; a report then gives sender id, type id and the
    // device's own sensor, so Tracker0's sensor 1 is global index 1.
    s.Sender(0, "Tracker0").Sender(1, "Mapped").Sender(2, "Buttons").Sender(3, "Dials").Sender(4, "Offset");
    s.Sender(5, "Other").Type(0, "vrpn_Tracker Pos_Quat").Type(1, "vrpn_Button Change");
    s.Type(2, "vrpn_Analog Channel").Type(3, "vrpn_Tracker Velocity");
    s.PosQuat(0, 0, 1, {1, 2, 3}, VrpnEulerTurn(10, 20, 30));
    s.PosQuat(1, 0, 0, {1, 2, 3}, {0.1, 0.2, 0.3, 0.9});
    s.PosQuat(4, 0, 0, {0, 0, 0}, VrpnTurn(90, 1, 0, 0));
    s.PosQuat(5, 0, 0, {9, 9, 9}, {0, 0, 0, 1});   // no device of that name
    s.PosQuat(0, 3, 0, {9, 9, 9}, {0, 0, 0, 1});   // a type no device reads
    // Dials has 3 channels, so the fourth value, 99, is dropped.
    s.Button(2, 1, 3, 1).Analog(3, 2, {0.5, -1, 2, 99});
    // Sent last: once state 7 is seen, every earlier message in the stream has been handled.
    s.Button(2, 1, 0, 7);
    peer->Send(s.Take());
    ASSERT_TRUE(UpdateUntil([&] { return m.buttonStates[0] == 7; }));

    // A sensor never reported reads as position 0, the identity quaternion, axis z with angle 0,
    // and angle 0 with axis z.
    ExpectNear(Read(0, VrpnReportForm::Position), {0, 0, 0}, "never reported");
    ExpectNear(Read(0, VrpnReportForm::Quaternion), {0, 0, 0, 1}, "never reported");
    ExpectNear(Read(0, VrpnReportForm::AxisAngle), {0, 0, 1, 0}, "never reported");
    ExpectNear(Read(0, VrpnReportForm::AngleAxis), {0, 0, 0, 1}, "never reported");
    ExpectNear(Read(1, VrpnReportForm::Position), {1, 2, 3}, "as sent");
    ExpectNear(Read(1, VrpnReportForm::Euler), {10, 20, 30}, "roll, pitch, yaw");
    // Map {1, -3, 2} on position {1, 2, 3}: x from source 1 is 1, y from source 3 negated is -3, z
    // from source 2 is 2; the quaternion's vector part follows the same map and w stays 0.9.
    ExpectNear(Read(2, VrpnReportForm::Position), {1, -3, 2}, "mapped");
    ExpectNear(Read(2, VrpnReportForm::Quaternion), {0.1, -0.3, 0.2, 0.9}, "mapped");
    ExpectNear(Read(3, VrpnReportForm::Position), {0, -0.1, 0}, "offset turned");
    ExpectNear(Read(3, VrpnReportForm::AxisAngle), {1, 0, 0, 90}, "axis, angle");
    ExpectNear(Read(3, VrpnReportForm::AngleAxis), {90, 1, 0, 0}, "angle, axis");
    // Button states keep the value sent, 7, not just 0 or 1.
    EXPECT_EQ(m.buttonStates, (std::vector<int32_t>{7, 0, 0, 1}));
    EXPECT_EQ(m.analogValues, (std::vector<double>{0.5, -1, 2}));
    EXPECT_EQ(err.str(), "");
}

TEST_F(VrpnClient, ForgedReportsChangeNothingAndBadFramingDropsTheConnection) {
    LoopbackListener server;
    ASSERT_EQ(VrpnAddTracker(m, On("T", server), 2, nullptr), 1);
    ASSERT_EQ(VrpnAddButton(m, On("B", server), 2), 1);
    ASSERT_EQ(VrpnAddAnalog(m, On("A", server), 2), 1);
    std::unique_ptr<LoopbackPeer> peer = Serve(server);
    ASSERT_TRUE(peer);

    VrpnStream s;
    s.Sender(0, "T").Sender(1, "B").Sender(2, "A");
    s.Type(0, "vrpn_Tracker Pos_Quat").Type(1, "vrpn_Button Change").Type(2, "vrpn_Analog Channel");
    // Sensors -1 and 2 lie outside T's two, so both reports are ignored.
    s.PosQuat(0, 0, -1, {1, 1, 1}, {0, 0, 1, 0}).PosQuat(0, 0, 2, {1, 1, 1}, {0, 0, 1, 0});
    s.Message(0, 0, std::vector<uint8_t>(40, 0));  // shorter than a report
    // Buttons -1 and 2 lie outside B's two.
    s.Button(1, 1, -1, 5).Button(1, 1, 2, 5);
    s.Analog(2, 2, 1e9, {});  // announces 10^9, holds none
    s.Button(1, 1, 1, 9);
    peer->Send(s.Take());
    // Button 1 turning to 9 marks that everything before it was read, and none of it broke the
    // connection.
    ASSERT_TRUE(UpdateUntil([&] { return m.buttonStates[1] == 9; }));
    for (int32_t sensor : {0, 1}) {
        ExpectNear(Read(sensor, VrpnReportForm::Position), {0, 0, 0}, "untouched");
        ExpectNear(Read(sensor, VrpnReportForm::Quaternion), {0, 0, 0, 1}, "untouched");
    }
    EXPECT_EQ(m.buttonStates, (std::vector<int32_t>{0, 9}));
    EXPECT_EQ(m.analogValues, (std::vector<double>{0, 0}));
    EXPECT_TRUE(m.trackers[0]->remote->Connected());

    // A header announcing 8 bytes: the client hangs up.
    peer->Send(VrpnStream().Raw(std::string("\0\0\0\x08", 4) + std::string(20, '\0')).Take());
    // The client disconnects, and the server side sees its end within 2 s.
    ASSERT_TRUE(UpdateUntil([&] { return !m.trackers[0]->remote->Connected(); }));
    EXPECT_TRUE(peer->WaitClosed(2s));
}

TEST_F(VrpnClient, AnOldCookieIsDroppedAndTheClientTriesAgainASecondLater) {
    LoopbackListener server;
    // One sensor, so its global index is 0.
    ASSERT_EQ(VrpnAddTracker(m, On("T", server), 1, nullptr), 0);
    const auto firstTry = std::chrono::steady_clock::now();
    VrpnUpdate(m);
    std::unique_ptr<LoopbackPeer> peer = server.Accept(5s);
    ASSERT_TRUE(peer);
    // An older version in the cookie makes the client close the connection.
    peer->Send(VrpnStream().Cookie("vrpn: ver. 06.00  0").Take());
    // Updates keep running while the test waits to see the server side closed.
    ASSERT_TRUE(UpdateUntil([&] { return peer->WaitClosed(1ms); }));
    EXPECT_FALSE(m.trackers[0]->remote->Connected());

    std::unique_ptr<LoopbackPeer> again;
    ASSERT_TRUE(UpdateUntil([&] { return (again = server.Accept(1ms)) != nullptr; }));
    // The new attempt comes about a second after the first; 900 ms leaves room for timing slack.
    EXPECT_GE(std::chrono::steady_clock::now() - firstTry, 900ms);
    again->Send(VrpnStream().Cookie().Take());
    ASSERT_TRUE(UpdateUntil([&] { return m.trackers[0]->remote->Connected(); }));
}

// A sensor flagged to require a new report holds Update until its report
// comes.
TEST_F(VrpnClient, UpdateWaitsForTheReportsOfRequiredSensors) {
    LoopbackListener server;
    ASSERT_EQ(VrpnAddTracker(m, On("T", server), 2, nullptr), 1);
    // Global index 1 is T's second sensor.
    ASSERT_TRUE(VrpnRequireNewReport(m, 1, true));
    std::unique_ptr<LoopbackPeer> peer = Serve(server);
    ASSERT_TRUE(peer);
    // Connected first, so the wait below is on the report, not on the handshake.
    ASSERT_TRUE(UpdateUntil([&] { return m.trackers[0]->remote->Connected(); }));

    // The report arrives 100 ms later from another thread while VrpnUpdate on this one is waiting
    // for it.
    std::thread late([&] {
        std::this_thread::sleep_for(100ms);
        peer->Send(VrpnStream().Sender(0, "T").Type(0, "vrpn_Tracker Pos_Quat").PosQuat(0, 0, 1, {4, 5, 6}, {0, 0, 0, 1}).Take());
    });
    VrpnUpdate(m);
    late.join();
    // Read after the join, the report is in place only because Update did not return before taking
    // it.
    ExpectNear(Read(1, VrpnReportForm::Position), {4, 5, 6}, "awaited");
}

TEST_F(VrpnClient, CloseKeepsTheReportsAndLaterDevicesNumberAfterThem) {
    LoopbackListener server;
    ASSERT_EQ(VrpnAddTracker(m, On("T", server), 2, nullptr), 1);
    ASSERT_EQ(VrpnAddButton(m, On("B", server), 1), 0);
    std::unique_ptr<LoopbackPeer> peer = Serve(server);
    ASSERT_TRUE(peer);
    VrpnStream s;
    s.Sender(0, "T").Sender(1, "B").Type(0, "vrpn_Tracker Pos_Quat").Type(1, "vrpn_Button Change");
    peer->Send(s.PosQuat(0, 0, 1, {1, 2, 3}, {0, 0, 0, 1}).Button(1, 1, 0, 1).Take());
    ASSERT_TRUE(UpdateUntil([&] { return m.buttonStates[0] == 1; }));

    // Closing hangs up on the server, yet the stored reports and button states stay readable.
    VrpnClose(m);
    EXPECT_TRUE(peer->WaitClosed(2s));
    ExpectNear(Read(1, VrpnReportForm::Position), {1, 2, 3}, "kept");
    EXPECT_EQ(VrpnButtonState(m, 0), 1);
    // Index 1 is still readable but can no longer take an offset: the call is refused and prints
    // the error.
    EXPECT_FALSE(VrpnSetSensorOffset(m, 1, nullptr, nullptr));
    EXPECT_EQ(err.str(), "Error in SetSensorOffset():  Index out of bounds.\n");

    // Nobody listens on the new device's port: its required sensor does
    // not hold Update.
    ASSERT_EQ(VrpnAddTracker(m, "T@127.0.0.1:" + std::to_string(FreeLoopbackPort()), 1, nullptr), 2);
    // The new tracker numbered after the kept reports, so its one sensor is index 2; 400 ms then
    // bounds three updates together.
    ASSERT_TRUE(VrpnRequireNewReport(m, 2, true));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) VrpnUpdate(m);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
    ExpectNear(Read(1, VrpnReportForm::Position), {1, 2, 3}, "kept");
}

TEST_F(VrpnClient, IndicesOutsideTheListsWriteTheirMessage) {
    ASSERT_EQ(VrpnAddTracker(m, "T@127.0.0.1:1", 1, nullptr), 0);
    ASSERT_EQ(VrpnAddButton(m, "B@127.0.0.1:1", 1), 0);
    ASSERT_EQ(VrpnAddAnalog(m, "A@127.0.0.1:1", 1), 0);
    // Each lookup outside the lists returns 0 or the never-reported default and writes one error
    // line, in the order of the calls.
    EXPECT_EQ(VrpnButtonState(m, -1), 0);
    EXPECT_EQ(VrpnAnalogValue(m, 1), 0.0);
    EXPECT_FALSE(VrpnRequireNewReport(m, 1, true));
    ExpectNear(Read(-1, VrpnReportForm::Position), {0, 0, 0}, "outside");
    ExpectNear(Read(1, VrpnReportForm::Quaternion), {0, 0, 0, 1}, "outside");
    ExpectNear(Read(5, VrpnReportForm::AxisAngle), {0, 0, 1, 0}, "outside");
    ExpectNear(Read(5, VrpnReportForm::AngleAxis), {0, 0, 0, 1}, "outside");
    ExpectNear(Read(5, VrpnReportForm::Euler), {0, 0, 0}, "outside");
    EXPECT_EQ(err.str(),
              "Error in GetButtonReport():  Index out of bounds.\n"
              "Error in GetAnalogReport():  Index out of bounds.\n"
              "Error in RequireNewReport():  Index out of bounds.\n"
              "Error in GetTrackerReportPos():  Index out of bounds.\n"
              "Error in GetTrackerReportQuat():  Index out of bounds.\n"
              "Error in GetTrackerReportAxisAngle():  Index out of bounds.\n"
              "Error in GetTrackerReportAngleAxis():  Index out of bounds.\n"
              "Error in GetTrackerReportEuler():  Index out of bounds.\n");
}

TEST(VrpnDeviceName, SplitsDeviceHostAndPort) {
    struct Case {
        const char* name;
        const char* device;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"Tracker0@127.0.0.1", "Tracker0", "127.0.0.1", 3883}, {"Tracker0@host:4000", "Tracker0", "host", 4000},
        {"Tracker0", "Tracker0", "localhost", 3883},          {"T@h:0", "T", "h:0", 3883},
        {"T@h:70000", "T", "h:70000", 3883},                  {"T@h:x1", "T", "h:x1", 3883},
        {"@h", "", "h", 3883},
    };
    // A port of 0, 70000 or x1 is not taken: the whole text after @ stays the host and the port
    // keeps 3883; with no @ the host is localhost.
    for (const Case& c : cases) {
        const VrpnDeviceAddress a = VrpnSplitDeviceName(c.name);
        EXPECT_EQ(a.device, c.device) << c.name;
        EXPECT_EQ(a.host, c.host) << c.name;
        EXPECT_EQ(a.port, c.port) << c.name;
    }
}

TEST(VrpnQuaternion, EulerAnglesRoundTripAndVectorsTurn) {
    struct Case {
        double roll, pitch, yaw;
    } cases[] = {{10, 20, 30}, {0, 0, 0}, {-170, 45, 100}, {90, -89, -45}, {0, 0, 180}};
    for (const Case& c : cases) {
        // VrpnEulerTurn takes roll, pitch, yaw in degrees; q_from_euler takes yaw, pitch, roll in
        // radians, hence the reversed order and the conversion.
        const std::vector<double> built = VrpnEulerTurn(c.roll, c.pitch, c.yaw);
        double q[4], ypr[3];
        q_from_euler(q, c.yaw * kPi / 180, c.pitch * kPi / 180, c.roll * kPi / 180);
        // q and -q give the same turn, and q_from_euler is expected to give w of at least 0, so
        // the built quaternion is flipped to that sign before comparing.
        const double sign = built[3] < 0 ? -1 : 1;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], sign * built[i], 1e-12) << c.roll << " " << i;
        EXPECT_GE(q[3], 0);
        // q_to_euler gives yaw, pitch, roll in radians, the reverse of VrpnEulerTurn's inputs.
        q_to_euler(ypr, built.data());
        EXPECT_NEAR(ypr[0] * 180 / kPi, c.yaw, 1e-6) << c.roll;
        EXPECT_NEAR(ypr[1] * 180 / kPi, c.pitch, 1e-6) << c.roll;
        EXPECT_NEAR(ypr[2] * 180 / kPi, c.roll, 1e-6) << c.roll;
    }
    // At pitch 90 only yaw - roll is fixed: the result still gives the
    // same rotation.
    const std::vector<double> locked = VrpnEulerTurn(30, 90, 50);
    double ypr[3], back[4];
    q_to_euler(ypr, locked.data());
    q_from_euler(back, ypr[0], ypr[1], ypr[2]);
    // For unit quaternions a dot product of 1 or -1 means the same rotation, whichever sign each
    // has.
    const double dot = back[0] * locked[0] + back[1] * locked[1] + back[2] * locked[2] + back[3] * locked[3];
    EXPECT_NEAR(std::fabs(dot), 1, 1e-9);

    const double v[3] = {0, 0, 0.1};
    double turned[3];
    // Turning {0, 0, 0.1} by 90 degrees about x gives {0, -0.1, 0}, the same turn the offset test
    // expects.
    q_xform(turned, VrpnTurn(90, 1, 0, 0).data(), v);
    EXPECT_NEAR(turned[1], -0.1, 1e-12);
    EXPECT_NEAR(turned[2], 0, 1e-12);
    // A quaternion of length 2 turns without scaling; a zero one leaves the
    // vector alone.
    const double twice[4] = {0, 0, 2 * std::sqrt(0.5), 2 * std::sqrt(0.5)};
    const double x[3] = {1, 0, 0};
    // twice is 2 times a 90 degree turn about z, so x goes to y with length still 1.
    q_xform(turned, twice, x);
    EXPECT_NEAR(turned[0], 0, 1e-12);
    EXPECT_NEAR(turned[1], 1, 1e-12);
    const double zero[4] = {0, 0, 0, 0};
    q_xform(turned, zero, x);
    EXPECT_EQ(turned[0], 1);
    q_to_euler(ypr, zero);
    EXPECT_EQ(ypr[0], 0);

    // A forged quaternion longer than 1 gives an angle, not NaN.
    VrpnSensorReport forged;
    const double longer[4] = {0, 0, 2, 2};
    std::copy(longer, longer + 4, forged.quaternion);
    double axisAngle[4];
    VrpnAxisAngle(forged, axisAngle);
    EXPECT_EQ(axisAngle[2], 1);
    EXPECT_EQ(axisAngle[3], 0);
}

}  // namespace QEM_UNITY_ID
}  // namespace
