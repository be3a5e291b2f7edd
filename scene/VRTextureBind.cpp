// Binding and uploading texture records: the GL texture is made at the first
// bind, filled from the client pixels, which are then freed.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/BlockingWait.h"
#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"
#include "scene/PixelStoreScope.h"
#include "scene/SceneGlobals.h"
#include "scene/TextureGL.h"
#include "scene/VRTextureManager.h"

namespace {

GLenum TargetOf(int32_t kind) {
    switch (kind) {
    case kTextureCubeMap:
    case kTextureFloatCubeMap: return GL_TEXTURE_CUBE_MAP;
    case kTexture3D: return GL_TEXTURE_3D;
    case kTextureFloatRect: return GL_TEXTURE_RECTANGLE_ARB;
    default: return GL_TEXTURE_2D;
    }
}

// Cube maps and 3D textures take their uncompressed data in blue-green-red order.
GLenum BgrOrder(GLenum format) {
    if (format == GL_RGB) return GL_BGR;
    if (format == GL_RGBA) return GL_BGRA;
    return format;
}

// The sides of the levels of a chain: each halves the one before; a side
// that reaches 0 counts as 1, and the chain ends when both have.
struct LevelChain {
    int32_t w, h;
    bool Done() const { return w == 0 && h == 0; }
    int32_t Width() const { return std::max(w, 1); }
    int32_t Height() const { return std::max(h, 1); }
    void Next() {
        w >>= 1;
        h >>= 1;
    }
};

// Hands out the client pixels in order and never past what the record
// holds; once a read fails every later one fails too.
class PixelReader {
public:
    PixelReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    const uint8_t* Take(size_t n) {
        if (m_failed || n > m_size - m_at) {
            m_failed = true;
            return nullptr;
        }
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_failed = false;
};

// One level of a chain from the level before, as the GL's own generator
// makes it: each texel the average, rounded down, of a 2 x 2 block; a side
// of 1 takes its texel twice, and an odd side leaves its last row or
// column out.
void HalveLevel(const uint8_t* source, int32_t w, int32_t h, uint8_t* target, int32_t tw, int32_t th, int32_t bpp) {
    const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(bpp);
    const size_t rowStep = h > th ? 2 * rowBytes : rowBytes;
    const int32_t first = w > tw ? bpp : 0, step = w > tw ? 2 * bpp : bpp;
    for (int32_t y = 0; y < th; ++y) {
        const uint8_t* a = source + static_cast<size_t>(y) * rowStep;
        const uint8_t* b = h > th ? a + rowBytes : a;
        uint8_t* out = target + static_cast<size_t>(y) * static_cast<size_t>(tw) * static_cast<size_t>(bpp);
        for (int32_t x = 0, j = 0; x < tw; ++x, j += step)
            for (int32_t c = 0; c < bpp; ++c, ++out)
                *out = static_cast<uint8_t>((a[j + c] + a[j + first + c] + b[j + c] + b[j + first + c]) / 4);
    }
}

struct Freed {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, Freed>;

Buffer Allocate(int32_t width, int32_t height, int32_t bpp) {
    return Buffer(static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpp))));
}

// Rows of level 0 read back at a time while the levels are made.
constexpr int32_t kReadBackRows = 64;

// Level 0 of a 2D texture the GL compressed, read back decompressed a strip
// of rows at a time: its blocks are read whole (a byte a texel at most) and
// each strip of them is given to a small texture of one level and read back
// from there. That decodes them as the GL's own level generator does, on
// every GL; a texture's level 0 read back directly is decoded otherwise on
// some (Mesa's, once the texture has its levels: texels off by one here and
// there).
class LevelZeroStrips {
public:
    LevelZeroStrips(GLuint name, int32_t w, int32_t h, GLenum internal, GLenum format, int32_t bpp)
        : m_w(w), m_rows((std::min(h, kReadBackRows) + 3) & ~3), m_internal(internal), m_format(format),
          m_bpp(bpp) {
        // The GL gives the blocks only when it holds as many as the
        // level's size makes.
        const size_t bytes = CompressedTextureBytes(internal, w, h, 1);
        m_blocks.reset(static_cast<uint8_t*>(std::malloc(bytes)));
        if (!m_blocks || !TextureGL::ReadCompressedLevel(name, 0, m_blocks.get(), bytes)) return;
        m_strip = TextureGL::NewLevelTexture(internal, format, w, m_rows);
    }
    ~LevelZeroStrips() {
        if (m_strip) glDeleteTextures(1, &m_strip);
    }
    LevelZeroStrips(const LevelZeroStrips&) = delete;
    LevelZeroStrips& operator=(const LevelZeroStrips&) = delete;

    bool Ready() const { return m_strip != 0; }
    // Rows of a strip, a multiple of 4; what Read writes, StripBytes.
    int32_t Rows() const { return m_rows; }
    size_t StripBytes() const {
        return static_cast<size_t>(m_w) * static_cast<size_t>(m_rows) * static_cast<size_t>(m_bpp);
    }
    // Rows y to y + rows - 1 (rows at most Rows()) as the first rows of
    // `out`, of StripBytes; y a multiple of kReadBackRows.
    bool Read(int32_t y, int32_t rows, uint8_t* out) {
        // Whole rows of blocks: a last one the level only partly fills
        // decodes as it does in the level.
        const int32_t blockRows = std::min((rows + 3) & ~3, m_rows);
        TextureGL::WriteBlocks(m_strip, 0, 0, m_w, blockRows, m_internal,
                               static_cast<GLsizei>(CompressedTextureBytes(m_internal, m_w, blockRows, 1)),
                               m_blocks.get() + CompressedTextureBytes(m_internal, m_w, y, 1));
        return TextureGL::ReadLevel(m_strip, 0, m_format, m_w, m_rows, out, StripBytes());
    }

private:
    int32_t m_w, m_rows;
    GLenum m_internal, m_format;
    int32_t m_bpp;
    Buffer m_blocks;
    GLuint m_strip = 0;
};

// Texels x0 to x1 - 1 of rows y0 to y1 - 1 of a level.
struct TexelRect {
    int32_t x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// What a change of `r` of a w x h level changes of the next level, of
// tw x th (see HalveLevel: a side that halves takes two texels to one and
// leaves an odd last one out, a side of 1 stays).
TexelRect Halved(TexelRect r, int32_t w, int32_t h, int32_t tw, int32_t th) {
    if (r.Empty()) return r;
    if (w > tw) {
        r.x0 /= 2;
        r.x1 = (r.x1 - 1) / 2 + 1;
    }
    if (h > th) {
        r.y0 /= 2;
        r.y1 = (r.y1 - 1) / 2 + 1;
    }
    r.x1 = std::min(r.x1, tw);
    r.y1 = std::min(r.y1, th);
    return r;
}

// Gives the GL level `n` of the 2D texture `name`, w x h texels, to
// compress: whole (which gives the level its storage, so only where no
// list is compiled), or the rows of blocks that hold the texels `only`
// names. (Whole rows: the GL's compressor reads a block at the right edge
// that the level only partly fills as it reads it in the whole level, so
// the block comes out the same.)
void GiveLevel(GLuint name, int32_t n, const uint8_t* texels, int32_t w, int32_t h, GLenum internal, GLenum format,
               int32_t bpp, const TexelRect* only) {
    if (!only) {
        const TextureGL::Binding bound(GL_TEXTURE_2D, name);
        const PixelStoreScope tight;
        glTexImage2D(GL_TEXTURE_2D, n, static_cast<GLint>(internal), w, h, 0, format, GL_UNSIGNED_BYTE, texels);
        return;
    }
    const int32_t y0 = only->y0 & ~3, y1 = std::min((only->y1 + 3) & ~3, h);
    TextureGL::WriteTexels(name, n, 0, y0, w, y1 - y0, format,
                           texels + static_cast<size_t>(y0) * static_cast<size_t>(w) * static_cast<size_t>(bpp));
}

// Makes levels 1 and up of the 2D texture `name`, whose level 0 of w x h
// the GL compressed, the texels the GL's own generator would give: level 0
// read back decompressed a strip of rows at a time and halved into level
// 1, each further level halved from the one before, each given to the GL
// to compress. So no more than level 0's blocks, one uncompressed level and
// a strip are held besides the compressed levels, where the GL's own
// generator holds level 0 decompressed to floats and more (some 24 bytes a
// texel). With `changed` (texels of level 0 written since) only the rows of
// blocks of each level that the change reaches are given anew, the rest
// being as they were; the deepest levels take all of level 0, so all of it
// is read. (A cube map's levels are the GL's own.) False when the memory is
// not there or a stop was asked for: the levels are then as far as they got.
bool MakeCompressedLevels(GLuint name, int32_t w, int32_t h, GLenum internal, GLenum format, int32_t bpp,
                          const TexelRect* changed) {
    LevelChain c{w >> 1, h >> 1};
    TexelRect reach = Halved(changed ? *changed : TexelRect{0, 0, w, h}, w, h, c.Width(), c.Height());
    if (c.Done() || reach.Empty()) return true;
    Buffer level = Allocate(c.Width(), c.Height(), bpp);
    {
        LevelZeroStrips source(name, w, h, internal, format, bpp);
        Buffer strip(static_cast<uint8_t*>(std::malloc(source.StripBytes())));
        if (!level || !strip || !source.Ready()) return false;
        const size_t levelRow = static_cast<size_t>(c.Width()) * static_cast<size_t>(bpp);
        for (int32_t y = 0; y < h; y += kReadBackRows) {
            if (BlockingWaitStopped()) return false;
            const int32_t rows = std::min(kReadBackRows, h - y);
            if (!source.Read(y, rows, strip.get())) return false;
            // The strip's rows pair off (its height is even but at the end,
            // where an odd last row is left out).
            const int32_t from = h > 1 ? y / 2 : y;
            const int32_t made = std::min(h > 1 ? rows / 2 : rows, c.Height() - from);
            if (made > 0)
                HalveLevel(strip.get(), w, h > 1 ? 2 * made : made, level.get() + static_cast<size_t>(from) * levelRow,
                           c.Width(), made, bpp);
        }
    }
    for (int32_t n = 1;; ++n) {
        if (BlockingWaitStopped()) return false;
        GiveLevel(name, n, level.get(), c.Width(), c.Height(), internal, format, bpp, changed ? &reach : nullptr);
        const LevelChain before = c;
        c.Next();
        if (c.Done()) return true;
        reach = Halved(reach, before.Width(), before.Height(), c.Width(), c.Height());
        if (reach.Empty()) return true;
        Buffer next = Allocate(c.Width(), c.Height(), bpp);
        if (!next) return false;
        HalveLevel(level.get(), before.Width(), before.Height(), next.get(), c.Width(), c.Height(), bpp);
        level = std::move(next);
    }
}

void SetFilterPair(GLenum target, GLint min, GLint mag) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
}

}  // namespace

void LevelZeroWrite::Include(const LevelZeroWrite& other) {
    if (anew || other.anew) {
        anew = true;
        return;
    }
    const int64_t x0 = std::min(x, other.x), y0 = std::min(y, other.y);
    const int64_t x1 = std::max(int64_t{x} + width, int64_t{other.x} + other.width);
    const int64_t y1 = std::max(int64_t{y} + height, int64_t{other.y} + other.height);
    x = static_cast<int32_t>(x0);
    y = static_cast<int32_t>(y0);
    width = static_cast<int32_t>(std::min<int64_t>(x1 - x0, INT32_MAX));
    height = static_cast<int32_t>(std::min<int64_t>(y1 - y0, INT32_MAX));
}

size_t CompressedTextureBytes(uint32_t format, int32_t w, int32_t h, int32_t d) {
    const size_t block =
        format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? 8 : 16;
    return static_cast<size_t>((w + 3) / 4) * static_cast<size_t>((h + 3) / 4) * static_cast<size_t>(d) * block;
}

void VRTextureManager::SetFilters(const VRTexture* t, int32_t flags) {
    const GLint mag = (flags & kBindLinear) ? GL_LINEAR : GL_NEAREST;
    SetFilterPair(GL_TEXTURE_2D, (t->flags & kTexNoMipmaps) ? mag : GL_LINEAR_MIPMAP_LINEAR, mag);
}

void VRTextureManager::BindTexture(VRTexture* t, int32_t flags, int32_t unit) {
    if (!t || unit < 0 || unit >= kTextureUnits) return;
    VRTexture* const previous = m_bound[unit];
    // Video textures flip the texture matrix: keep the one in force before
    // them and put it back after them.
    const bool wasVideo = previous && previous->IsVideo();
    if (wasVideo != t->IsVideo() && TextureGL::ActiveUnitHasMatrix()) {
        if (wasVideo) {
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(m_savedTextureMatrix);
            glMatrixMode(GL_MODELVIEW);
        } else {
            glMatrixMode(GL_TEXTURE);
            glGetFloatv(GL_TEXTURE_MATRIX, m_savedTextureMatrix);
            glMatrixMode(GL_MODELVIEW);
        }
    }
    const int32_t unitName = static_cast<int32_t>(GL_TEXTURE0) + unit;
    if (previous != t || (flags & kBindAgain) || m_lastUnit != unitName || m_rebind[unit]) {
        m_bound[unit] = t;
        m_rebind[unit] = false;
        const GLenum target = TargetOf(t->kind);
        glActiveTexture(static_cast<GLenum>(unitName));
        m_lastUnit = unitName;
        // A script's list being compiled holds these binds as the script's own.
        EngineGL::ActiveUnit(unit);
        if (t->glName) {
            glBindTexture(target, t->glName);
            EngineGL::Bound(target, t->glName);
            glEnable(target);
            if (!t->usedThisFrame) {
                t->usedThisFrame = 1;
                m_frameBytes += int64_t{t->channels} * t->width * t->height;
                SceneFrameTextureLoad += static_cast<float>(t->width) * static_cast<float>(t->height) * 0.000002f;
            }
        } else {
            glGenTextures(1, &t->glName);
            glBindTexture(target, t->glName);
            EngineGL::Bound(target, t->glName);
            if (target == GL_TEXTURE_2D) glEnable(GL_TEXTURE_2D);
            if (UploadsLevels(t) && LevelZeroOnly(t)) t->flags |= kTexNoMipmaps;
            // The upload gives the texture its storage, which only a
            // binding does: while a list is compiled it waits for the end.
            const VRTextureRef uploaded(t);
            RunOrHold(
                [this, uploaded, flags] {
                    if (VRTexture* record = uploaded.Get()) FirstUpload(record, flags);
                },
                true);
        }
        SetFilters(t, flags);
    }
    if (flags != m_lastFlags) {
        m_lastFlags = flags;
        SetFilters(t, flags);
    }
    ApplyKindSettings(t, flags);
}

void VRTextureManager::ApplyKindSettings(VRTexture* t, int32_t flags) {
    switch (t->kind) {
    case kTextureCubeMap:
    case kTextureFloatCubeMap:
        for (GLenum coord : {GL_S, GL_T, GL_R}) glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
        if (flags & kBindLinear) {
            SetFilterPair(GL_TEXTURE_CUBE_MAP, (t->flags & kTexNoMipmaps) ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR,
                          GL_LINEAR);
        } else {
            SetFilterPair(GL_TEXTURE_CUBE_MAP, GL_NEAREST, GL_NEAREST);
        }
        break;
    case kTexture3D:
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
        SetFilterPair(GL_TEXTURE_3D, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
        break;
    case kTextureDepth: SetFilterPair(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR); break;
    default: break;
    }
    if (t->IsVideo()) UpdateAviFrame(t);
}

bool VRTextureManager::UploadsLevels(const VRTexture* t) {
    return t->IsCompressed() || t->kind == kTextureCubeMap || t->kind == kTextureFloatCubeMap ||
           t->kind == kTexture3D;
}

bool VRTextureManager::LevelZeroOnly(const VRTexture* t) {
    const bool cube = t->kind == kTextureCubeMap || t->kind == kTextureFloatCubeMap;
    return (t->flags & kTexNoMipmaps) || (t->mipCount == 0 && ((t->IsCompressed() && t->kind == kTextureBytes2D) || cube));
}

void VRTextureManager::FirstUpload(VRTexture* t, int32_t flags) {
    const GLenum target = TargetOf(t->kind);
    const TextureGL::Binding bound(target, t->glName);
    if (GLExtensionFlags & 0x2) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, MaxTextureAnisotropy);
    GLint given = 0;
    if (target == GL_TEXTURE_2D) glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &given);
    if (given > 0) {
        // A script gave the texture its level 0 while its upload waited
        // (in a list compiled and run): that later picture stays.
        std::free(t->pixels);
        t->pixels = nullptr;
    } else {
        Upload(t, 0);
    }
    if (target == GL_TEXTURE_2D) SetFilters(t, flags);
}

void VRTextureManager::Upload(VRTexture* t, int32_t unit) {
    PixelStoreScope tight;
    if (UploadsLevels(t)) {
        UploadLevels(t, unit);
    } else if (t->kind == kTextureDepth) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, t->width, t->height, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_BYTE, nullptr);
    } else if (t->kind == kTextureFloat2D || t->kind == kTextureFloatRect) {
        glTexImage2D(TargetOf(t->kind), 0, static_cast<GLint>(t->internalFormat), t->width, t->height, 0, t->format,
                     GL_FLOAT, t->floatPixels);
    } else {
        PixelReader reader(t->pixels, t->pixelBytes);
        const uint8_t* data = reader.Take(static_cast<size_t>(t->channels) * static_cast<size_t>(t->width) *
                                          static_cast<size_t>(t->height));
        if (m_glVersion >= 1.4f) {
            const bool levels = !(t->flags & kTexNoMipmaps);
            const bool madeHere = levels && data && MakesCompressedLevels(t);
            if (levels && !madeHere) {
                glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
                EngineGL::GeneratesMipmaps(GL_TEXTURE_2D, t->glName);
            }
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t->internalFormat), t->width, t->height, 0, t->format,
                         GL_UNSIGNED_BYTE, data);
            if (madeHere) {
                // The levels come from the GL's level 0: the client copy
                // is done with.
                std::free(t->pixels);
                t->pixels = nullptr;
                MakeLevels(t);
            }
        } else if ((t->flags & kTexNoMipmaps) || !data) {
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t->internalFormat), t->width, t->height, 0, t->format,
                         GL_UNSIGNED_BYTE, data);
        } else {
            gluBuild2DMipmaps(GL_TEXTURE_2D, static_cast<GLint>(t->internalFormat), t->width, t->height, t->format,
                              GL_UNSIGNED_BYTE, data);
        }
    }
    std::free(t->pixels);
    t->pixels = nullptr;
    std::free(t->floatPixels);
    t->floatPixels = nullptr;
    m_uploadedBytes += int64_t{t->channels} * t->width * t->height;
}

void VRTextureManager::UploadLevels(VRTexture* t, int32_t /*unit*/) {
    PixelStoreScope tight;
    const bool compressed = t->IsCompressed();
    const bool cube = t->kind == kTextureCubeMap || t->kind == kTextureFloatCubeMap;
    const int32_t dataLevels = t->mipCount + 1;  // what the buffer holds per face
    int32_t levels = dataLevels;
    if (LevelZeroOnly(t)) {
        // The record is the one bound on the unit (or will be, its upload
        // having waited for a list to end).
        levels = 1;
        t->flags |= kTexNoMipmaps;
    }
    PixelReader reader = t->kind == kTextureFloatCubeMap
                             ? PixelReader(reinterpret_cast<const uint8_t*>(t->floatPixels), SIZE_MAX)
                             : PixelReader(t->pixels, t->pixelBytes);

    if (t->kind == kTexture3D) {
        glBindTexture(GL_TEXTURE_3D, t->glName);
        const size_t bpp = static_cast<size_t>(t->channels);
        int32_t d = std::max(t->depth, 1);
        LevelChain c{t->width, t->height};
        for (int32_t level = 0; level < levels && !c.Done(); ++level, c.Next(), d = std::max(d >> 1, 1)) {
            const size_t size =
                compressed ? CompressedTextureBytes(t->format, c.Width(), c.Height(), d)
                           : bpp * static_cast<size_t>(c.Width()) * static_cast<size_t>(c.Height()) * static_cast<size_t>(d);
            const uint8_t* data = reader.Take(size);
            if (!data) return;
            if (compressed) {
                glCompressedTexImage3D(GL_TEXTURE_3D, level, t->format, c.Width(), c.Height(), d, 0,
                                       static_cast<GLsizei>(size), data);
            } else {
                glTexImage3D(GL_TEXTURE_3D, level, t->channels, c.Width(), c.Height(), d, 0, BgrOrder(t->format),
                             GL_UNSIGNED_BYTE, data);
            }
        }
        return;
    }
    if (!cube) {
        LevelChain c{t->width, t->height};
        for (int32_t level = 0; level < levels && !c.Done(); ++level, c.Next()) {
            const size_t size = CompressedTextureBytes(t->format, c.Width(), c.Height(), 1);
            const uint8_t* data = reader.Take(size);
            if (!data) return;
            glCompressedTexImage2D(GL_TEXTURE_2D, level, t->format, c.Width(), c.Height(), 0,
                                   static_cast<GLsizei>(size), data);
        }
        return;
    }
    // Cube maps: six faces, each with its whole chain of levels.
    const GLenum format = BgrOrder(t->format);
    const size_t texelBytes =
        static_cast<size_t>(t->channels) * (t->kind == kTextureFloatCubeMap ? sizeof(float) : size_t{1});
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face) {
        LevelChain c{t->width, t->height};
        // Levels past the ones uploaded are still stepped over: the next face follows them.
        for (int32_t level = 0; level < dataLevels && !c.Done(); ++level, c.Next()) {
            const size_t size = compressed ? CompressedTextureBytes(t->format, c.Width(), c.Height(), 1)
                                           : texelBytes * static_cast<size_t>(c.Width()) * static_cast<size_t>(c.Height());
            const uint8_t* data = reader.Take(size);
            if (!data) return;
            if (level >= levels) continue;
            if (compressed) {
                glCompressedTexImage2D(face, level, t->format, c.Width(), c.Height(), 0, static_cast<GLsizei>(size),
                                       data);
            } else {
                UploadCubeFace(t, face, level, c.Width(), c.Height(), format, data);
            }
        }
    }
}

// One face of a cube map: a level of its data, or level 0 of data without
// levels, with the levels made by the GL for bytes.
void VRTextureManager::UploadCubeFace(VRTexture* t, uint32_t face, int32_t level, int32_t w, int32_t h,
                                      uint32_t format, const uint8_t* data) {
    const GLint internal = static_cast<GLint>(t->internalFormat);
    if (t->mipCount > 0) {
        glTexImage2D(face, level, internal, w, h, 0, format, GL_UNSIGNED_BYTE, data);
    } else if (t->kind == kTextureFloatCubeMap) {
        glTexImage2D(face, 0, internal, t->width, t->height, 0, format, GL_FLOAT, data);
    } else if (m_glVersion >= 1.4f) {
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, GL_TRUE);
        EngineGL::GeneratesMipmaps(GL_TEXTURE_CUBE_MAP, t->glName);
        glTexImage2D(face, 0, internal, t->width, t->height, 0, format, GL_UNSIGNED_BYTE, data);
    } else {
        gluBuild2DMipmaps(face, internal, t->width, t->height, format, GL_UNSIGNED_BYTE, data);
    }
}

bool VRTextureManager::MakesCompressedLevels(const VRTexture* t) const {
    return IsCompressedFormat(t->internalFormat) && !t->IsCompressed() && (t->channels == 3 || t->channels == 4);
}

void VRTextureManager::MakeLevels(VRTexture* t) {
    m_madeLevels.insert(t->glName);
    LevelsMade(t->glName, MakeCompressedLevels(t->glName, t->width, t->height, t->internalFormat, t->format,
                                               t->channels, nullptr));
}

void VRTextureManager::LevelsMade(uint32_t name, bool made) {
    if (made) {
        // Levels that were left out show again.
        if (m_levelsLeftOut.erase(name)) TextureGL::SetParameter(GL_TEXTURE_2D, name, GL_TEXTURE_MAX_LEVEL, 1000);
        return;
    }
    // Level 0 alone, still complete; the next remake makes every level.
    m_levelsLeftOut.insert(name);
    TextureGL::SetParameter(GL_TEXTURE_2D, name, GL_TEXTURE_MAX_LEVEL, 0);
}

void VRTextureManager::LevelZeroWritten(uint32_t name, const LevelZeroWrite& write) {
    if (m_madeLevels.count(name) == 0 || !OnItsThread()) return;
    RunHeldWork();
    // Level 0 given anew gives every level its storage anew.
    if (m_held.empty() && TextureGL::ActsNow(write.anew))
        RemakeLevels(name, write);
    else
        HoldRemake(name, write);
}

void VRTextureManager::LevelsMayHaveChanged() {
    if (!OnItsThread()) return;
    std::vector<uint32_t> shown;
    for (const uint32_t name : m_madeLevels)
        if (m_levelsLeftOut.insert(name).second) shown.push_back(name);
    for (const uint32_t name : shown)
        RunOrHold(
            [this, name] {
                if (m_madeLevels.count(name) == 0 || m_levelsLeftOut.count(name) == 0) return;
                if (!glIsTexture(name)) {
                    m_madeLevels.erase(name);
                    m_levelsLeftOut.erase(name);
                    return;
                }
                TextureGL::SetParameter(GL_TEXTURE_2D, name, GL_TEXTURE_MAX_LEVEL, 0);
            },
            false);
}

void VRTextureManager::RemakeLevels(uint32_t name, const LevelZeroWrite& write) {
    if (m_madeLevels.count(name) == 0) return;
    if (!glIsTexture(name)) {
        m_madeLevels.erase(name);
        m_levelsLeftOut.erase(name);
        return;
    }
    const GLint w = TextureGL::LevelParameter(name, 0, GL_TEXTURE_WIDTH);
    const GLint h = TextureGL::LevelParameter(name, 0, GL_TEXTURE_HEIGHT);
    const GLint internal = TextureGL::LevelParameter(name, 0, GL_TEXTURE_INTERNAL_FORMAT);
    if (!IsCompressedFormat(static_cast<uint32_t>(internal))) {
        // Level 0 given anew in a format the GL does not compress: its
        // levels are the GL's own from now on.
        m_madeLevels.erase(name);
        if (m_levelsLeftOut.erase(name)) TextureGL::SetParameter(GL_TEXTURE_2D, name, GL_TEXTURE_MAX_LEVEL, 1000);
        TextureGL::SetParameter(GL_TEXTURE_2D, name, GL_GENERATE_MIPMAP, GL_TRUE);
        EngineGL::GeneratesMipmaps(GL_TEXTURE_2D, name);
        if (w > 0 && h > 0) TextureGL::GenerateLevels(GL_TEXTURE_2D, name);
        return;
    }
    // A part written: the levels follow it there. Given anew, level 0 may
    // have another size: every level is made anew.
    const TexelRect changed{std::max(write.x, 0), std::max(write.y, 0),
                            static_cast<int32_t>(std::min<int64_t>(int64_t{write.x} + write.width, w)),
                            static_cast<int32_t>(std::min<int64_t>(int64_t{write.y} + write.height, h))};
    const GLenum format = internal == GL_COMPRESSED_RGB_S3TC_DXT1_EXT ? GL_RGB : GL_RGBA;
    const bool whole = write.anew || m_levelsLeftOut.count(name) != 0;
    LevelsMade(name, MakeCompressedLevels(name, w, h, static_cast<GLenum>(internal), format,
                                          format == GL_RGB ? 3 : 4, whole ? nullptr : &changed));
}

void VRTextureManager::RunOrHold(std::function<void()> work, bool givesStorage) {
    RunHeldWork();
    if (m_held.empty() && TextureGL::ActsNow(givesStorage)) {
        work();
        return;
    }
    m_held.push_back(HeldWork{std::move(work), 0});
}

void VRTextureManager::HoldRemake(uint32_t name, const LevelZeroWrite& write) {
    // Writes of one texture held together are one remake, of all they
    // reached (the levels come out the same for what none reached).
    auto [held, first] = m_heldRemakes.emplace(name, write);
    if (first) {
        m_held.push_back(HeldWork{nullptr, name});
        return;
    }
    held->second.Include(write);
}

void VRTextureManager::RunHeldWork() {
    if (m_held.empty() || TextureGL::ListCompiling()) return;
    // In order; work done here may ask for more, which then finds the rest
    // of the queue before it.
    while (!m_held.empty()) {
        HeldWork work = std::move(m_held.front());
        m_held.pop_front();
        if (work.run) {
            work.run();
            continue;
        }
        const auto held = m_heldRemakes.find(work.remake);
        if (held == m_heldRemakes.end()) continue;
        const LevelZeroWrite write = held->second;
        m_heldRemakes.erase(held);
        RemakeLevels(work.remake, write);
    }
}

void VRTextureManager::DisplayListBegun() { ForgetBindings(); }

void VRTextureManager::DisplayListEnded() {
    ForgetBindings();
    RunHeldWork();
}

void VRTextureManager::ForgetBindings() {
    // Binds made while a list was compiled may have been recorded, not
    // made: every unit is bound afresh at its next bind. (The table keeps
    // its records, so that a video's texture matrix still comes back.)
    for (bool& rebind : m_rebind) rebind = true;
    m_lastUnit = -1;
    m_lastFlags = -1;
}

void VRTextureManager::BoundLevelWritten(uint32_t target, int32_t level, const LevelZeroWrite& write) {
    if (m_madeLevels.empty() || target != GL_TEXTURE_2D || level != 0) return;
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    LevelZeroWritten(static_cast<uint32_t>(name), write);
}

VRTexture* VRTextureManager::CreateHalfSizeCopy(VRTexture* source, int32_t /*flags*/) {
    if (!source) return nullptr;
    const int32_t w = std::max(source->width / 2, 1);
    const int32_t h = std::max(source->height / 2, 1);
    const size_t bpp = static_cast<size_t>(std::max(source->channels, 1));
    uint8_t* pixels = nullptr;
    int32_t mipCount = 0;
    bool fill = false;
    if (source->IsCompressed()) {
        // The source's chain from level 1 on becomes the copy's chain.
        if (!source->pixels || source->mipCount < 1) return nullptr;
        const size_t skip = CompressedTextureBytes(source->format, source->width, source->height, 1);
        size_t size = 0;
        LevelChain c{source->width >> 1, source->height >> 1};
        for (int32_t level = 1; level <= source->mipCount && !c.Done(); ++level, c.Next())
            size += CompressedTextureBytes(source->format, c.Width(), c.Height(), 1);
        pixels = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
        if (!pixels) return nullptr;
        std::memcpy(pixels, source->pixels + skip, size);
        mipCount = source->mipCount - 1;
    } else if (source->kind != kTextureBytes2D) {
        return nullptr;
    } else if (!source->glName && !source->pixels) {
        return nullptr;
    } else {
        // Shrunk from the source's pixels or read back from the card, now
        // or after the work held before it (the copy holding no texels
        // until then): the source may be a copy whose texels are still to
        // come, or have its own upload held.
        pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * static_cast<size_t>(h) * bpp, 1));
        fill = true;
    }
    if (!pixels) return nullptr;
    auto* t = new VRTexture;
    std::memcpy(t->name, source->name, sizeof t->name);
    t->width = w;
    t->height = h;
    t->imageWidth = std::max(source->imageWidth / 2, 1);
    t->imageHeight = std::max(source->imageHeight / 2, 1);
    t->channels = source->channels;
    t->format = source->format;
    t->internalFormat = source->internalFormat;
    t->flags = source->flags;
    t->mipCount = mipCount;
    t->pixels = pixels;
    Append(t);
    if (fill) {
        const VRTextureRef from(source), into(t);
        RunOrHold(
            [from, into] {
                if (from.Get() && into.Get()) FillHalfSize(*from.Get(), *into.Get());
            },
            false);
    }
    return t;
}

void VRTextureManager::FillHalfSize(const VRTexture& source, VRTexture& copy) {
    // Its texels went to the card since: nothing to fill.
    if (!copy.pixels) return;
    const size_t bpp = static_cast<size_t>(std::max(source.channels, 1));
    if (source.pixels) {
        // Not uploaded yet (or its upload still held).
        uint8_t* shrunk = ResizeImageNearest(source.pixels, source.width, source.height, copy.width, copy.height,
                                             static_cast<int32_t>(bpp), true);
        if (!shrunk) return;
        std::free(copy.pixels);
        copy.pixels = shrunk;
    } else if (source.flags & kTexNoMipmaps) {
        const size_t bytes = static_cast<size_t>(source.width) * static_cast<size_t>(source.height) * bpp;
        Buffer full(static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1))));
        if (!full || !TextureGL::ReadLevel(source.glName, 0, source.format, source.width, source.height,
                                           full.get(), bytes))
            return;
        uint8_t* shrunk = ResizeImageNearest(full.release(), source.width, source.height, copy.width, copy.height,
                                             static_cast<int32_t>(bpp), false);
        if (!shrunk) return;
        std::free(copy.pixels);
        copy.pixels = shrunk;
    } else {
        // Its level 1, as it is.
        TextureGL::ReadLevel(source.glName, 1, source.format, copy.width, copy.height, copy.pixels,
                             static_cast<size_t>(copy.width) * static_cast<size_t>(copy.height) * bpp);
    }
}
