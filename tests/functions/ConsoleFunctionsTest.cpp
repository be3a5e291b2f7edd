// The console, display, cursor and pacing functions called as scripts call
// them, against the engine state and a console they write into. The window
// and its pixels: tests/host/ConsoleScriptProgramTest.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "state/Console.h"
#include "state/EngineState.h"
#include "functions/CVmConsoleFunctions.h"
#include "functions/CVmFunction.h"
#include "media/DSBackEnd.h"
#include "support/GlobalCalls.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// A boolean operand for ShowCursor, which refuses an integer with 'must be a boolean'.
Opnd Bool(bool b) {
    CVmValue v;
    v.SetBool(b);
    return VValue(v);
}

// An engine of a 640 x 480 window with a console and no scene.
class ConsoleFunctions : public ::testing::Test {
protected:
    // Functions find the display through g_engineState, so the fixture points it at its own state,
    // with a 640 by 480 client area and this console to draw into.
    ConsoleFunctions() {
        state.Display().clientWidth = 640;
        state.Display().clientHeight = 480;
        state.Display().console = &console;
        g_engineState = &state;
        vm.RegisterFunctions(new CVmFunction());
    }
    // Clears the global so no later test reaches this fixture's state after it is destroyed.
    ~ConsoleFunctions() override { g_engineState = nullptr; }

    // Every call through this helper is expected to succeed; a failure reports the name and the
    // printed output.
    CallOutcome Call(const std::string& name, const std::vector<Opnd>& args = {}) {
        CallOutcome o = CallGlobal(vm, name, args);
        EXPECT_FALSE(o.error) << name << ": " << o.output;
        return o;
    }
    // Collects the atoms in the console's order, which is the order the drawing calls were made.
    std::vector<CConsole::CAtom*> Atoms() {
        std::vector<CConsole::CAtom*> atoms;
        console.atoms.ForEach([&](CConsole::CAtom* a) { atoms.push_back(a); });
        return atoms;
    }

    EngineState state;
    CConsole console;
    EngineMessagesMachine vm;
};

}  // namespace

// ConsoleColor and ConsoleWidth add no atom; they set the colour and line width taken by the atoms
// after them, so four atoms come from the four drawing calls.
TEST_F(ConsoleFunctions, PositionsAndSizesAreFractionsOfTheWindowRounded) {
    Call("ConsoleColor", {VReal(0), VReal(1), VReal(0)});
    Call("ConsoleText", {VReal(0.5f), VReal(0.5f), VStr("X")});
    Call("ConsoleWidth", {VInt(3)});
    Call("ConsoleFilledRect", {VReal(0.25f), VReal(0.25f), VReal(0.5f), VReal(0.5f)});
    Call("ConsoleRect", {VReal(0.1f), VReal(0.999f), VInt(1), VReal(-0.1f)});
    // An odd last component is no point.
    Call("ConsoleLines", {VFloats({0, 0, 1, 1, 0.5f})});

    const std::vector<CConsole::CAtom*> atoms = Atoms();
    ASSERT_EQ(atoms.size(), 4u);
    auto* text = dynamic_cast<CConsole::CText*>(atoms[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "X");
    // Pixels are the fraction times the window size: 0.5 gives 320 across and 240 down; text has
    // no size, shown as -1.
    EXPECT_EQ(std::vector<int32_t>({text->x, text->y, text->w, text->h}), std::vector<int32_t>({320, 240, -1, -1}));
    EXPECT_EQ(std::vector<float>(text->color, text->color + 4), std::vector<float>({0, 1, 0, 1}));

    auto* filled = dynamic_cast<CConsole::CRect*>(atoms[1]);
    ASSERT_NE(filled, nullptr);
    EXPECT_TRUE(filled->filled);
    // 0.25 and 0.5 of 640 by 480 give 160, 120, 320 and 240.
    EXPECT_EQ(std::vector<int32_t>({filled->x, filled->y, filled->w, filled->h}),
              std::vector<int32_t>({160, 120, 320, 240}));
    auto* outline = dynamic_cast<CConsole::CRect*>(atoms[2]);
    ASSERT_NE(outline, nullptr);
    EXPECT_FALSE(outline->filled);
    EXPECT_EQ(outline->lineWidth, 3.0f);
    // 64.5, 480.02, 640.5 and -47.5 truncated toward zero.
    EXPECT_EQ(std::vector<int32_t>({outline->x, outline->y, outline->w, outline->h}),
              std::vector<int32_t>({64, 480, 640, -47}));

    auto* lines = dynamic_cast<CConsole::CLines*>(atoms[3]);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->n, 2);
    // Five values make two whole points, (0, 0) and (640, 480); the fifth is dropped.
    EXPECT_EQ(lines->points, std::vector<int32_t>({0, 0, 640, 480}));
}

// Before each case the colour is set to 0.9 everywhere, so the expected values show what each case
// writes: missing red, green or blue become 0 and missing alpha 1, while no argument or five
// arguments give (0, 0, 0, 1).
TEST_F(ConsoleFunctions, ColourByArgumentCountOrVector) {
    struct Case {
        std::vector<Opnd> args;
        std::vector<float> rgba;
    } cases[] = {
        {{VReal(1)}, {1, 0, 0, 1}},
        {{VReal(1), VReal(0.5f)}, {1, 0.5f, 0, 1}},
        {{VReal(1), VReal(0.5f), VReal(0.25f)}, {1, 0.5f, 0.25f, 1}},
        {{VReal(1), VReal(0.5f), VReal(0.25f), VReal(0.125f)}, {1, 0.5f, 0.25f, 0.125f}},
        {{}, {0, 0, 0, 1}},
        {{VReal(1), VReal(1), VReal(1), VReal(1), VReal(1)}, {0, 0, 0, 1}},
        {{VFloats({0.5f, 0.25f, 1})}, {0.5f, 0.25f, 1, 1}},
        {{VFloats({0.5f, 0.25f, 1, 0.75f})}, {0.5f, 0.25f, 1, 0.75f}},
    };
    for (const Case& c : cases) {
        console.color[0] = console.color[1] = console.color[2] = console.color[3] = 0.9f;
        Call("ConsoleColor", c.args);
        EXPECT_EQ(std::vector<float>(console.color, console.color + 4), c.rgba) << c.args.size() << " arguments";
    }
}

// The call answers the back end's Integer 0 and changes the doppler factor; the settings are reset
// to their defaults afterwards so other tests start from them.
TEST_F(ConsoleFunctions, SetAudio3DParamAnswersWhatTheSoundBackEndAnswers) {
    const CallOutcome set = CallGlobal(vm, "SetAudio3DParam", {VStr("DS_DOPPLER_FACTOR"), VReal(1.5f)});
    EXPECT_FALSE(set.error);
    EXPECT_EQ(set.type, VmValueType::Integer);
    EXPECT_EQ(set.result, "0");
    EXPECT_EQ(DSCurrentSettings().dopplerFactor, 1.5f);
    EXPECT_EQ(CallGlobal(vm, "SetAudio3DParam", {VInt(5)}).result, "0");  // no name: nothing set
    DSCurrentSettings() = DSSettings();
}

// A red value of 0.5 marks the colour so the check after the loop shows no refused call changed
// it.
TEST_F(ConsoleFunctions, BadParametersStopTheScriptAndChangeNothing) {
    console.color[0] = 0.5f;
    struct Case {
        const char* name;
        std::vector<Opnd> args;
        const char* message;
    } cases[] = {
        {"ConsoleColor", {VFloats({1, 0})}, "Param n. 1 must be a vector of 3 or 4 components length."},
        {"ConsoleColor", {VFloats({1, 0, 0, 0, 0})}, "Param n. 1 must be a vector of 3 or 4 components length."},
        {"ConsoleText", {VReal(0.5f), VReal(0.5f), VInt(5)}, "Param n. 3 must be a string."},
        {"ConsoleText", {VReal(0.5f)}, "Mandatory param n. 2 was not supplied."},
        {"ConsoleLines", {VInt(5)}, "Param n. 1 must be a vector."},
        {"ConsoleLines", {}, "Param n. 1 must be a vector."},
        {"LoadBackground", {VInt(5)}, "Param n. 1 must be a string."},
        {"SetCursorShape", {VInt(15)}, "This numeric value must be between 0 and 14."},
        {"SetCursorShape", {VInt(-1)}, "This numeric value must be between 0 and 14."},
        {"ShowCursor", {VInt(1)}, "The param n. 1 must be a boolean."},
        // The scene comes with the first frame.
        {"SetClearColor", {VReal(1), VReal(0), VReal(0)}, "The scene is not created yet."},
        {"SetAmbientLight", {VReal(1), VReal(0), VReal(0)}, "The scene is not created yet."},
        {"SetScreenRatio", {VReal(1.5f)}, "The scene is not created yet."},
        {"LoadBackground", {VStr("sky.png")}, "The scene is not created yet."},
    };
    for (const Case& c : cases) {
        const CallOutcome o = CallGlobal(vm, c.name, c.args);
        EXPECT_TRUE(o.error) << c.name;
        // Each message is the function's upper-case name, a colon and a space, then the case's
        // text.
        EXPECT_EQ(FirstError(o.output), VmUpperName(c.name) + ": " + c.message) << o.output;
    }
    // No atom, the marked colour and cursor 0 show every refused call stopped before changing
    // anything.
    EXPECT_TRUE(Atoms().empty());
    EXPECT_EQ(console.color[0], 0.5f);
    EXPECT_EQ(state.Display().cursor, 0);
}

TEST_F(ConsoleFunctions, FadeFramePacingAndCursorReachTheEngineState) {
    struct Fade {
        const char* name;
        float value;
        float stored;
    } fades[] = {{"SetFade", 1.5f, 1}, {"SetFade", -0.2f, 0}, {"SetFadeValue", 0.25f, 0.25f},
                 {"SetFade", NAN, 0}};
    for (const Fade& f : fades) {
        Call(f.name, {VReal(f.value)});
        EXPECT_EQ(state.Display().fadeValue, f.stored) << f.name << " " << f.value;
    }

    // The period is in microseconds: 50 frames a second give 1000000 / 50 = 20000.
    Call("SetFrameRate", {VInt(50)});
    EXPECT_EQ(state.Timing().framePeriod, 20000u);
    Call("SetFrameRate", {VInt(0)});
    EXPECT_EQ(state.Timing().framePeriod, 0u) << "no pacing";
    // 5000 a second would be 200 microseconds; the stored 1000 is the shortest period kept.
    Call("SetFrameRate", {VInt(5000)});
    EXPECT_EQ(state.Timing().framePeriod, 1000u) << "held to the shortest period";
    // SetTimeStep takes milliseconds and stores microseconds: 20 gives 20000.
    Call("SetTimeStep", {VInt(20)});
    EXPECT_EQ(state.Timing().timeStep, 20000u);

    Call("SetCursorShape", {VInt(3)});
    EXPECT_EQ(state.Display().cursor, 3);
    // Starting from 0, two hides and one show give -1 - 1 + 1 = -1.
    for (bool show : {false, false, true}) Call("ShowCursor", {Bool(show)});
    EXPECT_EQ(state.Display().cursorDisplayCount, -1);
}

// ToPixels multiplies the fraction by the size, adds 0.5 and truncates; results past the int32_t
// range are held to its ends and NaN gives 0.
TEST(ConsolePixels, FractionsBeyondTheIntRangeAreHeldToIt) {
    EXPECT_EQ(CVmConsoleFunctions::ToPixels(1e30f, 640), INT32_MAX);
    EXPECT_EQ(CVmConsoleFunctions::ToPixels(-1e30f, 640), INT32_MIN);
    EXPECT_EQ(CVmConsoleFunctions::ToPixels(NAN, 640), 0);
    EXPECT_EQ(CVmConsoleFunctions::ToPixels(-0.5f, 3), -1);  // -1.5 + 0.5 truncated
}

}  // namespace QEM_UNITY_ID
}  // namespace
