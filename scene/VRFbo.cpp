/*
 * Builds and drives a framebuffer render target. SetMode turns a script mode into flags. Init
 * fills unset formats and picks one of three builders: depth texture, cube map or plain 2D. Each
 * builder copies the requested size through BeginInit, creates the GL objects and checks
 * completeness through CheckFramebuffer; on success it wraps the texture in a record with
 * MakeRecord. InitMultisampling may then add a multisample framebuffer of the same size and
 * format, which Start draws into and Stop resolves by blitting back before any mip generation.
 * Failures leave a code in `error` and a GL status in `status`, which GetErrorText turns into text
 * through kFboErrorTexts.
 */
#include "VRFbo.h"

#include <string>

#include "scene/EngineServices.h"
#include "scene/GLEntryPoints.h"
#include "scene/GLListCalls.h"
#include "scene/SharedTextureManager.h"
#include "scene/TextureGL.h"
#include "scene/VRTextureManager.h"

// GetErrorText takes the first matching entry, so the catch-all kFboIncomplete entry with status 0
// must stay after the specific statuses; an entry with status 0 matches its state whatever
// `status` holds.
const VRFboErrorText kFboErrorTexts[10] = {
    {kFboNotSupported, 0, "Framebuffer Object not supported by your video card"},
    {kFboCubeNotSquare, 0, "Cubemap fbos must have square dimensions"},
    {kFboIncomplete, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT,
     "All framebuffer attachment points must be \"framebuffer attachment complete\""},
    {kFboIncomplete, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT,
     "There must be at least one image attached to the framebuffer."},
    {kFboIncomplete, GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT,
     "All attached images must have the same width and height."},
    {kFboIncomplete, GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT,
     "All images attached to the attachment points COLOR_ATTACHMENT0_EXT through COLOR_ATTACHMENTn_EXT must have "
     "the same internal format."},
    {kFboIncomplete, GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT,
     "The value of FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT must not be NONE for any color attachment point(s) named "
     "by DRAW_BUFFERi."},
    {kFboIncomplete, GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT,
     "If READ_BUFFER is not NONE, then the value of FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT must not be NONE for the "
     "color attachment point named by READ_BUFFER."},
    {kFboIncomplete, GL_FRAMEBUFFER_UNSUPPORTED_EXT,
     "The combination of internal formats of the attached images violates an implementation-dependent set of "
     "restrictions."},
    // Last among the incomplete ones: any other status.
    {kFboIncomplete, 0, "Framebuffer Unknown (not standard) error"},
};

namespace {

// The GLExtensionFlags bit that IsSupported requires.
constexpr uint32_t kFramebufferObjects = 0x200;
const char* const kUnknownError = "Unknown error";
// A record name is this prefix plus the count of targets constructed so far, e.g. "Framebuffer
// Object 3" when the third target makes its record before any further construction.
const char* const kRecordName = "Framebuffer Object ";

// Raised by each constructor and never lowered, so it counts constructions, not live targets.
int32_t g_created = 0;

// The mode flags of the script modes 1 to 6, in that order.
struct ModeFlags {
    bool depthTexture, depthRenderbuffer, depthStencil, cubeMap, shadowCompare;
};
// SetMode indexes this table with mode - kModePlain, so the row order must follow the Mode values;
// e.g. kModeShadowMap (3) takes row 2, which sets depthTexture and shadowCompare.
constexpr ModeFlags kModes[] = {
    {false, false, false, false, false},  // plain 2D
    {true, false, false, false, false},   // depth texture
    {true, false, false, false, true},    // shadow map
    {false, true, false, false, false},   // 2D with depth
    {false, false, false, true, false},   // cube map
    {false, false, true, false, false},   // 2D with depth and stencil
};

// Extension entry points in this table may be null; IsSupported and InitMultisampling test the
// ones they need before any call.
const GLEntryPointTable& GL() { return GLEntryPoints; }

// Zeroing the name makes a repeat call, or a later destructor call, skip the delete; name 0 is
// never passed to GL.
void DeleteRenderbuffer(GLuint& name) {
    if (name) GL().glDeleteRenderbuffersEXT(1, &name);
    name = 0;
}

void DeleteFramebuffer(GLuint& name) {
    if (name) GL().glDeleteFramebuffersEXT(1, &name);
    name = 0;
}

}  // namespace

// An unsupported target is still built, with `error` set; Start, Stop and the builders then return
// early.
VRFbo::VRFbo() {
    IncrementLiveObjects();
    if (!IsSupported()) error = kFboNotSupported;
    ++g_created;
}

// Extension objects are deleted only when the entry points exist. The colour texture uses core GL
// and is deleted either way, and then the record is released.
VRFbo::~VRFbo() {
    if (IsSupported()) {
        DeleteMultisampleObjects();
        DeleteRenderbuffer(depthRenderbuffer);
        DeleteRenderbuffer(depthStencilRenderbuffer);
        DeleteFramebuffer(framebuffer);
    }
    if (colourTexture) glDeleteTextures(1, &colourTexture);
    ReleaseUnlistedTexture(texture);
    DecrementLiveObjects();
}

// Needs both the extension bit and both entry points; the flag without the functions still counts
// as unsupported.
bool VRFbo::IsSupported() {
    return (GLExtensionFlags & kFramebufferObjects) && GL().glGenFramebuffersEXT && GL().glDeleteFramebuffersEXT;
}

int32_t VRFbo::CreatedCount() { return g_created; }

// A number outside 1 to 6 leaves all flags as they were.
bool VRFbo::SetMode(int32_t mode) {
    if (mode < kModePlain || mode > kModeDepthStencil) return false;
    const ModeFlags& m = kModes[mode - kModePlain];
    depthTexture = m.depthTexture;
    depthRenderbufferMode = m.depthRenderbuffer;
    depthStencilMode = m.depthStencil;
    cubeMap = m.cubeMap;
    shadowCompare = m.shadowCompare;
    return true;
}

// Needs a requested size of at least 1 by 1. Formats still at -1 get defaults chosen by
// depthTexture, and values set beforehand are kept. depthTexture is tested before cubeMap, so a
// depth target never takes the cube path.
bool VRFbo::Init() {
    if (requestedWidth < 1 || requestedHeight < 1) return false;
    const bool depth = depthTexture;
    if (internalFormat == -1) internalFormat = depth ? GL_DEPTH_COMPONENT : GL_RGBA;
    if (pixelType == -1) pixelType = depth ? GL_UNSIGNED_BYTE : GL_INT;
    if (pixelFormat == -1) pixelFormat = depth ? GL_DEPTH_COMPONENT : GL_RGB;
    if (depth) return InitAsDepthTexture();
    if (cubeMap) {
        // A cube target must be square; e.g. 256 by 128 sets kFboCubeNotSquare and creates
        // nothing.
        if (requestedWidth != requestedHeight) {
            error = kFboCubeNotSquare;
            return false;
        }
        return InitAsCubeMap();
    }
    return InitAs2D();
}

// width and height are fixed here from the requested size, so changes to requestedWidth or
// requestedHeight after Init take effect only at the next Init.
bool VRFbo::BeginInit(GLenum target) {
    if (!IsSupported()) return false;
    width = requestedWidth;
    height = requestedHeight;
    textureTarget = target;
    return true;
}

// Binds the new renderbuffer only to give it storage, then unbinds it, so the renderbuffer binding
// ends at 0. A samples value above 0 uses the multisample call; only InitMultisampling passes such
// values, after checking that entry point.
GLuint VRFbo::NewRenderbuffer(GLenum format, int32_t w, int32_t h, int32_t samples) {
    GLuint name = 0;
    GL().glGenRenderbuffersEXT(1, &name);
    GL().glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
    if (samples > 0)
        GL().glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, samples, format, w, h);
    else
        GL().glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, w, h);
    GL().glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    return name;
}

bool VRFbo::InitAs2D() {
    if (!BeginInit(GL_TEXTURE_2D)) return false;
    // depthStencilMode is tested first; SetMode never sets both it and depthRenderbufferMode.
    if (depthStencilMode)
        depthStencilRenderbuffer = NewRenderbuffer(GL_DEPTH_STENCIL_EXT, width, height, 0);
    else if (depthRenderbufferMode)
        depthRenderbuffer = NewRenderbuffer(GL_DEPTH_COMPONENT24, width, height, 0);
    glGenTextures(1, &colourTexture);
    glBindTexture(GL_TEXTURE_2D, colourTexture);
    // A null pixel pointer allocates the image without uploading data.
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, pixelFormat, pixelType, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL().glGenFramebuffersEXT(1, &framebuffer);
    GL().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    GL().glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colourTexture, 0);
    // The packed depth-stencil renderbuffer fills both the depth and the stencil attachment
    // points.
    if (depthStencilRenderbuffer) {
        GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                          depthStencilRenderbuffer);
        GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                          depthStencilRenderbuffer);
    } else if (depthRenderbuffer) {
        GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                          depthRenderbuffer);
    }
    // On failure the created objects stay in the members for the destructor to free, and no record
    // is made.
    if (!CheckFramebuffer()) return false;
    MakeRecord();
    return true;
}

// The depth image is kept in colourTexture, so MakeRecord and the destructor treat it like a
// colour image.
bool VRFbo::InitAsDepthTexture() {
    if (!BeginInit(GL_TEXTURE_2D)) return false;
    glGenTextures(1, &colourTexture);
    glBindTexture(GL_TEXTURE_2D, colourTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, pixelFormat, pixelType, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // With compare mode on, sampling this texture through a shadow sampler yields the depth
    // comparison result instead of the depth.
    if (shadowCompare) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_ARB, GL_LEQUAL);
    }
    GL().glGenFramebuffersEXT(1, &framebuffer);
    GL().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    GL().glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, colourTexture, 0);
    // No colour image: neither drawn nor read.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (!CheckFramebuffer()) return false;
    MakeRecord();
    return true;
}

// One depth renderbuffer serves all six faces, and each face is attached to its own colour
// attachment point.
bool VRFbo::InitAsCubeMap() {
    if (!BeginInit(GL_TEXTURE_CUBE_MAP)) return false;
    GL().glGenFramebuffersEXT(1, &framebuffer);
    GL().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    depthRenderbuffer = NewRenderbuffer(GL_DEPTH_COMPONENT24, width, height, 0);
    GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                      depthRenderbuffer);
    glGenTextures(1, &colourTexture);
    glBindTexture(GL_TEXTURE_CUBE_MAP, colourTexture);
    // Relies on both enum runs being consecutive: face i goes to GL_COLOR_ATTACHMENT0_EXT + i,
    // from +X at 0 to -Z at 5, and Stop's resolve loop repeats the same pairing.
    for (GLenum face = 0; face < 6; ++face) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, internalFormat, width, height, 0, pixelFormat,
                     pixelType, nullptr);
        GL().glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + face,
                                       GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, colourTexture, 0);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!CheckFramebuffer()) return false;
    MakeRecord();
    return true;
}

// `status` is read before the framebuffer is unbound, since the check applies to the bound
// framebuffer; the value stays for GetErrorText.
bool VRFbo::CheckFramebuffer() {
    status = GL().glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    GL().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT) return true;
    error = kFboIncomplete;
    return false;
}

// The record is made once, so a later successful Init keeps the existing record. kTexNoMipmaps
// matches the initial mipmaps = false.
void VRFbo::MakeRecord() {
    if (texture) return;
    texture = new VRTexture();
    texture->SetName((kRecordName + std::to_string(g_created)).c_str());
    texture->glName = colourTexture;
    texture->width = width;
    texture->height = height;
    texture->kind = cubeMap ? kTextureCubeMap : kTextureBytes2D;
    texture->flags = kTexNoMipmaps;
}

void VRFbo::DeleteMultisampleObjects() {
    DeleteFramebuffer(msFramebuffer);
    DeleteRenderbuffer(msColourRenderbuffer);
    DeleteRenderbuffer(msDepthRenderbuffer);
    DeleteRenderbuffer(msDepthStencilRenderbuffer);
    for (GLuint& face : msFaceRenderbuffers) DeleteRenderbuffer(face);
}

// Needs Init first, since it uses width, height and internalFormat. Where multisampling is
// unavailable, it falls back to EnableMultisampling(true), which returns true only if an earlier
// call left a multisample framebuffer.
bool VRFbo::InitMultisampling(int32_t samples) {
    if (depthTexture || !IsSupported() || !GL().glRenderbufferStorageMultisampleEXT || !GL().glBlitFramebufferEXT)
        return EnableMultisampling(true);
    // A second call replaces the buffers of the first.
    multisampling = false;
    DeleteMultisampleObjects();
    GL().glGenFramebuffersEXT(1, &msFramebuffer);
    GL().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, msFramebuffer);
    // For a cube target each face gets its own multisample colour renderbuffer, so Stop can
    // resolve the faces one by one.
    if (cubeMap) {
        msDepthRenderbuffer = NewRenderbuffer(GL_DEPTH_COMPONENT24, width, height, samples);
        GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                          msDepthRenderbuffer);
        for (GLenum face = 0; face < 6; ++face) {
            msFaceRenderbuffers[face] = NewRenderbuffer(internalFormat, width, height, samples);
            GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + face, GL_RENDERBUFFER_EXT,
                                              msFaceRenderbuffers[face]);
        }
    } else {
        msColourRenderbuffer = NewRenderbuffer(internalFormat, width, height, samples);
        GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                          msColourRenderbuffer);
        if (depthStencilMode) {
            msDepthStencilRenderbuffer = NewRenderbuffer(GL_DEPTH_STENCIL_EXT, width, height, samples);
            GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                              msDepthStencilRenderbuffer);
            GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                              msDepthStencilRenderbuffer);
        } else if (depthRenderbufferMode) {
            msDepthRenderbuffer = NewRenderbuffer(GL_DEPTH_COMPONENT24, width, height, samples);
            GL().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                              msDepthRenderbuffer);
        }
    }
    // On failure multisampling stays off, `error` becomes kFboIncomplete and `status` is
    // overwritten; the objects remain until the next call or the destructor.
    if (!CheckFramebuffer()) return false;
    return EnableMultisampling(true);
}

// Multisampling can only be turned on once a multisample framebuffer exists; otherwise this
// returns false.
bool VRFbo::EnableMultisampling(bool enable) {
    multisampling = enable && msFramebuffer != 0;
    return multisampling;
}

// Only flips the record's flags; the levels themselves are made at Stop. Does nothing before a
// record exists or when the state is unchanged.
void VRFbo::EnableMipmaps(bool enable) {
    if (enable == mipmaps || !texture) return;
    texture->flags = enable ? 0 : kTexNoMipmaps;
    texture->mipCount = enable ? 1 : 0;
    mipmaps = enable;
}

// Unbinding the target's texture first keeps it from being sampled while it is drawn into.
void VRFbo::Start() {
    if (!IsSupported()) return;
    glBindTexture(textureTarget, 0);
    // Drawing goes into the multisample framebuffer when multisampling is on, and Stop copies it
    // into the texture.
    GL().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, multisampling ? msFramebuffer : framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    // Only a push that the attribute stack accepted is counted, so Stop pops no more than Start
    // pushed.
    if (EngineGL::PushAttrib(GL_VIEWPORT_BIT)) ++m_viewportPushes;
    glViewport(0, 0, width, height);
}

// Start and Stop must be paired. The viewport is restored before the resolve, and the framebuffer
// binding ends at 0.
void VRFbo::Stop() {
    if (!IsSupported()) return;
    if (m_viewportPushes > 0) {
        --m_viewportPushes;
        EngineGL::PopAttrib();
    }
    if (multisampling) {
        GL().glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, msFramebuffer);
        GL().glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, framebuffer);
        // One blit per colour attachment: 6 for a cube target, 1 otherwise; in the single case the
        // read buffer set at Start is used.
        const GLenum attachments = cubeMap ? 6 : 1;
        for (GLenum i = 0; i < attachments; ++i) {
            if (cubeMap) {
                glReadBuffer(GL_COLOR_ATTACHMENT0_EXT + i);
                glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT + i);
            }
            GL().glBlitFramebufferEXT(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    GL().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // The levels are made of the colour texture, now, whatever is bound (a
    // GL that can only bind it makes them at the next stop after a list).
    if (mipmaps && TextureGL::ActsNow(false)) {
        TextureGL::GenerateLevels(textureTarget, colourTexture);
        glBindTexture(textureTarget, 0);
    }
}

// Returns the first entry that matches both error and status. kFboNoError matches no entry and
// gives "Unknown error", and an incomplete status that is not listed falls to the table's last
// entry.
const char* VRFbo::GetErrorText() const {
    for (const VRFboErrorText& e : kFboErrorTexts)
        if (e.state == error && (e.status == 0 || e.status == status)) return e.text;
    return kUnknownError;
}
