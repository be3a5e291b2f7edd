#include "GtkRuntime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/GLContextId.h"
#include "platform/Plugins.h"
#include "platform/RunFolder.h"
#include "platform/WebPlugin.h"
#include "platform/XErrors.h"

namespace {

enum class State { kNotTried, kRunning, kFailed };

std::mutex g_lock;
State g_state = State::kNotTried;
std::thread::id g_thread;
std::atomic<bool> g_started{false};
const QemWebPlugin* g_plugin = nullptr;

// Pending events handled in one pump at most: a source that is always ready
// must not hold the frame.
constexpr int32_t kMostEventsPerPump = 1000;

constexpr const char* kWithout = "menus and web views are not shown.";

bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// GTK's settings, and those the page processes read, are kept in memory:
// the desktop's settings store would leave a file of its own in the home
// folder (its cache folder, without a session's runtime folder). Without a
// session's runtime folder GLib puts what it keeps there in the user's
// cache folder, which it makes in the home folder when it first looks (for
// the session bus, say): GTK and the page processes get a folder of the
// run's own instead, gone with the run, or none at all. Both are set
// before GTK starts, and only for the engine and its pages: the programs
// it starts keep the user's.
void KeepSessionFilesOutOfHome() {
    SetOwnEnvironment("GSETTINGS_BACKEND", "memory");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return;
    std::string folder = RunFolderOrNowhere("qem-runtime-", "menus and page windows keep no session files");
    folder.pop_back();
    SetOwnEnvironment("XDG_RUNTIME_DIR", folder);
}

const QemWebPlugin* Start() {
    if (!HasDisplay()) return nullptr;
    const auto* plugin =
        static_cast<const QemWebPlugin*>(PluginInterface(QEM_WEB_PLUGIN_FILE_NAME, QEM_WEB_PLUGIN_ABI_VERSION, kWithout));
    if (!plugin) return nullptr;
    // The engine's handlers are in place before GTK starts, and stay.
    InstallXErrorHandler();
    KeepSessionFilesOutOfHome();
    if (plugin->Start()) return plugin;
    std::fprintf(stderr, "GTK cannot start on the display; %s\n", kWithout);
    return nullptr;
}

}  // namespace

const QemWebPlugin* GtkRuntimeReady() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_state == State::kNotTried) {
        g_plugin = Start();
        g_state = g_plugin ? State::kRunning : State::kFailed;
        if (g_plugin) {
            g_thread = std::this_thread::get_id();
            g_started = true;
        }
    }
    return g_state == State::kRunning && g_thread == std::this_thread::get_id() ? g_plugin : nullptr;
}

bool GtkRuntimeStarted() { return g_started.load(); }

void PumpGtkEvents() {
    if (!g_started.load() || g_thread != std::this_thread::get_id()) return;
    g_plugin->Pump(kMostEventsPerPump);
    // A web view may have drawn through a context of its own.
    NoteGLContextMadeCurrent();
}
