// The script class CVmMenu: a popup menu the script fills with text items,
// separators and submenus, changes the check marks and greyed states of by
// command id, and shows at a point of the engine window, answering the
// chosen item's id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/PopupMenu.h"
#include "vm/PtrList.h"
#include "vm/VmRegister.h"

class CVmMenu : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmMenu";

    // title: the text the menu shows as another menu's submenu (null: none).
    explicit CVmMenu(const char* title);
    // Lets go of the submenus; a chain of menus, however long, is freed
    // without recursion.
    ~CVmMenu() override;
    const char* ClassName() override { return kClassName; }

    const std::shared_ptr<PopupMenu>& Menu() const { return m_menu; }
    const std::string* Title() const { return m_title.get(); }

    // Appends the submenu, which this menu holds from then on; false, adding
    // nothing, when the submenu is this menu or holds it at any depth.
    bool AddSubmenu(CVmMenu* submenu);

    class CRegister : public CVmRegisterClass {
    public:
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

    private:
        void Create(CVmClassBase* object, int mode);
        void AddItem(CVmClassBase* object, int mode);
        void Draw(CVmClassBase* object, int mode);
        void IsChecked(CVmClassBase* object, int mode);
        // Check, UnCheck, Enable, Disable.
        void Check(CVmClassBase* object, int mode);
        void UnCheck(CVmClassBase* object, int mode);
        void Enable(CVmClassBase* object, int mode);
        void Disable(CVmClassBase* object, int mode);
        // Reads the id and changes the item's state; warns 4006 when there
        // is no such item.
        void ChangeState(CVmClassBase* object, int mode, bool (PopupMenu::*change)(int32_t, bool), bool on);
    };

private:
    // One Object value per submenu added: a submenu lives as long as a menu
    // holds it, whatever the script drops.
    PtrList<CVmValue> m_submenus;
    std::shared_ptr<PopupMenu> m_menu = std::make_shared<PopupMenu>();
    std::unique_ptr<std::string> m_title;
};
