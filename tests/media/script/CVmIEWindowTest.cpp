// CVmIEWindow through scripts run in a machine of the test, without an
// engine window (so without a page): the stored place and size in each form
// the methods take them, and the parameter errors. (The window and its page
// are in the program's tests.)
#include <gtest/gtest.h>

#include <string>

#include "media/script/CVmIEWindow.h"
#include "support/MethodScript.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

TEST(IEWindowScript, PlaceAndSizeAreStoredInEveryForm) {
    const std::string out = RunMain(
        [](MethodScript& s) {
            const Opnd w = s.New("CVMIEWINDOW");
            s.Record(s.Call(w, "GETSIZE", {}));
            s.Record(s.Call(w, "GETPOSITION", {}));
            s.Call(w, "SETSIZE", {VFloats({640, 480})});
            s.Record(s.Call(w, "GETSIZE", {}));
            s.Call(w, "SETSIZE", {VInt(320), VReal(240.75f)});
            s.Record(s.Call(w, "GETSIZE", {}));
            s.Call(w, "SETSIZE", {VFloats({5})});
            s.Record(s.Call(w, "GETSIZE", {}));
            s.Call(w, "SETPOSITION", {VFloats({-10, 20, 30})});
            s.Record(s.Call(w, "GETPOSITION", {}));
            s.Call(w, "SETPOSITION", {VInt(100), VInt(50)});
            s.Record(s.Call(w, "GETPOSITION", {}));
            s.Call(w, "SETSIZE", {VFloats({1e12f, -1e12f})});
            s.Record(s.Call(w, "GETSIZE", {}));
            s.Call(w, "NAVIGATE", {VStr("about:blank")});  // no page here: nothing happens
        },
        {new CVmIEWindow::CRegister()});
    EXPECT_EQ(out,
              "[ 1 , 1 ]\n[ 0 , 0 ]\n[ 640 , 480 ]\n[ 320 , 240 ]\n[ 5 , 0 ]\n[ -10 , 20 ]\n[ 100 , 50 ]\n"
              "[ 2.14748e+09 , -2.14748e+09 ]\n");
}

TEST(IEWindowScript, AMissingOrWrongParameterStopsTheScriptAndChangesNothing) {
    struct Row {
        const char* method;
        std::vector<Opnd> args;
    };
    const Row rows[] = {{"SETSIZE", {VInt(7)}}, {"SETPOSITION", {VStr("a"), VInt(1)}}, {"NAVIGATE", {VInt(5)}},
                        {"NAVIGATE", {}}};
    for (const Row& row : rows) {
        const std::string out = RunMain(
            [&row](MethodScript& s) {
                const Opnd w = s.New("CVMIEWINDOW");
                s.Call(w, row.method, row.args);
                s.Print("went on\n");
            },
            {new CVmIEWindow::CRegister()});
        EXPECT_NE(FirstError(out), "") << row.method << out;
        EXPECT_EQ(out.find("went on"), std::string::npos) << out;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
