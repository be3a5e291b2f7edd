#include "platform/GlxPbuffer.h"

#include <GL/glx.h>
#include <GL/glxext.h>

#include <cstring>
#include <vector>

#include "platform/GLContextId.h"
#include "platform/XErrors.h"

#ifndef GLX_FLOAT_COMPONENTS_NV
#define GLX_FLOAT_COMPONENTS_NV 0x20B0
#endif

struct GlxPbuffer::Handles {
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
    // What was current at creation.
    GLXContext savedContext = nullptr;
    GLXDrawable savedDraw = 0;
    GLXDrawable savedRead = 0;
};

namespace {

bool HasExtension(Display* display, const char* name) {
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions) return false;
    const size_t n = std::strlen(name);
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == extensions || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// The first configuration whose pixels the display stores as they are drawn:
// one with an X visual of another depth than its colour buffer (32-bit RGBA
// over a 24-bit visual) makes the display refuse the software renderer's
// image transfers, which then go the slow way with an X error each. The
// first of all when none is.
GLXFBConfig PreferredConfig(Display* display, GLXFBConfig* configs, int count) {
    for (int i = 0; i < count; ++i) {
        int bufferSize = 0;
        glXGetFBConfigAttrib(display, configs[i], GLX_BUFFER_SIZE, &bufferSize);
        XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
        const bool same = !visual || visual->depth == bufferSize;
        if (visual) XFree(visual);
        if (same) return configs[i];
    }
    return configs[0];
}

}  // namespace

bool GlxPbuffer::Offers(Offer what) {
    Display* display = glXGetCurrentDisplay();
    if (!display) return false;
    int major = 0, minor = 0;
    if (!glXQueryVersion(display, &major, &minor)) return false;
    switch (what) {
    case Offer::Pbuffers:
        return major > 1 || (major == 1 && minor >= 3);
    case Offer::FloatConfigs:
        return HasExtension(display, "GLX_ARB_fbconfig_float");
    }
    return false;
}

std::unique_ptr<GlxPbuffer> GlxPbuffer::Create(int width, int height, const Format& format) {
    auto h = std::make_unique<Handles>();
    h->display = glXGetCurrentDisplay();
    h->savedContext = glXGetCurrentContext();
    h->savedDraw = glXGetCurrentDrawable();
    h->savedRead = glXGetCurrentReadDrawable();
    if (!h->display || !h->savedContext || width < 1 || height < 1) return nullptr;
    Display* const display = h->display;

    // Float colour comes as float configurations (their render type) or as
    // NVIDIA's float components of plain RGBA ones; a display with neither
    // has no configuration to give.
    const bool floatConfigs = format.floatColour && HasExtension(display, "GLX_ARB_fbconfig_float");
    const bool nvFloat = format.floatColour && !floatConfigs && HasExtension(display, "GLX_NV_float_buffer");
    if (format.floatColour && !floatConfigs && !nvFloat) return nullptr;
    std::vector<int> attributes = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT,
                                   GLX_RENDER_TYPE, floatConfigs ? GLX_RGBA_FLOAT_BIT_ARB : GLX_RGBA_BIT,
                                   GLX_RED_SIZE, format.colourBits,
                                   GLX_GREEN_SIZE, format.colourBits,
                                   GLX_BLUE_SIZE, format.colourBits,
                                   GLX_ALPHA_SIZE, format.colourBits,
                                   GLX_DEPTH_SIZE, format.depthBits,
                                   GLX_DOUBLEBUFFER, False};
    if (nvFloat) attributes.insert(attributes.end(), {GLX_FLOAT_COMPONENTS_NV, True});
    attributes.push_back(None);

    // The context that shares must live on the same screen as the saved one.
    int screen = DefaultScreen(display);
    glXQueryContext(display, h->savedContext, GLX_SCREEN, &screen);
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes.data(), &count);
    GLXFBConfig config = nullptr;
    int maxWidth = 0, maxHeight = 0;
    if (configs && count > 0) {
        config = PreferredConfig(display, configs, count);
        glXGetFBConfigAttrib(display, config, GLX_MAX_PBUFFER_WIDTH, &maxWidth);
        glXGetFBConfigAttrib(display, config, GLX_MAX_PBUFFER_HEIGHT, &maxHeight);
    }
    if (configs) XFree(configs);
    if (!config || width > maxWidth || height > maxHeight) return nullptr;

    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, GLX_LARGEST_PBUFFER, False,
                                     GLX_PRESERVED_CONTENTS, True, None};
    const bool accepted = XRequestsSucceed(display, [&] {
        h->pbuffer = glXCreatePbuffer(display, config, pbufferAttributes);
        if (h->pbuffer)
            h->context = glXCreateNewContext(display, config, floatConfigs ? GLX_RGBA_FLOAT_TYPE_ARB : GLX_RGBA_TYPE,
                                             h->savedContext, glXIsDirect(display, h->savedContext));
    });
    // Owned from here on, so that what was made goes with a failure too.
    std::unique_ptr<GlxPbuffer> pbuffer(new GlxPbuffer(std::move(h)));
    const Handles& made = *pbuffer->m_handles;
    if (!accepted || !made.pbuffer || !made.context) return nullptr;
    NoteGLContextShares(made.context, made.savedContext);
    unsigned int w = 0, ht = 0;
    glXQueryDrawable(display, made.pbuffer, GLX_WIDTH, &w);
    glXQueryDrawable(display, made.pbuffer, GLX_HEIGHT, &ht);
    pbuffer->m_width = static_cast<int>(w);
    pbuffer->m_height = static_cast<int>(ht);
    return pbuffer;
}

GlxPbuffer::GlxPbuffer(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}

GlxPbuffer::~GlxPbuffer() {
    Handles& h = *m_handles;
    if (h.context && IsCurrent()) MakeSavedCurrent();
    if (h.context) {
        NoteGLContextEnded(h.context);
        glXDestroyContext(h.display, h.context);
    }
    if (h.pbuffer) glXDestroyPbuffer(h.display, h.pbuffer);
}

bool GlxPbuffer::MakeCurrent() {
    const Handles& h = *m_handles;
    const bool made = glXMakeContextCurrent(h.display, h.pbuffer, h.pbuffer, h.context);
    NoteGLContextMadeCurrent();
    return made;
}

bool GlxPbuffer::MakeSavedCurrent() {
    const Handles& h = *m_handles;
    const bool made = glXMakeContextCurrent(h.display, h.savedDraw, h.savedRead, h.savedContext);
    NoteGLContextMadeCurrent();
    return made;
}

bool GlxPbuffer::IsCurrent() const { return m_handles->context && glXGetCurrentContext() == m_handles->context; }
