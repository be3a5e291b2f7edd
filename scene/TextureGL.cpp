/*
 * Gives the engine's texture operations two paths: calls that take a texture by name, used only
 * when every such entry point resolved, and the older path that binds the texture to its target
 * through a scoped Binding that puts the previous binding back afterwards. Which path applies
 * comes from a capability record that is read once, under a mutex, by the first thread with a
 * current GL. An atomic flag publishes that record to later callers. Fetching the entry points can
 * turn an offer off when any call in its group is missing. Reads check the caller's byte count
 * against the level's stored size, and they use bounded reads when the robustness extension is
 * listed.
 */
#include "scene/TextureGL.h"

#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/GlContext.h"
#include "scene/GLEntryPoints.h"
#include "scene/PixelStoreScope.h"
#include "scene/VRTextureManager.h"

namespace TextureGL {

namespace {

// The calls of the GL's offer, fetched with it.
struct Calls {
    // Every member starts null; FetchCalls fills only the groups whose offer is on, so a null
    // member means either not fetched or not resolved.
    PFNGLCREATETEXTURESPROC createTextures = nullptr;
    PFNGLTEXTURESTORAGE2DPROC textureStorage2D = nullptr;
    PFNGLGETTEXTURELEVELPARAMETERIVPROC getTextureLevelParameteriv = nullptr;
    PFNGLGETTEXTUREPARAMETERIVPROC getTextureParameteriv = nullptr;
    PFNGLGETTEXTUREIMAGEPROC getTextureImage = nullptr;
    PFNGLGETCOMPRESSEDTEXTUREIMAGEPROC getCompressedTextureImage = nullptr;
    PFNGLTEXTURESUBIMAGE2DPROC textureSubImage2D = nullptr;
    PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC compressedTextureSubImage2D = nullptr;
    PFNGLTEXTUREPARAMETERIPROC textureParameteri = nullptr;
    PFNGLGENERATETEXTUREMIPMAPPROC generateTextureMipmap = nullptr;
    PFNGLCOPYTEXTURESUBIMAGE2DPROC copyTextureSubImage2D = nullptr;
    PFNGLGETNTEXIMAGEPROC getnTexImage = nullptr;
    PFNGLGETNCOMPRESSEDTEXIMAGEPROC getnCompressedTexImage = nullptr;
    PFNGLREADNPIXELSPROC readnPixels = nullptr;
    PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC compressedTexSubImage2D = nullptr;
    PFNGLGETCOMPRESSEDTEXIMAGEPROC getCompressedTexImage = nullptr;
    PFNGLGETINTEGERI_VPROC getIntegeri = nullptr;
};

template <class T>
void Fetch(T& call, const char* name) {
    // A name that does not resolve leaves the member null, and the checks after each group look
    // for that.
    call = reinterpret_cast<T>(GlEntryPoint(name));
}

struct GLRead {
    Offer offer;
    Calls calls;
    std::atomic<bool> valid{false};  // read from a current GL
    // -1 leaves the offer as read from the GL; 0 or 1, set by TakeNamesForTest, overrides it at
    // the next read.
    int forcedNames = -1;
};

// Read once, by the first thread with a current GL (the window's, or the
// timer's own): the same GL library answers both.
GLRead g_read;
std::mutex g_reading;

void FetchCalls(GLRead& gl) {
    Calls& c = gl.calls;
    // These two are fetched whatever the offer: the bind paths of ReadCompressedLevel and
    // WriteBlocks use them and test each one for null themselves.
    Fetch(c.compressedTexSubImage2D, "glCompressedTexSubImage2D");
    Fetch(c.getCompressedTexImage, "glGetCompressedTexImage");
    if (gl.offer.names) {
        Fetch(c.createTextures, "glCreateTextures");
        Fetch(c.textureStorage2D, "glTextureStorage2D");
        Fetch(c.getTextureLevelParameteriv, "glGetTextureLevelParameteriv");
        Fetch(c.getTextureParameteriv, "glGetTextureParameteriv");
        Fetch(c.getTextureImage, "glGetTextureImage");
        Fetch(c.getCompressedTextureImage, "glGetCompressedTextureImage");
        Fetch(c.textureSubImage2D, "glTextureSubImage2D");
        Fetch(c.compressedTextureSubImage2D, "glCompressedTextureSubImage2D");
        Fetch(c.textureParameteri, "glTextureParameteri");
        Fetch(c.generateTextureMipmap, "glGenerateTextureMipmap");
        Fetch(c.copyTextureSubImage2D, "glCopyTextureSubImage2D");
        // The offer stays on only when every call resolved, so code behind ByName() calls these
        // without null checks; one missing entry sends every operation down the bind path.
        gl.offer.names = c.createTextures && c.textureStorage2D && c.getTextureLevelParameteriv &&
                         c.getTextureParameteriv &&
                         c.getTextureImage && c.getCompressedTextureImage && c.textureSubImage2D &&
                         c.compressedTextureSubImage2D && c.textureParameteri && c.generateTextureMipmap &&
                         c.copyTextureSubImage2D;
    }
    if (gl.offer.unitQueries) {
        Fetch(c.getIntegeri, "glGetIntegeri_v");
        gl.offer.unitQueries = c.getIntegeri != nullptr;
    }
    if (gl.offer.boundedReads) {
        Fetch(c.getnTexImage, "glGetnTexImageARB");
        Fetch(c.getnCompressedTexImage, "glGetnCompressedTexImageARB");
        Fetch(c.readnPixels, "glReadnPixelsARB");
        gl.offer.boundedReads = c.getnTexImage && c.getnCompressedTexImage && c.readnPixels;
    }
}

const GLRead& Current() {
    // The acquire pairs with the release store at the end of the read, so a thread that sees valid
    // also sees the offer and the calls written before it.
    if (g_read.valid.load(std::memory_order_acquire)) return g_read;
    const std::lock_guard<std::mutex> reading(g_reading);
    // Checked again under the lock, because another thread may have finished the read while this
    // one waited.
    if (!g_read.valid.load(std::memory_order_relaxed)) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        // With no current context the version is null: nothing is stored and valid stays false, so
        // the next call tries again.
        if (version) {
            // atoi stops at the first non-digit. For "4.6.0" major is 4 and the dot gives minor 6,
            // so core45 holds; "3.3" gives 3 and 3, so names depend on the extension alone.
            const int major = std::atoi(version);
            const char* dot = std::strchr(version, '.');
            const int minor = dot ? std::atoi(dot + 1) : 0;
            const bool core45 = major > 4 || (major == 4 && minor >= 5);
            // Adjacency with geometry shaders (3.2), patches with tessellation (4.0).
            g_read.offer.lastPrimitive = major >= 4                                  ? GL_PATCHES
                                         : major == 3 && minor >= 2                  ? GL_TRIANGLE_STRIP_ADJACENCY
                                                                                     : GL_POLYGON;
            g_read.offer.names = core45 || ExtensionListed(extensions, "GL_ARB_direct_state_access");
            // glGetIntegeri_v (3.0) takes a unit's GL_TEXTURE_BINDING_2D
            // where the extension is offered.
            g_read.offer.unitQueries = major >= 3 && ExtensionListed(extensions, "GL_EXT_direct_state_access");
            // Matrix units are the coordinate sets on 2.0 and later, the fixed units before that;
            // sampler units are clamped to 1..kTextureUnits so loops over the manager's per-unit
            // table stay inside it, and a GL answering 0 still gets 1.
            GLint units = 1;
            glGetIntegerv(major >= 2 ? GL_MAX_TEXTURE_COORDS : GL_MAX_TEXTURE_UNITS, &units);
            g_read.offer.matrixUnits = std::max<GLint>(units, 1);
            GLint samplers = 1;
            glGetIntegerv(major >= 2 ? GL_MAX_TEXTURE_IMAGE_UNITS : GL_MAX_TEXTURE_UNITS, &samplers);
            g_read.offer.samplerUnits = std::clamp<GLint>(samplers, 1, kTextureUnits);
            // A forced 1 turns names on even without the extension, though FetchCalls still drops
            // it if a call is missing; unit queries can only be turned off, never on.
            if (g_read.forcedNames >= 0) {
                g_read.offer.names = g_read.forcedNames != 0;
                g_read.offer.unitQueries = g_read.offer.unitQueries && g_read.forcedNames != 0;
            }
            // By the extension's names: Mesa's compatibility profile
            // answers the 4.5 names of its texture reads with nothing.
            g_read.offer.boundedReads = ExtensionListed(extensions, "GL_ARB_robustness");
            FetchCalls(g_read);
            g_read.valid.store(true, std::memory_order_release);
        }
    }
    return g_read;
}

const Calls& GL() { return Current().calls; }

bool ByName() { return Current().offer.names; }

// Maps a target to the query that names its bound texture; every target not listed is queried as
// the 2D binding.
GLenum BindingOf(GLenum target) {
    switch (target) {
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_RECTANGLE: return GL_TEXTURE_BINDING_RECTANGLE;
    default: return GL_TEXTURE_BINDING_2D;
    }
}

// Bytes of a texel of `format` in unsigned bytes; 0 for a format the
// engine does not read back.
size_t TexelBytes(GLenum format) {
    switch (format) {
    case GL_RGBA:
    case GL_BGRA: return 4;
    case GL_RGB:
    case GL_BGR: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED: return 1;
    default: return 0;
    }
}

}  // namespace

const Offer& Offered() { return Current().offer; }

// Clearing valid under the lock makes the next Current() redo the whole read, with the forced
// choice applied before the calls are fetched.
void TakeNamesForTest(int choice) {
    const std::lock_guard<std::mutex> reading(g_reading);
    g_read.forcedNames = choice;
    g_read.valid.store(false);
}

bool ListCompiling() {
    GLint list = 0;
    glGetIntegerv(GL_LIST_INDEX, &list);
    return list != 0;
}

// While a display list is being compiled, this is false for every bind-path call and for every
// by-name call that gives storage; outside compilation it is always true.
bool ActsNow(bool givesStorage) { return !ListCompiling() || (ByName() && !givesStorage); }

// The previous name is read before binding, and the destructor binds it back, so scoped use leaves
// the active unit's binding for this target as the caller had it.
Binding::Binding(GLenum target, GLuint name) : m_target(target) {
    glGetIntegerv(BindingOf(target), &m_previous);
    glBindTexture(target, name);
}

Binding::~Binding() { glBindTexture(m_target, static_cast<GLuint>(m_previous)); }

// With unit queries the indexed query reads the unit directly, without touching the active unit.
// Otherwise the unit is made active only for the query and then switched back. The result is false
// when that switch cannot happen: with no multitexture entry point only unit 0 is readable, and
// during list compilation only the active unit is.
bool UnitBinding(int32_t unit, GLuint* name, GLenum binding) {
    GLint bound = 0;
    if (Current().offer.unitQueries) {
        GL().getIntegeri(binding, static_cast<GLuint>(unit), &bound);
        *name = static_cast<GLuint>(bound);
        return true;
    }
    GLint active = GL_TEXTURE0;
    if (GLEntryPoints.glActiveTextureARB) glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    const auto wanted = static_cast<GLint>(GL_TEXTURE0 + static_cast<GLenum>(unit));
    if (wanted != active) {
        // Making another unit active would be recorded in the list.
        if (!GLEntryPoints.glActiveTextureARB || ListCompiling()) return false;
        GLEntryPoints.glActiveTextureARB(static_cast<GLenum>(wanted));
    }
    glGetIntegerv(binding, &bound);
    if (wanted != active) GLEntryPoints.glActiveTextureARB(static_cast<GLenum>(active));
    *name = static_cast<GLuint>(bound);
    return true;
}

// False only on the bind path, where nothing is asked. A name that is not a texture returns true
// with the zeroed info, so callers can tell "cannot ask" from "no texture". Sizes and format are
// those of the base level.
bool AskTexture(GLuint name, TextureInfo* info) {
    *info = TextureInfo();
    if (!ByName()) return false;
    if (glIsTexture(name) != GL_TRUE) return true;
    GLint on = 0, base = 0;
    GL().getTextureParameteriv(name, GL_GENERATE_MIPMAP, &on);
    GL().getTextureParameteriv(name, GL_TEXTURE_BASE_LEVEL, &base);
    info->generatesMipmaps = on != 0;
    GL().getTextureLevelParameteriv(name, base, GL_TEXTURE_WIDTH, &info->width);
    GL().getTextureLevelParameteriv(name, base, GL_TEXTURE_HEIGHT, &info->height);
    GL().getTextureLevelParameteriv(name, base, GL_TEXTURE_DEPTH, &info->depth);
    GL().getTextureLevelParameteriv(name, base, GL_TEXTURE_INTERNAL_FORMAT, &info->internalFormat);
    return true;
}

// Without multitexture only unit 0 exists and it has a matrix. Example: with 8 matrix units,
// active unit GL_TEXTURE0+8 gives 8 < 8, which is false.
bool ActiveUnitHasMatrix() {
    if (!GLEntryPoints.glActiveTextureARB) return true;
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return active - static_cast<GLint>(GL_TEXTURE0) < Current().offer.matrixUnits;
}

// Both paths give a one-level 2D texture: immutable storage of one level by name, or on the bind
// path an empty level 0 with max level 0, so it is complete without mipmaps.
GLuint NewLevelTexture(GLenum internal, GLenum format, GLsizei w, GLsizei h) {
    GLuint name = 0;
    if (ByName()) {
        // Made at once, and its storage with it.
        GL().createTextures(GL_TEXTURE_2D, 1, &name);
        if (name) GL().textureStorage2D(name, 1, internal, w, h);
    } else {
        glGenTextures(1, &name);
        const Binding bound(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    return name;
}

GLint LevelParameter(GLuint name, GLint level, GLenum pname) {
    GLint value = 0;
    if (ByName()) {
        GL().getTextureLevelParameteriv(name, level, pname, &value);
    } else {
        const Binding bound(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &value);
    }
    return value;
}

bool ReadLevel(GLuint name, GLint level, GLenum format, int32_t w, int32_t h, void* out, size_t bytes) {
    const size_t texel = TexelBytes(format);
    // Example: RGBA at 64x32 needs exactly 64*32*4 = 8192 bytes. Any other count, a format with no
    // texel size, or a level whose stored width or height differs is refused before reading. The
    // INT32_MAX bound lets bytes pass as a GLsizei.
    if (!out || texel == 0 || w < 1 || h < 1 || bytes > INT32_MAX ||
        static_cast<size_t>(w) * static_cast<size_t>(h) * texel != bytes ||
        LevelParameter(name, level, GL_TEXTURE_WIDTH) != w || LevelParameter(name, level, GL_TEXTURE_HEIGHT) != h)
        return false;
    const PixelStoreScope tight;
    if (ByName()) {
        GL().getTextureImage(name, level, format, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bytes), out);
    } else {
        const Binding bound(GL_TEXTURE_2D, name);
        ReadBoundLevel(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out, bytes);
    }
    return true;
}

bool ReadCompressedLevel(GLuint name, GLint level, void* out, size_t bytes) {
    // A level that is not compressed, or whose stored image size differs from bytes, is refused
    // instead of being read short or long.
    if (!out || bytes > INT32_MAX || !LevelParameter(name, level, GL_TEXTURE_COMPRESSED)) return false;
    const GLint held = LevelParameter(name, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE);
    if (held <= 0 || static_cast<size_t>(held) != bytes) return false;
    const PixelStoreScope tight;
    const auto size = static_cast<GLsizei>(bytes);
    if (ByName()) {
        GL().getCompressedTextureImage(name, level, size, out);
        return true;
    }
    const Binding bound(GL_TEXTURE_2D, name);
    // The bind path prefers the bounded read, then the plain one; false only when neither entry
    // point exists.
    if (Current().offer.boundedReads)
        GL().getnCompressedTexImage(GL_TEXTURE_2D, level, size, out);
    else if (GL().getCompressedTexImage)
        GL().getCompressedTexImage(GL_TEXTURE_2D, level, out);
    else
        return false;
    return true;
}

void WriteTexels(GLuint name, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                 const void* texels) {
    const PixelStoreScope tight;
    if (ByName()) {
        GL().textureSubImage2D(name, level, x, y, w, h, format, GL_UNSIGNED_BYTE, texels);
    } else {
        const Binding bound(GL_TEXTURE_2D, name);
        glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, format, GL_UNSIGNED_BYTE, texels);
    }
}

// Blocks always start at column 0, with rows from y; on the bind path without
// glCompressedTexSubImage2D nothing is written.
void WriteBlocks(GLuint name, GLint level, GLint y, GLsizei w, GLsizei h, GLenum internal, GLsizei bytes,
                 const void* blocks) {
    const PixelStoreScope tight;
    if (ByName()) {
        GL().compressedTextureSubImage2D(name, level, 0, y, w, h, internal, bytes, blocks);
    } else if (GL().compressedTexSubImage2D) {
        const Binding bound(GL_TEXTURE_2D, name);
        GL().compressedTexSubImage2D(GL_TEXTURE_2D, level, 0, y, w, h, internal, bytes, blocks);
    }
}

void SetParameter(GLenum target, GLuint name, GLenum pname, GLint value) {
    if (ByName()) {
        GL().textureParameteri(name, pname, value);
    } else {
        const Binding bound(target, name);
        glTexParameteri(target, pname, value);
    }
}

// With neither the by-name call nor the EXT entry point, no levels are made.
void GenerateLevels(GLenum target, GLuint name) {
    if (ByName()) {
        GL().generateTextureMipmap(name);
    } else if (GLEntryPoints.glGenerateMipmapEXT) {
        const Binding bound(target, name);
        GLEntryPoints.glGenerateMipmapEXT(target);
    }
}

// Copies a w by h rectangle of the current read buffer, from sx,sy, into level 0 of the texture at
// x,y.
void CopyTexels(GLuint name, GLint x, GLint y, GLint sx, GLint sy, GLsizei w, GLsizei h) {
    if (ByName()) {
        GL().copyTextureSubImage2D(name, 0, x, y, sx, sy, w, h);
    } else {
        const Binding bound(GL_TEXTURE_2D, name);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, sx, sy, w, h);
    }
}

// With bounded reads, bytes caps what the GL writes into out; the plain read relies on out holding
// the whole rectangle.
void ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out, size_t bytes) {
    if (Current().offer.boundedReads)
        GL().readnPixels(x, y, w, h, format, type, static_cast<GLsizei>(bytes), out);
    else
        glReadPixels(x, y, w, h, format, type, out);
}

// Reads whatever is bound to target on the active unit, so callers bind first, as ReadLevel does
// through Binding; bytes caps the write only when bounded reads are offered.
void ReadBoundLevel(GLenum target, GLint level, GLenum format, GLenum type, void* out, size_t bytes) {
    if (Current().offer.boundedReads)
        GL().getnTexImage(target, level, format, type, static_cast<GLsizei>(bytes), out);
    else
        glGetTexImage(target, level, format, type, out);
}

}  // namespace TextureGL
