#include "GtkRuntime.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/XErrors.h"

namespace {

enum class State { kNotTried, kRunning, kFailed };

std::mutex g_lock;
State g_state = State::kNotTried;
std::thread::id g_thread;
std::atomic<bool> g_started{false};

// Pending events handled in one pump at most: a source that is always ready
// must not hold the frame.
constexpr int kMostEventsPerPump = 1000;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

bool Start() {
    if (!HasDisplay()) return false;
    // GTK's own error handlers end the process on an X error or a lost
    // connection; the engine keeps the ones it had (a failed request is
    // logged, a lost display ends the program through its own path).
    InstallXErrorHandler();
    const XErrorHandler errors = XSetErrorHandler(IgnoreXError);
    XSetErrorHandler(errors);
    const XIOErrorHandler lost = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(lost);

    // The engine's number formats stay those of the C locale; GTK needs no
    // locale of its own to show text, which reaches it as UTF-8.
    gtk_disable_setlocale();
    gdk_set_allowed_backends("x11");
    // No accessibility bus is waited for (there is none under a bare X
    // server).
    setenv("NO_AT_BRIDGE", "1", 0);
    const bool ok = gtk_init_check(nullptr, nullptr);

    XSetErrorHandler(errors);
    XSetIOErrorHandler(lost);
    if (!ok) std::fprintf(stderr, "GTK cannot start on the display; menus and web views are not shown.\n");
    return ok;
}

}  // namespace

bool GtkRuntimeReady() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_state == State::kNotTried) {
        g_state = Start() ? State::kRunning : State::kFailed;
        if (g_state == State::kRunning) {
            g_thread = std::this_thread::get_id();
            g_started = true;
        }
    }
    return g_state == State::kRunning && g_thread == std::this_thread::get_id();
}

bool GtkRuntimeStarted() { return g_started.load(); }

void PumpGtkEvents() {
    if (!g_started.load() || g_thread != std::this_thread::get_id()) return;
    for (int i = 0; i < kMostEventsPerPump && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}
