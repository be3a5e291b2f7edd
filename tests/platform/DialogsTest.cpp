// Dialogs through the dialog program: the filter list, the arguments, the
// child process that runs it, and what the dialogs answer without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/Dialogs.h"
#include "support/FakeZenity.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using Arguments = std::vector<std::string>;

namespace {

// Sets an environment variable for the scope of a test (null: unset).
class ScopedEnvironment {
public:
    // Records whether the variable was set, and its old value, before changing it, so that the
    // destructor can bring back exactly that state; a null value unsets the variable for the
    // scope.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the earlier value, or unsets the variable if it had none, so a test that points
    // PATH or DISPLAY elsewhere leaves later tests as they were.
    ~ScopedEnvironment() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

}  // namespace

// Pieces alternate between description and patterns; the list ends at the first empty piece or the
// first description with no patterns after it. So "Text||All|*.*" gives nothing, because its first
// patterns piece is empty. The 5000-character description is kept whole.
TEST(Dialogs, FilterListsEndAtTheirFirstEmptyPiece) {
    struct Case {
        std::string filter;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const std::string longDescription(5000, 'd');
    const Case cases[] = {
        {"", {}},
        {"Text|*.txt;*.log|All|*.*", {{"Text", "*.txt;*.log"}, {"All", "*.*"}}},
        {"Text|*.txt|", {{"Text", "*.txt"}}},
        {"Text|*.txt|All", {{"Text", "*.txt"}}},  // a description without patterns
        {"Text||All|*.*", {}},
        {"|*.txt", {}},
        {longDescription + "|*.x|B|*.b", {{longDescription, "*.x"}, {"B", "*.b"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const FileFilter& f : ParseFileFilters(c.filter)) entries.emplace_back(f.description, f.patterns);
        // The trace shows only the first 40 characters, so the 5000-character case stays readable.
        EXPECT_EQ(entries, c.entries) << c.filter.substr(0, 40);
    }
}

TEST(Dialogs, ArgumentsNameEveryChoiceOfTheRequest) {
    FileDialogRequest open;
    open.title = "Apri \xE8";
    open.fileName = "/home/u/a b.txt";
    open.filters = ParseFileFilters("Text|*.txt; *.log|All|*.*");
    // Patterns written "*.txt; *.log" reach the program separated by a space, and "*.*" becomes
    // "*". The title is re-encoded, one byte becoming two. A parent window of 77 adds --attach=77.
    EXPECT_EQ(FileDialogArguments(open, 77),
              (Arguments{"zenity", "--file-selection", "--title=Apri \xC3\xA8", "--filename=/home/u/a b.txt",
                         "--file-filter=Text | *.txt *.log", "--file-filter=All | *", "--modal", "--attach=77"}));
    FileDialogRequest save;
    save.save = true;
    // A save dialog adds --save and --confirm-overwrite, and a parent of 0 adds no --attach. The
    // empty title, file name and filters add no arguments at all.
    EXPECT_EQ(FileDialogArguments(save, 0),
              (Arguments{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--modal"}));
    // The prompt shows as written: no escapes, no access keys.
    EXPECT_EQ(TextInputArguments("", "a_b\\n", 0),
              (Arguments{"zenity", "--entry", "--title=", "--text=a__b\\\\n", "--modal"}));
}

TEST(ChildProcess, ArgumentsReachTheProgramAsTheyAre) {
    ScratchFolder scratch;
    const std::string marker = scratch.Path() + "ran";
    // The arguments go to the program as separate argv entries, with no shell between. The command
    // substitution is printed as text, and the marker file is never made.
    const ChildProcessRun run = RunChildProcess({"printf", "%s|", "$(touch " + marker + ")", "a b", "`;"});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "$(touch " + marker + ")|a b|`;|");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// SetOwnEnvironment changes this process's own environment. Children are still given the value
// each variable had before the first such call: "users" for the one that was set, and nothing for
// the one that was unset.
TEST(ChildProcess, ProgramsKeepTheEnvironmentTheProcessSetForItselfAlone) {
    setenv("QEM_TEST_OWN_SET", "users", 1);
    unsetenv("QEM_TEST_OWN_UNSET");
    SetOwnEnvironment("QEM_TEST_OWN_SET", "engines");
    SetOwnEnvironment("QEM_TEST_OWN_UNSET", "engines");
    // A second call for the same name keeps the first saved value, so children still get "users"
    // and not "engines".
    SetOwnEnvironment("QEM_TEST_OWN_SET", "engines again");  // the first value before is what children get
    EXPECT_STREQ(std::getenv("QEM_TEST_OWN_SET"), "engines again");
    EXPECT_STREQ(std::getenv("QEM_TEST_OWN_UNSET"), "engines");
    const std::vector<std::string> show = {"sh", "-c", "echo \"${QEM_TEST_OWN_SET-none}|${QEM_TEST_OWN_UNSET-none}\""};
    EXPECT_EQ(RunChildProcess(show).output, "users|none\n");
    // A change the caller asks for still wins.
    ChildProcessOptions changed;
    // An entry in the options' environment overrides what children would otherwise get, even for a
    // name this process set for itself alone.
    changed.environment = {"QEM_TEST_OWN_UNSET=asked"};
    EXPECT_EQ(RunChildProcess(show, changed).output, "users|asked\n");
    unsetenv("QEM_TEST_OWN_SET");
    unsetenv("QEM_TEST_OWN_UNSET");
}

TEST(ChildProcess, ExitCodesOutputBoundsAndWaiting) {
    EXPECT_EQ(RunChildProcess({"sh", "-c", "echo x; exit 3"}).exitCode, 3);
    // A child killed by signal 9 is reported as 128 + 9 = 137, as a shell reports it.
    EXPECT_EQ(RunChildProcess({"sh", "-c", "kill -9 $$"}).exitCode, 128 + 9);

    // Output past the bound is read and dropped: the child is not left
    // blocked on a full pipe.
    ChildProcessOptions bounded;
    bounded.outputLimit = 1000;
    // The child writes a million zero bytes. Only the first 1000 are kept; the rest are still
    // read, so head can finish and exit with 0.
    const ChildProcessRun big = RunChildProcess({"head", "-c", "1000000", "/dev/zero"}, bounded);
    EXPECT_EQ(big.exitCode, 0);
    EXPECT_EQ(big.output, std::string(1000, '\0'));

    int ticks = 0;
    ChildProcessOptions waiting;
    // whileWaiting is called again and again while the child runs. The 0.3 s sleep must give it at
    // least 5 calls.
    waiting.whileWaiting = [&ticks] { ++ticks; };
    // Entries of the form NAME=value are added to the child's environment, as the echoed "seen"
    // shows.
    waiting.environment = {"QEM_CHILD_TEST=seen"};
    const ChildProcessRun slow = RunChildProcess({"sh", "-c", "sleep 0.3; echo $QEM_CHILD_TEST"}, waiting);
    EXPECT_EQ(slow.output, "seen\n");
    EXPECT_GE(ticks, 5);

    // A program that cannot be found is never started, and error holds the system's message for
    // the failed start.
    const ChildProcessRun missing = RunChildProcess({"qem-no-such-program"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, "No such file or directory");
}

TEST(ChildProcess, TheChildGetsNoDescriptorOfOurs) {
    // Descriptor 57 is left open without close-on-exec. The child still finds no descriptor 57, so
    // RunChildProcess closes the descriptors the child would otherwise inherit.
    const int fd = open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(fd, 0);
    const int high = dup2(fd, 57);
    ASSERT_EQ(high, 57);
    const ChildProcessRun run = RunChildProcess({"sh", "-c", "[ -e /proc/self/fd/57 ] && echo open || echo closed"});
    close(fd);
    close(high);
    EXPECT_EQ(run.output, "closed\n");
}

TEST(Dialogs, AnswersOfTheDialogProgram) {
    ScratchFolder scratch;
    // The fake program sits in a folder that becomes the whole PATH, and DISPLAY is set so the
    // dialogs do not refuse to run. Reply sets the output and exit code of the next call.
    FakeZenity zenity(scratch.Make("bin/"));
    ScopedEnvironment path("PATH", zenity.SearchPath().c_str());
    ScopedEnvironment display("DISPLAY", ":97");

    zenity.Reply("/home/u/a.txt\n", 0);
    DialogAnswer a = ShowFileDialog(FileDialogRequest());
    EXPECT_EQ(a.outcome, DialogAnswer::kOk);
    // The trailing newline of the program's answer is removed.
    EXPECT_EQ(a.text, "/home/u/a.txt");

    // Typed text comes back as engine text, at most 511 characters.
    std::string typed;
    // These are 600 two-byte sequences. The answer is turned into one byte per character and cut
    // to kMaxInputText characters.
    for (int i = 0; i < 600; ++i) typed += "\xC3\xA8";
    zenity.Reply(typed + "\n", 0);
    a = ShowTextInputDialog("t", "p");
    EXPECT_EQ(a.outcome, DialogAnswer::kOk);
    EXPECT_EQ(a.text, std::string(kMaxInputText, '\xE8'));

    // Any nonzero exit code is a cancel, even when the program printed text.
    for (const int code : {1, 5, 255}) {
        zenity.Reply("typed\n", code);
        a = ShowTextInputDialog("t", "p");
        EXPECT_EQ(a.outcome, DialogAnswer::kCancelled) << code;
    }
    // Five calls in all: one file dialog, one accepted input, and three cancelled inputs.
    EXPECT_EQ(zenity.Calls().size(), 5u);
}

TEST(Dialogs, WithoutTheProgramOrADisplayTheyAnswerWhy) {
    ScratchFolder scratch;
    const std::string empty = scratch.Make("empty/");
    {
        // With an empty folder as PATH the program cannot be started. The answer is kUnavailable,
        // and its text gives the reason from the failed start.
        ScopedEnvironment path("PATH", empty.c_str());
        ScopedEnvironment display("DISPLAY", ":97");
        const DialogAnswer a = ShowFileDialog(FileDialogRequest());
        EXPECT_EQ(a.outcome, DialogAnswer::kUnavailable);
        EXPECT_EQ(a.text, "zenity cannot be started (No such file or directory)");
    }
    FakeZenity zenity(scratch.Make("bin/"));
    ScopedEnvironment path("PATH", zenity.SearchPath().c_str());
    // With neither DISPLAY nor WAYLAND_DISPLAY set, the dialog answers kUnavailable without
    // starting the program at all, as the empty call list shows.
    ScopedEnvironment display("DISPLAY", nullptr);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    const DialogAnswer a = ShowTextInputDialog("t", "p");
    EXPECT_EQ(a.outcome, DialogAnswer::kUnavailable);
    EXPECT_EQ(a.text, "there is no display to show it on (DISPLAY is not set)");
    EXPECT_TRUE(zenity.Calls().empty());
}

}  // namespace QEM_UNITY_ID
}  // namespace
