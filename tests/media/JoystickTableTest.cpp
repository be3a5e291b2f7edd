// The joystick table over a virtual gamepad (a uinput device where the
// kernel offers one, else a fake): the ids objects get, the record a poll
// fills, use counts, and a controller unplugged and plugged in again.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <climits>

#include "media/JoystickTable.h"
#include "support/VirtualGamepad.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

TEST(JoystickTable, AxisValuesAreSignedAndFinite) {
    struct Row {
        int32_t position;
        JoystickRange range;
        float value;
    };
    const Row rows[] = {
        {100, {-100, 100}, 1.0f},        {-100, {-100, 100}, 0.0f},      {0, {-100, 100}, 0.5f},
        {-110, {-100, 100}, -0.05f},     {256, {0, 1024}, 0.25f},        {7, {5, 5}, 0.0f},
        {0, {0, 0}, 0.0f},               {INT32_MAX, {INT32_MIN, INT32_MAX}, 1.0f},
        {INT32_MIN, {INT32_MIN, INT32_MAX}, 0.0f}, {INT32_MIN, {0, 65535}, -32768.5f},
    };
    // The streamed text names the failing row's position and range.
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(JoystickAxisValue(r.position, r.range), r.value)
            << r.position << " in " << r.range.min << ".." << r.range.max;
}

// Before any acquire, ids 1, 16 and 20 find no controller and id 0 is neither counted nor polled.
// Acquire(-1) then takes the first controller found and returns its id, 0.
TEST(JoystickTable, IdsCapabilitiesAndTheFirstRecord) {
    VirtualGamepad pad;
    JoystickTable table(&pad.Devices());
    JoystickCaps caps;
    EXPECT_EQ(table.Acquire(1, caps), -1);
    EXPECT_EQ(table.Acquire(16, caps), -1);
    EXPECT_EQ(table.Acquire(20, caps), -1);
    EXPECT_EQ(table.UseCount(0), 0);
    EXPECT_EQ(table.Polled(0), nullptr);

    ASSERT_EQ(table.Acquire(-1, caps), 0) << (pad.IsUinput() ? "uinput" : "fake");
    EXPECT_EQ(caps.axes[kJoystickX].min, -100);
    EXPECT_EQ(caps.axes[kJoystickX].max, 100);
    EXPECT_EQ(caps.axes[kJoystickZ].max, 1024);
    EXPECT_EQ(caps.axes[kJoystickV].max, 0);
    EXPECT_EQ(caps.buttonCount, 16u);
    // The record is already filled at the acquire, before any PollAll, from the pad's starting
    // state.
    const JoystickRecord* r = table.Polled(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, 52u);
    EXPECT_EQ(r->flags, 0xFFu);
    EXPECT_EQ(r->axes[kJoystickX], 100);
    EXPECT_EQ(r->axes[kJoystickY], 0);
    EXPECT_EQ(r->axes[kJoystickZ], 256);
    EXPECT_EQ(r->buttons, 8u);
    EXPECT_EQ(r->buttonNumber, 1u);
    EXPECT_EQ(r->pov, 9000u);
    EXPECT_EQ(table.UseCount(0), 1);
    // A second acquire of an open id returns the same id and only raises its use count.
    EXPECT_EQ(table.Acquire(0, caps), 0);
    EXPECT_EQ(table.UseCount(0), 2);
}

TEST(JoystickTable, PolledWhileAnObjectHoldsTheId) {
    VirtualGamepad pad;
    JoystickTable table(&pad.Devices());
    JoystickCaps caps;
    ASSERT_EQ(table.Acquire(0, caps), 0);
    // Two holders, so the single release below leaves id 0 open and still refreshed by PollAll.
    ASSERT_EQ(table.Acquire(-1, caps), 0);
    table.Release(0);
    pad.Set(EV_ABS, ABS_X, -40);
    pad.Set(EV_KEY, BTN_TRIGGER_HAPPY1, 1);
    table.PollAll();
    ASSERT_NE(table.Polled(0), nullptr);
    EXPECT_EQ(table.Polled(0)->axes[kJoystickX], -40);
    // ABS_X is stored as the raw position, not scaled. BTN_TRIGGER_HAPPY1 adds bit 15 to the 0x8
    // already held.
    EXPECT_EQ(table.Polled(0)->buttons, 0x8008u);  // bit 15: the 16th button

    table.Release(0);
    EXPECT_EQ(table.UseCount(0), 0);
    EXPECT_EQ(table.Polled(0), nullptr);  // closed with its last object
    // Releases of a closed id or of ids outside the table are ignored and leave the count at 0.
    table.Release(0);
    table.Release(-1);
    table.Release(16);
    EXPECT_EQ(table.UseCount(0), 0);
}

TEST(JoystickTable, UnpluggedControllerReadsNothingUntilANewObjectFindsIt) {
    VirtualGamepad pad;
    JoystickTable table(&pad.Devices());
    JoystickCaps caps;
    ASSERT_EQ(table.Acquire(-1, caps), 0);
    pad.Unplug();
    // PollAll drops the record of an unplugged controller but keeps its use count, and acquires by
    // −1 or by 0 fail until it is back.
    table.PollAll();
    EXPECT_EQ(table.Polled(0), nullptr);
    EXPECT_EQ(table.UseCount(0), 1);  // the object still holds it
    table.PollAll();
    EXPECT_EQ(table.Acquire(-1, caps), -1);
    EXPECT_EQ(table.Acquire(0, caps), -1);

    pad.Plug();
    pad.Set(EV_ABS, ABS_Y, 255);
    // After the plug, acquiring id 0 reopens the device and reads the Y value set just before. The
    // count of 2 includes the object that held it through the unplug.
    ASSERT_EQ(table.Acquire(0, caps), 0);
    EXPECT_EQ(table.UseCount(0), 2);
    ASSERT_NE(table.Polled(0), nullptr);
    EXPECT_EQ(table.Polled(0)->axes[kJoystickY], 255);
    for (int i = 0; i < 3; ++i) table.Release(0);
    EXPECT_EQ(table.UseCount(0), 0);
}

}  // namespace QEM_UNITY_ID
}  // namespace
