/*
 * Builds and edits the menu model and shows it through the web plug-in. Each menu owns its items
 * in a vector, and submenus are shared pointers. The destructor, Reaches, Find and the plug-in
 * conversion all walk the submenus with their own stacks instead of recursion. Reaches, Find and
 * the conversion also keep a set of menus already seen. ShowPopupMenu converts the model once into
 * a PluginMenu, whose containers keep the addresses handed to the plug-in valid for the whole
 * call. It also hands the plug-in Tick with a Waiting context, which keeps the engine window
 * serviced and checks for cancellation.
 */
#include "PopupMenu.h"

#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/GlutWindow.h"
#include "platform/GtkRuntime.h"
#include "platform/TextEncoding.h"
#include "platform/WebPlugin.h"

// The model

PopupMenu::~PopupMenu() {
    // Moving the submenus out of the items means this menu's own members release nothing deep.
    // Each popped pointer is let go at the end of its loop turn.
    std::vector<std::shared_ptr<PopupMenu>> pending;
    for (Item& item : m_items)
        if (item.submenu) pending.push_back(std::move(item.submenu));
    while (!pending.empty()) {
        std::shared_ptr<PopupMenu> menu = std::move(pending.back());
        pending.pop_back();
        // The last holder empties the menu first, so that its end frees no
        // submenu of its own.
        if (menu.use_count() == 1)
            for (Item& item : menu->m_items)
                if (item.submenu) pending.push_back(std::move(item.submenu));
    }
}

void PopupMenu::AddText(const std::string& text, int32_t id) {
    Item item;
    item.text = text;
    item.id = id;
    m_items.push_back(std::move(item));
}

void PopupMenu::AddSeparator() {
    Item item;
    item.kind = Kind::kSeparator;
    m_items.push_back(std::move(item));
}

bool PopupMenu::AddSubmenu(const std::shared_ptr<PopupMenu>& submenu, const std::string* title) {
    // Reaches counts the menu itself, so this also refuses submenu == this. A submenu that reaches
    // this menu would close a cycle of shared pointers that never frees.
    if (!submenu || submenu->Reaches(this)) return false;
    Item item;
    item.kind = Kind::kSubmenu;
    item.text = title ? *title : kUntitled;
    item.submenu = submenu;
    m_items.push_back(std::move(item));
    return true;
}

bool PopupMenu::Reaches(const PopupMenu* other) const {
    // Menus share submenus, so the same one may be met many times: each is
    // searched once, and without recursion, however deep the nesting.
    std::vector<const PopupMenu*> pending{this};
    // Starting the seen set with this menu means a shared submenu met again is skipped rather than
    // searched twice.
    std::unordered_set<const PopupMenu*> seen{this};
    while (!pending.empty()) {
        const PopupMenu* menu = pending.back();
        pending.pop_back();
        if (menu == other) return true;
        for (const Item& item : menu->m_items)
            if (item.submenu && seen.insert(item.submenu.get()).second) pending.push_back(item.submenu.get());
    }
    return false;
}

PopupMenu::Item* PopupMenu::Find(int32_t id) {
    // Separators and submenus carry 0, and only text items are compared, so a text item added with
    // id 0 can never be found either.
    if (id == 0) return nullptr;
    // Depth first, in item order: a submenu is searched before the items
    // after it. A submenu searched once without a match is not searched
    // again.
    struct Position {
        PopupMenu* menu;
        size_t next;
    };
    // Example: menu A holds [text 5, submenu B, text 7] and B holds [text 7]. Find(7) passes 5,
    // pushes B, and answers B's item before A's own 7.
    std::vector<Position> path{{this, 0}};
    std::unordered_set<const PopupMenu*> seen{this};
    while (!path.empty()) {
        Position& at = path.back();
        if (at.next == at.menu->m_items.size()) {
            path.pop_back();
            continue;
        }
        // `at` is only used before the push below. push_back may move the vector's elements, so
        // the reference is taken again each turn.
        Item& item = at.menu->m_items[at.next++];
        if (item.kind == Kind::kSubmenu) {
            if (seen.insert(item.submenu.get()).second) path.push_back({item.submenu.get(), 0});
        } else if (item.kind == Kind::kText && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

bool PopupMenu::SetChecked(int32_t id, bool checked) {
    Item* item = Find(id);
    if (item) item->checked = checked;
    return item != nullptr;
}

bool PopupMenu::SetGrayed(int32_t id, bool grayed) {
    Item* item = Find(id);
    if (item) item->grayed = grayed;
    return item != nullptr;
}

// Example: "Save && &Quit_x" becomes "Save & _Quit__x". A lone '&' at the end becomes '_'. The
// marks are ASCII, so they are placed before the text is converted to UTF-8.
std::string PopupMenuLabel(const std::string& text) {
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                label += '&';
                ++i;
            } else {
                label += '_';
            }
        } else if (c == '_') {
            label += "__";
        } else {
            label += c;
        }
    }
    return Cp1252ToUtf8(label);
}

// Showing a menu

namespace {

// The menu as the web plug-in takes it: every menu reached converted once
// (shared submenus stay shared), without recursion however deep they nest.
class PluginMenu {
public:
    explicit PluginMenu(const PopupMenu& top) {
        std::vector<const PopupMenu*> pending{&top};
        // Entering the top menu first marks it as met, so a submenu pointing back to it would not
        // be queued again.
        m_menus[&top];
        while (!pending.empty()) {
            const PopupMenu* model = pending.back();
            pending.pop_back();
            // A deque never moves its elements when one is added, so items.data() of earlier menus
            // stays valid.
            std::vector<QemMenuItem>& items = m_items.emplace_back();
            for (const PopupMenu::Item& entry : model->Items()) {
                QemMenuItem item{};
                item.kind = entry.kind == PopupMenu::Kind::kSeparator ? QEM_MENU_SEPARATOR
                            : entry.kind == PopupMenu::Kind::kSubmenu ? QEM_MENU_SUBMENU
                                                                      : QEM_MENU_TEXT;
                // Each label lives in the deque of strings, so its c_str stays valid while the
                // PluginMenu lives.
                item.label = m_labels.emplace_back(PopupMenuLabel(entry.text)).c_str();
                item.id = entry.id;
                item.checked = entry.checked;
                item.grayed = entry.grayed;
                if (entry.submenu) {
                    const auto [at, added] = m_menus.try_emplace(entry.submenu.get());
                    if (added) pending.push_back(entry.submenu.get());
                    // The QemMenu entry may still be empty here; it is filled when that submenu is
                    // popped. Map nodes keep their address through rehashing.
                    item.submenu = &at->second;
                }
                items.push_back(item);
            }
            // This entry always exists already: the top was added above, and every other menu was
            // added by try_emplace before it was queued.
            QemMenu& menu = m_menus[model];
            menu.count = static_cast<int32_t>(items.size());
            menu.items = items.data();
        }
    }

    const QemMenu* Top(const PopupMenu& top) const { return &m_menus.at(&top); }

private:
    // Node-based: the addresses handed out stay.
    std::unordered_map<const PopupMenu*, QemMenu> m_menus;
    std::deque<std::vector<QemMenuItem>> m_items;
    std::deque<std::string> m_labels;
};

// Points at objects on ShowPopupMenu's stack, so it is valid only while ShowMenu runs.
struct Waiting {
    ModalWindowPause* pause;
    const std::function<bool()>* cancelled;
};

int32_t Tick(void* context) {
    const Waiting* w = static_cast<const Waiting*>(context);
    w->pause->Service();
    // An empty `cancelled` never cancels; otherwise 1 when it answers true.
    return *w->cancelled && (*w->cancelled)() ? 1 : 0;
}

}  // namespace

int32_t ShowPopupMenu(const std::shared_ptr<PopupMenu>& model, unsigned long window, int x, int y,
                      const std::function<bool()>& cancelled) {
    // A null model or window 0 answers 0 before GTK is asked for.
    if (!model || !window) return 0;
    const QemWebPlugin* plugin = GtkRuntimeReady();
    if (!plugin) return 0;
    // Built before the pause so that the menu's data outlives the whole ShowMenu call.
    const PluginMenu menu(*model);
    // The engine window stays painted while the menu waits.
    ModalWindowPause pause;
    Waiting waiting{&pause, &cancelled};
    return plugin->ShowMenu(menu.Top(*model), window, x, y, Tick, &waiting);
}
