/*
 * Turns picture files, pixel and float buffers and procedural requests into reference-counted
 * VRTexture records. It sizes each record by a power-of-two rule and links it into the manager's
 * doubly linked list, so a second GetTexture of the same resolved path returns the record already
 * listed. Free functions estimate what a texture holds in memory at once (WholeTextureBytes,
 * TexturePeakBytes, TextureSliceFits), so loaders can keep within the image limits.
 * AppendTextureSlice stacks equal pictures in one buffer for a 3D upload. RemoveTexture unlinks a
 * record and clears any unit still naming it; with destroy it deletes the GL texture and drops the
 * list's reference.
 */
#include "VRTextureManager.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "scene/ImageLimits.h"
#include "scene/EngineServices.h"
#include "scene/SceneGlobals.h"

namespace {

// Serials start at 1, and fetch_add gives each new record the next one, even when records are made
// on several threads.
std::atomic<uint32_t> g_nextSerial{1};

// Marks a buffer whose size the creator did not give: no product is less than SIZE_MAX, so the
// size test in CreateTextureFromBytes lets it through.
constexpr size_t kUnknownBytes = SIZE_MAX;

// Largest client buffer a procedural or resized texture may need.
constexpr int64_t kMaxTextureBytes = int64_t{1} << 31;

// The largest file of a texture source: a video is streamed, whatever its
// size; the other sources are read whole.
uint64_t TextureFileLimit(const std::string& ext) { return ext == "AVI" ? UINT64_MAX : kMaxImageFileBytes; }

// The smallest power of two not below v, and 1 for any v up to 1: 300 gives 512, 256 stays 256.
int64_t NextPowerOfTwo(int64_t v) {
    int64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// The byte a value truncated to an integer leaves in its low 8 bits; values
// no 32-bit integer holds (and NaN) give 0, as the processor's conversion does.
uint8_t TruncatedLowByte(float v) {
    // Every comparison with NaN is false, so NaN takes this branch too. A value in range is
    // truncated toward zero and its low byte kept: 306.0 gives 306 & 0xFF = 50, and -1.0 gives
    // 255.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF);
}

}  // namespace

// `name` must not be null. The last dot decides: "a.b.Png" gives "PNG", and a name without a dot
// gives an empty string. Only ASCII a to z change case.
std::string TextureFileExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot) return {};
    std::string ext(dot + 1);
    if (ext.size() > 15) ext.resize(15);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

// ---- records

VRTexture::VRTexture() : serial(g_nextSerial.fetch_add(1)) {}

// While a GL name is set, the pixel pointers are left as they are. The picture size, frame
// position, frame count, video decoder and timing are reset either way; the list links and glName
// are not touched.
void VRTexture::Free() {
    if (glName == 0) {
        std::free(pixels);
        pixels = nullptr;
        std::free(floatPixels);
        floatPixels = nullptr;
    }
    currentFrame = 0.0f;
    imageWidth = imageHeight = 0;
    frameCount = 0;
    delete frameDecoder;
    frameDecoder = nullptr;
    lastFrameTime = framePeriod = 0;
}

bool IsCompressedFormat(uint32_t format) {
    switch (format) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return true;
    default: return false;
    }
}

// Judged by `format`, not `internalFormat`: a record that the GL compresses at its upload keeps
// GL_RGB or GL_RGBA here, so it still counts as plain bytes.
bool VRTexture::IsCompressed() const { return IsCompressedFormat(format); }

namespace {

// Bytes of one picture of the record, or false when they overflow.
bool PictureBytes(const VRTexture& t, size_t& bytes) {
    // Non-positive sides or channels are refused. Otherwise `bytes` is width x height x channels
    // in size_t, e.g. 1024 x 1024 x 3 = 3145728, and true unless a product overflows.
    if (t.width <= 0 || t.height <= 0 || t.channels <= 0) return false;
    return !__builtin_mul_overflow(static_cast<size_t>(t.width), static_cast<size_t>(t.height), &bytes) &&
           !__builtin_mul_overflow(bytes, static_cast<size_t>(t.channels), &bytes);
}

}  // namespace

bool VRTexture::HasPixmap() const {
    size_t picture = 0, all = 0;
    // False once the record is uploaded, has no pixels, holds compressed blocks or has no slices.
    // A buffer vouched for with SIZE_MAX passes any product that does not overflow.
    if (glName != 0 || !pixels || IsCompressed() || slices < 1 || !PictureBytes(*this, picture)) return false;
    return !__builtin_mul_overflow(picture, static_cast<size_t>(slices), &all) && all <= pixelBytes;
}

// E.g. three slices of 256 x 256 x 4 give 786432; an uploaded record gives 0.
int64_t StackedTextureBytes(const VRTexture& texture) {
    size_t picture = 0;
    // HasPixmap holds the product within the bytes of the buffer.
    return texture.HasPixmap() && PictureBytes(texture, picture)
               ? static_cast<int64_t>(picture * static_cast<size_t>(texture.slices))
               : 0;
}

// Counts the new stack of slices+1 pictures, the old stack and the new slice that it replaces
// (again slices+1 pictures), and the GL's copy of every slice at four bytes a texel.
bool TextureSliceFits(const VRTexture& texture) {
    size_t picture = 0;
    if (texture.width > kMaxImageSide || texture.height > kMaxImageSide || texture.channels > 4 ||
        texture.slices < 1 || !PictureBytes(texture, picture))
        return false;
    // Pictures of at most 2^30 bytes, at most 2^31 slices: no product
    // below passes 2^62.
    const int64_t slices = int64_t{texture.slices} + 1;
    const int64_t gl = int64_t{texture.width} * texture.height * 4 * slices;
    // E.g. one slice of 64 x 64 x 3: picture 12288, so 12288 x 4 + 64 x 64 x 4 x 2 = 49152 + 32768
    // = 81920 bytes.
    return static_cast<int64_t>(picture) * (2 * slices) + gl <= kMaxImageBytes;
}

// The checks run before any allocation, so on every result but kAppended the texture is left
// exactly as it was.
TextureSliceResult AppendTextureSlice(VRTexture& texture, const VRTexture& slice) {
    if (!texture.HasPixmap() || !slice.HasPixmap()) return TextureSliceResult::kNoPixmap;
    if (slice.width != texture.width || slice.height != texture.height || slice.channels != texture.channels)
        return TextureSliceResult::kOtherSize;
    if (!TextureSliceFits(texture)) return TextureSliceResult::kTooLarge;
    size_t picture = 0, held = 0, total = 0;
    // Its result is not tested: HasPixmap above has already proved that the product fits.
    PictureBytes(texture, picture);
    held = picture * static_cast<size_t>(texture.slices);  // HasPixmap checked it
    if (__builtin_add_overflow(held, picture, &total)) return TextureSliceResult::kNoPixmap;
    // A failed allocation also leaves the texture unchanged and is reported as kNoPixmap.
    auto* stacked = static_cast<uint8_t*>(std::malloc(total));
    if (!stacked) return TextureSliceResult::kNoPixmap;
    std::memcpy(stacked, texture.pixels, held);
    // The slice may be the texture itself: its pixels go only after the copy.
    std::memcpy(stacked + held, slice.pixels, picture);
    std::free(texture.pixels);
    texture.pixels = stacked;
    // The exact size of the new stack, so HasPixmap keeps holding for slices+1 pictures.
    texture.pixelBytes = total;
    ++texture.slices;
    return TextureSliceResult::kAppended;
}

// A null text gives an empty name. At most 259 bytes are copied and the last byte is always zero,
// so a longer path is cut.
void VRTexture::SetName(const char* text) {
    std::strncpy(name, text ? text : "", kTextureNameSize - 1);
    name[kTextureNameSize - 1] = 0;
}

// No null check: callers pass a live record.
void VRTextureRetain(VRTexture* texture) { ++texture->references; }

// When the count reaches zero, the record goes with its pixel buffer, float buffer and video
// decoder, whatever glName holds.
void VRTextureRelease(VRTexture* texture) {
    if (--texture->references > 0) return;
    std::free(texture->pixels);
    std::free(texture->floatPixels);
    delete texture->frameDecoder;
    delete texture;
}

// ---- size rule and resizing

TextureSize ComputeTextureSize(int32_t w, int32_t h, float tolerance, int32_t maxSize) {
    // `w` and `h` must be positive (they divide below). With a tolerance of 0.5, a width of 300
    // rounds up to 512; its padding of 212/300 = 0.71 is over the tolerance, so it halves to 256
    // with an excess of -0.15. A height of 200 rounds to 256 and keeps it, since 56/200 = 0.28.
    int64_t W = NextPowerOfTwo(w);
    int64_t H = NextPowerOfTwo(h);
    if (static_cast<float>(W - w) / static_cast<float>(w) > tolerance && W > 1) W /= 2;
    if (static_cast<float>(H - h) / static_cast<float>(h) > tolerance && H > 1) H /= 2;
    TextureSize s;
    s.widthExcess = static_cast<float>(W - w) / static_cast<float>(w);
    s.heightExcess = static_cast<float>(H - h) / static_cast<float>(h);
    // The excesses above describe the sizes before this clamp. A maxSize below 1 clamps to 1.
    const int64_t limit = std::max(maxSize, 1);
    s.reduced = W > limit || H > limit;
    s.width = static_cast<int32_t>(std::min(W, limit));
    s.height = static_cast<int32_t>(std::min(H, limit));
    return s;
}

// Only the first flag tested counts: kTexDxt1 | kTexDxt5 gives DXT1.
uint32_t CompressedFormatOf(int32_t flags) {
    if (flags & kTexDxt1) return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    if (flags & kTexDxt1Alpha) return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    if (flags & kTexDxt3) return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    if (flags & kTexDxt5) return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    return 0;
}

// 3D wins over cube map, and cube map over depth: kTex3D | kTexCubeMap gives a 3D record.
int32_t TextureKindOf(int32_t flags) {
    if (flags & kTex3D) return kTexture3D;
    if (flags & kTexCubeMap) return kTextureCubeMap;
    if (flags & kTexDepth) return kTextureDepth;
    return kTextureBytes2D;
}

bool CubeFacesSquare(const char* name, int32_t w, int32_t h, int32_t flags) {
    // Only cube-map kinds are checked, so a cube flag hidden by kTex3D passes whatever its sides.
    if (TextureKindOf(flags) != kTextureCubeMap || w == h) return true;
    ReportWarning("VRTextureManager : Unsupported format:", ImageRefusedDetail(name, w, h, kCubeFaceNotSquare).c_str());
    return false;
}

// These keep their picture at its own size; all other textures go through ComputeTextureSize.
bool KeepsPictureSize(int32_t flags) {
    const int32_t kind = TextureKindOf(flags);
    return CompressedFormatOf(flags) || kind == kTextureCubeMap || kind == kTexture3D || (flags & kTexKeepSize);
}

// E.g. a 300 x 200 x 3 picture for a 2D texture with levels, a tolerance of 0.5 and a maximum of
// at least 256. Own 180000; made 256 x 256 x 3 = 196608; face 262144 + 87381. Total 726133.
int64_t WholeTextureBytes(int32_t w, int32_t h, int32_t channels, int32_t flags) {
    const int64_t own = int64_t{w} * h * std::max(channels, 1);
    int64_t width = w, height = h, made = 0;
    if (!KeepsPictureSize(flags)) {
        const TextureSize size = ComputeTextureSize(w, h, TextureRoundingTolerance, MaxTextureSize);
        width = size.width;
        height = size.height;
        // The resized buffer counts only when rounding changed a side; otherwise the texture keeps
        // the picture's own buffer.
        if (width != w || height != h) made = width * height * std::max(channels, 1);
    }
    // The GL's copy as the GL here makes it: compressed blocks as the data
    // are (one level), depth and 3D textures without levels, 2D textures
    // with theirs unless the flags say none. A cube map is six faces of the
    // texture's size whatever the data give (a picture is one face), each
    // uncompressed face with its levels. (A texture the GL compresses at
    // its upload holds less than the four bytes a texel counted here.)
    const int64_t texels = width * height;
    const int32_t kind = TextureKindOf(flags);
    int64_t face = texels * 4;
    if (const uint32_t compressed = CompressedFormatOf(flags))
        face = static_cast<int64_t>(
            CompressedTextureBytes(compressed, static_cast<int32_t>(width), static_cast<int32_t>(height), 1));
    else if (kind == kTextureCubeMap || (kind == kTextureBytes2D && !(flags & kTexNoMipmaps)))
        face += texels * 4 / 3;
    return own + made + (kind == kTextureCubeMap ? 6 : 1) * face;
}

bool FloatTextureFits(int64_t width, int64_t height, int32_t channels, int32_t faces) {
    // Twice the floats of each texel: the client floats and the GL's copy of the same size.
    // Non-positive channel counts are refused before ImageFits is asked.
    return channels > 0 && ImageFits(width, height, 2 * int64_t{channels} * int64_t{sizeof(float)}, faces);
}

int64_t TexturePeakBytes(int64_t width, int64_t height, const TextureCost& cost) {
    const int64_t texels = width * height;
    const int64_t own = texels * std::max(cost.channels, 1);
    // E.g. 256 x 256 with 3 channels, levels and loadBytes 100000: own 196608, gl 349525. The load
    // peak is 296608 and the upload peak 546133, so the result is 546133.
    const int64_t gl = cost.mipLevels ? texels * 4 + texels * 4 / 3 : texels * 4;
    return std::max(cost.loadBytes + own, own + gl);
}

bool HoldTextureWithin(TextureSize& size, int32_t w, int32_t h, const TextureCost& cost, int64_t budget) {
    while (TexturePeakBytes(size.width, size.height, cost) > budget) {
        // Only 1 x 1 still over budget fails; a side already at 1 is never halved again.
        if (size.width == 1 && size.height == 1) return false;
        // Texture side over picture side, compared without division.
        const int64_t widthRatio = int64_t{size.width} * std::max(h, 1);
        const int64_t heightRatio = int64_t{size.height} * std::max(w, 1);
        // Cross-multiplied ratios: a 256 x 256 texture of a 300 x 200 picture compares 256 x 200 =
        // 51200 with 256 x 300 = 76800, so the height is halved.
        const bool width = size.height == 1 || (size.width > 1 && widthRatio >= heightRatio);
        if (width)
            size.width /= 2;
        else
            size.height /= 2;
        size.reduced = true;
    }
    return true;
}

uint8_t* ResizeImageNearest(uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                            int32_t height, int32_t bytesPerTexel, bool keepSource) {
    // Sides and bytes per texel are raised to at least 1, so a buffer is always requested,
    // zero-filled. A missing source or one with non-positive sides leaves it all zero.
    const int64_t w = std::max(width, 1), h = std::max(height, 1), bpp = std::max(bytesPerTexel, 1);
    auto* out = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w * h * bpp), 1));
    if (out && source && sourceWidth > 0 && sourceHeight > 0) {
        if (sourceWidth == w && sourceHeight == h) {
            std::memcpy(out, source, static_cast<size_t>(w * h * bpp));
        } else {
            // 16.16 fixed point in 64 bits: sides of 32768 and more do not overflow.
            const int64_t stepX = (int64_t{sourceWidth} << 16) / w;
            const int64_t stepY = (int64_t{sourceHeight} << 16) / h;
            for (int64_t y = 0; y < h; ++y) {
                const int64_t sy = (y * stepY) >> 16;
                for (int64_t x = 0; x < w; ++x) {
                    const int64_t sx = (x * stepX) >> 16;
                    std::memcpy(out + (y * w + x) * bpp, source + (sy * sourceWidth + sx) * bpp,
                                static_cast<size_t>(bpp));
                }
            }
        }
    }
    // The source goes even when the allocation failed and null is returned.
    if (!keepSource) std::free(source);
    return out;
}

// ---- manager

VRTextureManager::VRTextureManager() {
    IncrementLiveObjects();
    // E.g. "2.1.0" gives "2.1", then 2.11 after the addition below. Without a version string the
    // value stays 0.01.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version) {
        char text[4] = {};
        std::strncpy(text, version, 3);
        m_glVersion = static_cast<float>(std::atof(text));
    }
    m_glVersion += 0.01f;
    // The clock and random_device are mixed, so the procedural names of one run differ from those
    // of the next.
    m_nameRandom.seed(static_cast<std::minstd_rand::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ std::random_device()()));
}

VRTextureManager::~VRTextureManager() {
    // Held work of records going now does nothing.
    m_held.clear();
    // The held work is dropped first, so none of it can run against the records freed below.
    m_heldRemakes.clear();
    VRTexture* t = m_head;
    while (t) {
        VRTexture* next = t->next;
        // A record still held through a VRTextureRef outlives the release below. Because it is
        // marked removed with no links or owner, Get() answers null and it points at no freed
        // neighbour.
        t->Free();
        t->next = t->prev = nullptr;
        t->owner = nullptr;
        t->removed = true;
        VRTextureRelease(t);
        t = next;
    }
    m_head = m_tail = nullptr;
    DecrementLiveObjects();
}

// The record must not be in a list already. Records stay in creation order, which is the order in
// which GetTexture searches them.
void VRTextureManager::Append(VRTexture* t) {
    t->owner = this;
    t->prev = m_tail;
    t->next = nullptr;
    if (m_tail) {
        m_tail->next = t;
    } else {
        m_head = t;
    }
    m_tail = t;
}

// The record must be in this list. Its neighbours, or head and tail when it was at an end, are
// joined past it.
void VRTextureManager::Unlink(VRTexture* t) {
    if (t->prev) {
        t->prev->next = t->next;
    } else {
        m_head = t->next;
    }
    if (t->next) {
        t->next->prev = t->prev;
    } else {
        m_tail = t->prev;
    }
    t->next = t->prev = nullptr;
    t->owner = nullptr;
}

VRTexture* VRTextureManager::BoundTexture(int32_t unit) const {
    // Units outside 0 to kTextureUnits-1 answer null instead of indexing past the table.
    return unit >= 0 && unit < kTextureUnits ? m_bound[unit] : nullptr;
}

void VRTextureManager::ClearBoundTexture(int32_t unit) {
    if (unit >= 0 && unit < kTextureUnits) m_bound[unit] = nullptr;
}

int32_t VRTextureManager::RemoveTexture(VRTexture* texture, bool destroy) {
    // A second remove, or a record of another manager, fails here because Unlink cleared `owner`.
    if (!texture || texture->owner != this) return -1;
    Unlink(texture);
    // A record freed while the table still named it would make a later record
    // at the same place look bound already.
    for (VRTexture*& bound : m_bound)
        if (bound == texture) bound = nullptr;
    if (destroy) {
        if (texture->glName) {
            // Forgotten before the delete, because the GL may give the freed name to a later
            // texture.
            m_madeLevels.erase(texture->glName);
            m_levelsLeftOut.erase(texture->glName);
            glDeleteTextures(1, &texture->glName);
            texture->glName = 0;
        }
        texture->Free();
        texture->removed = true;
        VRTextureRelease(texture);
    }
    return 0;
}

// Held work runs before the counters reset, so what it uploads is counted against the previous
// frame.
void VRTextureManager::BeginFrame() {
    RunHeldWork();
    for (VRTexture* t = m_head; t; t = t->next) t->usedThisFrame = 0;
    m_frameBytes = 0;
}

VRTexture* VRTextureManager::GetTexture(const char* name, int32_t flags, int64_t besides) {
    if (!name) name = "";
    const std::string full = std::string(BaseDirectory()) + name;
    std::string path;
    ScriptFile::Status found = ScriptFile::NotFound;
    std::string refused;
    std::optional<ScriptFile> probe;
    // A full or resolved path that would not fit a record's name is treated as not found, with no
    // file opened.
    if (full.size() < kTextureNameSize) {
        path = PathResolver::Shared().Resolve(full);
        if (path.size() < kTextureNameSize) {
            // The image readers open the file again by the same rules; a
            // video reads this one.
            probe = ScriptFile::Open(path, TextureFileLimit(TextureFileExtension(name)));
            found = probe->GetStatus();
            refused = probe->Reason();
        }
    }
    if (found == ScriptFile::NotFound) {
        const std::string detail = "\"" + std::string(name) + "\"\n";
        ReportWarning("VRTextureManager : Texture not found:", detail.c_str());
        return nullptr;
    }
    if (found != ScriptFile::Opened) {
        ReportWarning("VRTextureManager : Texture refused:", refused.c_str());
        return nullptr;
    }

    const std::string ext = TextureFileExtension(name);
    // Each video load makes its own record, since each one keeps its own decoder and frame
    // position. Other files return the listed record of the same resolved path.
    if (ext != "AVI") {
        for (VRTexture* t = m_head; t; t = t->next)
            if (path == t->name) return t;
    }
    int32_t width = 0, height = 0, channels = 0;
    // A picture file is decoded straight to its texture's size, unless the
    // flags want the whole picture. Either load has said why it failed.
    constexpr int32_t kWholePicture =
        kTexTopLeft | kTexKeepSize | kTexCubeMap | kTex3D | kTexDepth | kTexDxt1 | kTexDxt1Alpha | kTexDxt3 | kTexDxt5;
    // Decoded straight to the texture size unless any flag of kWholePicture is set. `bytes` is
    // counted at that size, and passing `size` makes CreateTextureFromBytes keep the buffer as it
    // is.
    if (IsImageLibraryFile(ext) && (flags & kWholePicture) == 0) {
        TextureSize size{};
        uint8_t* texels = LoadImageLibraryTexture(path.c_str(), name, TextureRoundingTolerance, MaxTextureSize,
                                                  (flags & kTexNoMipmaps) == 0, size, &width, &height, &channels);
        if (!texels) return nullptr;
        const size_t bytes = static_cast<size_t>(size.width) * static_cast<size_t>(size.height) *
                             static_cast<size_t>(channels);
        return CreateTextureFromBytes(path.c_str(), texels, bytes, width, height, channels, flags, 0, 0, &size);
    }
    if (IsImageLibraryFile(ext)) {
        uint8_t* texels = LoadImageLibraryWhole(path.c_str(), name, flags, besides, &width, &height, &channels);
        if (!texels) return nullptr;
        const size_t bytes =
            static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
        return CreateTextureFromBytes(path.c_str(), texels, bytes, width, height, channels, flags, 0, 0);
    }
    // Formats outside the image plug-in are decoded whole. Metafiles come as blue-green-red rows,
    // hence the kTexBgr flag added after the load.
    uint8_t* pixels = LoadImageFile(path.c_str(), &width, &height, &channels);
    if (ext == "EMF" || ext == "WMF") flags |= kTexBgr;
    if (pixels && !CubeFacesSquare(name, width, height, flags)) {
        std::free(pixels);
        return nullptr;
    }
    if (pixels) {
        // A picture is one level of one face, whatever the flags ask for.
        const size_t bytes =
            static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(std::max(channels, 0));
        return CreateTextureFromBytes(path.c_str(), pixels, bytes, width, height, channels, flags, 0, 0);
    }
    // LoadImageFile has no AVI case, so an AVI always reaches here. `probe` is set, because Opened
    // was only reached through it.
    if (ext == "AVI") return LoadAvi(path.c_str(), std::move(*probe));
    if (ext == "SWF") {
        if (VRTexture* movie = LoadSwf(path.c_str(), flags)) return movie;
        ReportWarning("VRTextureManager : Unsupported format:", name);
        return nullptr;
    }
    if (ext == "DDS") return LoadDds(path, name, flags);
    // The "HDRC" prefix is tested on the name as given, not on the resolved path.
    if (ext == "HDR")
        return std::strncmp(name, "HDRC", 4) == 0 ? LoadHdrCube(path, name, flags) : LoadHdr(path, name, flags);
    ReportWarning("VRTextureManager : Unsupported format:", name);
    return nullptr;
}

uint8_t* VRTextureManager::LoadImageFile(const char* path, int32_t* width, int32_t* height, int32_t* channels) {
    const std::string ext = TextureFileExtension(path);
    // The extension comes from `path` here. An unknown one gives null with no warning; GetTexture
    // then tries its other readers.
    if (ext == "PPM" || ext == "PBM" || ext == "XXM") return LoadPpm(path, width, height, channels);
    if (ext == "JPG" || ext == "JPEG" || ext == "PNG" || ext == "TIF" || ext == "TIFF")
        return LoadImageLibrary(path, width, height, channels);
    if (ext == "WMF" || ext == "EMF") return LoadMetafile(path, width, height, channels);
    return nullptr;
}

// kUnknownBytes makes every size check pass, so the buffer must hold what w, h, channels and the
// flags describe.
VRTexture* VRTextureManager::CreateTextureFromBuffer(const char* name, uint8_t* pixels, int32_t w, int32_t h,
                                                     int32_t channels, int32_t flags, int32_t mipCount,
                                                     int32_t depth) {
    // The caller vouches for the layout its flags describe.
    return CreateTextureFromBytes(name, pixels, kUnknownBytes, w, h, channels, flags, mipCount, depth);
}

VRTexture* VRTextureManager::CreateTextureFromBytes(const char* name, uint8_t* pixels, size_t bytes, int32_t w,
                                                    int32_t h, int32_t channels, int32_t flags, int32_t mipCount,
                                                    int32_t depth, const TextureSize* made) {
    // The record owns `pixels` from here on: every failure below frees them.
    if (w <= 0 || h <= 0 || channels <= 0 || !CubeFacesSquare(name, w, h, flags)) {
        std::free(pixels);
        return nullptr;
    }
    auto* t = new VRTexture;
    // Of the flags, only kTexNoMipmaps stays with the record; the rest shape its kind, format and
    // size here.
    t->flags = flags & kTexNoMipmaps;
    t->kind = TextureKindOf(flags);
    if (t->kind == kTexture3D) t->depth = depth;
    t->SetName(name);
    t->imageWidth = w;
    t->imageHeight = h;
    t->mipCount = std::max(mipCount, 0);
    t->channels = channels;

    const uint32_t compressed = CompressedFormatOf(flags);
    // With TextureQuality 1, this bit decides between an S3TC internal format and the 8-bit one.
    const bool canCompress = (GLExtensionFlags & 0x1) != 0;
    if (compressed) {
        t->format = t->internalFormat = compressed;
    } else if (channels == 4) {
        t->format = GL_RGBA;
        t->internalFormat = TextureQuality == 0 ? GL_RGBA4
                            : TextureQuality == 1 && canCompress ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
                                                                 : GL_RGBA8;
    } else if (channels == 3) {
        t->format = (flags & kTexBgr) ? GL_BGR : GL_RGB;
        t->internalFormat = TextureQuality == 0 ? GL_RGB5
                            : TextureQuality == 1 && canCompress ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
                                                                 : GL_RGB8;
    } else if (channels == 2) {
        t->format = GL_LUMINANCE_ALPHA;
        t->internalFormat = TextureQuality == 0 ? GL_LUMINANCE4_ALPHA4 : GL_LUMINANCE8_ALPHA8;
    } else {
        // Any other count, including the 5 of a procedural depth buffer, is stored as one alpha
        // channel.
        t->channels = 1;
        t->format = GL_ALPHA;
        t->internalFormat = TextureQuality == 0 ? GL_ALPHA8 : GL_ALPHA16;
    }

    if (KeepsPictureSize(flags)) {
        t->width = w;
        t->height = h;
        t->pixels = pixels;
        t->pixelBytes = bytes;
    } else if (made ? bytes < static_cast<size_t>(made->width) * static_cast<size_t>(made->height) *
                                  static_cast<size_t>(t->channels)
                    : bytes < static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(t->channels)) {
        std::free(pixels);
        delete t;
        return nullptr;
    } else {
        const TextureSize size = made ? *made : ComputeTextureSize(w, h, TextureRoundingTolerance, MaxTextureSize);
        if (size.reduced) ReportWarning("The texture is too large and will be reduced:", name);
        t->width = size.width;
        t->height = size.height;
        t->widthExcess = size.widthExcess;
        t->heightExcess = size.heightExcess;
        t->imageWidth = std::min(w, size.width);
        t->imageHeight = std::min(h, size.height);
        const int64_t bpp = t->channels;
        t->pixelBytes = static_cast<size_t>(int64_t{size.width} * size.height * bpp);
        // Over 2^31 bytes the picture is dropped; `pixels` stays null, so the check below deletes
        // the record.
        if (int64_t{size.width} * size.height * bpp > kMaxTextureBytes) {
            std::free(pixels);
        } else if (made || (size.width == w && size.height == h)) {
            t->pixels = pixels;
            t->pixelBytes = bytes;
        } else if (flags & kTexTopLeft) {
            // The picture unscaled in the top-left corner, cut where the
            // texture is smaller.
            t->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size.width * size.height * bpp), 1));
            if (t->pixels) {
                const size_t row = static_cast<size_t>(t->imageWidth * bpp);
                for (int32_t y = 0; y < t->imageHeight; ++y)
                    std::memcpy(t->pixels + y * size.width * bpp, pixels + y * w * bpp, row);
            }
            std::free(pixels);
        } else if (t->channels == 4) {
            // Four-channel pictures take the nearest texel; other counts are area-scaled.
            t->pixels = ResizeImageNearest(pixels, w, h, size.width, size.height, 4, false);
        } else {
            t->pixels = ResizeImageArea(pixels, w, h, size.width, size.height, t->channels, false);
        }
        if (!t->pixels) {
            delete t;
            return nullptr;
        }
    }
    Append(t);
    return t;
}

// No size or null checks: the record takes `data` as it is. Three channels give RGB32F and any
// other count RGBA32F; these records never get levels.
VRTexture* VRTextureManager::CreateFloatTexture(const char* name, float* data, int32_t w, int32_t h,
                                                int32_t channels, int32_t flags) {
    auto* t = new VRTexture;
    t->flags = kTexNoMipmaps;
    t->kind = (flags & kTexFloatCubeMap) ? kTextureFloatCubeMap : kTextureFloat2D;
    t->SetName(name);
    t->width = t->imageWidth = w;
    t->height = t->imageHeight = h;
    t->channels = channels;
    t->floatPixels = data;
    if (channels == 3) {
        t->format = GL_RGB;
        t->internalFormat = GL_RGB32F_ARB;
    } else {
        t->format = GL_RGBA;
        t->internalFormat = GL_RGBA32F_ARB;
    }
    Append(t);
    return t;
}

std::string VRTextureManager::ProceduralName() {
    std::string name(8, 'a');
    // Eight lowercase letters from m_nameRandom.
    for (char& c : name) c = static_cast<char>('a' + m_nameRandom() % 26);
    return name;
}

VRTexture* VRTextureManager::CreateProceduralTexture(int32_t w, int32_t h, int32_t type, const float* values,
                                                     int32_t count) {
    if (type < 1 || type > 6 || w <= 0 || h <= 0) return nullptr;
    const int64_t texels = int64_t{w} * h;
    // Types 1 to 4 store that many bytes per texel, type 5 five, and type 6 four floats. E.g. 1024
    // x 1024 of type 6 needs 16777216 bytes, well under 2^31.
    const int64_t bytesPerTexel = type == 6 ? 4 * int64_t{sizeof(float)} : type == 5 ? 5 : type;
    if (texels * bytesPerTexel > kMaxTextureBytes) return nullptr;
    if (!values) count = 0;
    count = std::max(count, 0);
    const std::string name = ProceduralName();

    if (type == 6) {
        auto* data = static_cast<float*>(std::calloc(static_cast<size_t>(texels * 4), sizeof(float)));
        if (!data) return nullptr;
        // Three or four values fill every texel with one colour, alpha 1 when three are given. Any
        // other count copies raw floats in order, and the rest stay zero.
        if (count == 3 || count == 4) {
            const float alpha = count == 4 ? values[3] : 1.0f;
            for (int64_t i = 0; i < texels; ++i) {
                float* p = data + i * 4;
                p[0] = values[0];
                p[1] = values[1];
                p[2] = values[2];
                p[3] = alpha;
            }
        } else {
            std::copy_n(values, std::min<int64_t>(count, texels * 4), data);
        }
        return CreateFloatTexture(name.c_str(), data, w, h, 4, 0);
    }
    if (type == 5) {
        auto* depth = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(texels * 5), 1));
        if (!depth) return nullptr;
        // The values are not used: the depth buffer starts all zero.
        return CreateTextureFromBuffer(name.c_str(), depth, w, h, 5, kTexDepth | kTexKeepSize | kTexNoMipmaps, 0, 0);
    }
    auto* bytes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(texels * type), 1));
    if (!bytes) return nullptr;
    if (count == 3 || count == 4) {
        // Scaled by 255 and truncated: 0.5 gives 127. Types 1 and 2 take only the first one or two
        // of these bytes per texel.
        const uint8_t colour[4] = {TruncatedLowByte(values[0] * 255.0f), TruncatedLowByte(values[1] * 255.0f),
                                   TruncatedLowByte(values[2] * 255.0f),
                                   count == 4 ? TruncatedLowByte(values[3] * 255.0f) : uint8_t{255}};
        for (int64_t i = 0; i < texels; ++i) std::memcpy(bytes + i * type, colour, static_cast<size_t>(type));
    } else {
        const int64_t n = std::min<int64_t>(count, texels * type);
        // Raw values are not scaled: 200.0 gives 200, 0.5 gives 0 and 300.0 gives 44.
        for (int64_t i = 0; i < n; ++i) bytes[i] = TruncatedLowByte(values[i]);
    }
    return CreateTextureFromBuffer(name.c_str(), bytes, w, h, type, kTexKeepSize | kTexNoMipmaps, 0, 0);
}
