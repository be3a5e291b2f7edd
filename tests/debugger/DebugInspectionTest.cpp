// Watch expressions and the backtrace reply, with the script stopped at a
// breakpoint.
#include <json/reader.h>

#include "DebugSessionFixture.h"
#include "debugger/DebugEvaluator.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using Lines = std::vector<std::string>;

namespace {

// Pairs a command sent to the stopped session with the exact reply it must get; replies are
// matched to cases by position, so the order of the list is the order of the commands.
struct PrintCase {
    const char* line;
    const char* reply;
};

}  // namespace

// Stopped in G(3) called by F(2): b = 3, z = 6, early = 6.
TEST_F(DebugSessionTest, PrintRepliesAtABreakpoint) {
    StartSession({"b main.qsx:22"});
    // Plain names resolve whatever their case ("B * z" gives 3 * 6 = 18), while the cases expect
    // this constant only under its exact spelling: "maxv" is not found.
    vm->AddConstant("MAXV", 99);
    const std::vector<PrintCase> cases = {
        {"print 1+2", "3"},
        {"print 3 > 2", "True"},
        {"print 3 > true", "<evaluation error>"},
        {"print true and 1", "<evaluation error>"},
        {"print (true and 1) + 2", "<evaluation error>"},
        {"print b", "3"},
        {"print B * z", "18"},
        {"print x", "x:<variable not found / optimized away>"},
        {"print early", "6"},
        // Declared (as a global) on a later line: not visible yet.
        {"print late", "late:<variable not found / optimized away>"},
        // Two files declare it; the first one's slot.
        {"print counter", "7"},
        {"print MAXV", "99"},
        {"print maxv", "maxv:<variable not found / optimized away>"},
        {"print [1, 2.5, \"s\"]", "[ 1 , 2.5 , 0 ]"},
        {"print {1, \"a\"}", "{ 1 , a }"},
        {"print {}", "{  }"},
        {"print []", "[  ]"},
        {"print {1, 1 + true}", "<evaluation error>"},
        {"print items", "{ 1 , two , 3.5 }"},
        {"print items[1]", "two"},
        {"print items[3]", "<evaluation error>"},
        {"print items[-1]", "<evaluation error>"},
        {"print items[1.5]", "arrays and vectors needs to accessed by an integer"},
        {"print items[true and 1]", "arrays and vectors needs to accessed by an integer"},
        {"print counter[0]", "only arrays and vectors can be accessed via an index"},
        {"print vec[1]", "2"},
        {"print vec[5]", "0"},
        {"print vec[-1]", "0"},
        {"print box", "(Obj:Box)"},
        {"print box.count", "5"},
        {"print box.Area + 1", "3.5"},
        {"print box.peer.peer.name", "bx"},
        {"print box.nothing", "<variable not found>"},
        {"print box.bad", "<variable not found>"},
        {"print counter.x", "invalid object"},
        {"print x.y", "x:<variable not found / optimized away>"},
        {"print self", "{ 1 , { ... } }"},
        {"print self[1][1][0]", "1"},
        // Integer faults of the handlers do not end the process.
        {"print point", "(Obj:PT)"},
        {"print point.px", "42"},
        {"print point.nothing", "<variable not found>"},
        {"print 1/0", "Void"},
        {"print 1%0", "Void"},
        {"print (-2147483647-1)/-1", "-2147483648"},
        {"print -2147483648/-1", "2147483647"},  // the literal saturates
        {"print (-2147483647-1)%-1", "0"},
        {"print 2147483647+1", "-2147483648"},
    };
    // Queued before the call, so the client hands them out one by one while the script is held at
    // the trap.
    for (const PrintCase& c : cases) client.lines.push_back(c.line);
    vm->AddArgInteger(2);
    // The division and remainder by zero cases report through the operators' handlers on the
    // standard output, which is captured here to compare below.
    testing::internal::CaptureStdout();
    // A non-null result shows the call ran to its end despite the failed evaluations during the
    // stop.
    ASSERT_NE(vm->CallFunctionByName("F"), nullptr);
    // Errors of the operators' handlers go to the standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nVirtualMachine ERROR (line 0): Division by zero\nVirtualMachine ERROR (line 0): Division by zero");
    // Sizes are checked first so the indexing in the loop stays in range; streaming the line names
    // the case that failed.
    const Lines replies = client.TakeReplies();
    ASSERT_EQ(replies.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i], cases[i].reply) << cases[i].line;
    // The failing getter's message went to the script's output, marked as
    // an evaluation's; the script itself finished normally.
    EXPECT_NE(out.str().find("\nVirtualMachine ERROR while evaluating expression: ***: no such thing"),
              std::string::npos);
    // An expression that fails while stopped leaves the machine's error flag clear.
    EXPECT_FALSE(vm->HasError());
    // Evaluating expressions at the stop wrote nothing into this global: it keeps the value it had
    // there.
    EXPECT_EQ(vm->Globals()[kEarly].asInt, 6);
}

TEST_F(DebugSessionTest, LocalsFollowTheSelectedFrame) {
    StartSession({"b main.qsx:22"});
    // Frame commands send no reply, so these nine commands yield seven replies: in F's frame x =
    // 3, a = 2, v and v[2] resolve, tmp and b do not; back in frame 0 b is 3 again.
    client.lines = {"frame 1", "p x", "p a", "p v", "p v[2]", "p tmp", "p b", "frame 0", "p b"};
    vm->AddArgInteger(2);
    vm->CallFunctionByName("F");
    EXPECT_EQ(client.TakeReplies(), (Lines{"3", "2", "[ 0.5 , 1 , 0.1 ]", "0.1",
                                           "tmp:<variable not found / optimized away>",
                                           "b:<variable not found / optimized away>", "3"}));
}

TEST_F(DebugSessionTest, ThisAndMembersInsideAMethod) {
    StartSession({"b main.qsx:41", "b main.qsx:42"});
    client.lines = {"p k", "c", "p k", "p n", "p THIS", "p this", "p count", "p Name", "p THIS.area"};
    // The Box global is passed first and acts as THIS inside the method.
    vm->AddArgValue(vm->Globals()[kBox]);
    vm->AddArgInteger(5);
    vm->CallFunctionByName("GROW");
    // A local is not visible on its own declaration line.
    EXPECT_EQ(client.TakeReplies(),
              (Lines{"k:<variable not found / optimized away>", "4", "5", "(Obj:Box)",
                     "this:<variable not found / optimized away>", "5", "bx", "2.5"}));
}

TEST_F(DebugSessionTest, BacktraceOfTwoFrames) {
    StartSession({"b main.qsx:22"});
    client.lines = {"bt", "frame 1", "bt"};
    vm->AddArgInteger(2);
    vm->CallFunctionByName("F");
    // The same globals close each frame's list. Arrays, vectors and objects nest their elements as
    // "variables" one level deep: self's inner array and box's PEER are shown only as values;
    // vector elements are JSON numbers typed VmReal, and member names appear in upper case.
    const std::string globals =
        "{\"name\":\"counter\",\"type\":\"Integer\",\"value\":\"7\"},"
        "{\"name\":\"items\",\"type\":\"Array\",\"value\":\"{ 1 , two , 3.5 }\",\"variables\":["
        "{\"name\":0,\"type\":\"Integer\",\"value\":\"1\"},"
        "{\"name\":1,\"type\":\"String\",\"value\":\"two\"},"
        "{\"name\":2,\"type\":\"Real\",\"value\":\"3.5\"}]},"
        "{\"name\":\"box\",\"type\":\"Object\",\"value\":\"(Obj:Box)\",\"variables\":["
        "{\"name\":\"COUNT\",\"type\":\"Integer\",\"value\":\"5\"},"
        "{\"name\":\"NAME\",\"type\":\"String\",\"value\":\"bx\"},"
        "{\"name\":\"BAD\",\"type\":\"\",\"value\":\"<optimized away>\"},"
        "{\"name\":\"PEER\",\"type\":\"Object\",\"value\":\"(Obj:Box)\"},"
        "{\"name\":\"AREA\",\"type\":\"Real\",\"value\":\"2.5\"}]},"
        "{\"name\":\"vec\",\"type\":\"Vector\",\"value\":\"[ 1 , 2 , 3 ]\",\"variables\":["
        "{\"name\":0,\"type\":\"VmReal\",\"value\":1.0},"
        "{\"name\":1,\"type\":\"VmReal\",\"value\":2.0},"
        "{\"name\":2,\"type\":\"VmReal\",\"value\":3.0}]},"
        "{\"name\":\"self\",\"type\":\"Array\",\"value\":\"{ 1 , { ... } }\",\"variables\":["
        "{\"name\":0,\"type\":\"Integer\",\"value\":\"1\"},"
        "{\"name\":1,\"type\":\"Array\",\"value\":\"{ 1 , { ... } }\"}]},"
        "{\"name\":\"point\",\"type\":\"Object\",\"value\":\"(Obj:PT)\"}";
    const std::string expected =
        "{\"stackframes\":["
        "{\"description\":\"G(b)\",\"file\":\"main.qsx\",\"line\":22,\"variables\":["
        "{\"name\":\"b\",\"type\":\"Integer\",\"value\":\"3\"},"
        "{\"name\":\"z\",\"type\":\"Integer\",\"value\":\"6\"},"
        "{\"name\":\"early\",\"type\":\"Integer\",\"value\":\"6\"}," +
        globals +
        "]},"
        "{\"description\":\"F(a)\",\"file\":\"main.qsx\",\"line\":12,\"variables\":["
        "{\"name\":\"tmp\",\"type\":\"\",\"value\":\"<optimized away>\"},"
        "{\"name\":\"a\",\"type\":\"Integer\",\"value\":\"2\"},"
        "{\"name\":\"x\",\"type\":\"Integer\",\"value\":\"3\"},"
        "{\"name\":\"v\",\"type\":\"Vector\",\"value\":\"[ 0.5 , 1 , 0.1 ]\",\"variables\":["
        "{\"name\":0,\"type\":\"VmReal\",\"value\":0.5},"
        "{\"name\":1,\"type\":\"VmReal\",\"value\":1.0},"
        "{\"name\":2,\"type\":\"VmReal\",\"value\":0.10000000149011612}]}," +
        globals + "]}]}";
    // The listing starts at the innermost frame whatever frame is selected.
    EXPECT_EQ(client.TakeReplies(), (Lines{expected, expected}));
}

// LAST reaches the same breakpoint through a caller whose return address maps to no line.
TEST_F(DebugSessionTest, BacktraceOfAReturnAddressWithoutScope) {
    StartSession({"b main.qsx:22"});
    client.lines = {"bt"};
    vm->CallFunctionByName("LAST");
    const Lines replies = client.TakeReplies();
    ASSERT_EQ(replies.size(), 1u);
    Json::Value reply;
    std::istringstream text(replies[0]);
    // The reply is parsed rather than compared whole, since only a few fields matter; a parse
    // failure stops the test before any field is read.
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &reply, nullptr));
    const Json::Value& frames = reply["stackframes"];
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["description"].asString(), "G(b)");
    // The caller's return address has no line: no description, no location,
    // only the globals.
    EXPECT_EQ(frames[1]["description"].asString(), "");
    EXPECT_EQ(frames[1]["file"].asString(), "");
    // A frame without a location reports line -1 and an empty file, as the stop at a run-time
    // error does.
    EXPECT_EQ(frames[1]["line"].asInt(), -1);
    // Even without scope the frame lists the globals, counter first.
    EXPECT_EQ(frames[1]["variables"][0]["name"].asString(), "counter");
}

// With "bt" read before the script has started there is no frame, and the reply is the JSON
// literal null.
TEST_F(DebugSessionTest, BacktraceOutsideAFrameIsNull) {
    StartSession({"bt"});
    EXPECT_EQ(client.TakeReplies(), Lines{"null"});
}

// Inspection, including a failing getter and a native call, must leave the script's result, error
// flag and the breakpoint as they were.
TEST_F(DebugSessionTest, InspectionLeavesTheScriptAsItWas) {
    StartSession({"b main.qsx:22"});
    // A failing getter during the stop, read twice, then a continue.
    client.lines = {"p box.bad", "bt", "p glGet(1)", "c"};
    vm->AddArgInteger(2);
    const CVmValue* r = vm->CallFunctionByName("F");
    ASSERT_NE(r, nullptr);
    // F(2) still returns 6 after the evaluations at the stop.
    EXPECT_EQ(r->asInt, 6);
    EXPECT_FALSE(vm->HasError());
    // The continue left no request pending in the machine.
    EXPECT_EQ(vm->m_debugRequest, 0);
    // A later call runs normally and still hits the kept breakpoint.
    EXPECT_EQ(Call("MAIN"), 4);
    // The trap is still there for the next pass.
    EXPECT_EQ(vm->Code()[InstructionAt(22)].opcode, OP_TRAP);
}

// No breakpoints: the stop comes from the run-time error in ERR, and the commands are answered
// there.
TEST_F(DebugSessionTest, InspectionAfterARunTimeErrorKeepsTheError) {
    StartSession();
    client.lines = {"p box.count", "p box.bad", "bt"};
    Call("ERR");
    EXPECT_EQ(client.TakeReplies()[0], "5");
    // The evaluations at the stop neither clear the script's error nor restart it.
    EXPECT_TRUE(vm->HasError());
    EXPECT_TRUE(vm->IsStopped());
    // The failure was listed once.
    const std::string text = out.str();
    // The first and last occurrence being equal means the call stack was printed at most once, not
    // again for the failing getter or the backtrace.
    EXPECT_EQ(text.find("Call stack:"), text.rfind("Call stack:"));
}

// The engine machine's script-side call: a native function called by name.
namespace {

// Evaluates expressions by trying the native call first and falling back to the base machine's
// evaluator only when DebugCallNative gives no value.
class EngineLikeMachine : public CVirtualMachine {
public:
    CVmValue* EvaluateExpression(const CVmValue* name, CVmArray* arguments) override {
        // The returned value is owned by the caller, as the test's unique_ptr shows.
        if (CVmValue* v = DebugCallNative(*this, "glGet", name, arguments)) return v;
        return CVirtualMachine::EvaluateExpression(name, arguments);
    }
};

class GlFunctions : public CVmRegisterFunction {
public:
    // The base registration runs first so glGet is added alongside its functions.
    bool RegisterMethods(int32_t n) override {
        CVmRegisterFunction::RegisterMethods(n);
        AddFunction("glGet", &GlFunctions::GlGet);
        return true;
    }
    // Reads one integer and returns ten times it (3 gives 30); a negative value writes an error
    // instead and returns nothing.
    void GlGet(CVmClassBase*, int) {
        int32_t what;
        // When the argument cannot be read as an integer, the function returns without a value.
        if (!ReadParams(what)) return;
        if (what < 0) {
            VmErrorStream() << "bad constant";
            return;
        }
        VmReturnInteger(what * 10);
    }
};

}  // namespace

TEST(DebugCallNative, CallsTheAllowedFunctionAndKeepsTheFlags) {
    EngineLikeMachine vm;
    std::ostringstream out;
    vm.SetOutputStream(&out, false);
    vm.RegisterFunctions(new GlFunctions());
    ProgramBuilder b;
    // A program of just a return is enough to start the machine, which must be running before
    // expressions are evaluated.
    b.Return();
    ASSERT_TRUE(vm.StartProgram(b.Build()));
    CVmValue name;
    // Upper case on purpose: the call still reaches the function registered as "glGet".
    name.SetString("GLGET");
    CVmArray args;
    CVmValue three;
    three.SetInteger(3);
    args.Append(three);
    std::unique_ptr<CVmValue> v(vm.EvaluateExpression(&name, &args));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->asInt, 30);

    // A failing call gives no value; the machine's error flag is as it was.
    three.SetInteger(-1);
    args.SetAt(0, three);
    // The flag is set before the failing call and cleared before the next one, so each case shows
    // the evaluation restores whatever flag it found.
    vm.SetErrorFlag(true);
    v.reset(vm.EvaluateExpression(&name, &args));
    // A failed native call yields this fixed error text rather than the function's result.
    EXPECT_EQ(std::string(v->asString->CStr()), "** ERROR WHILE INTERPRETING THE EXPRESSION **");
    EXPECT_TRUE(vm.HasError());
    vm.SetErrorFlag(false);
    v.reset(vm.EvaluateExpression(&name, &args));
    EXPECT_FALSE(vm.HasError());

    // A name that was not registered gets the same error text.
    name.SetString("glGetX");
    v.reset(vm.EvaluateExpression(&name, &args));
    EXPECT_EQ(std::string(v->asString->CStr()), "** ERROR WHILE INTERPRETING THE EXPRESSION **");
}

}  // namespace QEM_UNITY_ID
}  // namespace
