// The popup menu model: lookups by command id through shared submenus,
// check and grey states, refused cycles, and the labels GTK shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/PopupMenu.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

struct Tree {
    // top: Open(1) | sep | More -> [Deep(7), Open(1)] | Quit(2) | Open(1)
    std::shared_ptr<PopupMenu> top = std::make_shared<PopupMenu>();
    std::shared_ptr<PopupMenu> more = std::make_shared<PopupMenu>();
    Tree() {
        const std::string title = "More";
        more->AddText("Deep", 7);
        more->AddText("Open again", 1);
        top->AddText("Open", 1);
        top->AddSeparator();
        EXPECT_TRUE(top->AddSubmenu(more, &title));
        top->AddText("Quit", 2);
        top->AddText("Open last", 1);
    }
};

}  // namespace

TEST(PopupMenuModel, LookupIsDepthFirstFirstMatchAndNeverMatchesZero) {
    Tree t;
    ASSERT_NE(t.top->Find(7), nullptr);
    EXPECT_EQ(t.top->Find(7)->text, "Deep");
    EXPECT_EQ(t.top->Find(1)->text, "Open");  // the first of three
    EXPECT_EQ(t.more->Find(1)->text, "Open again");
    EXPECT_EQ(t.top->Find(0), nullptr);       // the separator carries 0
    EXPECT_EQ(t.top->Find(99), nullptr);
    EXPECT_EQ(t.more->Find(2), nullptr);      // a submenu does not see its parent

    // A submenu placed before an item with the same id is searched first.
    auto front = std::make_shared<PopupMenu>();
    auto inner = std::make_shared<PopupMenu>();
    inner->AddText("inner", 5);
    EXPECT_TRUE(front->AddSubmenu(inner, nullptr));
    front->AddText("outer", 5);
    EXPECT_EQ(front->Find(5)->text, "inner");
}

TEST(PopupMenuModel, StatesChangeTheFirstMatchOnly) {
    Tree t;
    EXPECT_TRUE(t.top->SetChecked(1, true));
    EXPECT_TRUE(t.top->Items()[0].checked);
    EXPECT_FALSE(t.top->Items()[4].checked);
    EXPECT_FALSE(t.more->Items()[1].checked);
    EXPECT_TRUE(t.top->SetChecked(7, true));  // reached through the submenu
    EXPECT_TRUE(t.more->Items()[0].checked);
    EXPECT_TRUE(t.top->SetChecked(1, false));
    EXPECT_FALSE(t.top->Items()[0].checked);

    EXPECT_TRUE(t.top->SetGrayed(2, true));
    EXPECT_TRUE(t.top->Items()[3].grayed);
    EXPECT_TRUE(t.top->SetGrayed(2, false));
    EXPECT_FALSE(t.top->Items()[3].grayed);

    for (int32_t id : {0, 99}) {
        EXPECT_FALSE(t.top->SetChecked(id, true)) << id;
        EXPECT_FALSE(t.top->SetGrayed(id, true)) << id;
    }
    for (const PopupMenu::Item& item : t.top->Items()) EXPECT_FALSE(item.grayed);
    EXPECT_FALSE(t.top->Items()[1].checked);  // the separator
}

TEST(PopupMenuModel, SubmenusAreSharedTitledOrUntitledAndNeverCycle) {
    Tree t;
    EXPECT_EQ(t.top->Items()[2].kind, PopupMenu::Kind::kSubmenu);
    EXPECT_EQ(t.top->Items()[2].text, "More");
    auto other = std::make_shared<PopupMenu>();
    EXPECT_TRUE(other->AddSubmenu(t.more, nullptr));
    EXPECT_EQ(other->Items()[0].text, "...");
    EXPECT_TRUE(other->SetChecked(7, true));  // the same submenu as top's
    EXPECT_TRUE(t.top->Find(7)->checked);

    // The same submenu twice is allowed; itself, or a menu above it, is not.
    EXPECT_TRUE(other->AddSubmenu(t.more, nullptr));
    EXPECT_FALSE(t.top->AddSubmenu(t.top, nullptr));
    EXPECT_FALSE(t.more->AddSubmenu(t.top, nullptr));
    EXPECT_FALSE(t.more->AddSubmenu(nullptr, nullptr));
    EXPECT_EQ(t.more->Items().size(), 2u);
    EXPECT_TRUE(t.top->Reaches(t.more.get()));
    EXPECT_FALSE(t.more->Reaches(t.top.get()));
}

TEST(PopupMenuModel, SubmenusOutliveTheirOtherHolders) {
    auto top = std::make_shared<PopupMenu>();
    std::weak_ptr<PopupMenu> seen;
    {
        auto sub = std::make_shared<PopupMenu>();
        sub->AddText("Deep", 7);
        seen = sub;
        EXPECT_TRUE(top->AddSubmenu(sub, nullptr));
    }
    ASSERT_FALSE(seen.expired());
    EXPECT_TRUE(top->SetChecked(7, true));
    top.reset();
    EXPECT_TRUE(seen.expired());
}

TEST(PopupMenuModel, WideSharingAndDeepNestingStayCheap) {
    // Each level holds the next one twice: 2^40 paths, 40 menus.
    auto top = std::make_shared<PopupMenu>();
    auto level = top;
    for (int i = 0; i < 40; ++i) {
        auto next = std::make_shared<PopupMenu>();
        EXPECT_TRUE(level->AddSubmenu(next, nullptr));
        EXPECT_TRUE(level->AddSubmenu(next, nullptr));
        level = next;
    }
    EXPECT_EQ(top->Find(3), nullptr);
    level->AddText("bottom", 3);
    EXPECT_NE(top->Find(3), nullptr);
    EXPECT_FALSE(level->AddSubmenu(top, nullptr));

    // A chain far deeper than the stack would allow recursion for.
    auto chain = std::make_shared<PopupMenu>();
    auto tail = chain;
    for (int i = 0; i < 200000; ++i) {
        auto next = std::make_shared<PopupMenu>();
        tail->AddSubmenu(next, nullptr);
        tail = next;
    }
    tail->AddText("end", 9);
    EXPECT_NE(chain->Find(9), nullptr);
    EXPECT_FALSE(tail->AddSubmenu(chain, nullptr));
    // Freeing the chain must not recurse either.
    tail.reset();
    chain.reset();
}

TEST(PopupMenuModel, LabelsMarkAccessKeysAndAreUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"&Open", "_Open"},     {"Save && Quit", "Save & Quit"}, {"snake_case", "snake__case"},
        {"caf\xE9", "caf\xC3\xA9"}, {"\x80 &&&x", "\xE2\x82\xAC &_x"}, {"", ""}, {"end&", "end_"},
    };
    for (const auto& c : cases) EXPECT_EQ(PopupMenuLabel(c.first), c.second) << c.first;
}

}  // namespace QEM_UNITY_ID
}  // namespace
