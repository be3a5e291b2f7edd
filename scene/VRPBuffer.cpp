#include "VRPBuffer.h"

#include <GL/gl.h>

#include <cstring>

#include "platform/GlxPbuffer.h"
#include "scene/EngineServices.h"
#include "scene/SharedTextureManager.h"
#include "scene/TextureGL.h"
#include "scene/VRTextureManager.h"

namespace {

const char* const kNoPBuffer = "PBuffer extensions not supported";
const char* const kNoFloatPBuffer = "Float bBuffer extensions not supported";

constexpr const char* kPBufferExtension = "WGL_ARB_pbuffer";
constexpr const char* kPixelFormatExtension = "WGL_ARB_pixel_format";
constexpr const char* kFloatFormatExtension = "WGL_ATI_pixel_format_float";

// The capabilities by their names, and what offers them here.
struct Capability {
    const char* name;
    GlxPbuffer::Offer offer;
};
constexpr Capability kCapabilities[] = {
    {kPBufferExtension, GlxPbuffer::Offer::Pbuffers},
    {kPixelFormatExtension, GlxPbuffer::Offer::Pbuffers},
    {kFloatFormatExtension, GlxPbuffer::Offer::FloatConfigs},
};

// The texture manager keeps which record each unit has bound, in the
// context current then; another context has bindings of its own, so the
// table is forgotten whenever the current context changes.
void ForgetTextureBindings() {
    if (VRTextureManager* manager = ExistingTextureManager())
        for (int32_t unit = 0; unit < kTextureUnits; ++unit) manager->ClearBoundTexture(unit);
}

// Texture work waits for a display list to end.
bool TextureWorkHeld() {
    VRTextureManager* manager = ExistingTextureManager();
    return manager && manager->HoldsWork();
}

}  // namespace

VRPBuffer::VRPBuffer() {
    IncrementLiveObjects();
    LoadExtensions();
}

VRPBuffer::~VRPBuffer() {
    MakeWindowCurrent();
    Release();
    DecrementLiveObjects();
}

bool VRPBuffer::HasWglExtension(const char* name) {
    if (!name) return false;
    for (const Capability& c : kCapabilities)
        if (std::strcmp(c.name, name) == 0) return GlxPbuffer::Offers(c.offer);
    return false;
}

bool VRPBuffer::LoadExtensions() {
    if (!HasWglExtension(kPBufferExtension)) {
        ReportWarning(kNoPBuffer, nullptr);
        return false;
    }
    return HasWglExtension(kPixelFormatExtension);
}

bool VRPBuffer::Create(int32_t w, int32_t h, int32_t bits, int32_t depthBits) {
    if (!HasWglExtension(kPixelFormatExtension) || !HasWglExtension(kPBufferExtension)) {
        ReportWarning(bits >= 16 ? kNoFloatPBuffer : kNoPBuffer, nullptr);
        return false;
    }
    MakeWindowCurrent();
    Release();
    if (bits < 0 || depthBits < 0) return false;
    GlxPbuffer::Format format;
    format.colourBits = bits;
    format.depthBits = depthBits;
    format.floatColour = bits > 8;
    m_pbuffer = GlxPbuffer::Create(w, h, format);
    if (!m_pbuffer) return false;
    width = m_pbuffer->Width();
    height = m_pbuffer->Height();
    return MakeCurrent() && MakeWindowCurrent();
}

bool VRPBuffer::MakeCurrent() {
    if (!m_pbuffer) return false;
    if (m_pbuffer->IsCurrent()) return true;
    if (!m_pbuffer->MakeCurrent()) return false;
    ForgetTextureBindings();
    return true;
}

bool VRPBuffer::MakeWindowCurrent() {
    if (!m_pbuffer) return false;
    if (!m_pbuffer->IsCurrent()) return true;
    if (!m_pbuffer->MakeSavedCurrent()) return false;
    ForgetTextureBindings();
    return true;
}

bool VRPBuffer::IsCurrent() const { return m_pbuffer && m_pbuffer->IsCurrent(); }

bool VRPBuffer::CopyToTexture(VRTexture* texture) {
    if (!texture) return false;
    // The copy is made now, on the texture, whatever is bound: not while
    // texture work waits for a list of the script's context to end (the
    // texture may not have its picture yet), nor while such a list is
    // compiled on a GL that can only bind the texture (the bind would be
    // recorded).
    const bool now = !TextureWorkHeld() && TextureGL::ActsNow(false);
    const bool wasCurrent = IsCurrent();
    if (!MakeCurrent()) return false;
    if (texture->glName == 0 || texture->width != width || texture->height != height || !now) {
        // A failed copy never leaves the p-buffer current behind the script's back.
        MakeWindowCurrent();
        return false;
    }
    TextureGL::CopyTexels(texture->glName, 0, 0, 0, 0, width, height);
    // Levels the engine makes for the texture follow the copy.
    if (VRTextureManager* manager = ExistingTextureManager())
        manager->LevelZeroWritten(texture->glName, LevelZeroWrite{0, 0, width, height, false});
    // The window's context sees the texture once the copy is done.
    glFinish();
    if (wasCurrent) return true;
    return MakeWindowCurrent();
}

void VRPBuffer::Release() {
    m_pbuffer.reset();
    width = height = 0;
}
