/*
 * Makes an OpenGL context current on the calling thread without a window. It tries a GLX pbuffer
 * on a private X connection first and an EGL surfaceless context second, and the description names
 * the one that worked. The Glx and Egl records hold what each path created; at most one is set,
 * and Valid answers whether either is. The constructor and destructor tell GLContextId.h's notes
 * each time the thread's current context changes.
 */
#include "OffscreenGlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <cstdlib>
#include <cstring>

#include "platform/GLContextId.h"
#include "platform/XErrors.h"

struct OffscreenGlContext::Glx {
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
};

struct OffscreenGlContext::Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0;
    GLuint color = 0;
    GLuint depth = 0;
};

OffscreenGlContext::OffscreenGlContext(int width, int height) {
    // EGL is tried only when GLX fails. The description is the only record of which path was
    // taken.
    if (CreateGlx(width, height)) {
        m_description = "GLX pbuffer";
    } else if (CreateEgl(width, height)) {
        m_description = "EGL surfaceless";
    } else {
        m_description = "no OpenGL context";
    }
    // Called on every path, including the one that made no context.
    NoteGLContextMadeCurrent();
}

bool OffscreenGlContext::Valid() const { return m_glx || m_egl; }

namespace {

// The connection of offscreen contexts: not GLUT's, so these threads never
// share Xlib state with the window's. It stays open for the process, which
// also keeps the GL driver it loaded from being unloaded and loaded again.
Display* OffscreenDisplay() {
    // Runs once. An unset or empty DISPLAY gives no connection, so GLX fails and EGL is tried
    // instead.
    static Display* display = [] {
        const char* name = std::getenv("DISPLAY");
        return (name && *name) ? XOpenDisplay(name) : nullptr;
    }();
    return display;
}

}  // namespace

bool OffscreenGlContext::CreateGlx(int width, int height) {
    // Installed before any GLX call, so an X error raised by a failing request goes to that
    // handler rather than Xlib's default, which ends the process.
    InstallXErrorHandler();
    Display* display = OffscreenDisplay();
    if (!display) return false;
    // A pbuffer-capable RGBA config with 8 bits a colour and a 16-bit depth buffer; None ends the
    // list.
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16, None};
    int count = 0;
    // The first config returned is used for both the pbuffer and the context.
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs || count == 0) {
        if (configs) XFree(configs);
        return false;
    }
    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    const GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], pbufferAttributes);
    // A context is made only when the pbuffer exists; True asks for direct rendering.
    GLXContext context = pbuffer ? glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True) : nullptr;
    // Freed only after both creations, because configs[0] is used by each.
    XFree(configs);
    if (!context || !glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        // Whatever was made is destroyed, the context before the pbuffer.
        if (context) glXDestroyContext(display, context);
        if (pbuffer) glXDestroyPbuffer(display, pbuffer);
        return false;
    }
    m_glx.reset(new Glx{display, pbuffer, context});
    return true;
}

bool OffscreenGlContext::CreateEgl(int width, int height) {
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // Both the entry point and the surfaceless extension are needed before a display is asked for.
    if (!getPlatformDisplay || !clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return false;
    // The surfaceless platform needs no X connection, so it works when GLX cannot.
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
    // Desktop OpenGL, the same API the GLX path gives, rather than OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        return false;
    }
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // One config is enough, and a count of 0 means none matches.
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count == 0) {
        eglTerminate(display);
        return false;
    }
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    // Made current with no surface at all, which the surfaceless platform allows.
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        eglTerminate(display);
        return false;
    }
    // The record owns the display and context from here, and the framebuffer names are filled in
    // below.
    std::unique_ptr<Egl> egl(new Egl{display, context, 0, 0, 0});
    // Without a surface, drawing goes to a framebuffer object of the size a
    // pbuffer would have had.
    const auto genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(eglGetProcAddress("glGenFramebuffers"));
    const auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));
    const auto genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(eglGetProcAddress("glGenRenderbuffers"));
    const auto bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(eglGetProcAddress("glBindRenderbuffer"));
    const auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(eglGetProcAddress("glRenderbufferStorage"));
    const auto attach =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(eglGetProcAddress("glFramebufferRenderbuffer"));
    if (genFramebuffers && bindFramebuffer && genRenderbuffers && bindRenderbuffer && storage && attach) {
        genFramebuffers(1, &egl->framebuffer);
        bindFramebuffer(GL_FRAMEBUFFER, egl->framebuffer);
        genRenderbuffers(1, &egl->color);
        bindRenderbuffer(GL_RENDERBUFFER, egl->color);
        // Colour storage of width by height, as the pbuffer would have had.
        storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, egl->color);
        genRenderbuffers(1, &egl->depth);
        bindRenderbuffer(GL_RENDERBUFFER, egl->depth);
        // A 16-bit depth buffer, matching the depth size the GLX path asks for.
        storage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
        attach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, egl->depth);
        // The viewport matches the buffers, since there is no surface to set it.
        glViewport(0, 0, width, height);
    }
    m_egl = std::move(egl);
    return true;
}

OffscreenGlContext::~OffscreenGlContext() {
    if (m_glx) {
        // Reported while the context is still current, before it is released.
        NoteGLContextEnded(m_glx->context);
        // Released before it is destroyed, so the thread is not left with a destroyed context
        // current.
        glXMakeContextCurrent(m_glx->display, None, None, nullptr);
        NoteGLContextMadeCurrent();
        glXDestroyContext(m_glx->display, m_glx->context);
        glXDestroyPbuffer(m_glx->display, m_glx->pbuffer);
        // Waits until the server has handled the destroy requests, so any error they raise arrives
        // now.
        XSync(m_glx->display, False);
    }
    if (m_egl) {
        NoteGLContextEnded(m_egl->context);
        eglMakeCurrent(m_egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        NoteGLContextMadeCurrent();
        eglDestroyContext(m_egl->display, m_egl->context);
        // Terminating the display ends what eglInitialize started in CreateEgl.
        eglTerminate(m_egl->display);
    }
}
