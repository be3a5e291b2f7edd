// The script class CVmWebBrowser: the browser the engine runs in, when it
// runs inside a web page, and the engine window's place and size. No browser
// hosts the engine here, so the browser's methods do nothing (the window
// methods and Quit work).
#pragma once

#include <cstdint>

#include "vm/VmRegister.h"

class CVmWebBrowser : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmWebBrowser";
    const char* ClassName() override { return kClassName; }

    class CRegister : public CVmRegisterClass {
    public:
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

    private:
        void Create(CVmClassBase* object, int mode);
        // GoBack, GoForward, GoHome, Silent: the hosting browser's, none here.
        void WithoutBrowser(CVmClassBase* object, int mode);
        // LocationName, LocationURL: no result without a browser.
        void Location(CVmClassBase* object, int mode);
        void Navigate(CVmClassBase* object, int mode);
        void Quit(CVmClassBase* object, int mode);
        // TheaterMode: the browser's (none), then focus to the engine window.
        void TheaterMode(CVmClassBase* object, int mode);
        void Fullscreen(CVmClassBase* object, int mode);
        void SetPosition(CVmClassBase* object, int mode);
        void GetPosition(CVmClassBase* object, int mode);
        void SetSize(CVmClassBase* object, int mode);
        void GetSize(CVmClassBase* object, int mode);
    };
};
