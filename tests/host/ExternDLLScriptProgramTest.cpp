// CVmExternDLL end to end: qem runs scripts that declare functions of a
// native test library and call them, printing "label value" lines for what
// each call gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/MethodScript.h"
#include "support/PackageMaker.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The path of the native test library whose exports the scripts declare.
const char* const kLibrary = QEM_NATIVE_TEST_LIBRARY;

// Builds one script whose OnInit prints BEGIN first, so AfterBegin can drop qem's own output
// before it. Its helpers add library objects, function declarations and labelled value lines.
class DllTranscript {
public:
    DllTranscript() { s.Print("BEGIN\n"); }

    // The library path is the first constructor argument; extra arguments such as the warn-only
    // flag follow it.
    Opnd Open(const std::string& library, const std::vector<Opnd>& more = {}) {
        std::vector<Opnd> args = {VStr(library.c_str())};
        args.insert(args.end(), more.begin(), more.end());
        return s.New("CVMEXTERNDLL", args);
    }
    // dll.__AddFunction(result, export, name, types...).
    Opnd Declare(const Opnd& dll, int32_t result, const char* exported, const char* name,
                 const std::vector<int32_t>& types) {
        // The arguments are the result type, the exported symbol, the script-side name, then one
        // integer per parameter type. Codes refused here include 6 as a return type and 26 as a
        // parameter type.
        std::vector<Opnd> args = {VInt(result), VStr(exported), VStr(name)};
        for (int32_t t : types) args.push_back(VInt(t));
        return s.Call(dll, "__ADDFUNCTION", args);
    }
    Opnd Show(const char* label, const Opnd& v) {
        s.Print((std::string(label) + " ").c_str());
        s.Record(v);
        return v;
    }
    // The floats are stored in a local so that the same slot can be passed to a call and read back
    // afterwards.
    Opnd Vector(const std::vector<float>& values) { return s.Local(VFloats(values)); }

    MethodScript s{"ONINIT"};
};

// Runs the script in qem until `until` is in the output; the output from
// BEGIN on.
std::string RunDll(const ScratchFolder& scratch, DllTranscript& t, const std::string& name, const std::string& until) {
    // Runs the script until `until` appears in the output, then returns only the text from BEGIN
    // on.
    return AfterBegin(RunScript(QEM_PROGRAM, scratch, t.s, name, until));
}

std::string ErrorLine(const std::string& text) { return "\nVirtualMachine ERROR (line 0): " + text + "\n"; }

}  // namespace

TEST(ExternDLLScriptProgram, ScriptsCallTheLibrarysFunctions) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    DllTranscript t;
    MethodScript& s = t.s;
    const Opnd dll = t.Open(kLibrary);
    t.Show("bound", t.Declare(dll, 1, "add", "Add", {1, 1}));
    t.Show("add", s.Call(dll, "ADD", {VInt(2), VInt(40)}));
    // 2.9 passed for an integer parameter is expected to become 2, so adding 1 gives "add 3".
    t.Show("add", s.Call(dll, "ADD", {VReal(2.9f), VInt(1)}));
    t.Declare(dll, 2, "fmul", "FMul", {2, 2});
    t.Show("fmul", s.Call(dll, "FMUL", {VReal(1.5f), VInt(4)}));
    t.Declare(dll, 3, "ddiv", "DDiv", {3, 3});
    // Two integers passed as doubles give 1/4 = 0.25, so no integer division takes place.
    t.Show("ddiv", s.Call(dll, "DDIV", {VInt(1), VInt(4)}));
    t.Declare(dll, 4, "greet", "Greet", {4});
    t.Show("greet", s.Call(dll, "GREET", {VStr("qem")}));
    t.Declare(dll, 11, "vec4", "Vec4", {0});  // a 0 declares no parameters
    t.Show("vec4", s.Call(dll, "VEC4", {}));
    t.Declare(dll, 2, "sum3", "Sum3", {10});
    const Opnd three = t.Vector({1, 2, 3});
    t.Show("sum3", s.Call(dll, "SUM3", {three}));
    // Null results.
    t.Declare(dll, 4, "nullstr", "NullStr", {});
    // A null string result prints as an empty value, and a null vector result prints as Void.
    t.Show("nullstr", s.Call(dll, "NULLSTR", {}));
    t.Declare(dll, 11, "nullvec", "NullVec", {});
    t.Show("nullvec", s.Call(dll, "NULLVEC", {}));

    // What the library writes is in the argument's slot, where the script
    // takes its output parameters from, and nowhere else.
    t.Declare(dll, 0, "scale", "Scale", {7, 1});
    const Opnd doubled = t.Vector({1, 2.5f, 3});
    // The trailing 1 and `doubled` name the slot that the output parameter is copied back into;
    // the expected result is [ 2 , 5 , 6 ].
    s.Call(dll, "SCALE", {doubled, VInt(3)}, 1, doubled);
    t.Show("scale", doubled);
    t.Declare(dll, 0, "incr", "Incr", {5});
    const Opnd n = s.Local(VInt(41));
    const Opnd kept = s.Local(VInt(41));
    // n is named as the output slot, so the incremented 42 comes back. kept is passed with no
    // slot, so it stays at 41.
    s.Call(dll, "INCR", {n}, 1, n);
    s.Call(dll, "INCR", {kept});
    t.Show("incr", n);
    t.Show("kept", kept);
    t.Declare(dll, 0, "negate3", "Negate3", {10});
    const Opnd negated = t.Vector({1, 2, 3});
    s.Call(dll, "NEGATE3", {negated}, 1, negated);
    // `three` is passed with no output slot, so it keeps [ 1 , 2 , 3 ] and can still be used for
    // SUM4 below.
    s.Call(dll, "NEGATE3", {three});
    t.Show("negate3", negated);
    t.Show("kept", three);

    t.Declare(dll, 1, "firstbyte", "FirstByte", {25});
    const Opnd buffer = s.New("BYTEBUFFER", {});
    s.Call(buffer, "FILLBUFFER", {VStr("abc")});
    // With "abc" in the buffer and the offset at 1, FirstByte is expected to return 98, the byte
    // at that offset.
    s.Call(buffer, "SETOFFSET", {VInt(1)});
    t.Show("firstbyte", s.Call(dll, "FIRSTBYTE", {buffer}));

    t.Declare(dll, 4, "seen", "Seen", {});
    // The current folder is printed so that the "seen" line can be checked against it as folder +
    // "|null".
    t.Show("folder", s.Global("GetCurrentDir"));
    t.Show("seen", s.Call(dll, "SEEN", {}));

    // A library that is not there, with the warn-only flag: no object, and
    // the script goes on.
    t.Show("absent", t.Open("absent.so", {VBool(true)}));
    // SUM4 wants a vector of length 4; `three` has only 3 elements, so this call stops the script
    // with the stop line.
    t.Declare(dll, 2, "sum4", "Sum4", {11});
    s.Call(dll, "SUM4", {three});
    s.Print("DONE\n");  // not reached

    const std::string stop = ErrorLine("SUM4: param 1 must be a Vector of 4 len");
    const std::string out = RunDll(scratch, t, "calls", stop);
    // The folder depends on the run, so it is cut out of the output between "folder " (7
    // characters) and the next newline.
    const size_t folderAt = out.find("folder ") + 7;
    const std::string folder = out.substr(folderAt, out.find('\n', folderAt) - folderAt);
    EXPECT_FALSE(folder.empty());
    const std::string expected =
        "bound True\nadd 42\nadd 3\nfmul 6\nddiv 0.25\ngreet hello, qem\nvec4 [ 1 , 2 , 3 , 4 ]\nsum3 6\n"
        "nullstr \nnullvec Void\nscale [ 2 , 5 , 6 ]\nincr 42\nkept 41\nnegate3 [ -1 , -2 , -3 ]\n"
        "kept [ 1 , 2 , 3 ]\nfirstbyte 98\nfolder " + folder + "\nseen " + folder + "|null\n" +
        "\nVirtualMachine WARNING (line 0): CVMEXTERNDLL: The 'absent.so' module could not be found.(error 2: 'No "
        "such file or directory').absent Void\n" + stop;
    // Compares the output up to and including the stop line; anything after it is ignored.
    EXPECT_EQ(out.substr(0, out.find(stop) + stop.size()), expected);
}

// QemGetLoggingCallback's Integer is a function native code calls (here
// from a thread of its own) to write to the editor's pipe.
TEST(ExternDLLScriptProgram, TheLoggingCallbackReachesTheEditorsPipe) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // qem is run with TMPDIR set to the scratch folder, so the pipe it writes to is expected at
    // this path; the FIFO must exist before the run.
    const std::string pipe = scratch.Path() + "Tavoret_NEMEDPIPE";  // TMPDIR is the scratch folder
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening the read end with O_NONBLOCK returns at once even with no writer, and it gives the
    // program a reader when it opens the pipe.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    DllTranscript t;
    MethodScript& s = t.s;
    const Opnd dll = t.Open(kLibrary);
    t.Declare(dll, 1, "log_from_thread", "LogFromThread", {1, 4});
    const Opnd callback = s.Global("QEMGETLOGGINGCALLBACK");
    // Called a second time; the expected output requires the same value both times.
    t.Show("same", s.Global("QEMGETLOGGINGCALLBACK"));
    t.Show("logged", s.Call(dll, "LOGFROMTHREAD", {callback, VStr("hello")}));
    t.Show("callback", callback);
    s.Print("DONE\n");
    const std::string out = RunDll(scratch, t, "logging", "DONE\n");
    char got[64] = {};
    // A non-blocking read after the run; if nothing is waiting, n is 0 or less and the comparison
    // uses an empty string.
    const ssize_t n = read(reader, got, sizeof got);
    close(reader);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "hello");
    const size_t same = out.find("same "), at = out.find("callback ");
    ASSERT_NE(same, std::string::npos) << out;
    ASSERT_NE(at, std::string::npos) << out;
    // 9 is the length of "callback "; the callback value must parse as a positive number.
    const std::string address = out.substr(at + 9, out.find('\n', at) - at - 9);
    EXPECT_GT(std::atoll(address.c_str()), 0) << out;
    EXPECT_EQ(out.substr(same, at - same), "same " + address + "\nlogged 0\n");
}

// Each case stops its script with the line shown.
TEST(ExternDLLScriptProgram, RefusedDeclarationsAndCallsStopTheScript) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // Five text bytes under a .so name give a file that exists but cannot be loaded.
    WriteBytes(scratch.Path() + "text.so", Bytes{'h', 'e', 'l', 'l', 'o'});
    const std::string text = scratch.Path() + "text.so";
    const struct {
        const char* name;
        std::function<void(DllTranscript&, const Opnd&)> script;
        std::string error;
    } cases[] = {
        {"count", [](DllTranscript& t, const Opnd& dll) {
             t.Declare(dll, 1, "add", "Add", {1, 1});
             t.s.Call(dll, "ADD", {VInt(1), VInt(2), VInt(3)});
         }, "ADD: Method needs 2 param(s)."},
        {"type", [](DllTranscript& t, const Opnd& dll) {
             t.Declare(dll, 1, "add", "Add", {1, 1});
             t.s.Call(dll, "ADD", {VStr("2"), VInt(3)});
         }, "ADD: param 1 must be a integer"},
        {"buffer", [](DllTranscript& t, const Opnd& dll) {
             t.Declare(dll, 1, "firstbyte", "FirstByte", {25});
             t.s.Call(dll, "FIRSTBYTE", {t.Vector({1})});
         }, "FIRSTBYTE: param 1 must be a byteBuffer object."},
        {"object", [](DllTranscript& t, const Opnd& dll) {
             t.Declare(dll, 1, "firstbyte", "FirstByte", {24});
             t.s.Call(dll, "FIRSTBYTE", {t.s.New("BYTEBUFFER", {VInt(4)})});
         }, "FIRSTBYTE: param 1 must be a CVmObj, CVmCharacter, CVmMesh or CVmNewMesh object."},
        {"pfloat", [](DllTranscript& t, const Opnd& dll) { t.Declare(dll, 6, "add", "Add", {1, 1}); },
         "__ADDFUNCTION: 'C_PFLOAT' is an unsupported return type."},
        {"code", [](DllTranscript& t, const Opnd& dll) { t.Declare(dll, 1, "add", "Add", {1, 26}); },
         "__ADDFUNCTION: '26' is an unsupported parameter type."},
        {"absent", [](DllTranscript& t, const Opnd&) { t.Open("absent.so"); },
         "CVMEXTERNDLL: The 'absent.so' module could not be found.(error 2: 'No such file or directory')."},
        {"text", [text](DllTranscript& t, const Opnd&) { t.Open(text, {VBool(false)}); },
         "CVMEXTERNDLL: The '" + text + "'module exists but could not be loaded. Check DLLs dependencies(error "
         "126: '" + text},
    };
    for (const auto& c : cases) {
        DllTranscript t;
        // Each case gets the test library opened first. The "absent" and "text" cases then open a
        // second library, which fails.
        c.script(t, t.Open(kLibrary));
        t.s.Print("DONE\n");  // not reached
        const std::string line = "\nVirtualMachine ERROR (line 0): " + c.error;
        const std::string out = RunDll(scratch, t, c.name, line);
        // Only a prefix is compared, so the "text" case's message may go on after the path; the
        // output must start with the error.
        EXPECT_EQ(out.substr(0, line.size()), line) << c.name;
        EXPECT_EQ(out.find("DONE"), std::string::npos) << c.name;
    }
}

// After an error the script's OnError may go on with the same object: a
// function the library does not export stays declared but is never called,
// faults inside the library end only the call, and the engine keeps running.
TEST(ExternDLLScriptProgram, FaultsInTheLibraryEndOnlyTheCall) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // The false run crashes a declared function in OnInit. The true run declares a function that
    // the library does not export.
    for (const bool missing : {false, true}) {
        DllTranscript t;
        MethodScript& s = t.s;
        // A global holds the object so that ONERROR, which is a separate function, can reach it.
        const int global = s.Builder().AddGlobal();
        const Opnd dll = t.Open(kLibrary);
        s.Builder().Emit(OP_COPY, dll, None(), G(global));
        t.Declare(dll, 1, "add", "Add", {1, 1});
        t.Declare(dll, 1, "divz", "Divz", {1, 1});
        if (missing) {
            t.Declare(dll, 1, "nothere", "NotHere", {});
        } else {
            t.Declare(dll, 1, "crash", "Crash", {});
            s.Call(dll, "CRASH", {});
        }
        s.Then("ONERROR");
        s.Print("ONERROR\n");
        const Opnd same = s.Local(G(global));
        if (missing) s.Call(same, "NOTHERE", {});
        t.Show("add", s.Call(same, "ADD", {VInt(2), VInt(40)}));
        // A division by zero inside the library is expected to end only this call, with an error
        // naming the module.
        s.Call(same, "DIVZ", {VInt(1), VInt(0)});

        const std::string path = scratch.Make(std::string(missing ? "missing" : "faults") + ".bin");
        WriteBytes(path, s.File());
        QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out", {{"TMPDIR", scratch.Path()}});
        const std::string library(kLibrary);
        const std::string notExported = "The function 'nothere' is not exported by the DLL.";
        // The first error stops OnInit; OnError goes on with the object.
        const std::string first = ErrorLine(missing ? "__ADDFUNCTION: " + notExported
                                                    : "CRASH: Fatal error in module '" + library + "'");
        const std::string after = missing ? "ONERROR\n" + ErrorLine("NOTHERE: " + notExported)
                                          : "ONERROR\nadd 42\n" +
                                                ErrorLine("DIVZ: Division by zero in module '" + library + "'");
        // The OnError part is the last text expected, so the test waits for it before checking the
        // first error.
        ASSERT_TRUE(qem.WaitFor(after, std::chrono::seconds(30))) << qem.Output() << qem.Errors();
        const std::string out = AfterBegin(qem.Output());
        EXPECT_EQ(out.find(first), 0u) << out;
        // After both faults the engine process must still be running.
        EXPECT_TRUE(qem.Running());
    }
}

// A package whose signature does not verify loads nothing and leaves no
// library behind.
TEST(ExternDLLScriptProgram, APackageThatFailsItsSignatureIsRefused) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const TestSigningKey key;  // not the program's
    const std::string package = scratch.Path() + "native.pak";
    // The package wraps the library's bytes but is signed with a key the program does not accept.
    WriteBytes(package, MakePackage(ReadBytes(kLibrary), key));
    DllTranscript t;
    t.Open(package);
    t.s.Print("DONE\n");  // not reached
    const std::string line = ErrorLine("CVMEXTERNDLL: module '" + package + "' certification check fail.");
    EXPECT_EQ(RunDll(scratch, t, "package", line).substr(0, line.size()), line);
    // No extracted .dll file may be left next to the package.
    EXPECT_FALSE(std::filesystem::exists(package + ".dll"));
}

// A local script loads a library it downloaded, then downloads other bytes
// under the same name: the library keeps running the code that was loaded
// (the new file takes the name; the loaded one is never rewritten).
TEST(ExternDLLScriptProgram, ALoadedLibraryKeepsItsCodeWhenItsNameIsDownloadedAgain) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const Bytes library = ReadBytes(kLibrary);
    const std::string junk = scratch.Path() + "junk.bin";
    WriteBytes(junk, Bytes(library.size(), 0xCC));
    // ONDOWNLOAD copies the library into the download cache as mod.so before ONINIT loads it.
    MethodScript s("ONDOWNLOAD");
    const int global = s.Builder().AddGlobal();
    s.Global("FILEDOWNLOAD", {VStr(kLibrary), VStr("mod.so")});
    s.Then("ONINIT");
    s.Print("BEGIN\n");
    const Opnd dll = s.New("CVMEXTERNDLL", {VStr("mod.so")});
    // The object goes into a global so that each ONFRAME call can reach the loaded library.
    s.Builder().Emit(OP_COPY, dll, None(), G(global));
    s.Call(dll, "__ADDFUNCTION", {VInt(1), VStr("add"), VStr("Add"), VInt(1), VInt(1)});
    s.Print("add ");
    s.Record(s.Call(dll, "ADD", {VInt(2), VInt(40)}));
    // Downloads bytes of the same size, all 0xCC, under the same name while the library is still
    // loaded.
    s.Global("FILEDOWNLOAD", {VStr(junk.c_str()), VStr("mod.so")});
    s.Then("ONFRAME");
    s.Print("add ");
    // Every frame calls ADD again, so "add 42" keeps appearing for as long as the loaded code
    // works.
    s.Record(s.Call(s.Local(G(global)), "ADD", {VInt(2), VInt(40)}));

    const std::string path = scratch.Make("reload.bin");
    WriteBytes(path, s.File());
    QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out", {{"TMPDIR", scratch.Path()}});
    ASSERT_TRUE(qem.WaitFor("BEGIN\nadd 42\n", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
    // Until the cache's file holds the other bytes, then a few more calls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    const auto calls = [&] { return count(qem.Output(), "add 42\n"); };
    size_t before = 0;
    // Loops until a folder whose name starts with "Velm" holds the 0xCC bytes as mod.so. After
    // that it waits until at least three more "add 42" lines appear; passing the deadline fails
    // the test.
    for (bool replaced = false; !replaced || calls() < before + 3;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << qem.Output() << qem.Errors();
        if (!replaced) {
            for (const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
                if (entry.path().filename().string().rfind("Velm", 0) == 0 &&
                    ReadBytes(entry.path().string() + "/mod.so") == Bytes(library.size(), 0xCC))
                    replaced = true;
            before = calls();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string out = AfterBegin(qem.Output());
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // Every "add " line must read 42, so no call after the second download gave another result.
    EXPECT_EQ(count(out, "add "), count(out, "add 42\n")) << out;
    EXPECT_TRUE(qem.Running());
}

}  // namespace QEM_UNITY_ID
}  // namespace
