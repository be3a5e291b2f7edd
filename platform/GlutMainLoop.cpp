#include "platform/GlutMainLoop.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/GlutWindow.h"
#include "platform/Termination.h"
#include "platform/Thread.h"
#include "platform/XErrors.h"

namespace {

std::function<void()> g_turn;
std::string g_programName = "qem";

// Whether the display `name` is one of this machine's ("[unix]:<n>[.<s>]")
// and a server listens on its socket (the abstract one or the file in
// /tmp/.X11-unix), however busy: a connection is refused or finds no
// socket only when no server is there.
bool LocalServerListening(const std::string& name) {
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos || (colon != 0 && name.compare(0, colon, "unix") != 0)) return false;
    const std::string number = name.substr(colon + 1, name.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (path.size() + 1 >= sizeof(sockaddr_un::sun_path)) return false;
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return true;  // cannot tell: as if there
        const bool refused = connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 &&
                             (errno == ECONNREFUSED || errno == ENOENT);
        close(fd);
        if (!refused) return true;
    }
    return false;
}

// freeglut's fatal errors (a display without GLX, no visual for the mode):
// its handler must not return, and freeglut itself would end the process
// with exit(1) while the termination watcher's thread still runs, which
// aborts the process. The message, then the same end without the abort.
[[noreturn]] void OnGlutError(const char* format, va_list arguments) {
    std::fprintf(stderr, "%s: ", g_programName.c_str());
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    StopWatchingTermination();
    std::exit(1);
}

void OnIdle() {
    if (g_turn) g_turn();
}

// freeglut insists on a display callback; the frames are the idle turns,
// which redraw the whole window anyway.
void OnDisplay() {}

}  // namespace

void PrepareWindowSystem() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    XInitThreads();
    InstallXErrorHandler();
}

DisplayServerHold::DisplayServerHold() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return;
    m_name = name;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if ((m_display = XOpenDisplay(nullptr))) return;
        // A display with no server behind it, or another machine's (whose
        // server does not reset under us), is not tried again.
        if (!LocalServerListening(m_name)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

DisplayServerHold::~DisplayServerHold() { Release(); }

void DisplayServerHold::Release() {
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
    m_display = nullptr;
}

void InitWindowSystem(int* argc, char** argv) {
    if (*argc > 0 && argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        g_programName = slash ? slash + 1 : argv[0];
    }
    glutInitErrorFunc(OnGlutError);
    glutInit(argc, argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
}

void SetNextWindowMode(unsigned int mode) { glutInitDisplayMode(mode); }

void SetNextWindowSize(int width, int height) { glutInitWindowSize(width, height); }

bool NextWindowModePossible() { return glutGet(GLUT_DISPLAY_MODE_POSSIBLE) != 0; }

void MakeWindowFullScreen() { glutFullScreen(); }

int CurrentWindow() { return glutGetWindow(); }

void SwapWindowBuffers() {
    // freeglut ends the process when there is no window to swap.
    if (glutGet(GLUT_INIT_STATE) && glutGetWindow() > 0) glutSwapBuffers();
}

void RunWindowLoop(std::function<void()> turn) {
    g_turn = std::move(turn);
    glutDisplayFunc(OnDisplay);
    glutIdleFunc(OnIdle);
    glutMainLoop();
    g_turn = nullptr;
}

void LeaveWindowLoop() { glutLeaveMainLoop(); }

bool WindowStillExists() {
    static uint64_t lastLook = 0;
    static bool exists = true;
    const uint64_t now = MonotonicMicroseconds();
    if (!exists || now - lastLook < 250000) return exists;
    lastLook = now;
    Display* display = glXGetCurrentDisplay();
    const unsigned long window = HostWindowId();
    if (display && window) exists = XWindowAlive(display, window);
    return exists;
}
