// Web pages and the engine window end to end: qem runs a frame script that
// places a page window in the engine window, a step for each key the test
// sends; the test reads the window's place on the display and the screen's
// pixels. Then the browser class moves and sizes the engine window, and its
// Quit ends the program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

// After the test framework and the script writer, whose names (None, Bool)
// the X headers' macros would take.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

using namespace qemtest;

namespace {

// Prints the label and a space, then records the value, so each pair of calls gives one transcript
// line such as "size [ 1 , 1 ]" in the expected output.
void Show(MethodScript& s, const std::string& label, const Opnd& value) {
    s.Print((label + " ").c_str());
    s.Record(value);
}

// The defaults (-1 position, 0 size) are what only() returns when the child count is wrong, so the
// field checks then fail visibly instead of reading a stray window.
struct Geometry {
    int x = -1, y = -1;
    unsigned width = 0, height = 0;
};

// The engine window's children on the display.
std::vector<Geometry> Children(Display* d, Window w) {
    // Returns an empty list when XQueryTree fails, and skips any child whose geometry query fails,
    // so the count check in only() notices either case.
    std::vector<Geometry> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        Geometry g;
        unsigned border = 0, depth = 0;
        Window r;
        if (XGetGeometry(d, children[i], &r, &g.x, &g.y, &g.width, &g.height, &border, &depth)) found.push_back(g);
    }
    // XQueryTree allocates the child list; it can be null when there are no children, hence the
    // check before XFree.
    if (children) XFree(children);
    return found;
}

// The screen's colour at a point of the window, as 0xRRGGBB.
unsigned long PixelAt(Display* d, Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    // XGetImage below reads the root window, which gives what the screen shows with child windows
    // on top; the point is first moved to root coordinates, e.g. (200, 125) in an engine window
    // placed at (10, 20) on the root reads root (210, 145).
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XImage* image = XGetImage(d, DefaultRootWindow(d), rx, ry, 1, 1, AllPlanes, ZPixmap);
    // 0xFFFFFFFF can never equal a masked 24-bit colour, so a failed read keeps the polling loops
    // going and fails the colour checks.
    if (!image) return 0xFFFFFFFF;
    // Keeps only the low 24 bits, dropping any bits above the colour bits of the pixel value, so
    // comparisons against 0xRRGGBB work.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

}  // namespace

TEST(BrowserScriptProgram, APageWindowInTheEngineWindowAndTheEngineWindowMoved) {
    if (!std::getenv("DISPLAY") || Shell("command -v xdotool").empty()) GTEST_SKIP() << "no display or xdotool";
    ScratchFolder scratch;
    const std::string page = scratch.Make("red.html");
    WriteFile(page, "<html><body style=\"margin:0;background:#ff0000\"></body></html>");

    // The script runs at every frame, so its objects live in two globals; the jump skips the
    // creating block once the page window exists, so BEGIN, the first size and position, and MADE
    // print only on the first frame.
    MethodScript s("ONFRAME");
    ProgramBuilder& b = s.Builder();
    b.SetGlobalCount(2);
    const Opnd w = G(0), browser = G(1);
    const Label made = b.NewLabel();
    b.Emit(OP_JUMP_NOT_VOID, w, None(), At(made));
    b.Emit(OP_COPY, s.New("CVMIEWINDOW"), None(), w);
    b.Emit(OP_COPY, s.New("CVMWEBBROWSER"), None(), browser);
    s.Print("BEGIN\n");
    // A new page window is 1 x 1 at 0, 0 here, matched on the display by the checks after the
    // first only() call.
    Show(s, "size", s.Call(w, "GETSIZE", {}));
    Show(s, "position", s.Call(w, "GETPOSITION", {}));
    s.Print("MADE\n");
    b.Bind(made);
    const Opnd key = s.Global("KEYBOARD");
    // The test waits for "END a" after pressing the key, and the expected transcript shows it
    // after this step's lines.
    KeyStep(s, key, "a", [&] {
        // Three forms of SETSIZE: a vector, two numbers, a one-element vector; the last answers [
        // 5 , 0 ] to the script while the display keeps height 1, since an X window cannot be 0
        // high.
        s.Call(w, "SETSIZE", {VFloats({640, 480})});
        Show(s, "vector", s.Call(w, "GETSIZE", {}));
        s.Call(w, "SETSIZE", {VInt(640), VInt(480)});
        Show(s, "numbers", s.Call(w, "GETSIZE", {}));
        s.Call(w, "SETSIZE", {VFloats({5})});
        Show(s, "short", s.Call(w, "GETSIZE", {}));
    });
    KeyStep(s, key, "b", [&] {
        // Position and size are set before NAVIGATE, and the display check expects the child at
        // 100, 50 sized 200 x 150.
        s.Call(w, "SETPOSITION", {VInt(100), VInt(50)});
        s.Call(w, "SETSIZE", {VInt(200), VInt(150)});
        s.Call(w, "NAVIGATE", {VStr(page.c_str())});
        Show(s, "position", s.Call(w, "GETPOSITION", {}));
    });
    KeyStep(s, key, "c", [&] {
        // After a page that does not exist and GOBACK, the expected transcript shows Void for both
        // the URL and the name.
        s.Call(w, "NAVIGATE", {VStr("no-such-page.html")});
        s.Call(browser, "GOBACK", {});
        Show(s, "url", s.Call(browser, "LOCATIONURL", {}));
        Show(s, "name", s.Call(browser, "LOCATIONNAME", {}));
        s.Call(browser, "SETSIZE", {VInt(320), VInt(240)});
        Show(s, "size", s.Call(browser, "GETSIZE", {}));
        s.Call(browser, "SETPOSITION", {VInt(30), VInt(40)});
        Show(s, "position", s.Call(browser, "GETPOSITION", {}));
        // The expected "full [ 1280 , 1024 ]" and corner 0, 0 tie this check to a display of that
        // size.
        s.Call(browser, "FULLSCREEN", {VBool(true)});
        Show(s, "full", s.Call(browser, "GETSIZE", {}));
        Show(s, "corner", s.Call(browser, "GETPOSITION", {}));
        b.Line(31);
        s.Call(browser, "NAVIGATE", {VInt(5)});
    });

    const std::vector<uint8_t> bytes = s.File();
    const std::string path = scratch.Make("browser.bin");
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    // TMPDIR points into the scratch folder so the program's temporary files land there; -w and -h
    // give the 640 x 480 engine window.
    QemProcess qem(QEM_PROGRAM, {path, "-w", "640", "-h", "480"}, path + ".out", {{"TMPDIR", scratch.Path()}});
    ASSERT_TRUE(qem.WaitFor("MADE", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
    // Finds the engine window by its title "qem <path>"; --sync waits for it to appear, timeout
    // caps the wait at 10 seconds, head keeps the first id; an empty answer means no window was
    // found.
    const std::string id = Shell("timeout 10 xdotool search --sync --name '^qem <" + path + ">$' | head -1");
    ASSERT_FALSE(id.empty());
    // The id is decimal text; stoul stops at the trailing newline.
    const Window engine = std::stoul(id);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // The engine window must have exactly one child, the page window; otherwise a default Geometry
    // comes back so the field checks fail.
    auto only = [&] {
        const std::vector<Geometry> children = Children(d, engine);
        EXPECT_EQ(children.size(), 1u);
        return children.empty() ? Geometry() : children[0];
    };
    Geometry g = only();
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 1u);
    EXPECT_EQ(g.height, 1u);

    auto press = [&](const char* step) {
        // The pointer is put inside the engine window at 600, 450 so the key goes to that window;
        // the step is done when its "END" line appears.
        Shell("xdotool mousemove --window " + id + " 600 450 key " + step);
        return qem.WaitFor(std::string("END ") + step);
    };
    ASSERT_TRUE(press("a")) << qem.Output() << qem.Errors();
    g = only();
    EXPECT_EQ(g.width, 5u);
    EXPECT_EQ(g.height, 1u);  // the display's least
    ASSERT_TRUE(press("b")) << qem.Output() << qem.Errors();
    g = only();
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 50);
    EXPECT_EQ(g.width, 200u);
    EXPECT_EQ(g.height, 150u);
    // The page draws within a few seconds.
    unsigned long inside = 0;
    // Polls up to 100 times at 100 ms, about 10 s; (200, 125) is the middle of the page window at
    // 100, 50 sized 200 x 150, i.e. 100 + 100 and 50 + 75.
    for (int i = 0; i < 100 && inside != 0xFF0000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        inside = PixelAt(d, engine, 200, 125);
    }
    EXPECT_EQ(inside, 0xFF0000u) << qem.Errors();
    // (50, 300) lies outside the page window, so it must not show the page's red.
    EXPECT_NE(PixelAt(d, engine, 50, 300), 0xFF0000u);

    // Step c ends in a script error instead of "END c", so the test waits for the error line
    // instead of using press().
    Shell("xdotool mousemove --window " + id + " 600 450 key c");
    const std::string error = "\nVirtualMachine ERROR (line 31): NAVIGATE: Param n. 1 must be a string.\n";
    ASSERT_TRUE(qem.WaitFor(error)) << qem.Output() << qem.Errors();
    XCloseDisplay(d);
    // The program, with its pages, ends cleanly when asked.
    EXPECT_TRUE(qem.Running());
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0) << qem.Errors();
    EXPECT_EQ(qem.Errors().find("X error"), std::string::npos) << qem.Errors();
    // The transcript from BEGIN up to the error line.
    EXPECT_EQ(AfterBegin(qem.Output(), error),
              "size [ 1 , 1 ]\nposition [ 0 , 0 ]\nMADE\n"
              "vector [ 640 , 480 ]\nnumbers [ 640 , 480 ]\nshort [ 5 , 0 ]\nEND a\n"
              "position [ 100 , 50 ]\nEND b\n"
              "url Void\nname Void\nsize [ 320 , 240 ]\nposition [ 30 , 40 ]\nfull [ 1280 , 1024 ]\ncorner [ 0 , 0 ]\n");
}

// A page window made in OnInit and one made in a later frame show their
// pages, drawn without GL compositing: no X error reaches the console.
TEST(BrowserScriptProgram, PageWindowsFromOnInitAndALaterFrameShowWithoutXErrors) {
    if (!std::getenv("DISPLAY") || Shell("command -v xdotool").empty()) GTEST_SKIP() << "no display or xdotool";
    ScratchFolder scratch;
    const std::string red = scratch.Make("red.html"), blue = scratch.Make("blue.html");
    WriteFile(red, "<html><body style=\"margin:0;background:#ff0000\"></body></html>");
    WriteFile(blue, "<html><body style=\"margin:0;background:#0000ff\"></body></html>");

    MethodScript s("ONINIT");
    ProgramBuilder& b = s.Builder();
    b.SetGlobalCount(2);
    b.Emit(OP_COPY, s.New("CVMIEWINDOW"), None(), G(0));
    s.Call(G(0), "SETSIZE", {VInt(100), VInt(100)});
    s.Call(G(0), "NAVIGATE", {VStr(red.c_str())});
    // Starts the frame handler, which makes the second window once, guarded by G(1) in the same
    // way as the first test.
    s.Then("ONFRAME");
    const Label made = b.NewLabel();
    b.Emit(OP_JUMP_NOT_VOID, G(1), None(), At(made));
    b.Emit(OP_COPY, s.New("CVMIEWINDOW"), None(), G(1));
    // With both windows 100 x 100, (50, 50) is the middle of the first at 0, 0 and (250, 50) the
    // middle of the second at 200, 0.
    s.Call(G(1), "SETPOSITION", {VInt(200), VInt(0)});
    s.Call(G(1), "SETSIZE", {VInt(100), VInt(100)});
    s.Call(G(1), "NAVIGATE", {VStr(blue.c_str())});
    s.Print("MADE\n");
    b.Bind(made);

    const std::vector<uint8_t> bytes = s.File();
    const std::string path = scratch.Make("pages.bin");
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    QemProcess qem(QEM_PROGRAM, {path, "-w", "640", "-h", "480"}, path + ".out", {{"TMPDIR", scratch.Path()}});
    ASSERT_TRUE(qem.WaitFor("MADE", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
    const std::string id = Shell("timeout 10 xdotool search --sync --name '^qem <" + path + ">$' | head -1");
    ASSERT_FALSE(id.empty());
    const Window engine = std::stoul(id);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    unsigned long first = 0, second = 0;
    // Polls up to 150 times at 100 ms, about 15 s, until both windows show their colours.
    for (int i = 0; i < 150 && (first != 0xFF0000 || second != 0x0000FF); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first = PixelAt(d, engine, 50, 50);
        second = PixelAt(d, engine, 250, 50);
    }
    XCloseDisplay(d);
    EXPECT_EQ(first, 0xFF0000u) << qem.Errors();
    EXPECT_EQ(second, 0x0000FFu) << qem.Errors();
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0) << qem.Errors();
    EXPECT_EQ(qem.Errors().find("X error"), std::string::npos) << qem.Errors();
}

TEST(BrowserScriptProgram, QuitStopsTheScriptAndEndsTheProgram) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    MethodScript s("ONINIT");
    s.Print("BEGIN\n");
    const Opnd browser = s.New("CVMWEBBROWSER");
    s.Builder().Line(7);
    s.Call(browser, "QUIT", {});
    s.Print("DONE\n");  // not reached
    const std::vector<uint8_t> bytes = s.File();
    const std::string path = scratch.Make("quit.bin");
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    QemProcess qem(QEM_PROGRAM, {path}, path + ".out", {{"TMPDIR", scratch.Path()}});
    EXPECT_EQ(qem.WaitExit(std::chrono::seconds(30)), 0) << qem.Output();
    EXPECT_NE(qem.Output().find("BEGIN\n\nVirtualMachine ERROR (line 7): QUIT: \n"), std::string::npos) << qem.Output();
    EXPECT_EQ(qem.Output().find("DONE"), std::string::npos);
}

// A page window shows an http page with its picture, for a local script and
// for a script from the web, and a script from the web shows its own page,
// downloaded into its folder, with the folder's picture.
TEST(BrowserScriptProgram, PagesShowWithTheirPictures) {
    if (!std::getenv("DISPLAY") || Shell("command -v xdotool").empty()) GTEST_SKIP() << "no display or xdotool";
    ScratchFolder scratch;
    HttpTestServer server;
    const std::string page = "<html><body style=\"margin:0;background:#ff0000\">"
                             "<img src=\"pic.svg\" style=\"display:block\"></body></html>";
    const std::string picture = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"50\">"
                                "<rect width=\"50\" height=\"50\" fill=\"#00ff00\"/></svg>";
    // Only the /site/ entries send a Content-Type header; the /web/ copies are for the scripts
    // served from the web.
    server.Serve("/site/page.html", page, 200, "Content-Type: text/html\r\n");
    server.Serve("/site/pic.svg", picture, 200, "Content-Type: image/svg+xml\r\n");
    server.Serve("/web/page.html", page);
    server.Serve("/web/pic.svg", picture);
    // A local script opening an http page, a web script opening the same page, and a web script
    // opening its own page by a relative name.
    const struct {
        bool web;
        std::string navigate;
    } cases[] = {
        {false, server.Url("/site/page.html")},
        {true, server.Url("/site/page.html")},
        {true, "page.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.web ? "web " : "local ") + c.navigate);
        MethodScript s("ONDOWNLOAD");
        if (c.web) {
            // In the download handler the web script fetches the page and picture, which sit next
            // to the script at /web/, before OnInit runs.
            s.Global("FILEDOWNLOAD", {VStr("page.html")});
            s.Global("FILEDOWNLOAD", {VStr("pic.svg")});
        }
        s.Then("ONINIT");
        const Opnd w = s.New("CVMIEWINDOW");
        s.Call(w, "SETSIZE", {VInt(200), VInt(150)});
        s.Call(w, "NAVIGATE", {VStr(c.navigate.c_str())});
        s.Print("MADE\n");
        const std::vector<uint8_t> bytes = s.File();
        std::string location = scratch.Make("pages.bin");
        if (c.web) {
            // The web script is served from /web/pages.bin and qem is given its URL, so the
            // relative names resolve under /web/.
            server.Serve("/web/pages.bin", std::string(bytes.begin(), bytes.end()));
            location = server.Url("/web/pages.bin");
        } else {
            WriteFile(location, std::string(bytes.begin(), bytes.end()));
        }
        QemProcess qem(QEM_PROGRAM, {location, "-w", "640", "-h", "480"}, scratch.Make("out.txt"),
                       {{"TMPDIR", scratch.Path()}});
        ASSERT_TRUE(qem.WaitFor("MADE", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
        const std::string id = Shell("timeout 10 xdotool search --sync --name '^qem <" + location + ">$' | head -1");
        ASSERT_FALSE(id.empty());
        const Window engine = std::stoul(id);
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        unsigned long inPicture = 0, beside = 0;
        // With margin 0 and a block image, (25, 25) is inside the 50 x 50 green picture at the top
        // left and (150, 100) is red body within the 200 x 150 window.
        for (int i = 0; i < 150 && (inPicture != 0x00FF00 || beside != 0xFF0000); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            inPicture = PixelAt(d, engine, 25, 25);
            beside = PixelAt(d, engine, 150, 100);
        }
        XCloseDisplay(d);
        EXPECT_EQ(inPicture, 0x00FF00u) << qem.Errors();
        EXPECT_EQ(beside, 0xFF0000u) << qem.Errors();
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0) << qem.Errors();
    }
}
