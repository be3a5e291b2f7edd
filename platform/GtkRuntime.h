// GTK 3 in the engine's process, from the web plug-in (platform/WebPlugin.h):
// popup menus and web views are GTK windows on the engine's display. The
// plug-in is loaded and GTK started at their first use, on the thread that
// draws the engine window, never at start-up and never without a display;
// from then on the main loop's every turn handles GTK's pending events, so
// that GTK windows live between frames.
#pragma once

struct QemWebPlugin;

// Starts GTK when it has not started yet (the X11 back end, on the display
// the engine uses). The plug-in's functions when GTK runs and this is its
// thread; null when there is no display, the plug-in cannot be loaded or
// GTK cannot start (tried once, with a line on standard error), or another
// thread started it.
const QemWebPlugin* GtkRuntimeReady();

// Whether GTK has started (on any thread).
bool GtkRuntimeStarted();

// Handles the GTK events that are pending, without waiting; nothing before
// GTK started or on another thread than GTK's.
void PumpGtkEvents();
