// The engine window as a whole on the screen: its outer rectangle (with the
// window manager's frame, when there is one), moved, sized, laid over the
// whole screen, and given the keyboard focus. Every change is on the display
// when the call returns. Any thread may call; each call uses a connection
// to the display of this file's own.
#pragma once

struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// The outer rectangle on the screen; false when there is no engine window.
bool EngineWindowBox(WindowBox& box);
// Moves the outer rectangle's corner to (x, y), keeping the size, and shows
// the window.
bool MoveEngineWindow(int x, int y);
// Gives the outer rectangle the size (the window itself at least 1 by 1),
// keeping the corner, and shows the window.
bool SizeEngineWindow(int width, int height);
// Drops the decorations and lays the window over the whole screen, shown.
bool CoverScreenWithEngineWindow();
// Gives the engine window the keyboard focus when it is shown.
bool FocusEngineWindowNow();
