// libqemglut.so: the engine's GLUT, a thin library over freeglut (see
// GL/qemglut.h for its interface).
//
// Names and binding. Every function of freeglut's API is exported here under
// freeglut's own name and signature and forwards to freeglut's definition,
// found in freeglut's library itself (dlsym on its handle, never by name
// through the process's lookup order, which may find these forwarders
// first). Two libraries then define the same names with the same meaning:
// whichever one the dynamic linker binds a caller to, freeglut does the
// work, so freeglut's other callers in the process (freeglut itself, which
// calls some of its exports through its GOT, and libraries built against it)
// are never changed.
//
// The one function whose meaning differs, the two-argument glutCreateWindow,
// therefore may not take freeglut's name: it is exported as
// "qemglutCreateWindow", and GL/qemglut.h calls it glutCreateWindow in the
// caller's source (the way other platforms tell the two apart by their
// decorated names). A symbol version would not do: glibc lets an unversioned
// definition that comes earlier in the lookup order satisfy a versioned
// reference, so freeglut's one-argument function could be bound in its place.
// __glutCreateWindowWithExit keeps its name: freeglut has none on this
// platform. freeglut's plain glutCreateWindow is not exported here, so that
// name stays freeglut's alone. Nothing else is visible (-fvisibility=hidden).
// What the header declares is this library's interface.
#pragma GCC visibility push(default)
#include "GL/qemglut.h"
#pragma GCC visibility pop

#include <GL/glx.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../MotifHints.h"

#define QEMGLUT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// freeglut's library, loaded already as this library's dependency.
void* Freeglut() {
    static void* const handle = dlopen(QEMGLUT_FREEGLUT_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    return handle;
}

// freeglut's own definition of a function of its API.
void* Stock(const char* name) {
    void* const handle = Freeglut();
    void* const address = handle ? dlsym(handle, name) : nullptr;
    if (!address) {
        std::fprintf(stderr, "libqemglut: %s has no %s\n", QEMGLUT_FREEGLUT_SONAME, name);
        std::abort();
    }
    return address;
}

// The exit function given with the last __glutCreateWindowWithExit.
void (*g_exitFunction)(int) = nullptr;

}  // namespace

#define QEMGLUT_FORWARD(result, name, params, args)                                  \
    QEMGLUT_EXPORT result name params {                                              \
        static const auto stock = reinterpret_cast<decltype(&name)>(Stock(#name)); \
        return stock args;                                                           \
    }
#include "FreeglutForwards.inc"
#undef QEMGLUT_FORWARD

// The window freeglut makes, its GL context current on return; the hints go
// on it before the window manager has had a chance to decorate it (it reads
// them again when they change, should it have).
QEMGLUT_EXPORT int glutCreateWindow(const char* title, unsigned char borderless) {
    using CreateWindow = int (*)(const char*);
    static const auto stock = reinterpret_cast<CreateWindow>(Stock("glutCreateWindow"));
    const int window = stock(title);
    Display* const display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (window > 0 && borderless && display && drawable) {
        motif::DropDecorations(display, static_cast<Window>(drawable));
        XFlush(display);
    }
    return window;
}

QEMGLUT_EXPORT int __glutCreateWindowWithExit(const char* title, void (*exitFunction)(int), unsigned char borderless) {
    g_exitFunction = exitFunction;
    return glutCreateWindow(title, borderless);
}

// By name, the two window creations are this library's: a module that looks
// glutCreateWindow up gets the function its header declares.
QEMGLUT_EXPORT GLUTproc glutGetProcAddress(const char* name) {
    if (name && std::strcmp(name, "glutCreateWindow") == 0) return reinterpret_cast<GLUTproc>(&glutCreateWindow);
    if (name && std::strcmp(name, "__glutCreateWindowWithExit") == 0)
        return reinterpret_cast<GLUTproc>(&__glutCreateWindowWithExit);
    static const auto stock = reinterpret_cast<decltype(&glutGetProcAddress)>(Stock("glutGetProcAddress"));
    return stock(name);
}

// freeglut's font objects, by their addresses as every caller in the process
// sees them.
void* const qemglutFonts[9] = {
    &glutStrokeRoman,        &glutStrokeMonoRoman,    &glutBitmap9By15,       &glutBitmap8By13,      &glutBitmapTimesRoman10,
    &glutBitmapTimesRoman24, &glutBitmapHelvetica10, &glutBitmapHelvetica12, &glutBitmapHelvetica18,
};
