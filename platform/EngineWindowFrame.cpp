#include "EngineWindowFrame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>

#include "platform/EmbeddedApplications.h"
#include "platform/MotifHints.h"
#include "platform/XErrors.h"

namespace {

std::mutex g_lock;
Display* g_display = nullptr;
bool g_tried = false;

Display* Connection() {
    if (!g_tried) {
        g_tried = true;
        InstallXErrorHandler();
        g_display = XOpenDisplay(nullptr);
    }
    return g_display;
}

// The window's ancestor just below the root: the frame a window manager put
// it in, or the window itself.
Window OuterWindow(Display* d, Window w) {
    for (int depth = 0; depth < 16; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return w;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return w;
}

bool Box(Display* d, Window w, WindowBox& box) {
    XWindowAttributes a;
    Window child;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    if (!XTranslateCoordinates(d, w, a.root, 0, 0, &box.x, &box.y, &child)) return false;
    // The border belongs to the outer rectangle.
    box.x -= a.border_width;
    box.y -= a.border_width;
    box.width = a.width + 2 * a.border_width;
    box.height = a.height + 2 * a.border_width;
    return true;
}

// Runs the change on the engine window (client, outer) with the lock held;
// false without a window or when a request failed.
template <class Change>
bool WithEngineWindow(Change change) {
    const Window client = static_cast<Window>(EngineXWindow());
    std::lock_guard<std::mutex> lock(g_lock);
    Display* d = Connection();
    if (!d || !client || !XWindowAlive(d, client)) return false;
    bool ok = false;
    const bool sent = XRequestsSucceed(d, [&] { ok = change(d, client, OuterWindow(d, client)); });
    return ok && sent;
}

}  // namespace

bool EngineWindowBox(WindowBox& box) {
    return WithEngineWindow([&](Display* d, Window, Window outer) { return Box(d, outer, box); });
}

bool MoveEngineWindow(int x, int y) {
    // A window manager puts the frame's corner where its client asks to be
    // (north-west gravity); without one the window is the outer rectangle.
    return WithEngineWindow([&](Display* d, Window client, Window) {
        XMoveWindow(d, client, std::clamp(x, -32768, 32767), std::clamp(y, -32768, 32767));
        XMapWindow(d, client);
        return true;
    });
}

bool SizeEngineWindow(int width, int height) {
    return WithEngineWindow([&](Display* d, Window client, Window outer) {
        WindowBox frame, inner;
        if (!Box(d, outer, frame) || !Box(d, client, inner)) return false;
        // The display's sizes are 16 bits wide.
        const int w = std::clamp(static_cast<long long>(width) - (frame.width - inner.width), 1LL, 32767LL);
        const int h = std::clamp(static_cast<long long>(height) - (frame.height - inner.height), 1LL, 32767LL);
        XResizeWindow(d, client, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XMapWindow(d, client);
        return true;
    });
}

bool CoverScreenWithEngineWindow() {
    return WithEngineWindow([&](Display* d, Window client, Window) {
        motif::DropDecorations(d, client);
        const Screen* screen = DefaultScreenOfDisplay(d);
        XMoveResizeWindow(d, client, 0, 0, static_cast<unsigned>(WidthOfScreen(screen)),
                          static_cast<unsigned>(HeightOfScreen(screen)));
        XMapRaised(d, client);
        return true;
    });
}

bool FocusEngineWindowNow() {
    return WithEngineWindow([&](Display* d, Window client, Window) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, client, &a) || a.map_state != IsViewable) return false;
        XSetInputFocus(d, client, RevertToParent, CurrentTime);
        return true;
    });
}
