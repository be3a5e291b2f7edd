/*
 * Backs the script class CVmMenu. Each object owns a shared PopupMenu and an optional title, and
 * it holds each added submenu through an Object value so that the submenu lives as long as the
 * menu. AddItem picks a submenu, a text item or a separator from its first argument. Draw shows
 * the menu on the engine window's thread and returns the answer of ShowPopupMenu. The check and
 * grey methods all go through ChangeState. The destructor frees nested submenus in one loop, using
 * a thread-local list.
 */
#include "CVmMenu.h"

#include <vector>

#include "platform/Thread.h"
#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

namespace {

constexpr int32_t kMsgInvalidItem = 4006;  // "ID %i is an invalid menu item."
constexpr const char* kCycle = "A menu cannot contain itself.";

// Every method answers method calls only; another mode stops the script
// with the bare error naming the method.
bool MethodCall(CVmClassBase* object, int mode) {
    // Also rejects a null object, so every method below casts it without a further check.
    if (object && mode == VM_CALL_METHOD) return true;
    VmErrorStream();
    return false;
}

void InvalidItem(int32_t id) {
    // Only a warning: the script keeps running.
    if (g_currentVM) g_currentVM->WarningMsg(kMsgInvalidItem, id);
}

// The engine window, when this thread draws it: menus show on that thread
// only (0: nowhere to show one).
unsigned long MenuWindow() {
    if (!g_engineState) return 0;
    const DisplayState& display = g_engineState->Display();
    // On any other thread the popup gets 0 as its window.
    return CurrentThreadId() == display.windowThread ? display.nativeWindow : 0;
}

// The submenu values that menus being freed on this thread let go of: the
// first menu's end frees them one after the other, and the ends of the
// menus that frees add theirs here instead of freeing them inside.
thread_local std::vector<CVmValue*>* t_releasing = nullptr;

}  // namespace

CVmMenu::~CVmMenu() {
    std::vector<CVmValue*> held;
    // Each value is detached first, so deleting it later no longer touches m_submenus.
    while (CVmValue* value = m_submenus.First()) {
        m_submenus.Detach(value);
        held.push_back(value);
    }
    // This runs inside an outer menu's release loop. The values are handed to that loop, so a deep
    // chain of menus never nests destructor calls.
    if (t_releasing) {
        t_releasing->insert(t_releasing->end(), held.begin(), held.end());
        return;
    }
    // This is the outermost release. Deleting a value may end a submenu, whose own values are
    // appended to held and freed by this same loop. Example: A holds B, which holds C. Ending A
    // deletes B's value, B's end pushes C's value onto held, and this loop then deletes it.
    t_releasing = &held;
    while (!held.empty()) {
        CVmValue* value = held.back();
        held.pop_back();
        delete value;
    }
    // Cleared so the next menu freed on this thread starts its own loop.
    t_releasing = nullptr;
}

CVmMenu::CVmMenu(const char* title) {
    if (title) m_title.reset(new std::string(title));
}

bool CVmMenu::AddSubmenu(CVmMenu* submenu) {
    // When PopupMenu::AddSubmenu refuses, m_submenus stays unchanged. A null title is passed as
    // is.
    if (!submenu || !m_menu->AddSubmenu(submenu->m_menu, submenu->Title())) return false;
    // The Object value keeps the submenu alive while this menu exists.
    CVmValue* held = new CVmValue();
    held->SetObject(submenu);
    m_submenus.Append(held);
    return true;
}

bool CVmMenu::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("AddItem", &CRegister::AddItem);
    AddMethod("Draw", &CRegister::Draw);
    AddMethod("IsChecked", &CRegister::IsChecked);
    AddMethod("Check", &CRegister::Check);
    AddMethod("UnCheck", &CRegister::UnCheck);
    AddMethod("Enable", &CRegister::Enable);
    AddMethod("Disable", &CRegister::Disable);
    return true;
}

void CVmMenu::CRegister::Create(CVmClassBase*, int) {
    const char* title = nullptr;
    // The title is optional. A failed read returns no object.
    if (ReadParams(Optional(title))) ReturnObject(new CVmMenu(title));
}

void CVmMenu::CRegister::AddItem(CVmClassBase* object, int mode) {
    if (!MethodCall(object, mode)) return;
    CVmMenu* menu = static_cast<CVmMenu*>(object);
    CVmMenu* submenu = nullptr;
    const char* text = nullptr;
    // A menu as argument 1 adds a submenu. Otherwise a string adds a text item with the id from
    // argument 2, and nothing is added if that id cannot be read. No argument, or one of another
    // type, adds a separator.
    if (ArgCount() >= 1 && ReadParam(1, submenu, false)) {
        if (!menu->AddSubmenu(submenu) && g_currentVM) g_currentVM->Warning() << kCycle;
    } else if (ArgCount() >= 1 && ReadParam(1, text, false)) {
        int32_t id;
        if (ReadParam(2, id)) menu->m_menu->AddText(text, id);
    } else {
        menu->m_menu->AddSeparator();
    }
}

void CVmMenu::CRegister::Draw(CVmClassBase* object, int mode) {
    if (!MethodCall(object, mode)) return;
    int32_t x, y;
    if (!ReadParams(x, y)) return;
    CVirtualMachine* vm = g_currentVM;
    // vm is captured now, so the stop check asks this call's machine. The check lets the popup end
    // when the script is asked to stop.
    VmReturnInteger(ShowPopupMenu(static_cast<CVmMenu*>(object)->m_menu, MenuWindow(), x, y,
                                  [vm] { return vm && vm->StopRequested(); }));
}

void CVmMenu::CRegister::IsChecked(CVmClassBase* object, int mode) {
    if (!MethodCall(object, mode)) return;
    int32_t id;
    if (!ReadParams(id)) return;
    const PopupMenu::Item* item = static_cast<CVmMenu*>(object)->m_menu->Find(id);
    // An unknown id warns and answers false.
    if (!item) InvalidItem(id);
    VmReturnBool(item && item->checked);
}

void CVmMenu::CRegister::ChangeState(CVmClassBase* object, int mode, bool (PopupMenu::*change)(int32_t, bool),
                                     bool on) {
    if (!MethodCall(object, mode)) return;
    int32_t id;
    if (!ReadParams(id)) return;
    // change is a PopupMenu member, SetChecked or SetGrayed. A false result from it means no item
    // has that id.
    if (!(static_cast<CVmMenu*>(object)->m_menu.get()->*change)(id, on)) InvalidItem(id);
}

void CVmMenu::CRegister::Check(CVmClassBase* object, int mode) {
    ChangeState(object, mode, &PopupMenu::SetChecked, true);
}

void CVmMenu::CRegister::UnCheck(CVmClassBase* object, int mode) {
    ChangeState(object, mode, &PopupMenu::SetChecked, false);
}

void CVmMenu::CRegister::Enable(CVmClassBase* object, int mode) {
    // Enable clears the grey state, so on is false here, the reverse of Disable.
    ChangeState(object, mode, &PopupMenu::SetGrayed, false);
}

void CVmMenu::CRegister::Disable(CVmClassBase* object, int mode) {
    ChangeState(object, mode, &PopupMenu::SetGrayed, true);
}
