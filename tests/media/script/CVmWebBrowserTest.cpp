// CVmWebBrowser through scripts run in a machine of the test over a
// stand-in engine, with no engine window: no hosting browser, so the
// browser's methods do nothing; Navigate's check of its parameter; Quit.
// (The engine window's place and size are in the program's tests.)
#include <gtest/gtest.h>

#include <string>

#include "media/script/CVmWebBrowser.h"
#include "support/MethodScript.h"
#include "support/StandInEngine.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

TEST(WebBrowserScript, WithoutAHostingBrowserItsMethodsDoNothing) {
    StandInEngine engine;
    const std::string out = RunMain(
        [](MethodScript& s) {
            const Opnd b = s.New("CVMWEBBROWSER");
            for (const char* name : {"GOBACK", "GOFORWARD", "GOHOME"}) s.Record(s.Call(b, name, {}));
            for (const char* name : {"LOCATIONNAME", "LOCATIONURL"}) s.Record(s.Call(b, name, {}));
            s.Record(s.Call(b, "SILENT", {VBool(true)}));
            s.Record(s.Call(b, "THEATERMODE", {VBool(true)}));
            s.Record(s.Call(b, "NAVIGATE", {VStr("http://example.test/"), VBool(true)}));
            s.Record(s.Call(b, "GETPOSITION", {}));  // no engine window
            s.Record(s.Call(b, "GETSIZE", {}));
        },
        {new CVmWebBrowser::CRegister()});
    EXPECT_EQ(out, "Void\nVoid\nVoid\nVoid\nVoid\nVoid\nVoid\nVoid\n[ 0 , 0 ]\n[ 0 , 0 ]\n");
    EXPECT_FALSE(engine.quitRequested);
}

TEST(WebBrowserScript, NavigateNeedsAStringAndQuitStopsTheScript) {
    StandInEngine engine;
    const std::string navigate = RunMain(
        [](MethodScript& s) {
            s.Call(s.New("CVMWEBBROWSER"), "NAVIGATE", {VInt(5)});
            s.Print("went on\n");
        },
        {new CVmWebBrowser::CRegister()});
    // (The message texts are the engine's; the program's tests show them.)
    EXPECT_EQ(FirstError(navigate), "NAVIGATE: ") << navigate;
    EXPECT_EQ(navigate.find("went on"), std::string::npos);
    EXPECT_FALSE(engine.quitRequested);

    const std::string quit = RunMain(
        [](MethodScript& s) {
            s.Call(s.New("CVMWEBBROWSER"), "QUIT", {});
            s.Print("went on\n");
        },
        {new CVmWebBrowser::CRegister()});
    EXPECT_EQ(FirstError(quit), "QUIT: ") << quit;
    EXPECT_EQ(quit.find("went on"), std::string::npos);
    EXPECT_TRUE(engine.quitRequested);
}

}  // namespace QEM_UNITY_ID
}  // namespace
