// GTK 3 in the engine's process: popup menus and web views are GTK windows
// on the engine's display. GTK starts at its first use, on the thread that
// draws the engine window, never at start-up and never without a display;
// from then on the main loop's every turn handles GTK's pending events, so
// that GTK windows live between frames.
#pragma once

// Starts GTK when it has not started yet (the X11 back end, on the display
// the engine uses). True when GTK runs and this is its thread; false when
// there is no display, GTK cannot start (tried once), or another thread
// started it.
bool GtkRuntimeReady();

// Whether GTK has started (on any thread).
bool GtkRuntimeStarted();

// Handles the GTK events that are pending, without waiting; nothing before
// GTK started or on another thread than GTK's.
void PumpGtkEvents();
