// The script's own events and the functions that need the engine machine,
// in a module without a window: EventPost through the window's message
// queue, EventSend before it returns (also from another thread, with the
// script lock handed over), Quit and KeyPressed's warning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/EngineModule.h"
#include "support/ProgramBuilder.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// A host that records each DataOut text with a ';' after it and answers 1; any HostRequest answers
// 0.
class RecordingHost : public CVmContainer {
public:
    int DataOut(const char* text) override {
        received += std::string(text) + ";";
        return 1;
    }
    int HostRequest(int, int, int) override { return 0; }
    std::string received;
};

// SetUp builds a script with one function per scenario, starts a module on it with no window and
// runs frames until it is Running. It keeps the output from "init;" on in initOutput, then empties
// the stream for the test body.
class ScriptEvents : public ::testing::Test {
protected:
    void SetUp() override {
        CVRModule3D::ResetErrorPending();
        HostQuitFlag = false;
        ProgramBuilder b;
        b.Return();
        // L(-1), L(-2) and L(-3) are OnEvent's three parameters: the event id and its two values,
        // printed as "Void" when the sender gave none.
        b.Function("ONEVENT", 3);  // prints "id a b;"; event 2031 sends 2033 from inside
        b.Emit(OP_OUTPUT, L(-1));
        b.Emit(OP_OUTPUT, VStr(" "));
        b.Emit(OP_OUTPUT, L(-2));
        b.Emit(OP_OUTPUT, VStr(" "));
        b.Emit(OP_OUTPUT, L(-3));
        b.Emit(OP_OUTPUT, VStr(";"));
        const Label done = b.NewLabel();
        // Only event 2031 falls through to the nested send; every other id jumps straight to the
        // return.
        b.Emit(OP_JUMP_NE, L(-1), VInt(2031), At(done));
        b.Emit(OP_RESERVE, I(1));
        b.CallNative("EVENTSEND", {VInt(2033), VStr("inner")}, L(1));
        Print(b, "inner sent ", L(1));
        b.Bind(done);
        b.Return();
        b.Function("ONINIT", 0);
        b.Emit(OP_RESERVE, I(1));
        b.Emit(OP_OUTPUT, VStr("init;"));
        // Both posts are expected to answer 1; the 32767 post has no values, so OnEvent later
        // prints it with two Voids.
        b.CallNative("EVENTPOST", {VInt(2030), VInt(7), VStr("x")}, L(1));
        Print(b, "posted ", L(1));
        b.CallNative("EVENTPOST", {VInt(32767)}, L(1));
        Print(b, "posted ", L(1));
        b.Return();
        b.Function("SENDNOW", 1);
        // The post comes before the send, and the expected output shows the queued 2030 running
        // before 2031 when the send is made.
        b.CallNative("EVENTPOST", {VInt(2030), VInt(1), VStr("p")}, None());
        b.CallNative("EVENTSEND", {VInt(2031), VInt(2), VStr("two")}, None());
        b.Emit(OP_OUTPUT, VStr("sent;"));
        b.Return();
        b.Function("TIMERSEND", 0);
        b.Emit(OP_OUTPUT, VStr("timer;"));
        b.CallNative("EVENTSEND", {VInt(2040), VInt(1), VStr("t")}, None());
        b.Emit(OP_OUTPUT, VStr("after;"));
        b.Return();
        b.Function("SLEEPLONG", 0);
        // A sleep far longer than the test's 5-second bound, so it only ends in time if something
        // interrupts it.
        b.CallNative("SLEEP", {VInt(20000)}, None());
        b.Emit(OP_OUTPUT, VStr("woke;"));
        b.Return();
        b.Function("QUITNOW", 1);
        b.CallNative("QUIT", {VStr("bye"), VInt(2)}, None());
        b.Emit(OP_OUTPUT, VStr("went on;"));
        b.Return();
        b.Function("BADPOST", 1);
        // 2023 is expected to be rejected with "invalid Event value" and to stop the module.
        b.CallNative("EVENTPOST", {VInt(2023)}, None());
        b.Return();
        b.Function("CHANNEL", 1);  // data in twice, two keys, the focus; data out
        b.Emit(OP_RESERVE, I(5));
        b.CallNative("DATAIN", {}, L(1));
        b.CallNative("DATAIN", {}, L(2));
        b.CallNative("KEYBOARD", {}, L(3));
        b.CallNative("KEYBOARD", {}, L(4));
        b.CallNative("HASFOCUS", {}, L(5));
        b.CallNative("OUTPUTLN", {L(1), VStr("|"), L(2), VStr("|"), L(3), VStr("|"), L(4), VStr("|"), L(5)}, None());
        b.CallNative("DATAOUT", {VStr("out")}, None());
        // An Integer argument; the test expects only the String "out" to reach the host.
        b.CallNative("DATAOUT", {VInt(5)}, None());
        b.Return();
        b.Function("POSTMANY", 1);  // 60 posts in one call, printing each answer
        b.Emit(OP_RESERVE, I(2));
        b.Emit(OP_COPY, VInt(0), None(), L(1));
        const Label next = b.NewLabel();
        b.Bind(next);
        b.CallNative("EVENTPOST", {VInt(2024), L(1)}, L(2));
        b.Emit(OP_OUTPUT, L(2));
        b.Emit(OP_INC, L(1));
        // The loop repeats while the counter is below 60; the test expects the first 50 posts to
        // answer 1 and the last 10 to answer 0.
        b.Emit(OP_JUMP_LT, L(1), VInt(60), At(next));
        b.Emit(OP_OUTPUT, VStr(";"));
        b.Return();
        b.Function("PLUSKEY", 1);
        b.Emit(OP_RESERVE, I(1));
        b.CallNative("KEYPRESSED", {VStr("+")}, L(1));
        Print(b, "plus ", L(1));
        b.Return();
        const std::vector<uint8_t> bytes = b.WriteFile();
        const std::string script = scratch.Make("events.bin");
        WriteFile(script, std::string(bytes.begin(), bytes.end()));
        module.reset(new CVRModule3D(script.c_str(), "", &container, 0, 0, nullptr, 0));
        module->Machine()->SetOutputStream(&out, false);
        // At most 200 frames; the assertion after the loop fails the set-up if the module never
        // reached Running.
        for (int i = 0; i < 200 && module->CurrentState() != CVRModule3D::Running; ++i) module->Frame();
        ASSERT_EQ(module->CurrentState(), CVRModule3D::Running);
        const std::string all = out.str();
        // Anything printed before "init;" is dropped from initOutput.
        initOutput = all.substr(all.find("init;"));
        out.str("");
    }
    void TearDown() override {
        // The module is destroyed before the quit flag is reset, so no script thread can still see
        // the flag set.
        module.reset();
        HostQuitFlag = false;
    }
    static void Print(ProgramBuilder& b, const char* label, const Opnd& v) {
        b.Emit(OP_OUTPUT, VStr(label));
        b.Emit(OP_OUTPUT, v);
        b.Emit(OP_OUTPUT, VStr(";"));
    }
    // Runs a script function on another thread, as the timer thread runs
    // OnTimer, while this thread goes on with frames until it has ended.
    void RunOnOtherThread(const char* function, bool frames, const std::function<void()>& meanwhile = {}) {
        CVRMachine* m = module->Machine();
        std::atomic<bool> done{false};
        std::thread other([&] {
            m->CallScriptFunction(0, m->FindFunction(function), nullptr);
            done = true;
        });
        // The waiting loop gives up after 10 seconds, but join still waits for the other thread.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < end) {
            // Frames are run only on request, so a test can check that its script function ends
            // without the window thread serving events.
            if (frames) module->Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (meanwhile) meanwhile();
        }
        other.join();
    }

    ScratchFolder scratch;
    RecordingHost container;
    std::ostringstream out;
    std::string initOutput;
    std::unique_ptr<CVRModule3D> module;
};

}  // namespace

TEST_F(ScriptEvents, PostedEventsReachOnEventAfterTheCallReturns) {
    EXPECT_EQ(initOutput, "init;posted 1;posted 1;");
    // The first frame delivers the two events that OnInit posted.
    module->Frame();
    EXPECT_EQ(out.str(), "2030 7 x;32767 Void Void;");
}

TEST_F(ScriptEvents, SentEventsRunBeforeTheSendReturnsAfterThoseQueuedBefore) {
    // One frame drains OnInit's posts, then the stream is emptied so only SendNow's output is
    // compared.
    module->Frame();
    out.str("");
    module->CallFunction("SendNow", "");
    // 2030 was queued before the send, so it runs first; the nested send of 2033 runs within 2031
    // and answers 0; "sent;" comes only after both.
    EXPECT_EQ(out.str(), "2030 1 p;2031 2 two;2033 inner Void;inner sent 0;sent;");
    EXPECT_FALSE(module->Machine()->HasError());
}

TEST_F(ScriptEvents, ASendFromAnotherThreadRunsOnTheWindowThreadWhileTheSenderWaits) {
    module->Frame();
    out.str("");
    // The sender holds the script lock when it sends: unless it hands the
    // lock over, the window thread could never run OnEvent.
    RunOnOtherThread("TimerSend", true);
    EXPECT_EQ(out.str(), "timer;2040 1 t;after;");
    EXPECT_FALSE(module->Machine()->HasError());
}

TEST_F(ScriptEvents, StoppingReleasesWaitingSendersAndSleepers) {
    module->Frame();
    out.str("");
    const auto start = std::chrono::steady_clock::now();
    // The host's quit request (set from a signal handler) ends a sleep.
    RunOnOtherThread("SleepLong", false, [] { HostQuitFlag = true; });
    HostQuitFlag = false;
    RunOnOtherThread("TimerSend", false, [this] { module->Machine()->CancelScriptSends(); });
    RunOnOtherThread("SleepLong", false);
    // Each run has to be cut short, since a single full 20000 sleep would exceed the 5-second
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The third run has no helper and no frames, yet the expected output shows it waking too.
    EXPECT_EQ(out.str(), "woke;timer;after;woke;");
}

TEST_F(ScriptEvents, QuitStopsTheScriptAndTheModule) {
    module->CallFunction("QuitNow", "");
    // The message shows QUIT's two arguments joined as "bye2", and the missing "went on" shows the
    // script stopped at QUIT.
    EXPECT_NE(out.str().find("ERROR (line 0): QUIT: bye2"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("went on"), std::string::npos);
    EXPECT_EQ(module->CurrentState(), CVRModule3D::Stopped);
}

TEST_F(ScriptEvents, EventIdsOutsideTheScriptRangeStopTheScript) {
    module->CallFunction("BadPost", "");
    EXPECT_NE(out.str().find("EVENTPOST: invalid Event value."), std::string::npos) << out.str();
    EXPECT_EQ(module->CurrentState(), CVRModule3D::Stopped);
}

TEST_F(ScriptEvents, KeyPressedWarnsOfCharactersOtherThanDigitsAndLetters) {
    module->CallFunction("PlusKey", "");
    EXPECT_NE(out.str().find("KEYPRESSED: '+' is an invalid char."), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("plus False;"), std::string::npos) << out.str();
    EXPECT_FALSE(module->Machine()->HasError());
}

TEST_F(ScriptEvents, TheHostsTextsKeysAndFocus) {
    CVRMachine* m = module->Machine();
    m->SetDataIn("hello");
    m->PutKey('k');
    // Focus off: expected are "hello" then an empty second DATAIN, "k" then an empty second
    // KEYBOARD, then False.
    m->Input().hasFocus = 0;
    out.str("");
    module->CallFunction("Channel", "");
    EXPECT_NE(out.str().find("hello||k||False\n"), std::string::npos) << out.str();
    EXPECT_EQ(container.received, "out;");  // a value that is no String is not sent
    EXPECT_NE(out.str().find("DataOut: \"out\""), std::string::npos) << out.str();
    m->Input().hasFocus = 1;
    out.str("");
    module->CallFunction("Channel", "");
    // The text and the key were used up by the first call, so only the focus, now True, is
    // expected to show.
    EXPECT_NE(out.str().find("|||True\n"), std::string::npos) << out.str();
}

TEST_F(ScriptEvents, PostsIntoAFullQueueAnswerZero) {
    module->Frame();
    out.str("");
    module->CallFunction("PostMany", "");
    EXPECT_EQ(out.str(), std::string(50, '1') + std::string(10, '0') + ";");
    out.str("");
    module->Frame();
    // After the frame, the last accepted post (value 49) is expected to reach OnEvent, and none of
    // the refused posts from 50 on.
    EXPECT_NE(out.str().find("2024 49 Void;"), std::string::npos);
    EXPECT_EQ(out.str().find("2024 50 "), std::string::npos);
}

}  // namespace QEM_UNITY_ID
}  // namespace
