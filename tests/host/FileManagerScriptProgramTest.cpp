// CFileManager end to end: qem runs a script whose OnInit writes and reads
// value files in its folder and opens dialogs, shown by a stand-in for the
// dialog program that records its arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/FakeZenity.h"
#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Sixteen bytes, given with their length because the literal holds NUL bytes that would end a
// plain C string early; the written value files start with it.
const std::string kHeader("\xFF" "QEM_02" "\xFF\0\0\0\0\xFF\0\xFF\0", 16);

// Writes "label value\n" for each call's result.
class FileManagerTranscript {
public:
    // s is declared before fm, so it exists when its New builds the CFILEMANAGER. BEGIN is printed
    // first so that Run can cut the output there.
    FileManagerTranscript() : fm(s.New("CFILEMANAGER")) { s.Print("BEGIN\n"); }

    // Prints "label ", calls the method on the file manager and records its answer; the result
    // operand is returned for further use.
    Opnd Call(const char* label, const std::string& method, const std::vector<Opnd>& args) {
        s.Print(label);
        s.Print(" ");
        const Opnd r = s.Call(fm, method, args);
        s.Record(r);
        return r;
    }

    // Runs the script in qem from the folder, with the environment; the
    // lines between BEGIN and DONE.
    std::string Run(const ScratchFolder& scratch, const std::map<std::string, std::string>& environment) {
        // DONE ends the script's output. Run builds the file, so every Call must come before it.
        s.Print("DONE\n");
        const std::vector<uint8_t> bytes = s.File();
        const std::string script = scratch.Make("files.bin");
        WriteFile(script, std::string(bytes.begin(), bytes.end()));
        std::map<std::string, std::string> env = environment;
        env["TMPDIR"] = scratch.Path();
        // qem starts in this process's folder: the script's relative names
        // are taken against the scratch folder.
        const std::string folder = WorkingFolder();
        ChangeWorkingFolder(scratch.Path());
        QemProcess qem(QEM_PROGRAM, {script, "-w", "160", "-h", "120"}, scratch.Make("out.txt"), env);
        // Restored at once: the child keeps the folder it started in, and the rest of this process
        // keeps its own.
        ChangeWorkingFolder(folder);
        EXPECT_TRUE(qem.Started());
        EXPECT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
        const std::string out = qem.Output();
        const size_t begin = out.find("BEGIN\n");
        if (begin == std::string::npos) return out;
        // 6 skips "BEGIN\n"; the slice stops before "DONE\n".
        return out.substr(begin + 6, out.find("DONE\n") - begin - 6);
    }

    // Must stay declared before fm, whose initializer uses s.
    MethodScript s{"ONINIT"};
    Opnd fm;
};

// Each int is narrowed to one char, so values such as 0xFF and 0xC0 fit.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes) s += static_cast<char>(b);
    return s;
}

}  // namespace

TEST(FileManagerScriptProgram, ValueFilesKeepOneValue) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // Files other programs made, and files that are no value files.
    const std::string int258 = kHeader + Bytes({2, 0, 0, 1, 2});
    WriteFile(scratch.Make("int.dat"), int258);
    // Read back as sub\\INT.dat: a backslash and a different case still find it.
    WriteFile(scratch.Make("Sub/Int.dat"), int258);
    const std::pair<const char*, std::string> bad[] = {
        {"short.dat", kHeader.substr(0, 15)},
        {"foreign.dat", "\xFF" "QEM_03" + kHeader.substr(7) + Bytes({2, 0, 0, 1, 2})},
        {"lying-string.dat", kHeader + Bytes({5, 0x7F, 0xFF, 0xFF, 0xFF}) + "ab"},
        {"lying-array.dat", kHeader + Bytes({7, 0x7F, 0xFF, 0xFF, 0xF0, 2, 0, 0, 0, 1})},
        {"lying-vector.dat", kHeader + Bytes({8, 0x40, 0, 0, 0, 0, 0, 0x80, 0x3F})},
        {"header-only.dat", kHeader},
    };
    // Each of these reads back Void, as the expected transcript lists them.
    for (const auto& b : bad) WriteFile(scratch.Make(b.first), b.second);
    // A folder with a value file's name, which also reads Void.
    scratch.Make("folder.dat/");

    FileManagerTranscript t;
    MethodScript& s = t.s;
    const Opnd list = s.Local(VInt(0));
    // An empty Array, to which an Int, a String, a Vector of two floats and a Bool are appended.
    s.Builder().Emit(OP_ARRAY, I(0), None(), list);
    CVmValue vector, yes;
    const float floats[] = {1.5f, 2.0f};
    vector.SetVector(floats, 2);
    yes.SetBool(true);
    for (const Opnd& v : {VInt(1), VStr("ab"), VValue(vector), VValue(yes)})
        s.Builder().Emit(OP_ARRAY_APPEND, v, None(), list);
    s.Print("wrote ");
    s.Record(list);
    t.Call("write", "WRITEVAR", {VStr("v.dat"), list});
    t.Call("read", "READVAR", {VStr("v.dat")});
    t.Call("write", "WRITEVAR", {VStr("list.dat"), list});
    // Writing 7 over v.dat replaces the list: the file holds one value, as the check of its bytes
    // shows.
    t.Call("write", "WRITEVAR", {VStr("v.dat"), VInt(7)});
    t.Call("again", "READVAR", {VStr("v.dat")});
    t.Call("int", "READVAR", {VStr("int.dat")});
    t.Call("sub", "READVAR", {VStr("sub\\INT.dat")});
    for (const auto& b : bad) t.Call(b.first, "READVAR", {VStr(b.first)});
    t.Call("folder", "READVAR", {VStr("folder.dat")});
    t.Call("missing", "READVAR", {VStr("missing.dat")});
    // The folder does not exist, so WRITEVAR answers Void and the script goes on.
    t.Call("nowhere", "WRITEVAR", {VStr("no/such/folder/x.dat"), VInt(1)});
    s.Print("goes on\n");

    const std::string transcript = t.Run(scratch, {});
    std::string expected =
        "wrote { 1 , ab , [ 1.5 , 2 ] , True }\n"
        "write Void\nread { 1 , ab , [ 1.5 , 2 ] , True }\nwrite Void\nwrite Void\nagain 7\nint 258\nsub 258\n";
    for (const auto& b : bad) expected += std::string(b.first) + " Void\n";
    expected += "folder Void\nmissing Void\nnowhere Void\ngoes on\n";
    EXPECT_EQ(transcript, expected);

    EXPECT_EQ(ReadFile(scratch.Path() + "v.dat"), kHeader + Bytes({2, 0, 0, 0, 7}));
    // Trace: Array type 7 and count 4, then Int 1, a String of length 2 'ab', a Vector of 2, and
    // Bool 1. The Vector's 1.5f and 2.0f appear as their float bytes lowest first (0, 0, 0xC0,
    // 0x3F), while counts and lengths are written most significant byte first.
    EXPECT_EQ(ReadFile(scratch.Path() + "list.dat"),
              kHeader + Bytes({7, 0, 0, 0, 4, 2, 0, 0, 0, 1, 5, 0, 0, 0, 2, 'a', 'b', 8, 0, 0, 0, 2, 0, 0, 0xC0, 0x3F,
                               0, 0, 0, 0x40, 4, 1}));
}

TEST(FileManagerScriptProgram, DialogsRunTheDialogProgram) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    FakeZenity zenity(scratch.Make("bin/"));
    // Replies go out in call order, each with its exit status; the save and the first input get
    // status 1 and are read as cancelled.
    zenity.Reply("/home/u/a.txt\n", 0);
    zenity.Reply("/home/u/b.txt\n", 1);
    zenity.Reply("typed\n", 1);
    zenity.Reply("Ann\n", 0);

    FileManagerTranscript t;
    t.Call("open", "FILEBROWSEOPEN", {VStr("Open"), VStr("a.txt"), VStr("Text|*.txt;*.log|All|*.*")});
    t.Call("save", "FILEBROWSESAVE", {VStr("Save"), VStr(""), VStr("")});
    t.Call("input", "MESSAGEINPUT", {VStr("Name"), VStr("Your name:")});
    t.Call("input", "MESSAGEINPUT", {VStr("Name"), VStr("Your name:")});
    // PATH holds only the fake, so qem runs it for the dialogs.
    const std::string transcript = t.Run(scratch, {{"PATH", zenity.SearchPath()}});
    // The cancelled answers differ: the save gives an empty String and the input gives Void. A
    // reply's trailing newline is dropped.
    EXPECT_EQ(transcript, "open /home/u/a.txt\nsave \ninput Void\ninput Ann\n");

    const std::vector<std::vector<std::string>> calls = zenity.Calls();
    ASSERT_EQ(calls.size(), 4u);
    // Each dialog belongs to the engine window.
    for (const std::vector<std::string>& call : calls) {
        ASSERT_GE(call.size(), 2u);
        EXPECT_EQ(call[call.size() - 2], "--modal");
        // Every call ends with --modal and an --attach= argument; head() cuts these two off.
        EXPECT_EQ(call.back().rfind("--attach=", 0), 0u);
    }
    const auto head = [&calls](size_t i) {
        return std::vector<std::string>(calls[i].begin(), calls[i].end() - 2);
    };
    // Trace: "Text|*.txt;*.log|All|*.*" splits into name and pattern pairs, with ';' becoming a
    // space and "*.*" becoming "*".
    EXPECT_EQ(head(0), (std::vector<std::string>{"--file-selection", "--title=Open", "--filename=a.txt",
                                                 "--file-filter=Text | *.txt *.log", "--file-filter=All | *"}));
    // An empty default name and an empty filter add neither --filename nor --file-filter.
    EXPECT_EQ(head(1), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Save"}));
    EXPECT_EQ(head(2), (std::vector<std::string>{"--entry", "--title=Name", "--text=Your name:"}));
}

TEST(FileManagerScriptProgram, WithoutTheDialogProgramDialogsAnswerCancelled) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    FileManagerTranscript t;
    t.Call("open", "FILEBROWSEOPEN", {VStr("Open"), VStr(""), VStr("")});
    t.Call("input", "MESSAGEINPUT", {VStr("Name"), VStr("Your name:")});
    // With an empty folder as PATH, zenity cannot be found.
    const std::string transcript = t.Run(scratch, {{"PATH", scratch.Make("empty/")}});
    // One warning line for each, then the answer of a cancel.
    const auto warning = [](const char* method) {
        return std::string("\nVirtualMachine WARNING (line 0): ") + method +
               ": the dialog cannot be shown: zenity cannot be started (No such file or directory); it answers as "
               "cancelled.";
    };
    // Each warning starts with a newline and ends without one, so the answer follows it: an empty
    // String for the open and Void for the input.
    EXPECT_EQ(transcript, "open " + warning("FILEBROWSEOPEN") + "\ninput " + warning("MESSAGEINPUT") + "Void\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
