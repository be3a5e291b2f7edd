// The Motif window-manager hints that ask for a window without decorations
// (no title bar, no frame), which window managers read from the window's
// _MOTIF_WM_HINTS property. Header-only: the engine and libqemglut.so use
// the same few lines.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace motif {

// The property's five words, in Xlib's format-32 layout (longs).
struct Hints {
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kDecorationsFlag = 2;  // the decorations word is set

// Asks the window manager for no decorations on the window.
inline void DropDecorations(Display* display, Window window) {
    Hints hints{kDecorationsFlag, 0, 0 /* none */, 0, 0};
    const Atom property = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, property, property, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints),
                    5);
}

// Whether the window carries hints that drop every decoration.
inline bool DecorationsDropped(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_MOTIF_WM_HINTS", True);
    if (property == None) return false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 5, False, property, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
        return false;
    const long* words = reinterpret_cast<const long*>(data);
    const bool dropped = count >= 3 && (words[0] & kDecorationsFlag) && words[2] == 0;
    XFree(data);
    return dropped;
}

}  // namespace motif
