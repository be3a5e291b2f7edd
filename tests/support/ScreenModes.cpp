/*
 * Adds an 800 x 600 mode to the first output of the given X display through XRandR, and reports
 * the root window's current size. The constructor sets Ready only after every step succeeds, and
 * the connection it opens stays open until the object is destroyed.
 */
#include "support/ScreenModes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qemtest {

ScreenModes::ScreenModes(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
    auto* d = static_cast<Display*>(m_display);
    if (!d) return;
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResources(d, root);
    if (!resources || resources->noutput < 1) {
        if (resources) XRRFreeScreenResources(resources);
        return;
    }
    char name[] = "800x600";
    XRRModeInfo mode{};
    mode.width = 800;
    mode.height = 600;
    mode.hTotal = 800;
    mode.vTotal = 600;
    // With hTotal and vTotal equal to the visible size, the refresh is dotClock / (hTotal *
    // vTotal) = 60 Hz.
    mode.dotClock = 800 * 600 * 60;
    mode.name = name;
    mode.nameLength = sizeof name - 1;
    const RRMode id = XRRCreateMode(d, root, &mode);
    XRRAddOutputMode(d, resources->outputs[0], id);
    XRRFreeScreenResources(resources);
    // XSync makes the server handle the new mode before Ready turns true.
    XSync(d, False);
    m_ready = true;
}

ScreenModes::~ScreenModes() {
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

std::string ScreenModes::Size() const {
    auto* d = static_cast<Display*>(m_display);
    XWindowAttributes root{};
    XGetWindowAttributes(d, DefaultRootWindow(d), &root);
    return std::to_string(root.width) + "x" + std::to_string(root.height);
}

}  // namespace qemtest
