// CVmMenu through scripts run in a machine of the test: items, separators
// and submenus as the menu holds them, states by command id with their
// warnings, refused cycles, submenus that outlive the script's references,
// call modes. (Showing menus is in the program's tests.)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "media/script/CVmMenu.h"
#include "support/MethodScript.h"
#include "vm/VirtualMachine.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// ITEMS(menu): the menu's items as a string: "T<id>" for a text item
// (with "c" when checked, "g" when greyed), "S" for a separator, "M:<text>"
// for a submenu.
class TestFunctions : public CVmRegisterFunction {
public:
    // The base class's functions come first, then ITEMS for reading a menu's items back.
    bool RegisterMethods(int32_t n) override {
        CVmRegisterFunction::RegisterMethods(n);
        AddFunction("ITEMS", &TestFunctions::Items);
        return true;
    }

private:
    // Walks only the menu's own items: a submenu shows as "M:" plus its text, never its contents.
    // For example, a checked, greyed text item with id 3 gives "T3cg".
    void Items(CVmClassBase*, int) {
        CVmMenu* menu;
        // If the parameter does not read as a menu, nothing is returned.
        if (!ReadParams(menu)) return;
        std::string text;
        for (const PopupMenu::Item& item : menu->Menu()->Items()) {
            if (!text.empty()) text += ' ';
            switch (item.kind) {
            case PopupMenu::Kind::kText:
                text += "T" + std::to_string(item.id) + (item.checked ? "c" : "") + (item.grayed ? "g" : "");
                break;
            case PopupMenu::Kind::kSeparator:
                text += "S";
                break;
            case PopupMenu::Kind::kSubmenu:
                text += "M:" + item.text;
                break;
            }
        }
        VmReturnString(text.c_str());
    }
};

std::string RunScript(const std::function<void(MethodScript&)>& build) {
    return RunMain(build, {new CVmMenu::CRegister()}, new TestFunctions());
}

Opnd Member(MethodScript& s, const Opnd& object, const char* member) {
    const Opnd v = s.Local(VInt(-1));
    s.Builder().Emit(OP_MEMBER_READ, object, I(s.Builder().MethodName(member)), v);
    return v;
}

// Each warning the machine prints starts with this. The expected outputs below join it to the
// message text that follows.
const std::string kWarning = "\nVirtualMachine WARNING (line 0): ";

}  // namespace

TEST(MenuScript, ItemsSeparatorsAndSubmenusInOrder) {
    const std::string out = RunScript([](MethodScript& s) {
        const Opnd m = s.New("CVMMENU");
        const Opnd more = s.New("CVMMENU", {VStr("More")});
        const Opnd untitled = s.New("CVMMENU");
        const Opnd empty = s.New("CVMMENU", {VStr("")});
        s.Call(m, "ADDITEM", {VStr("Open"), VInt(1)});
        // With no argument, ADDITEM adds a separator, as it does for the Integer below.
        s.Call(m, "ADDITEM", {});
        s.Call(m, "ADDITEM", {more});
        s.Call(m, "ADDITEM", {VInt(5)});  // neither a menu nor a text: a separator
        // A submenu made without a title shows as "M:...", while one titled "" shows as "M:".
        s.Call(m, "ADDITEM", {untitled});
        s.Call(m, "ADDITEM", {empty});
        s.Call(m, "ADDITEM", {VStr("Quit"), VInt(2)});
        s.Call(m, "ADDITEM", {more});  // one submenu in two places
        s.Record(s.Global("ITEMS", {m}));
        s.Record(s.Call(m, "DRAW", {VInt(10), VInt(10)}));  // no window to show it in
    });
    // Eight items in the order added; the final "0" is DRAW's answer.
    EXPECT_EQ(out, "T1 S M:More S M:... M: T2 M:More\n0\n");
}

TEST(MenuScript, StatesByCommandIdAndInvalidIds) {
    const std::string out = RunScript([](MethodScript& s) {
        const Opnd m = s.New("CVMMENU");
        const Opnd more = s.New("CVMMENU", {VStr("More")});
        s.Call(more, "ADDITEM", {VStr("Deep"), VInt(7)});
        s.Call(m, "ADDITEM", {VStr("Open"), VInt(1)});
        s.Call(m, "ADDITEM", {more});
        s.Call(m, "ADDITEM", {VStr("Quit"), VInt(2)});
        // A second item with id 1. CHECK below marks only the first of the two, as "T1c ... T1"
        // shows.
        s.Call(m, "ADDITEM", {VStr("Open twice"), VInt(1)});
        s.Call(m, "CHECK", {VInt(1)});
        s.Record(s.Call(m, "ISCHECKED", {VInt(1)}));
        s.Call(m, "CHECK", {VInt(7)});  // found in the submenu
        // DISABLE shows as "g" on T2, and the ENABLE below removes it.
        s.Call(m, "DISABLE", {VInt(2)});
        s.Record(s.Global("ITEMS", {m}));
        s.Record(s.Global("ITEMS", {more}));
        s.Call(m, "UNCHECK", {VInt(1)});
        s.Call(m, "ENABLE", {VInt(2)});
        s.Record(s.Call(m, "ISCHECKED", {VInt(1)}));
        s.Record(s.Call(more, "ISCHECKED", {VInt(7)}));
        s.Record(s.Global("ITEMS", {m}));
        // Every call after BAD names an id that no item of that menu holds. ISCHECKED warns and
        // answers False, and each of the four state calls warns and changes nothing, so the final
        // ITEMS reads as before.
        s.Print("BAD\n");
        s.Record(s.Call(m, "ISCHECKED", {VInt(99)}));
        s.Call(m, "CHECK", {VInt(0)});
        s.Call(m, "UNCHECK", {VInt(-3)});
        s.Call(m, "ENABLE", {VInt(99)});
        s.Call(more, "DISABLE", {VInt(1)});  // a submenu does not see its parent
        s.Record(s.Global("ITEMS", {m}));
    });
    // (The message texts are the engine's; the program's tests show them.)
    EXPECT_EQ(out, "True\nT1c M:More T2g T1\nT7c\nFalse\nTrue\nT1 M:More T2 T1\nBAD\n" + kWarning + "False\n" +
                       kWarning + kWarning + kWarning + kWarning + "T1 M:More T2 T1\n");
}

TEST(MenuScript, ACycleIsRefusedWithAWarning) {
    const std::string out = RunScript([](MethodScript& s) {
        const Opnd m = s.New("CVMMENU", {VStr("Top")});
        const Opnd a = s.New("CVMMENU", {VStr("A")});
        const Opnd b = s.New("CVMMENU", {VStr("B")});
        // a goes into m and b into a. Each of the next three calls would close a loop (m in m, m
        // in b, a in b), so each gives one warning; b stays empty and its ITEMS line is blank.
        s.Call(m, "ADDITEM", {a});
        s.Call(a, "ADDITEM", {b});
        s.Call(m, "ADDITEM", {m});
        s.Call(b, "ADDITEM", {m});
        s.Call(b, "ADDITEM", {a});
        s.Record(s.Global("ITEMS", {m}));
        s.Record(s.Global("ITEMS", {a}));
        s.Record(s.Global("ITEMS", {b}));
    });
    const std::string cycle = kWarning + "A menu cannot contain itself.";
    EXPECT_EQ(out, cycle + cycle + cycle + "M:A\nM:B\n\n");
}

TEST(MenuScript, ASubmenuLivesWhileAMenuHoldsIt) {
    const std::string out = RunScript([](MethodScript& s) {
        const Opnd m = s.New("CVMMENU");
        const Opnd more = s.New("CVMMENU", {VStr("More")});
        s.Call(more, "ADDITEM", {VStr("Deep"), VInt(7)});
        s.Call(m, "ADDITEM", {more});
        // Copying 0 over more drops the script's only reference. m's hold keeps the submenu alive,
        // so CHECK 7 still finds it.
        s.Builder().Emit(OP_COPY, VInt(0), None(), more);  // the script's own reference goes
        s.Call(m, "CHECK", {VInt(7)});
        s.Record(s.Call(m, "ISCHECKED", {VInt(7)}));
        s.Record(s.Global("ITEMS", {m}));
    });
    EXPECT_EQ(out, "True\nM:More\n");
}

TEST(MenuScript, MethodsAnswerMethodCallsOnly) {
    // Each method, read as a member, stops the script with an error naming the method and an empty
    // message.
    for (const char* method : {"ADDITEM", "DRAW", "ISCHECKED", "CHECK", "UNCHECK", "ENABLE", "DISABLE"}) {
        const std::string out = RunScript([method](MethodScript& s) {
            const Opnd m = s.New("CVMMENU");
            s.Call(m, "ADDITEM", {VStr("Open"), VInt(1)});
            Member(s, m, method);
            s.Print("went on\n");
        });
        EXPECT_EQ(FirstError(out), std::string(method) + ": ") << out;
        EXPECT_EQ(out.find("went on"), std::string::npos) << out;
    }
}

TEST(MenuScript, ALongChainOfMenusIsFreedWithoutRecursion) {
    CVmValue top;
    // top holds the only reference to the head of the chain; tail is just a raw pointer into it.
    top.SetObject(new CVmMenu("top"));
    CVmMenu* tail = static_cast<CVmMenu*>(top.asObject);
    for (int i = 0; i < 300000; ++i) {
        CVmMenu* next = new CVmMenu(nullptr);
        // Each new menu is held by the one before it, so the whole chain hangs from top alone.
        ASSERT_TRUE(tail->AddSubmenu(next));
        tail = next;
    }
    tail->Menu()->AddText("end", 9);
    // Find searches down through all 300000 levels for the item at the end.
    EXPECT_NE(static_cast<CVmMenu*>(top.asObject)->Menu()->Find(9), nullptr);
    // Dropping the only reference releases the whole chain at once. At this depth, a release that
    // recursed once per level would risk the stack, so the test checks that the release completes.
    top.SetVoid();
}

}  // namespace QEM_UNITY_ID
}  // namespace
