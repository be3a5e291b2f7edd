/*
 * Registers the script class CVmWebBrowser and implements its handlers. The browser methods accept
 * their calls and change nothing, because no browser hosts the engine. The window methods move,
 * size, focus or cover the screen with the engine window, or read its box back. Window pairs come
 * in through ReadWindowPair, so a Vector or two numbers both work, and the Get methods answer with
 * two-component Vectors.
 */
#include "CVmWebBrowser.h"

#include "media/script/WindowPairParam.h"
#include "platform/EngineWindowFrame.h"
#include "state/EngineState.h"
#include "state/MachineServices.h"
#include "vm/VirtualMachine.h"

namespace {

// Navigate reports this when its parameter 1 is no String; the message takes the parameter number.
constexpr int32_t kMsgParamNotString = 2013;  // "Param n. %i must be a string."

// The pair goes back as floats, so an integer beyond 16,777,216 in magnitude may come back
// rounded.
void ReturnPair(int a, int b) {
    const float pair[2] = {static_cast<float>(a), static_cast<float>(b)};
    VmReturnVector(pair, 2);
}

}  // namespace

// The base methods are registered first. Several names share one handler, which therefore cannot
// tell which name the script called.
bool CVmWebBrowser::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("GoBack", &CRegister::WithoutBrowser);
    AddMethod("GoForward", &CRegister::WithoutBrowser);
    AddMethod("GoHome", &CRegister::WithoutBrowser);
    AddMethod("LocationName", &CRegister::Location);
    AddMethod("LocationURL", &CRegister::Location);
    AddMethod("Navigate", &CRegister::Navigate);
    AddMethod("Quit", &CRegister::Quit);
    AddMethod("TheaterMode", &CRegister::TheaterMode);
    AddMethod("Fullscreen", &CRegister::Fullscreen);
    AddMethod("Silent", &CRegister::WithoutBrowser);
    AddMethod("SetPosition", &CRegister::SetPosition);
    AddMethod("GetPosition", &CRegister::GetPosition);
    AddMethod("SetSize", &CRegister::SetSize);
    AddMethod("GetSize", &CRegister::GetSize);
    return true;
}

// The engine window's query for its hosting browser answers 0 on every host
// of this platform: the object holds no browser.
void CVmWebBrowser::CRegister::Create(CVmClassBase*, int) { ReturnObject(new CVmWebBrowser()); }

void CVmWebBrowser::CRegister::WithoutBrowser(CVmClassBase*, int) {}

void CVmWebBrowser::CRegister::Location(CVmClassBase*, int) {}

void CVmWebBrowser::CRegister::Navigate(CVmClassBase*, int) {
    const char* url;
    // The URL is only checked and never used. A parameter that is no String reports 2013 for
    // parameter 1.
    if (!ReadParam(1, url, false)) VmErrorMsg(kMsgParamNotString, 1);
}

void CVmWebBrowser::CRegister::Quit(CVmClassBase*, int) {
    // Both the engine state and its services are checked, so a Quit before either exists asks
    // nothing of the host; VmErrorStream runs in both cases.
    if (g_engineState && g_engineState->Services()) g_engineState->Services()->RequestHostQuit();
    VmErrorStream();
}

void CVmWebBrowser::CRegister::TheaterMode(CVmClassBase*, int) { FocusEngineWindowNow(); }

void CVmWebBrowser::CRegister::Fullscreen(CVmClassBase*, int) {
    bool on;
    // A missing or wrong Boolean ends the call before any window change. False only refocuses the
    // window; it never restores an earlier size.
    if (!ReadParams(on)) return;
    if (on) CoverScreenWithEngineWindow();
    FocusEngineWindowNow();
}

void CVmWebBrowser::CRegister::SetPosition(CVmClassBase*, int) {
    int32_t x, y;
    // Nothing moves when the pair cannot be read, because ReadWindowPair has already reported it.
    if (ReadWindowPair(*this, x, y)) MoveEngineWindow(x, y);
}

void CVmWebBrowser::CRegister::GetPosition(CVmClassBase*, int) {
    WindowBox box;  // (0, 0) without an engine window
    // EngineWindowBox fills the box that the returned pair is read from.
    EngineWindowBox(box);
    ReturnPair(box.x, box.y);
}

void CVmWebBrowser::CRegister::SetSize(CVmClassBase*, int) {
    int32_t width, height;
    if (ReadWindowPair(*this, width, height)) SizeEngineWindow(width, height);
}

void CVmWebBrowser::CRegister::GetSize(CVmClassBase*, int) {
    WindowBox box;
    EngineWindowBox(box);
    ReturnPair(box.width, box.height);
}
