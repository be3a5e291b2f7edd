// The script class CVmIEWindow: a web page in a window of its own inside the
// engine window, at a place and size the script sets.
#pragma once

#include <cstdint>

#include "vm/VmRegister.h"

class WebView;

class CVmIEWindow : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmIEWindow";

    // The window, 1 by 1 at (0, 0) in the engine window, with its web view;
    // none where the engine window is not drawn on this thread or GTK
    // cannot start (the methods then only keep the values).
    CVmIEWindow();
    const char* ClassName() override { return kClassName; }

    class CRegister : public CVmRegisterClass {
    public:
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

    private:
        void Create(CVmClassBase* object, int mode);
        void Navigate(CVmClassBase* object, int mode);
        void SetSize(CVmClassBase* object, int mode);
        void GetSize(CVmClassBase* object, int mode);
        void SetPosition(CVmClassBase* object, int mode);
        void GetPosition(CVmClassBase* object, int mode);
        // A pair of the stored values: read (then the window placed) and
        // returned as a Vector.
        void SetPair(CVmClassBase* object, int32_t CVmIEWindow::*first, int32_t CVmIEWindow::*second);
        void GetPair(CVmClassBase* object, int32_t CVmIEWindow::*first, int32_t CVmIEWindow::*second);
    };

private:
    // Places the window at the stored values: first one pixel smaller, so
    // that the page is laid out again even when the size did not change.
    void Place();

    WebView* m_view = nullptr;  // stays after the object, as its page does
    int32_t m_width = 1, m_height = 1;
    int32_t m_x = 0, m_y = 0;
};
