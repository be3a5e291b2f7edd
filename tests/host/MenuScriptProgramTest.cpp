// Popup menus end to end: qem runs a frame script that shows menus at a
// point of its window, a step for each key the test sends; the test finds
// the menu on the display, checks where it is, and chooses with xdotool's
// keys and clicks as a user would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

// After the test framework and the script writer, whose names (None, Bool)
// the X headers' macros would take.
#include <X11/Xlib.h>
#undef None
#undef Bool

using namespace qemtest;

namespace {

// A width of 0 stands for "no menu found".
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The topmost menu on the screen (a viewable override-redirect window on
// the screen that is not `except`), waited for up to 10 s; width 0 when none came.
Rect WaitForMenu(Display* d, Window except) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Rect found;
        // XQueryTree lists the children in stacking order, bottom first. A later match overwrites
        // an earlier one, so the topmost menu wins.
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a;
                // The engine's own window is skipped, and so is any window whose attributes can no
                // longer be read.
                if (children[i] == except || !XGetWindowAttributes(d, children[i], &a)) continue;
                // (GTK keeps a window of its own off the screen.)
                const bool onScreen = a.x + a.width > 0 && a.y + a.height > 0;
                // Windows of 8 pixels or less on a side are not taken for menus.
                if (a.map_state == IsViewable && a.override_redirect && onScreen && a.width > 8 && a.height > 8)
                    found = {a.x, a.y, a.width, a.height};
            }
            if (children) XFree(children);
        }
        if (found.width) return found;
        // Polls every 50 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Each search starts one character past the last hit, so overlapping hits are counted too.
    // Here it counts the SHOWN lines.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

Rect WindowOnScreen(Display* d, Window w) {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child;
    XGetWindowAttributes(d, w, &a);
    // The window's origin is translated to root coordinates. XGetWindowAttributes gives x and y
    // relative to the parent, which can be a frame.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

}  // namespace

TEST(MenuScriptProgram, MenusShownAtAPointAndChosenWithKeysAndClicks) {
    if (!std::getenv("DISPLAY") || Shell("command -v xdotool").empty()) GTEST_SKIP() << "no display or xdotool";
    MethodScript s("ONFRAME");
    ProgramBuilder& b = s.Builder();
    // The three globals outlive a frame, so the menus built on the first frame stay for later
    // ones.
    b.SetGlobalCount(3);
    const Opnd m = G(0), m2 = G(1), more = G(2);
    const Label made = b.NewLabel();
    // OnFrame runs every frame. Once m holds a menu, the jump skips the building and the BEGIN
    // line, so both happen only once.
    b.Emit(OP_JUMP_NOT_VOID, m, None(), At(made));
    b.Emit(OP_COPY, s.New("CVMMENU"), None(), m);
    s.Call(m, "ADDITEM", {VStr("Open"), VInt(1)});
    s.Call(m, "ADDITEM", {VStr("Quit"), VInt(2)});
    // Open | separator | More > Deep (7) | Quit
    b.Emit(OP_COPY, s.New("CVMMENU"), None(), m2);
    // The submenu is titled "More" and holds Deep with id 7.
    b.Emit(OP_COPY, s.New("CVMMENU", {VStr("More")}), None(), more);
    s.Call(more, "ADDITEM", {VStr("Deep"), VInt(7)});
    s.Call(m2, "ADDITEM", {VStr("Open"), VInt(1)});
    // With no arguments, ADDITEM adds the separator.
    s.Call(m2, "ADDITEM", {});
    s.Call(m2, "ADDITEM", {more});
    s.Call(m2, "ADDITEM", {VStr("Quit"), VInt(2)});
    s.Print("BEGIN\n");
    // Everything from here runs on every frame.
    b.Bind(made);
    const Opnd key = s.Global("KEYBOARD");
    auto draw = [&](const Opnd& menu) {
        s.Print("SHOWN\n");
        // The menu is drawn at (100, 80) in the window. The recorded value is the chosen id, or 0
        // when the menu was dismissed.
        s.Record(s.Call(menu, "DRAW", {VInt(100), VInt(80)}));
    };
    // Steps a to d each show m. The test answers them with Down Down Return (Quit, 2), Escape (0),
    // a click outside (0) and a click on the lower item (2).
    for (const char* step : {"a", "b", "c", "d"}) KeyStep(s, key, step, [&] { draw(m); });
    KeyStep(s, key, "e", [&] {
        draw(m2);
        s.Call(m2, "CHECK", {VInt(7)});
        // Both the top menu and the submenu report id 7 as checked.
        s.Record(s.Call(m2, "ISCHECKED", {VInt(7)}));
        s.Record(s.Call(more, "ISCHECKED", {VInt(7)}));
    });
    KeyStep(s, key, "f", [&] {
        // With Quit disabled, a click on it chooses nothing, and the step records 0.
        s.Call(m, "DISABLE", {VInt(2)});
        draw(m);
    });
    KeyStep(s, key, "g", [&] {
        s.Call(m, "ENABLE", {VInt(2)});
        draw(m);
        s.Call(m, "CHECK", {VInt(1)});
        s.Record(s.Call(m, "ISCHECKED", {VInt(1)}));
        s.Call(m, "UNCHECK", {VInt(1)});
        s.Record(s.Call(m, "ISCHECKED", {VInt(1)}));
    });
    KeyStep(s, key, "h", [&] {
        // These line numbers label the warnings and the final error that qem prints for this step.
        b.Line(21);
        s.Record(s.Call(m, "ISCHECKED", {VInt(99)}));
        b.Line(22);
        s.Call(m, "CHECK", {VInt(0)});
        b.Line(23);
        // This adds the menu to itself, the cause of the line-23 warning.
        s.Call(m, "ADDITEM", {m});
        s.Call(m, "ADDITEM", {VInt(5)});
        b.Line(24);
        const Opnd v = s.Local(VInt(-1));
        // Reading DRAW as a member rather than calling it raises the line-24 error that ends the
        // script.
        b.Emit(OP_MEMBER_READ, m, I(b.MethodName("DRAW")), v);
    });

    ScratchFolder scratch;
    const std::vector<uint8_t> bytes = s.File();
    const std::string path = scratch.Make("menu.bin");
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    // The output file is the script path plus ".out", and TMPDIR points into the scratch folder.
    QemProcess qem(QEM_PROGRAM, {path, "-w", "640", "-h", "480"}, path + ".out", {{"TMPDIR", scratch.Path()}});
    ASSERT_TRUE(qem.WaitFor("BEGIN", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
    // The window is found by its exact title, "qem <path>". --sync waits for it, and timeout
    // bounds the wait at 10 s.
    const std::string window = Shell("timeout 10 xdotool search --sync --name '^qem <" + path + ">$' | head -1");
    ASSERT_FALSE(window.empty());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // std::stoul stops at the newline that xdotool prints after the id.
    const Window engine = std::stoul(window);

    // Counts the SHOWN lines expected so far, one per step shown.
    int shown = 0;
    // Sends the step's key to the engine window and waits for its menu.
    auto show = [&](const char* step) {
        // The pointer is put inside the engine window at (20, 20) before the step's key is sent.
        Shell("xdotool mousemove --window " + window + " 20 20 key " + step);
        ++shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits up to 10 s, in 20 ms polls, until qem has printed as many SHOWN lines as there
        // have been steps.
        while (Count(qem.Output(), "SHOWN") < shown && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Count(qem.Output(), "SHOWN"), shown) << step;
        return WaitForMenu(d, engine);
    };
    auto lowerItem = [](const Rect& menu) {
        // The point is at the menu's horizontal centre and three quarters down. For m's two items
        // it falls on Quit: a menu at y 80 and 40 high gives y 110.
        return std::to_string(menu.x + menu.width / 2) + " " + std::to_string(menu.y + menu.height * 3 / 4);
    };

    Rect menu = show("a");
    ASSERT_GT(menu.width, 0) << qem.Output() << qem.Errors();
    const Rect on = WindowOnScreen(d, engine);
    // The menu's corner is the window origin plus (100, 80), so DRAW's point is relative to the
    // window.
    EXPECT_EQ(menu.x, on.x + 100);
    EXPECT_EQ(menu.y, on.y + 80);
    Shell("xdotool key Down key Down key Return");
    ASSERT_TRUE(qem.WaitFor("END a")) << qem.Output() << qem.Errors();
    show("b");
    Shell("xdotool key Escape");
    ASSERT_TRUE(qem.WaitFor("END b")) << qem.Output();
    show("c");
    // (500, 400) lies well away from a menu drawn at (100, 80), so the click dismisses it.
    Shell("xdotool mousemove --window " + window + " 500 400 click 1");
    ASSERT_TRUE(qem.WaitFor("END c")) << qem.Output();
    menu = show("d");
    Shell("xdotool mousemove " + lowerItem(menu) + " click 1");
    ASSERT_TRUE(qem.WaitFor("END d")) << qem.Output();
    show("e");
    // Right opens the More submenu, and the pause lets it appear before Return chooses Deep.
    Shell("xdotool key Down key Down key Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shell("xdotool key Return");
    ASSERT_TRUE(qem.WaitFor("END e")) << qem.Output();
    menu = show("f");
    Shell("xdotool mousemove " + lowerItem(menu) + " click 1");
    // The click on the disabled Quit leaves the menu open, so Escape is needed to close it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shell("xdotool key Escape");
    ASSERT_TRUE(qem.WaitFor("END f")) << qem.Output();
    menu = show("g");
    Shell("xdotool mousemove " + lowerItem(menu) + " click 1");
    ASSERT_TRUE(qem.WaitFor("END g")) << qem.Output();
    // Step h shows no menu, so its key is sent directly instead of through show().
    Shell("xdotool mousemove --window " + window + " 20 20 key h");
    const std::string error = "\nVirtualMachine ERROR (line 24): DRAW: \n";
    ASSERT_TRUE(qem.WaitFor(error)) << qem.Output();
    XCloseDisplay(d);

    const std::string warning = "\nVirtualMachine WARNING (line ";
    EXPECT_EQ(AfterBegin(qem.Output(), error),
              "SHOWN\n2\nEND a\n"
              "SHOWN\n0\nEND b\n"
              "SHOWN\n0\nEND c\n"
              "SHOWN\n2\nEND d\n"
              "SHOWN\n7\nTrue\nTrue\nEND e\n"
              "SHOWN\n0\nEND f\n"
              "SHOWN\n2\nTrue\nFalse\nEND g\n" +
                  warning + "21): ID 99 is an invalid menu item.False\n" + warning +
                  "22): ID 0 is an invalid menu item." + warning + "23): A menu cannot contain itself.");
}
