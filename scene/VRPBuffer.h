// An off-screen p-buffer with a GL context of its own, which shares display
// lists and textures with the context current at its creation (the
// window's); its pixels are copied into an existing texture of the same
// size. Drawing goes to it between MakeCurrent and MakeWindowCurrent.
//
// Used on the thread whose context was current at creation.
#pragma once

#include <cstdint>
#include <memory>

class GlxPbuffer;
struct VRTexture;

class VRPBuffer {
public:
    VRPBuffer();
    // Makes the window's context current (when the p-buffer's is) and
    // releases the p-buffer with its context.
    ~VRPBuffer();
    VRPBuffer(const VRPBuffer&) = delete;
    VRPBuffer& operator=(const VRPBuffer&) = delete;

    // Whether the display offers the capability of that name:
    // "WGL_ARB_pbuffer" and "WGL_ARB_pixel_format" are GLX 1.3's p-buffers
    // and configurations, "WGL_ATI_pixel_format_float" its float
    // configurations.
    static bool HasWglExtension(const char* name);
    // Warns "PBuffer extensions not supported" without p-buffers.
    static bool LoadExtensions();

    // A p-buffer of at least `bits` in each colour channel and alpha (float
    // colour above 8) and `depthBits` of depth; false, with the object left
    // empty, when the display has no such configuration or refuses it.
    bool Create(int32_t width, int32_t height, int32_t bits, int32_t depthBits);
    bool MakeCurrent();
    bool MakeWindowCurrent();
    bool CopyToTexture(VRTexture* texture);

    // True while the p-buffer's context is current.
    bool IsCurrent() const;

    int32_t width = 0, height = 0;

private:
    void Release();

    std::unique_ptr<GlxPbuffer> m_pbuffer;
};
