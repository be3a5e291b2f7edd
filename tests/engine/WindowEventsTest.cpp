// Window messages through the module's handler into the script's OnEvent.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/EngineModule.h"
#include "platform/GlutMessages.h"
#include "support/EngineFixtures.h"
#include "support/ProgramBuilder.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// POSTMANY(n): queues n script events (id 2024, values n and "x") as an
// event post from inside a running call does.
class EventFunctions : public CVmRegisterFunction {
public:
    bool RegisterMethods(int32_t n) override {
        CVmRegisterFunction::RegisterMethods(n);
        AddFunction("PostMany", &EventFunctions::PostMany);
        AddFunction("PostValue", &EventFunctions::PostValue);
        return true;
    }
    void PostMany(CVmClassBase*, int) {
        const int32_t n = GetParamInt(1);
        for (int32_t i = 0; i < n; ++i) {
            CVRMachine::__Event e;
            e.id = 2024;
            e.first.SetInteger(i);
            g_engineMachine->Events().Push(e);
        }
    }
    // PostValue(a): a script event carrying a; the script's later change of
    // a must not reach the receiver.
    void PostValue(CVmClassBase*, int) {
        CVRMachine::__Event e;
        e.id = 2024;
        e.first.Assign(*GetParam(1));
        g_engineMachine->Events().Push(e);
    }
};

class WindowEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // ResetErrorPending is a class-level reset, and HostQuitFlag is shared state; both must be
        // cleared here because MouseWheelFocusAndQuitKeys leaves them set with Alt+F4.
        CVRModule3D::ResetErrorPending();
        HostQuitFlag = false;
        // OnEvent(id, a, b) prints "id a b;" ; OnFrame calls POSTMANY(60).
        ProgramBuilder b;
        b.Return();
        b.Function("ONEVENT", 3);
        // The parameters are read by negative index, with -1 first, so OnEvent prints id, then a,
        // then b, as in "256 65 1966081;".
        b.Emit(OP_OUTPUT, L(-1));
        b.Emit(OP_OUTPUT, VStr(" "));
        b.Emit(OP_OUTPUT, L(-2));
        b.Emit(OP_OUTPUT, VStr(" "));
        b.Emit(OP_OUTPUT, L(-3));
        b.Emit(OP_OUTPUT, VStr(";"));
        b.Return();
        b.Function("ONFRAME", 0);
        b.CallNative("POSTMANY", {VInt(60)}, None());
        b.Return();
        script = WriteProgram(scratch, "events.bin", b);
        module.reset(new CVRModule3D(script.c_str(), "", &container, 0, 0, nullptr, 0));
        // The native functions are registered before any frame runs, so the first OnFrame can
        // already call POSTMANY.
        module->Machine()->RegisterFunctions(new EventFunctions());
        module->Machine()->SetOutputStream(&out, true);
        // This gives up after 200 frames; an ASSERT in SetUp skips the test body, so no test runs
        // on a module that never reached Running.
        ASSERT_TRUE(RunFramesUntil(*module, CVRModule3D::Running, 200));
        // Output from the startup frames is dropped, so each test compares only what its own
        // messages print.
        out.str("");
    }
    void TearDown() override {
        // Destroying the module before the flag reset means anything set while it shuts down is
        // cleared for the next test.
        module.reset();
        HostQuitFlag = false;
    }
    // This returns HandleMessage's own answer (0 when unhandled) and throws away the result value.
    int Send(uint32_t m, uintptr_t w, intptr_t l) {
        intptr_t result = 0;
        return module->HandleMessage(m, w, l, &result);
    }

    ScratchFolder scratch;
    RecordingContainer container;
    std::string script;
    std::ostringstream out;
    std::unique_ptr<CVRModule3D> module;
};

size_t Count(const std::string& s, const std::string& needle) {
    size_t n = 0;
    // Searching again from at + 1 counts overlapping matches too.
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(WindowEvents, KeysAndCharactersReachOnEventAndTheRing) {
    GlutMessageAdapter adapter([this](uint32_t m, uintptr_t w, intptr_t l) { Send(m, w, l); });
    adapter.Keyboard('a', 0, true);
    // 256 and 258 are the key-down and character messages: 'a' arrives as key 65, then as
    // character 97.
    EXPECT_EQ(out.str(), "256 65 1966081;258 97 1966081;");
    EXPECT_EQ(module->Machine()->ReadKey(), 'a');
    // The return value 0 marks the message as unhandled, yet OnEvent still prints it.
    EXPECT_EQ(Send(999, 1, 2), 0);  // not handled, but seen
    EXPECT_NE(out.str().find("999 1 2;"), std::string::npos);
}

TEST_F(WindowEvents, SixtyEventsInOneFrameDeliverFifty) {
    // The 60 events are queued while OnFrame runs, so nothing prints until the wake-up message
    // drains the queue.
    module->Frame();  // OnFrame posts 60 while it runs: 50 wait
    EXPECT_EQ(out.str(), "");
    Send(CVRMachine::kWakeUpMessage, 0, 0);
    EXPECT_EQ(Count(out.str(), "2024 "), 50u);
    // PostMany fills only the first value (0 to 59) and leaves the second unset, which prints as
    // Void; only values 0 to 49 may appear.
    EXPECT_NE(out.str().find("2024 49 Void;"), std::string::npos);
    EXPECT_EQ(out.str().find("2024 50 "), std::string::npos);
}

TEST_F(WindowEvents, OutsideMessagesInTheValueRangeCarryIntegers) {
    Send(32767, 5, 6);
    Send(2024, 7, 8);
    EXPECT_EQ(out.str(), "32767 5 6;2024 7 8;");
    CVmValue s;
    s.SetString("copied");
    module->Machine()->PostValueEvent(2030, s, CVmValue());
    s.SetString("changed");
    // The test expects the string as it was when posted, not its later value.
    EXPECT_NE(out.str().find("2030 copied Void;"), std::string::npos);
}

TEST_F(WindowEvents, MouseWheelFocusAndQuitKeys) {
    CVRMachine* m = module->Machine();
    // The low word of l is x and the high word is y: (20 << 16) | 10 gives x 10, y 20.
    Send(kWmLButtonDown, kMkLButton, (20 << 16) | 10);
    EXPECT_EQ(m->GetMouseButtons(), 1);
    EXPECT_EQ(m->GetMouseX(), 10);
    EXPECT_EQ(m->GetMouseY(), 20);
    Send(kWmMouseMove, 0, (0xFFFF << 16) | 0xFFFE);  // signed 16-bit coordinates
    EXPECT_EQ(m->GetMouseX(), -2);
    EXPECT_EQ(m->GetMouseY(), -1);
    Send(kWmLButtonDblClk, kMkLButton, 5);
    EXPECT_EQ(m->GetMouseButtons(), 0x100);
    // The wheel count is zeroed so that only the three messages below add to it.
    m->Input().wheelCount = 0;
    Send(kWmMouseWheel, 120u << 16, 0);
    Send(kWmMouseWheel, 60u << 16, 0);
    // Going through uint16_t places -240 in the high word as 0xFF10 without shifting a negative
    // number.
    Send(kWmMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(-240)) << 16, 0);
    // The deltas 120, 60 and -240 sum to -60; the count is expected to end at -1.
    EXPECT_EQ(m->Input().wheelCount, -1);
    Send(kWmKillFocus, 0, 0);
    EXPECT_EQ(m->Input().hasFocus, 0);
    Send(kWmSetFocus, 0, 0);
    EXPECT_EQ(m->Input().hasFocus, 1);

    out.str("");
    Send(kWmKeyDown, kVkF9, 0);  // F9 alone only reaches OnEvent
    EXPECT_FALSE(HostQuitFlag);
    EXPECT_FALSE(m->HasError());
    // Bit 29 of l is the Alt flag of a system key message.
    Send(kWmSysKeyDown, kVkF4, 1 << 29);  // Alt+F4
    EXPECT_TRUE(HostQuitFlag);
    EXPECT_TRUE(m->HasError());
    // rfind from position 0 only tests whether the output begins with this text.
    EXPECT_EQ(out.str().rfind("120 0 0;", 0), std::string::npos);
    // The quit key still reaches OnEvent with its own l: 1 << 29 prints as 536870912.
    EXPECT_NE(out.str().find("260 115 536870912;"), std::string::npos);
    // In error, further messages empty the queue and reach nobody.
    out.str("");
    Send(999, 0, 0);
    EXPECT_EQ(out.str().find("999"), std::string::npos);
}

}  // namespace QEM_UNITY_ID
}  // namespace
