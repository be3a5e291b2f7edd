// The engine module driven frame by frame in a GL window (the OnError flag,
// once per process, is set again before each test).
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/EngineModule.h"
#include "media/VRAlib.h"
#include "platform/GLContextId.h"
#include "support/CapturedStdout.h"
#include "support/EngineFixtures.h"
#include "support/GlWindowFixture.h"
#include "support/ProgramBuilder.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// What the script's callbacks report through native functions.
struct Record {
    // Report and TimerReport can run on the timer thread as well as the test thread. calls is
    // guarded by lock, while the counter and flags are atomics.
    std::mutex lock;
    std::vector<std::string> calls;
    std::atomic<int> timerCalls{0};
    std::atomic<bool> timerInWindowContext{false};
    std::atomic<bool> timerAfterExit{false};
    std::atomic<bool> exited{false};
    // The GL context current on the test thread at SetUp, compared with the one current when
    // OnTimer runs.
    const void* windowContext = nullptr;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(s);
    }
    // Counts exact matches only, so "ONFRAME:0" does not match entries that carry other arguments.
    size_t Count(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (const std::string& c : calls) n += c == s;
        return n;
    }
};
// Native handlers get no pointer to the fixture, so they reach the current test's Record through
// this global, which SetUp sets.
Record* g_record = nullptr;

class ReportFunctions : public CVmRegisterFunction {
public:
    bool RegisterMethods(int32_t n) override {
        CVmRegisterFunction::RegisterMethods(n);
        AddFunction("Report", &ReportFunctions::Report);
        AddFunction("TimerReport", &ReportFunctions::TimerReport);
        AddFunction("ExitReport", &ReportFunctions::ExitReport);
        return true;
    }
    // Report(name, argument count, first argument's text form)
    void Report(CVmClassBase*, int) {
        // Entries take the form name:count, plus :type:value when argument 3 is present; OnInit
        // given the user parameter "hello" records "ONINIT:1:String:hello".
        std::ostringstream text;
        text << GetParamString(1) << ":" << GetParam(2);
        CVmValue* arg = GetParam(3);
        if (arg) text << ":" << VmTypeName(arg->type) << ":" << arg;
        g_record->Add(text.str());
    }
    void TimerReport(CVmClassBase*, int) {
        // Counts calls and remembers whether any call ran in the window's GL context, or after
        // ExitReport had set exited.
        ++g_record->timerCalls;
        if (CurrentGLContext() == g_record->windowContext) g_record->timerInWindowContext = true;
        if (g_record->exited) g_record->timerAfterExit = true;
    }
    void ExitReport(CVmClassBase*, int) {
        g_record->exited = true;
        g_record->Add("OnExit");
    }
};

class EngineModuleTest : public GlWindowFixture {
protected:
    void SetUp() override {
        GlWindowFixture::SetUp();
        // When the window fixture skips the test, SetUp stops before touching the record.
        // Resetting the pending error before each test lets every test see its own OnError.
        if (IsSkipped()) return;
        g_record = &record;
        record.windowContext = CurrentGLContext();
        CVRModule3D::ResetErrorPending();
    }

    // A callback that reports its name, its argument count and argument 1.
    static void Callback(ProgramBuilder& b, const char* name, int params) {
        // The callback reserves one local and passes REPORT its name, the declared argument count
        // and, when it has an argument, the value the builder addresses as L(-1). None() discards
        // REPORT's result.
        b.Function(name, static_cast<int16_t>(params));
        b.Emit(OP_RESERVE, I(1));
        if (params > 0)
            b.CallNative("REPORT", {VStr(name), VInt(params), L(-1)}, None());
        else
            b.CallNative("REPORT", {VStr(name), VInt(0)}, None());
        b.Return();
    }

    std::string WriteScript(const std::function<void(ProgramBuilder&)>& body) {
        ProgramBuilder b;
        b.Return();
        body(b);
        return WriteProgram(scratch, "script.bin", b);
    }

    // The path and user parameter are kept in fixture members, so the pointers given to the
    // constructor stay valid for the fixture's life. A null user parameter is passed as nullptr,
    // not as an empty string. ReportFunctions is registered before the test runs any Frame.
    std::unique_ptr<CVRModule3D> Make(const std::string& script, const char* userParam, int flags,
                                      const char* engineParam = "") {
        m_script = script;
        m_user = userParam ? userParam : "";
        std::unique_ptr<CVRModule3D> m(new CVRModule3D(m_script.c_str(), engineParam, &container, glutGetWindow(),
                                                       0x00FF00 /* green */, userParam ? m_user.c_str() : nullptr,
                                                       flags));
        m->Machine()->RegisterFunctions(new ReportFunctions());
        return m;
    }

    ScratchFolder scratch;
    RecordingContainer container;
    Record record;
    std::string m_script, m_user;
};

}  // namespace

TEST_F(EngineModuleTest, LogsItsStepsInOrderAndStopsCleanly) {
    const std::string script = WriteScript([](ProgramBuilder& b) {
        Callback(b, "ONDOWNLOAD", 1);
        Callback(b, "ONINIT", 1);
        Callback(b, "ONFRAME", 0);
        b.Function("ONEXIT", 0);
        b.CallNative("EXITREPORT", {}, None());
        b.Return();
    });
    CapturedStdout out;
    {
        std::unique_ptr<CVRModule3D> m = Make(script, "hello", 1);
        ASSERT_TRUE(RunFramesUntil(*m, CVRModule3D::Running));
        m->Frame();
    }
    const std::string log = out.Take();
    const char* steps[] = {"\nInit OpenGL...", "OK!", "\nStarting VirtualMachine...", "OK!", "\nStarting Hires timer...",
                           "res 1 msec. OK!", "\nChecking Engine...", "\nDownloading Script...",
                           "OK!\nLoading Script...", "OK!\nScript Started...", "OK!\nDownloading Data...", "OK!",
                           "\nStarting VRLib...", "OK!", "\nStarting MMLib...", "OK!", "\nInit Data...", "OK!",
                           "\nOstrel Stopped!\n"};
    // Each search starts where the previous match ended, so text may lie between steps but any
    // reordering fails.
    size_t at = 0;
    for (const char* step : steps) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing " << step << " after " << at << " in " << log;
        at = found + std::strlen(step);
    }
    // OnDownload and OnInit each run once, with the user parameter as their one string argument.
    // OnFrame runs at least once, and OnExit runs once on destruction.
    EXPECT_EQ(record.Count("ONDOWNLOAD:1:String:hello"), 1u);
    EXPECT_EQ(record.Count("ONINIT:1:String:hello"), 1u);
    EXPECT_GE(record.Count("ONFRAME:0"), 1u);
    EXPECT_EQ(record.Count("OnExit"), 1u);
}

TEST_F(EngineModuleTest, HandsTheScriptsAudioSettingsToTheSoundLibrary) {
    // Clears audio settings left by earlier tests, so the values checked come from this script's
    // named constants.
    VRAlibReset();
    const std::string script = WriteScript([](ProgramBuilder& b) {
        b.Named("AUDIO_MODE", VInt(2).value);
        b.Named("AUDIO_OPENAL", VInt(2).value);
        b.Named("AUDIO_BUFFERS", VInt(12).value);
        b.Named("AUDIO_STREAMING_BUFFERS", VInt(3).value);
    });
    std::unique_ptr<CVRModule3D> m = Make(script, nullptr, 1);
    ASSERT_TRUE(RunFramesUntil(*m, CVRModule3D::Running));
    // Mode 2, 12 buffers and 3 streaming buffers in the script are expected to reach the sound
    // library as mode 2, 12 sources and 3 streams, along with the current GLUT window.
    EXPECT_EQ(AudioMode(), 2);
    EXPECT_EQ(AudioSourceCount(), 12);
    EXPECT_EQ(AudioStreamingCount(), 3);
    EXPECT_EQ(VRAlibWindow(), glutGetWindow());
    // Nothing started: no sound object was made.
    EXPECT_FALSE(AudioRunning());
    EXPECT_TRUE(AudioUsesDirectSound());
}

TEST_F(EngineModuleTest, AScriptWithoutOnDownloadOrOnInitReachesRunning) {
    // A script that defines only OnFrame must still reach Running and have OnFrame called.
    const std::string script = WriteScript([](ProgramBuilder& b) { Callback(b, "ONFRAME", 0); });
    CapturedStdout out;
    std::unique_ptr<CVRModule3D> m = Make(script, nullptr, 1);
    EXPECT_TRUE(RunFramesUntil(*m, CVRModule3D::Running));
    m->Frame();
    m.reset();
    out.Take();
    EXPECT_GE(record.Count("ONFRAME:0"), 1u);
}

// The start-up's enable of the network renderer's capability knows no GL
// here: the script's first glGetError must not find its error.
TEST_F(EngineModuleTest, TheStartLeavesNoGlErrorForTheScript) {
    const std::string script = WriteScript([](ProgramBuilder& b) { Callback(b, "ONFRAME", 0); });
    // Pending GL errors are drained first, so only an error left by the module's constructor would
    // be seen.
    while (glGetError() != GL_NO_ERROR) {
    }
    CapturedStdout out;
    std::unique_ptr<CVRModule3D> m = Make(script, nullptr, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    m.reset();
    out.Take();
}

TEST_F(EngineModuleTest, WithoutTheLoadingScreenOnlyTheBackgroundShows) {
    const std::string script = WriteScript([](ProgramBuilder& b) { Callback(b, "ONFRAME", 0); });
    CapturedStdout out;
    std::unique_ptr<CVRModule3D> m = Make(script, nullptr, 0);
    // With flags 0, every frame before FirstFrame must leave two opposite corners and the centre
    // in the green background that Make passes. The loop is bounded at 500 frames.
    for (int i = 0; i < 500 && m->CurrentState() != CVRModule3D::FirstFrame; ++i) {
        m->Frame();
        if (m->CurrentState() == CVRModule3D::FirstFrame) break;
        for (auto [x, y] : {std::make_pair(1, 1), std::make_pair(kWidth / 2, kHeight / 2),
                            std::make_pair(kWidth - 2, kHeight - 2)})
            ASSERT_EQ(ReadPixel(x, y), (RgbPixel{0, 255, 0})) << "state " << m->CurrentState();
    }
    m.reset();
    out.Take();
}

TEST_F(EngineModuleTest, AnErrorInOnInitShowsTheStoppedScreenAndOnErrorOnce) {
    const std::string script = WriteScript([](ProgramBuilder& b) {
        // Incrementing a string fails inside OnInit: the module must reach Stopped, OnError must
        // run once and OnFrame must never run.
        b.Function("ONINIT", 0);
        b.Emit(OP_INC, VStr("not a number"));
        b.Return();
        Callback(b, "ONERROR", 0);
        Callback(b, "ONFRAME", 0);
        Callback(b, "AFTER", 1);
    });
    CapturedStdout out;
    std::unique_ptr<CVRModule3D> m = Make(script, nullptr, 1);
    ASSERT_TRUE(RunFramesUntil(*m, CVRModule3D::Stopped));
    for (int i = 0; i < 3; ++i) m->Frame();
    // The red cross in the middle. The grey square that spins with it passes
    // in front of it now and then: its lines are 2 pixels wide.
    const std::vector<RgbPixel> middle = ReadPixels(kWidth / 2 - 4, kHeight / 2, 9, 1);
    // At least six of the nine pixels across the middle row must be strong red with no green,
    // while the corners keep the green background.
    EXPECT_GE(std::count_if(middle.begin(), middle.end(), [](RgbPixel p) { return p.r > 128 && p.g == 0; }), 6);
    for (auto [x, y] : {std::make_pair(1, 1), std::make_pair(kWidth - 2, kHeight - 2), std::make_pair(1, kHeight - 2)})
        EXPECT_EQ(ReadPixel(x, y), (RgbPixel{0, 255, 0}));
    // AFTER is called and a frame is drawn after the stop; afterwards the test checks only the
    // OnError and OnFrame counts.
    m->CallFunction("AFTER", "x");
    m->Frame();
    m.reset();
    out.Take();
    EXPECT_EQ(record.Count("ONERROR:0"), 1u);
    EXPECT_EQ(record.Count("ONFRAME:0"), 0u);
}

TEST_F(EngineModuleTest, OnTimerRunsAboutAHundredTimesASecondInItsOwnContext) {
    const std::string script = WriteScript([](ProgramBuilder& b) {
        Callback(b, "ONFRAME", 0);
        b.Function("ONTIMER", 0);
        b.CallNative("TIMERREPORT", {}, None());
        b.Return();
        b.Function("ONEXIT", 0);
        b.CallNative("EXITREPORT", {}, None());
        b.Return();
    });
    CapturedStdout out;
    std::unique_ptr<CVRModule3D> m = Make(script, nullptr, 0);
    ASSERT_TRUE(RunFramesUntil(*m, CVRModule3D::Running));
    // Counted from the first call: the thread's own GL context may take a
    // while to make on a loaded machine.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (record.timerCalls == 0 && std::chrono::steady_clock::now() < limit) m->Frame();
    ASSERT_GT(record.timerCalls, 0);
    const int before = record.timerCalls;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) m->Frame();
    const int seen = record.timerCalls - before;
    m.reset();
    out.Take();
    EXPECT_GT(seen, 20);  // loose: 100 expected, on a loaded machine too
    EXPECT_LT(seen, 200);
    EXPECT_FALSE(record.timerInWindowContext);
    EXPECT_FALSE(record.timerAfterExit);
    EXPECT_EQ(record.Count("OnExit"), 1u);
}

// The timer sleeps until the next tick is due: the change to Running and a
// time step made shorter meanwhile must wake it, not wait out the long one.
TEST_F(EngineModuleTest, OnTimerFollowsTheStateAndTheTimeStepAtOnce) {
    const std::string script = WriteScript([](ProgramBuilder& b) {
        Callback(b, "ONFRAME", 0);
        b.Function("ONTIMER", 0);
        b.CallNative("TIMERREPORT", {}, None());
        b.Return();
    });
    CapturedStdout out;
    std::unique_ptr<CVRModule3D> m = Make(script, nullptr, 0);
    // SetTimeStep(10000) is kept at the 10000000 ceiling, the 10 s step named below.
    // SetTimeStep(10) later gives 10000, short enough for the third call.
    m->Machine()->SetTimeStep(10000);
    m->Machine()->Timing().SetFramePeriod(0);  // no frame ticks to wake the timer either
    ASSERT_TRUE(RunFramesUntil(*m, CVRModule3D::Running));
    const auto framesUntil = [&](int calls, std::chrono::milliseconds most) {
        const auto limit = std::chrono::steady_clock::now() + most;
        while (record.timerCalls < calls && std::chrono::steady_clock::now() < limit) m->Frame();
    };
    framesUntil(1, std::chrono::seconds(5));  // the change to Running wakes it too
    ASSERT_EQ(record.timerCalls, 1);
    // No second call may come within 200 ms, because the 10 s step holds. After the step is
    // shortened, a third call must arrive within 5 s, not after the long sleep.
    framesUntil(2, std::chrono::milliseconds(200));
    EXPECT_EQ(record.timerCalls, 1) << "the 10 s step holds";
    m->Machine()->SetTimeStep(10);
    framesUntil(3, std::chrono::seconds(5));
    EXPECT_GE(record.timerCalls, 3);
    m.reset();
    out.Take();
}

TEST(ModuleOptions, ParsedFromACopy) {
    // Spaces around keys and values are trimmed, and keys such as Stereo, FOV and MSAA match in
    // any case. quiet=yes counts as 1.
    std::string param = " Stereo = 1; depth=24;FOV=45;quiet=yes;MSAA=4;__ENGINEURL= http://x/ ;DBGOUT=1;DBGCMD=2;DBGEVT=3";
    const std::string before = param;
    const ModuleOptions o = ModuleOptions::Parse(param.c_str());
    // Parse works on its own copy, so the caller's string is left unchanged.
    EXPECT_EQ(param, before);
    EXPECT_EQ(o.stereo, 1);
    EXPECT_EQ(o.depth, 24);
    EXPECT_EQ(o.fov, 45);
    EXPECT_EQ(o.quiet, 1);
    EXPECT_EQ(o.multisample, 4);
    EXPECT_EQ(o.engineUrl, "http://x/");
    EXPECT_EQ(o.dbgOut, 1);
    EXPECT_EQ(o.dbgCmd, 2);
    EXPECT_EQ(o.dbgEvt, 3);
    const ModuleOptions lower = ModuleOptions::Parse("dbgout=1;DBGCMD=2;DBGEVT=3");
    EXPECT_EQ(lower.dbgOut, 0);  // the ports' names keep their case
    // A null string gives the defaults, depth -1 and multisample 1.
    const ModuleOptions none = ModuleOptions::Parse(nullptr);
    EXPECT_EQ(none.depth, -1);
    EXPECT_EQ(none.multisample, 1);
}

}  // namespace QEM_UNITY_ID
}  // namespace
