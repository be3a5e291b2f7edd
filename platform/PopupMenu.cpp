#include "PopupMenu.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <functional>
#include <unordered_set>
#include <utility>

#include "platform/GlutWindow.h"
#include "platform/GtkRuntime.h"
#include "platform/TextEncoding.h"

// The model

PopupMenu::~PopupMenu() {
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
    if (id == 0) return nullptr;
    // Depth first, in item order: a submenu is searched before the items
    // after it. A submenu searched once without a match is not searched
    // again.
    struct Position {
        PopupMenu* menu;
        size_t next;
    };
    std::vector<Position> path{{this, 0}};
    std::unordered_set<const PopupMenu*> seen{this};
    while (!path.empty()) {
        Position& at = path.back();
        if (at.next == at.menu->m_items.size()) {
            path.pop_back();
            continue;
        }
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

// What one shown menu has come to.
struct Showing {
    int32_t chosen = 0;
    bool closed = false;
};

constexpr const char* kCommandKey = "qem-command";
constexpr const char* kModelKey = "qem-menu";

void OnActivate(GtkMenuItem* item, gpointer data) {
    static_cast<Showing*>(data)->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey));
}

void OnDeactivate(GtkMenuShell*, gpointer data) { static_cast<Showing*>(data)->closed = true; }

void Fill(GtkWidget* menu, const PopupMenu& model, Showing* showing);

// A submenu's items are made when its item is selected, before it opens:
// a menu shared by many, or nested deep, is made only as far as the user
// goes.
void OnSubmenuSelect(GtkMenuItem* item, gpointer data) {
    GtkWidget* submenu = gtk_menu_item_get_submenu(item);
    const auto* model = static_cast<const PopupMenu*>(g_object_get_data(G_OBJECT(item), kModelKey));
    if (!submenu || !model) return;
    g_object_set_data(G_OBJECT(item), kModelKey, nullptr);
    Fill(submenu, *model, static_cast<Showing*>(data));
}

void Fill(GtkWidget* menu, const PopupMenu& model, Showing* showing) {
    for (const PopupMenu::Item& entry : model.Items()) {
        GtkWidget* item = nullptr;
        const std::string label = PopupMenuLabel(entry.text);
        switch (entry.kind) {
        case PopupMenu::Kind::kSeparator:
            item = gtk_separator_menu_item_new();
            break;
        case PopupMenu::Kind::kSubmenu:
            item = gtk_menu_item_new_with_mnemonic(label.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_new());
            g_object_set_data(G_OBJECT(item), kModelKey, const_cast<PopupMenu*>(entry.submenu.get()));
            g_signal_connect(item, "select", G_CALLBACK(OnSubmenuSelect), showing);
            break;
        case PopupMenu::Kind::kText:
            if (entry.checked) {
                item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
            } else {
                item = gtk_menu_item_new_with_mnemonic(label.c_str());
            }
            g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(entry.id));
            g_signal_connect(item, "activate", G_CALLBACK(OnActivate), showing);
            break;
        }
        if (entry.grayed) gtk_widget_set_sensitive(item, FALSE);
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
}

gboolean KeepWaking(gpointer) { return G_SOURCE_CONTINUE; }

// The event GTK takes the menu's grab for: a press of the display's pointer
// on the window, now.
GdkEvent* TriggerEvent(GdkDisplay* display, GdkWindow* window) {
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = 3;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    return event;
}

}  // namespace

int32_t ShowPopupMenu(const std::shared_ptr<PopupMenu>& model, unsigned long window, int x, int y,
                      const std::function<bool()>& cancelled) {
    if (!model || !window || !GtkRuntimeReady()) return 0;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* owner = display ? gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(window)) : nullptr;
    if (!owner) return 0;

    Showing showing;
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    Fill(menu, *model, &showing);
    g_signal_connect(menu, "deactivate", G_CALLBACK(OnDeactivate), &showing);

    GdkEvent* trigger = TriggerEvent(display, owner);
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), owner, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);

    {
        // The wait wakes at least every few milliseconds to keep the engine
        // window painted.
        ModalWindowPause pause;
        const guint waker = g_timeout_add(10, KeepWaking, nullptr);
        // A menu that could not take the pointer and keyboard is not shown.
        while (!showing.closed && gtk_widget_get_visible(menu)) {
            g_main_context_iteration(nullptr, TRUE);
            pause.Service();
            if (cancelled && cancelled()) gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
        }
        g_source_remove(waker);
    }

    gtk_widget_destroy(menu);
    g_object_unref(menu);
    g_object_unref(owner);
    // The menu's window is gone from the screen before the engine draws again.
    PumpGtkEvents();
    gdk_display_sync(display);
    return showing.chosen;
}
