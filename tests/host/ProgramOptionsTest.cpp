// Two options of the program end to end: -noConsole (nothing more on the
// terminal, while the debugger's output channel keeps the script's output)
// and -r (the screen's mode for as long as the program runs, on an X server
// of the test's own with XRandR modes to choose from).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "support/DebugInfoWriter.h"
#include "support/EngineFixtures.h"
#include "support/LoopbackPeer.h"
#include "support/PrivateXServer.h"
#include "support/ProgramBuilder.h"
#include "support/PseudoTerminal.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScreenModes.h"
#include "support/WindowClose.h"

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr auto kProcessEnd = 30s;
#else
constexpr auto kProcessEnd = 10s;
#endif

// What reached the terminal from a program that has ended (its writes are
// all in the terminal's buffer by then).
std::string Written(PseudoTerminal& terminal) { return terminal.Read(1 << 16, 300ms); }

}  // namespace

TEST(ProgramOptions, NoConsoleWritesNothingToTheTerminalAndTheProgramRunsToItsEnd) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
    ScratchFolder scratch;
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen());

    // The example script greets, counts frames and says goodbye on its
    // terminal: with -noConsole none of it, nor the engine's log, shows.
    // Closing the window ends it through the exit routine.
    {
        QemProcess qem(QEM_PROGRAM, {QEM_EXAMPLE_SCRIPT, "-noConsole"}, QemProcess::Terminal{terminal.Device()},
                       {{"TMPDIR", scratch.Make("tmp/")}});
        ASSERT_TRUE(qem.Started());
        const std::string window =
            Shell(std::string("timeout 20 xdotool search --sync --name '^qem <") + QEM_EXAMPLE_SCRIPT + ">$' | head -1");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(RequestWindowClose(window));
        EXPECT_EQ(qem.WaitExit(kProcessEnd), 0);
        EXPECT_EQ(Written(terminal), "");
    }

    // The option takes effect where it stands: the bad option after it and
    // the usage go nowhere, and the wait for a key ends at once.
    {
        QemProcess qem(QEM_PROGRAM, {"-noConsole", "-nosuchoption"}, QemProcess::Terminal{terminal.Device()});
        EXPECT_EQ(qem.WaitExit(kProcessEnd), 0);
        EXPECT_EQ(Written(terminal), "");
    }
}

TEST(ProgramOptions, NoConsoleKeepsTheDebuggersOutputChannel) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    // file.qsx: OnInit prints "init", OnFrame "f", OnExit "exit".
    ProgramBuilder b;
    DebugInfoWriter w;
    w.AddFile("file.qsx");
    b.Line(1);
    w.AddLine(0, 1, b.Here());
    b.Return();
    const struct {
        const char* name;
        const char* text;
        int line;
    } callbacks[] = {{"ONINIT", "init\n", 3}, {"ONFRAME", "f", 6}, {"ONEXIT", "exit\n", 9}};
    for (const auto& c : callbacks) {
        b.Function(c.name, 0);
        b.Line(c.line);
        w.AddLine(0, c.line, b.Here());
        b.Emit(OP_OUTPUT, VStr(c.text));
        b.Return();
    }
    w.AddRange(0, 0, b.Here() - 1);
    DebugScopeWriter& scope = w.FileScope(0).Lines(1, 10);
    for (const auto& c : callbacks) scope.Function(c.name, 0, c.line, c.line + 1);
    const std::string script = WriteProgram(scratch, "file.bin", b);
    ASSERT_TRUE(w.Write(script));

    LoopbackListener outputListener;
    const uint16_t commandPort = FreeLoopbackPort(), eventPort = FreeLoopbackPort();
    QemProcess qem(QEM_PROGRAM,
                   {script, "-w", "160", "-h", "120", "-noConsole", "-EngineParam",
                    "DBGOUT=" + std::to_string(outputListener.Port()) + ";DBGCMD=" + std::to_string(commandPort) +
                        ";DBGEVT=" + std::to_string(eventPort)},
                   QemProcess::Terminal{terminal.Device()}, {{"TMPDIR", scratch.Make("tmp/")}});
    ASSERT_TRUE(qem.Started());
    DebugClient client;
    ASSERT_TRUE(client.Connect(outputListener, commandPort, eventPort));
    ASSERT_TRUE(client.Command("c"));

    std::string printed;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (printed.find("fff") == std::string::npos && std::chrono::steady_clock::now() < until)
        printed += client.output->Read(256, 100ms);
    EXPECT_NE(printed.find("init\nfff"), std::string::npos) << printed;
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(kProcessEnd), 0);
    while (printed.find("exit\n") == std::string::npos) {
        const std::string more = client.output->Read(256, 2s);
        if (more.empty()) break;
        printed += more;
    }
    EXPECT_NE(printed.find("exit\n"), std::string::npos) << printed;
    EXPECT_EQ(Written(terminal), "");
}

// The fields scanned, in order, are applied while the program runs; the mode
// is the old one again once it has ended. Text that scans nothing changes
// nothing, and neither does a size the display does not offer.
TEST(ProgramOptions, ScreenResolutionLastsWhileTheProgramRuns) {
    PrivateXServer server("1024x768x24");
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    ScreenModes screen(server.Display());
    ASSERT_TRUE(screen.Ready());
    ASSERT_EQ(screen.Size(), "1024x768");
    ScratchFolder scratch;
    ProgramBuilder b;
    b.Return();
    b.Function("ONINIT", 0);
    b.Emit(OP_OUTPUT, VStr("READY\n"));
    b.Return();
    const std::string script = WriteProgram(scratch, "mode.bin", b);

    const struct {
        const char* text;
        const char* running;
        const char* logged;  // a line the log has, or null
    } cases[] = {
        {"800x600", "800x600", nullptr},
        {"800x600:16@60", "800x600", "\nThe screen keeps its depth of 24 bits; 16 bits per pixel cannot be set."},
        {"@60", "1024x768", nullptr},
        {"x", "1024x768", nullptr},
        {"640x480", "1024x768", "\nThe display has no mode of 640x480; keeping the current one."},
    };
    for (const auto& c : cases) {
        QemProcess qem(QEM_PROGRAM, {script, "-r", c.text, "-w", "160", "-h", "120"},
                       scratch.Make(std::string("out") + c.text + ".txt"),
                       {{"DISPLAY", server.Display()}, {"TMPDIR", scratch.Make("tmp/")}});
        ASSERT_TRUE(qem.WaitFor("READY\n", 60s)) << c.text << "\n" << qem.Output();
        EXPECT_EQ(screen.Size(), c.running) << c.text;
        const std::string log = qem.Output();
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.text << "\n" << log;
        } else {
            EXPECT_EQ(log.find("cannot be set"), std::string::npos) << c.text << "\n" << log;
            EXPECT_EQ(log.find("keeping the current one"), std::string::npos) << c.text << "\n" << log;
        }
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(kProcessEnd), 0) << c.text;
        EXPECT_EQ(screen.Size(), "1024x768") << c.text;
    }
}
