// Popup menus: the model a script builds (text items with command ids,
// check marks and a greyed state, separators, submenus) and showing it at a
// point of a window until the user chooses an item or dismisses it.
//
// Items are looked up by command id as Windows looks menu items up by
// command: depth first through submenus, in order, the first match wins; id
// 0 never matches (separators carry it). A submenu is shared, not copied: a
// change to it shows in every menu that holds it. No menu may hold itself,
// at any depth.
//
// Texts are engine text (Windows-1252); '&' marks the next character as the
// item's access key and "&&" is a plain '&'.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PopupMenu {
public:
    enum class Kind { kText, kSeparator, kSubmenu };
    struct Item {
        Kind kind = Kind::kText;
        std::string text;
        int32_t id = 0;
        bool checked = false;
        bool grayed = false;
        std::shared_ptr<PopupMenu> submenu;  // kSubmenu only
    };

    // The text a submenu is shown with when it has no title.
    static constexpr const char* kUntitled = "...";

    PopupMenu() = default;
    // Lets go of the submenus without recursion, however deep they nest.
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    void AddText(const std::string& text, int32_t id);
    void AddSeparator();
    // Appends the submenu under the text (kUntitled when title is null);
    // false, adding nothing, when the submenu is null, this menu, or holds
    // this menu at any depth.
    bool AddSubmenu(const std::shared_ptr<PopupMenu>& submenu, const std::string* title);

    // Whether the menu is `other` or holds it at any depth.
    bool Reaches(const PopupMenu* other) const;

    // The item with the command id (see above), or null.
    Item* Find(int32_t id);
    // Sets or clears a state of the item with the id; false when there is
    // no such item (nothing changes then).
    bool SetChecked(int32_t id, bool checked);
    bool SetGrayed(int32_t id, bool grayed);

    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// The label GTK shows for a menu text: UTF-8, with the access-key mark '_'
// in place of '&' ("&&" becomes '&', '_' becomes "__").
std::string PopupMenuLabel(const std::string& text);

// Shows the menu with its top-left corner at (x, y) of the X window and
// waits, keeping the engine window responsive without running frames, until
// the user chooses an item or dismisses the menu. Answers the chosen item's
// command id, or 0 (dismissed; no display, GTK cannot start, or the window
// is unknown). On the thread that draws the engine window. The menu closes
// with 0 as soon as `cancelled` (asked every few milliseconds) says so.
int32_t ShowPopupMenu(const std::shared_ptr<PopupMenu>& menu, unsigned long window, int x, int y,
                      const std::function<bool()>& cancelled = nullptr);
