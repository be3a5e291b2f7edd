/*
 * Tests the script virtual machine CVRMachine on its own. Each test builds a bytecode program with
 * ProgramBuilder or MethodScript, writes it to a scratch folder and loads it with LoadProgram. It
 * then calls the program's functions through CallScriptFunction and checks both the results and
 * the text the machine writes to the fixture's ostringstream. TestFunctions adds native handlers
 * that the generated CALLCRASH, CALLDIVIDE and CALLNESTED script functions call, so faults and
 * re-entrant calls start inside a handler. The machine becomes g_engineMachine, which is how the
 * Nested handler reaches it, and DataOut text reaches the fixture's RecordingContainer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "bindings/ScriptBindings.h"
#include "engine/EngineMachine.h"
#include "engine/ModuleHooks.h"
#include "media/JoystickTable.h"
#include "support/EngineFixtures.h"
#include "support/MethodScript.h"
#include "support/ProgramBuilder.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Functions for the tests: a handler that dereferences null, and one that
// calls back into the script through CallScriptFunction.
class TestFunctions : public CVmRegisterFunction {
public:
    // Chains to the base registration first, then adds the handlers; the generated script calls
    // them by the uppercase names CRASH, DIVIDE and NESTED, so the lookup must match across case.
    bool RegisterMethods(int32_t n) override {
        CVmRegisterFunction::RegisterMethods(n);
        AddFunction("Crash", &TestFunctions::Crash);
        AddFunction("Divide", &TestFunctions::Divide);
        AddFunction("Nested", &TestFunctions::Nested);
        return true;
    }
    void Crash(CVmClassBase*, int) {
        volatile int* p = nullptr;
        VmReturnInteger(*p);
    }
    void Divide(CVmClassBase*, int) {
        volatile int zero = 0;
        VmReturnInteger(7 / zero);
    }
    // Re-enters the machine while a script call is still running and keeps whatever
    // CallScriptFunction answered, then returns 1 so the outer call can finish normally.
    void Nested(CVmClassBase*, int) {
        CVRMachine* vm = g_engineMachine;
        nestedResult = vm->CallScriptFunction(0, vm->FindFunction("ONFRAME"), nullptr);
        VmReturnInteger(1);
    }
    static CVmValue* nestedResult;
};
// Starts as a non-null value, so a test can tell apart Nested having run and received nullptr from
// Nested never having run; the test sets it again before each use.
CVmValue* TestFunctions::nestedResult = reinterpret_cast<CVmValue*>(1);

class EngineMachineTest : public ::testing::Test {
protected:
    // vm is declared last, so out and container exist before its constructor and body use their
    // addresses, and vm is destroyed before them. Registering TestFunctions here makes the
    // handlers available to the programs each test loads.
    EngineMachineTest() : vm(-1, 0, &container, 0, false, -1) {
        vm.SetOutputStream(&out, false);
        vm.RegisterFunctions(new TestFunctions());
    }

    // A program with every callback but the ones left out; ONFRAME returns
    // 42 and the others return 0.
    std::string WriteProgram(const std::string& name, const std::vector<std::string>& without = {}) {
        ProgramBuilder b;
        b.Return();
        // Names in without are compared with the callback names as kCallbackNames spells them,
        // e.g. "OnTimer", while the functions are emitted under VmUpperName's form, e.g.
        // "ONTIMER".
        for (const char* cb : CVRMachine::kCallbackNames) {
            const std::string upper = VmUpperName(cb);
            bool skip = false;
            for (const std::string& w : without) skip = skip || w == cb;
            if (skip) continue;
            b.Function(upper, 0);
            b.Return(VInt(upper == "ONFRAME" ? 42 : 0));
        }
        // Each CALL wrapper reserves one local, has the native's result stored into it and returns
        // that local, so the test sees the handler's return value.
        for (const char* f : {"CRASH", "DIVIDE", "NESTED"}) {
            b.Function(std::string("CALL") + f, 0);
            b.Emit(OP_RESERVE, I(1));
            b.CallNative(f, {}, L(1));
            b.Return(L(1));
        }
        return qemtest::WriteProgram(scratch, name, b);
    }

    // Counts overlapping matches, because each search restarts one character after the last hit:
    // "aa" in "aaa" counts 2.
    size_t Count(const std::string& needle) const {
        size_t n = 0;
        const std::string s = out.str();
        for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
        return n;
    }

    ScratchFolder scratch;
    RecordingContainer container;
    std::ostringstream out;
    CVRMachine vm;
};

}  // namespace

// Class indices start at 1: index i + 1 must name kScriptClasses[i], and index 14 is expected to
// be CVmObj.
TEST_F(EngineMachineTest, RegistersTheClassesInTheirOrder) {
    EXPECT_EQ(g_engineMachine, &vm);
    for (size_t i = 0; i < kScriptClassCount; ++i)
        EXPECT_STREQ(vm.GetClassNameByIndex(static_cast<int32_t>(i + 1)), kScriptClasses[i].name) << i;
    EXPECT_STREQ(vm.GetClassNameByIndex(14), "CVmObj");
}

// Loading without OnTimer still succeeds and logs exactly one "not found!" line. The missing
// callback's index is -1, calling index -1 gives nullptr, and OnFrame still returns the 42 that
// WriteProgram gives it.
TEST_F(EngineMachineTest, MissingCallbackWarnsOnceAndTheScriptRuns) {
    ASSERT_TRUE(vm.LoadProgram(WriteProgram("noTimer.bin", {"OnTimer"})));
    EXPECT_EQ(Count("Function 'OnTimer' not found!"), 1u) << out.str();
    EXPECT_EQ(Count("not found!"), 1u);
    EXPECT_EQ(vm.CallbackIndex(CVRMachine::OnTimer), -1);
    CVmValue* r = vm.CallScriptFunction(0, vm.CallbackIndex(CVRMachine::OnFrame), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->asInt, 42);
    EXPECT_EQ(vm.CallScriptFunction(0, -1, nullptr), nullptr);
}

TEST_F(EngineMachineTest, ScriptPackedAsASingleEntryZip) {
    const std::string plain = WriteProgram("plain.bin", {"OnTimer"});
    const std::string bytes = ReadFile(plain);
    const std::string zipped = scratch.Make("script.zip.bin");
    // A zip with a single entry is unpacked and that entry is loaded as bytecode.
    ASSERT_TRUE(WriteZip(zipped, {{"script.bin", bytes}}));
    ASSERT_TRUE(vm.LoadProgram(zipped)) << out.str();
    EXPECT_EQ(vm.CallScriptFunction(0, vm.CallbackIndex(CVRMachine::OnFrame), nullptr)->asInt, 42);

    // Two entries: read as a plain file, which is no bytecode.
    const std::string two = scratch.Make("two.bin");
    ASSERT_TRUE(WriteZip(two, {{"a.bin", bytes}, {"b.bin", bytes}}));
    out.str("");
    EXPECT_FALSE(vm.LoadProgram(two));
    EXPECT_NE(out.str().find("This file is not a bytecode for the Virtual Machine."), std::string::npos);

    // An entry whose stated size is not what it holds fails with 2003.
    std::string lying = ReadFile(zipped);
    // The size is raised by one in both headers, so the two headers still agree with each other
    // and only the stored data disagrees with them.
    const size_t local = lying.find("PK\x03\x04");
    ASSERT_NE(local, std::string::npos);
    lying[local + 22] = static_cast<char>(lying[local + 22] + 1);  // uncompressed size, local header
    const size_t central = lying.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    lying[central + 24] = static_cast<char>(lying[central + 24] + 1);  // and in the central directory
    const std::string lyingPath = scratch.Make("lying.bin");
    WriteFile(lyingPath, lying);
    out.str("");
    EXPECT_FALSE(vm.LoadProgram(lyingPath));
    EXPECT_NE(out.str().find("Cannot open the script file '" + lyingPath + "'."), std::string::npos) << out.str();

    out.str("");
    // A path that does not exist gives the same open failure message.
    EXPECT_FALSE(vm.LoadProgram(scratch.Path() + "missing.bin"));
    EXPECT_NE(out.str().find("Cannot open the script file"), std::string::npos);

    // A FIFO without a writer answers as a missing file, at once.
    const std::string pipe = scratch.Make("pipe.bin");
    // Opening a FIFO for reading blocks until a writer appears, so this test would not finish if
    // LoadProgram simply waited on it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    out.str("");
    EXPECT_FALSE(vm.LoadProgram(pipe));
    EXPECT_NE(out.str().find("Cannot open the script file '" + pipe + "'."), std::string::npos) << out.str();
}

TEST_F(EngineMachineTest, NestedCallsAreRefusedAndOtherThreadsWait) {
    ASSERT_TRUE(vm.LoadProgram(WriteProgram("nested.bin")));
    TestFunctions::nestedResult = reinterpret_cast<CVmValue*>(1);
    // The handler's inner call, made while CALLNESTED is still running, must yield nullptr, while
    // the outer call still returns the handler's 1.
    CVmValue* r = vm.CallScriptFunction(0, vm.FindFunction("CALLNESTED"), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->asInt, 1);
    EXPECT_EQ(TestFunctions::nestedResult, nullptr);

    // While this thread holds the script lock, another thread's call waits.
    std::atomic<bool> done{false};
    vm.ScriptLock().Enter();
    std::thread other([&] {
        vm.CallScriptFunction(0, vm.CallbackIndex(CVRMachine::OnFrame), nullptr);
        done = true;
    });
    // The 100 ms sleep gives the other thread time to reach the lock. done still being false then
    // means its call is waiting; after Leave, join returns once that call completes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    vm.ScriptLock().Leave();
    other.join();
    EXPECT_TRUE(done);
}

TEST_F(EngineMachineTest, FaultsInHandlersStopTheScriptNotTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer installs its own handlers for fault signals, so the test is skipped
    // under it.
    GTEST_SKIP() << "the sanitizers own the fault signals";
#else
    ASSERT_TRUE(vm.LoadProgram(WriteProgram("faults.bin")));
    // The null dereference inside Crash makes the call return nullptr. It logs a Fatal error
    // naming CALLCRASH as the caller and unwinds the script stack to depth 0.
    EXPECT_EQ(vm.CallScriptFunction(0, vm.FindFunction("CALLCRASH"), nullptr), nullptr);
    EXPECT_NE(out.str().find("\nVirtualMachine ERROR (line 0): Fatal error."), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\nCalled from: CALLCRASH(0)"), std::string::npos);
    EXPECT_EQ(vm.StackDepth(), 0);
    EXPECT_EQ(vm.CallScriptFunction(0, vm.CallbackIndex(CVRMachine::OnFrame), nullptr), nullptr);  // in error

    // Only a newly loaded program clears the error state, which is why each fault gets a fresh
    // program and why faults3 can run OnFrame again.
    ASSERT_TRUE(vm.LoadProgram(WriteProgram("faults2.bin")));
    out.str("");
    EXPECT_EQ(vm.CallScriptFunction(0, vm.FindFunction("CALLDIVIDE"), nullptr), nullptr);
    EXPECT_NE(out.str().find("Division by zero"), std::string::npos) << out.str();
    // A new program runs again.
    ASSERT_TRUE(vm.LoadProgram(WriteProgram("faults3.bin")));
    EXPECT_EQ(vm.CallScriptFunction(0, vm.CallbackIndex(CVRMachine::OnFrame), nullptr)->asInt, 42);
#endif
}

TEST_F(EngineMachineTest, FrameRateAndTimeStepClamps) {
    struct Row {
        bool frameRate;
        int32_t value;
        uint64_t period;
    };
    // For frame rates, the expected period is one million divided by the rate but never below
    // 1000: 2000 gives 1000, 100 gives 10000 and 1 gives 1000000, while -5 gives 10000000. For
    // time steps it is the value times 1000, kept between 1000 and 10000000: 15 gives 15000, 0
    // gives 1000, and 20000, -1 and the int32 maximum all give 10000000.
    const Row rows[] = {{true, 2000, 1000},     {true, 100, 10000},       {true, -5, 10000000},
                        {true, 1, 1000000},     {false, 20000, 10000000}, {false, 0, 1000},
                        {false, 15, 15000},     {false, -1, 10000000},    {false, 2147483647, 10000000}};
    for (const Row& r : rows) {
        if (r.frameRate) {
            vm.SetFrameRate(r.value);
            EXPECT_EQ(vm.Timing().framePeriod.load(), r.period) << r.value;
        } else {
            vm.SetTimeStep(r.value);
            EXPECT_EQ(vm.Timing().timeStep.load(), r.period) << r.value;
        }
    }
}

TEST_F(EngineMachineTest, KeyboardRingHolds19) {
    // The ring takes 19 keys and refuses the 20th with false. ReadKey returns keys in the order
    // they were put and -1 once the ring is empty.
    for (int i = 0; i < 19; ++i) EXPECT_TRUE(vm.PutKey('a' + i));
    EXPECT_FALSE(vm.PutKey('!'));
    for (int i = 0; i < 19; ++i) EXPECT_EQ(vm.ReadKey(), 'a' + i);
    EXPECT_EQ(vm.ReadKey(), -1);
}

TEST_F(EngineMachineTest, DataInAndDataOut) {
    // An empty DataIn writes nothing; a non-empty one is logged in quotes and then returned by
    // GetDataIn.
    vm.SetDataIn("");
    EXPECT_EQ(out.str(), "");
    vm.SetDataIn("in");
    EXPECT_EQ(out.str(), "\nDataIn: \"in\"");
    EXPECT_STREQ(vm.GetDataIn(), "in");
    out.str("");
    // DataOut both logs its text and hands it to the container.
    vm.DataOut("x");
    EXPECT_EQ(out.str(), "\nDataOut: \"x\"");
    EXPECT_EQ(container.received, "x");
}

TEST_F(EngineMachineTest, WebScriptsAndWorkingFolder) {
    // File URLs in either letter case, drive-letter paths and absolute paths count as local. An
    // http URL and a bare relative name count as web scripts.
    const std::pair<const char*, bool> rows[] = {{"file:///a/b.bin", false}, {"FILE://x", false},
                                                 {"c:\\x\\y.bin", false},    {"/home/x.bin", false},
                                                 {"http://h/x.bin", true},   {"x.bin", true}};
    for (const auto& r : rows) {
        vm.Paths().scriptLocation = r.first;
        EXPECT_EQ(vm.IsWebScript(), r.second) << r.first;
    }
    // Backslashes become slashes and a trailing slash is added: "a\b" gives "a/b/".
    vm.SetWorkingFolder("a\\b");
    EXPECT_EQ(vm.Paths().workingFolder, "a/b/");
}

TEST_F(EngineMachineTest, EngineLibraryMessagesGoToTheScriptStreams) {
    // The handlers run with g_moduleMachine pointing at this machine. It is cleared at the end so
    // no later test sees a pointer to this fixture's destroyed machine. A warning leaves the error
    // flag clear; an error sets it.
    g_moduleMachine = &vm;
    EngineWarningHandler("careful");
    EXPECT_EQ(out.str(), "\nVirtualMachine WARNING (line 0): careful");
    EXPECT_FALSE(vm.HasError());
    out.str("");
    EngineErrorHandler("broken");
    EXPECT_EQ(out.str(), "\nVirtualMachine ERROR (line 0): broken");
    EXPECT_TRUE(vm.HasError());
    g_moduleMachine = nullptr;
}

TEST_F(EngineMachineTest, GlGetEvaluationKeepsTheErrorFlag) {
    // The error flag is set beforehand. EvaluateExpression on the name "glget" returns a value
    // that the caller must delete, and the flag must still be set afterwards.
    vm.SetErrorFlag(true);
    CVmValue name;
    name.SetString("glget");
    CVmValue* r = vm.EvaluateExpression(&name, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(vm.HasError());
    delete r;
}

TEST_F(EngineMachineTest, JoystickSetStoresTheSecondInputRecordLastFirst) {
    MethodScript s("SETRECORD");
    // SET with 1, 2, 3, 4 is expected to store the last argument in record A and the first three
    // in B, C and D.
    s.Call(s.New("CVMJOYSTICK", {}), "SET", {VInt(1), VInt(2), VInt(3), VInt(4)});
    const std::string path = scratch.Make("record.bin");
    const std::vector<uint8_t> bytes = s.File();
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(vm.LoadProgram(path)) << out.str();
    ASSERT_NE(vm.CallScriptFunction(0, vm.FindFunction("SETRECORD"), nullptr), nullptr) << out.str();
    EXPECT_EQ(vm.GetRecordA(), 4);
    EXPECT_EQ(vm.GetRecordB(), 1);
    EXPECT_EQ(vm.GetRecordC(), 2);
    EXPECT_EQ(vm.GetRecordD(), 3);
    // The frame's joystick poll is the table's.
    EXPECT_EQ(EngineModuleHooks().pollJoysticks, &JoystickPollAll);
}

TEST_F(EngineMachineTest, AMouseWithoutADisplayWarns4013) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    // DISPLAY is pointed at a display the test expects no server on, so making the mouse produces
    // one warning naming the CVmMouse object. The earlier value, or its absence, is restored
    // before the output is checked.
    setenv("DISPLAY", ":59999", 1);
    MethodScript s("MAKEMOUSE");
    s.Record(s.Global("NEWMOUSE"));
    const std::string path = scratch.Make("mouse.bin");
    const std::vector<uint8_t> bytes = s.File();
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(vm.LoadProgram(path)) << out.str();
    out.str("");
    vm.CallScriptFunction(0, vm.FindFunction("MAKEMOUSE"), nullptr);
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_EQ(out.str(), "\nVirtualMachine WARNING (line 0): Could not find mouse.(Obj:CVmMouse)\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
