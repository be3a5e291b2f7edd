/*
 * Script class for a web view placed in the engine window. Its view is made at construction, with
 * the engine window as parent only when the object is built on the thread that draws that window.
 * The size and position methods share the pair helpers, which store the numbers and place the view
 * again. Navigate loads an address resolved against the working folder.
 */
#include "CVmIEWindow.h"

#include <string>

#include "media/script/WindowPairParam.h"
#include "platform/EmbeddedApplications.h"
#include "platform/Thread.h"
#include "platform/WebView.h"
#include "state/EngineState.h"
#include "state/WebScript.h"

namespace {

// The window the page's window goes in: the engine window, when this
// thread draws it (0 otherwise: no page).
unsigned long ParentWindow() {
    // Any other thread, or no engine state, gives WebView::Create a parent of 0.
    if (!g_engineState || CurrentThreadId() != g_engineState->Display().windowThread) return 0;
    return EngineXWindow();
}

std::string WorkingFolder() { return g_engineState ? g_engineState->Paths().workingFolder : std::string(); }

}  // namespace

CVmIEWindow::CVmIEWindow() { m_view = WebView::Create(ParentWindow(), m_x, m_y, m_width, m_height); }

void CVmIEWindow::Place() {
    if (!m_view) return;
    // Placing one pixel smaller first makes the second call a change of size even when the size is
    // the same; the INT32_MIN test keeps the subtraction from overflowing.
    m_view->Place(m_x, m_y, m_width > INT32_MIN ? m_width - 1 : m_width, m_height > INT32_MIN ? m_height - 1 : m_height);
    m_view->Place(m_x, m_y, m_width, m_height);
}

bool CVmIEWindow::CRegister::RegisterMethods(int32_t n) {
    // The base class's methods are registered before these.
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("Navigate", &CRegister::Navigate);
    AddMethod("SetSize", &CRegister::SetSize);
    AddMethod("GetSize", &CRegister::GetSize);
    AddMethod("SetPosition", &CRegister::SetPosition);
    AddMethod("GetPosition", &CRegister::GetPosition);
    return true;
}

void CVmIEWindow::CRegister::Create(CVmClassBase*, int) { ReturnObject(new CVmIEWindow()); }

void CVmIEWindow::CRegister::Navigate(CVmClassBase* object, int) {
    std::string url;
    if (!object || !ReadParams(url) || VmHasError()) return;
    CVmIEWindow* w = static_cast<CVmIEWindow*>(object);
    const std::string folder = WorkingFolder();
    // Only under a web script may a non-empty refusal stop the navigation, and only when
    // RefusedToWebScript answers true; without a view the call does nothing.
    if (RunningWebScript()) {
        const std::string refusal = WebNavigationRefusal(url, folder);
        if (!refusal.empty() && RefusedToWebScript(*this, refusal)) return;
    }
    if (w->m_view) w->m_view->Navigate(NavigationUri(url, folder));
}

void CVmIEWindow::CRegister::SetPair(CVmClassBase* object, int32_t CVmIEWindow::*first,
                                     int32_t CVmIEWindow::*second) {
    CVmIEWindow* w = static_cast<CVmIEWindow*>(object);
    int32_t a, b;
    // The values are stored only when both were read, and Place then moves the view at once.
    if (!w || !ReadWindowPair(*this, a, b)) return;
    w->*first = a;
    w->*second = b;
    w->Place();
}

void CVmIEWindow::CRegister::GetPair(CVmClassBase* object, int32_t CVmIEWindow::*first,
                                     int32_t CVmIEWindow::*second) {
    if (!object) return;
    const CVmIEWindow* w = static_cast<CVmIEWindow*>(object);
    // Returned as floats, the element type VmReturnVector takes.
    const float pair[2] = {static_cast<float>(w->*first), static_cast<float>(w->*second)};
    VmReturnVector(pair, 2);
}

void CVmIEWindow::CRegister::SetSize(CVmClassBase* object, int) {
    SetPair(object, &CVmIEWindow::m_width, &CVmIEWindow::m_height);
}

void CVmIEWindow::CRegister::GetSize(CVmClassBase* object, int) {
    GetPair(object, &CVmIEWindow::m_width, &CVmIEWindow::m_height);
}

void CVmIEWindow::CRegister::SetPosition(CVmClassBase* object, int) {
    SetPair(object, &CVmIEWindow::m_x, &CVmIEWindow::m_y);
}

void CVmIEWindow::CRegister::GetPosition(CVmClassBase* object, int) {
    GetPair(object, &CVmIEWindow::m_x, &CVmIEWindow::m_y);
}
