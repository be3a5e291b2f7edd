// The texture registry of the engine library: texture records made from
// image files, pixel and float buffers and procedural requests, kept in one
// list so that a file loaded twice is one record, uploaded to the GL at
// their first bind, and the record bound on every texture unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/ScriptFile.h"

// Creation flags of GetTexture and CreateTextureFromBuffer.
constexpr int32_t kTexNoMipmaps = 0x4;
constexpr int32_t kTexDxt1 = 0x100;
constexpr int32_t kTexDxt3 = 0x200;
constexpr int32_t kTexTopLeft = 0x400;
constexpr int32_t kTexDxt5 = 0x800;
constexpr int32_t kTexDxt1Alpha = 0x1000;
constexpr int32_t kTexCubeMap = 0x2000;
constexpr int32_t kTex3D = 0x4000;
constexpr int32_t kTexDepth = 0x10000;
constexpr int32_t kTexKeepSize = 0x40000;
constexpr int32_t kTexFloatCubeMap = 0x80000;  // CreateFloatTexture only
constexpr int32_t kTexBgr = 0x100000;

// Bind flags of BindTexture.
constexpr int32_t kBindLinear = 0x2;
constexpr int32_t kBindAgain = 0x8000;

// Record kinds.
enum VRTextureKind : int32_t {
    kTextureBytes2D = 0,
    kTextureCubeMap = 1,
    kTexture3D = 2,
    kTextureDepth = 3,
    kTextureFloat2D = 4,
    kTextureFloatRect = 5,
    kTextureFloatCubeMap = 6,
};

constexpr int kTextureUnits = 32;
// Names (full paths) are kept in 260 bytes with their terminating zero.
constexpr size_t kTextureNameSize = 260;

// The frame source of a video texture; the video reader derives from it.
// A record with one is a video texture.
struct VRVideoDecoder {
    virtual ~VRVideoDecoder() = default;
    // Frame `index` (0 to the frame count - 1) as rows of the record's image
    // width x 3 bytes, blue, green, red, the bottom row first; null when it
    // cannot be decoded. Valid until the next call.
    virtual const uint8_t* DecodeFrame(int32_t index) = 0;
    // False until the first frame has been shown: that one is due at the
    // first bind, whatever the clock says.
    bool started = false;
};

class VRTextureManager;
struct QemImageTarget;

// A texture record. Records are shared by everything that shows them
// (script objects, materials, shader passes, the scene background), so their
// memory is reference-counted: the owner (the manager's list, or whoever
// made an unlisted record) holds one reference, each other holder one more
// through VRTextureRef. Removing a record from the manager frees its pixels
// and GL texture at once and marks it removed; holders then see no record.
struct VRTexture {
    char name[kTextureNameSize] = {};
    int32_t channels = 0;
    int32_t width = 0;
    int32_t height = 0;
    float widthExcess = 0.0f;
    float heightExcess = 0.0f;
    uint32_t format = 0;
    uint32_t internalFormat = 0;
    int32_t flags = 0;  // kTexNoMipmaps only (and 2 for shader samplers)
    uint8_t* pixels = nullptr;      // malloc, until the upload
    // Bytes in `pixels` when known (SIZE_MAX when the creator vouched for the
    // layout): the upload reads no further.
    size_t pixelBytes = SIZE_MAX;
    float* floatPixels = nullptr;   // malloc, until the upload
    uint32_t glName = 0;
    int32_t usedThisFrame = 0;
    VRTexture* next = nullptr;
    VRTexture* prev = nullptr;
    int32_t mipCount = 0;
    int32_t kind = kTextureBytes2D;
    int32_t depth = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    // Video textures.
    int32_t playState = 1;
    int32_t rewindPending = 1;
    float speed = 1.0f;
    float currentFrame = 0.0f;
    int32_t frameCount = 0;
    uint32_t lastFrameTime = 0;
    uint32_t framePeriod = 0;
    int32_t videoFlags = 0;
    VRVideoDecoder* frameDecoder = nullptr;
    // Non-zero when the picture changes while playing: display lists must not
    // capture it.
    int32_t dynamic = 0;
    // Pictures of width x height stacked one after the other in `pixels`
    // (see AppendTextureSlice).
    int32_t slices = 1;

    // Identifies the record to scripts: unique in the process, never reused.
    uint32_t serial = 0;
    int32_t references = 1;
    VRTextureManager* owner = nullptr;  // the manager whose list holds it
    bool removed = false;

    VRTexture();
    VRTexture(const VRTexture&) = delete;
    VRTexture& operator=(const VRTexture&) = delete;

    // Frees the client pixels unless the GL texture holds them, closes the
    // video source and zeroes the picture and video fields.
    void Free();
    bool IsVideo() const { return frameDecoder != nullptr; }
    bool IsCompressed() const;
    // The record still holds its pictures as plain bytes (not uploaded yet,
    // not compressed), all `slices` of them.
    bool HasPixmap() const;
    void SetName(const char* text);
};

void VRTextureRetain(VRTexture* texture);
// Drops one reference; the last one frees the record.
void VRTextureRelease(VRTexture* texture);

// A holder's reference to a record. Get() answers null once the record has
// been removed, so a holder never reaches a freed texture.
class VRTextureRef {
public:
    VRTextureRef() = default;
    explicit VRTextureRef(VRTexture* texture) : m_texture(texture) {
        if (m_texture) VRTextureRetain(m_texture);
    }
    VRTextureRef(const VRTextureRef& o) : VRTextureRef(o.m_texture) {}
    VRTextureRef& operator=(const VRTextureRef& o) {
        VRTextureRef copy(o);
        std::swap(m_texture, copy.m_texture);
        return *this;
    }
    ~VRTextureRef() {
        if (m_texture) VRTextureRelease(m_texture);
    }
    VRTexture* Get() const { return m_texture && !m_texture->removed ? m_texture : nullptr; }
    // True when a record was given, even if it has been removed since.
    bool Held() const { return m_texture != nullptr; }

private:
    VRTexture* m_texture = nullptr;
};

class iVRBase {
protected:
    ~iVRBase() = default;
};

// The manager's operations that other engine code calls, in this order.
class iVRTextureManager : public iVRBase {
public:
    virtual void BindTexture(VRTexture* texture, int32_t flags, int32_t unit) = 0;
    virtual uint8_t* LoadImageFile(const char* path, int32_t* width, int32_t* height, int32_t* channels) = 0;
    virtual VRTexture* GetTexture(const char* name, int32_t flags) = 0;
    virtual VRTexture* CreateProceduralTexture(int32_t width, int32_t height, int32_t type, const float* values,
                                               int32_t count) = 0;
    virtual void Reserved(int32_t, int32_t) = 0;
    virtual VRTexture* CreateTextureFromBuffer(const char* name, uint8_t* pixels, int32_t width, int32_t height,
                                               int32_t channels, int32_t flags, int32_t mipCount, int32_t depth) = 0;
    virtual VRTexture* CreateFloatTexture(const char* name, float* data, int32_t width, int32_t height,
                                          int32_t channels, int32_t flags) = 0;
    virtual int32_t RemoveTexture(VRTexture* texture, bool destroy) = 0;

protected:
    ~iVRTextureManager() = default;
};

// Sides of a texture made from a w x h picture (see CreateTextureFromBuffer).
struct TextureSize {
    int32_t width, height;            // of the texture
    float widthExcess, heightExcess;  // padding fractions, negative when rounded down
    bool reduced;                     // a side was over the maximum
};
TextureSize ComputeTextureSize(int32_t w, int32_t h, float tolerance, int32_t maxSize);
// What a texture costs in memory at its peak: while its picture loads, the
// `loadBytes` of the load and its texels of `channels` bytes; while it is
// uploaded, its texels and the GL's copy of them, which a GL in the process
// keeps at four bytes a texel, a third more with mip levels.
struct TextureCost {
    int32_t channels;
    bool mipLevels;
    int64_t loadBytes;
};
int64_t TexturePeakBytes(int64_t width, int64_t height, const TextureCost& cost);
// Halves a side of the texture made from a w x h picture (marking it
// reduced) until its peak fits in `budget` bytes: of the two, the side the
// texture enlarges most (the width of two alike). False when nothing fits.
bool HoldTextureWithin(TextureSize& size, int32_t w, int32_t h, const TextureCost& cost, int64_t budget);

// What the creation flags make of a record: the GL format of the blocks of
// compressed data they say it holds (the first of DXT1, DXT1 with alpha,
// DXT3 and DXT5 they hold; 0 for none), its kind, and whether it keeps the
// size of its picture.
uint32_t CompressedFormatOf(int32_t flags);
int32_t TextureKindOf(int32_t flags);
bool KeepsPictureSize(int32_t flags);
// Whether a w x h picture may make a texture of the creation `flags`: a
// cube map's faces are square (the GL makes none that is not). If not, a
// warning names the picture by `name` with its size.
bool CubeFacesSquare(const char* name, int32_t w, int32_t h, int32_t flags);
// Whether `format` is one of the four S3TC formats.
bool IsCompressedFormat(uint32_t format);
// Bytes of the blocks of a w x h x d picture compressed in `format`.
size_t CompressedTextureBytes(uint32_t format, int32_t w, int32_t h, int32_t d);
// What a texture made with the creation `flags` of a whole w x h picture of
// `channels` bytes a texel holds at once: the picture's texels, the padded
// or rounded texture the flags make of them, and the GL's copy of what the
// upload makes of the picture (all six faces of a cube map, one slice of a
// 3D texture; four bytes a texel, a third more with mip levels, compressed
// blocks as they are).
int64_t WholeTextureBytes(int32_t w, int32_t h, int32_t channels, int32_t flags);

// Whether a float texture of `faces` pictures of width x height texels of
// `channels` floats each may be made: its floats and the GL's copy of them
// (which the GL here keeps at their size, three or four floats a texel,
// every face) held to the image limits.
bool FloatTextureFits(int64_t width, int64_t height, int32_t channels, int32_t faces);

// A new buffer (malloc) of width x height texels, each the nearest texel of
// the source; frees the source unless `keepSource`.
uint8_t* ResizeImageNearest(uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                            int32_t height, int32_t bytesPerTexel, bool keepSource);

// The same scaled by the image plug-in: areas of the source averaged where
// a side shrinks, texels interpolated where it grows (the nearest texels
// when the plug-in cannot be loaded); null when that fails.
uint8_t* ResizeImageArea(uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                         int32_t height, int32_t bytesPerTexel, bool keepSource);

// Stacks the picture of `slice` after the pictures `texture` holds, in a new
// pixel buffer of the texture (what a 3D upload of it takes as its slices).
enum class TextureSliceResult {
    kAppended,
    kNoPixmap,   // one of the two no longer holds its picture as bytes
    kOtherSize,  // width, height or channels differ
    kTooLarge,   // the stack would pass the image limits
};
TextureSliceResult AppendTextureSlice(VRTexture& texture, const VRTexture& slice);
// Whether one more slice of its size fits a texture that holds its pictures
// as bytes: the slices stacked, while they are, the pictures they replace
// and the slice, and the GL's copy of them all, within the image limits.
bool TextureSliceFits(const VRTexture& texture);
// The bytes of the pictures a texture holds stacked (0 when it holds none
// as bytes).
int64_t StackedTextureBytes(const VRTexture& texture);

// Reads a PPM (P3 decimal, any other magic raw bytes) as RGB bytes (malloc).
// Null when a read fails or the size is not plausible for the file.
uint8_t* ReadPpm(FILE* file, int32_t* width, int32_t* height, int32_t* channels);

// The extension of a file name, as the texture readers are chosen by: the
// upper-case ASCII letters of what follows the last '.', at most 15.
std::string TextureFileExtension(const char* name);
// Whether the image plug-in reads files of the extension (upper case).
bool IsImageLibraryFile(const std::string& ext);
// How a picture file of `fileBytes` bytes is decoded: straight to the size
// of the texture it makes (the size rule with `tolerance` and `maxSize`,
// the texture's peak, with or without mip levels, held to the image
// limits); whole, for a texture of the creation `flags`, held with what
// that texture makes of it and the `besides` bytes it joins to the image
// limits (and square for a cube map); or to a map of `side` x `side`
// texels, each the nearest texel of the picture. ChoosePictureSize fills in
// the rest.
struct PicturePlan {
    enum Kind { kTexture, kWhole, kMap };
    Kind kind = kTexture;
    float tolerance = 1.0f;
    int32_t maxSize = 0;
    bool mipLevels = false;
    int32_t flags = 0;
    int64_t besides = 0;
    int32_t side = 0;
    int64_t fileBytes = 0;
    int32_t width = 0, height = 0;  // of the picture, as its decoder reports it
    TextureSize size{};             // of the texture, unless whole
    bool notSquare = false;         // refused: not square, for a cube map
};
// The image plug-in's Choose (scene/ImagePlugin.h) for a PicturePlan: the
// engine's answer to the decoder's report of a picture (its size, the
// channels it comes out in, the bytes its decoding holds besides), before
// any texel is decoded. 0 refuses the picture.
int32_t ChoosePictureSize(void* plan, int32_t width, int32_t height, int32_t channels, int64_t heldBytes,
                          QemImageTarget* target);
// A PNG, JPEG or TIFF file decoded straight to the size of the texture it
// makes (the size rule with `tolerance` and `maxSize`, the texture's peak,
// with or without mip levels, held to the image limits): its texels at
// size.width x size.height, the picture's own size in *width and *height.
// Null after a warning that names the file by `name` and says why.
uint8_t* LoadImageLibraryTexture(const char* path, const char* name, float tolerance, int32_t maxSize,
                                 bool mipLevels, TextureSize& size, int32_t* width, int32_t* height,
                                 int32_t* channels);
// The same decoded whole for a texture of the creation `flags` that joins
// `besides` bytes (the slices it is stacked onto), what the engine holds
// of it at once (the file, what its decoder holds, the texels and what the
// texture makes of them: WholeTextureBytes) held to the image limits.
uint8_t* LoadImageLibraryWhole(const char* path, const char* name, int32_t flags, int64_t besides, int32_t* width,
                               int32_t* height, int32_t* channels);
// The same decoded to a map of side x side texels, each the nearest texel
// of the picture, whatever its size: the map's texels.
uint8_t* LoadImageLibraryMap(const char* path, const char* name, int32_t side, int32_t* channels);

// What a write did to level 0 of a texture: the texels x, y, width x height
// it wrote, or (anew) the whole level given anew, whose size and format may
// have changed.
struct LevelZeroWrite {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool anew = false;
    // Takes in what `other` wrote too: the rectangle that holds both, or
    // the level anew when either gave it anew.
    void Include(const LevelZeroWrite& other);
};

class VRTextureManager final : public iVRTextureManager {
public:
    // Needs the GL context current (reads the GL version).
    VRTextureManager();
    ~VRTextureManager();
    VRTextureManager(const VRTextureManager&) = delete;
    VRTextureManager& operator=(const VRTextureManager&) = delete;

    void BindTexture(VRTexture* texture, int32_t flags, int32_t unit) override;
    uint8_t* LoadImageFile(const char* path, int32_t* width, int32_t* height, int32_t* channels) override;
    VRTexture* GetTexture(const char* name, int32_t flags) override { return GetTexture(name, flags, 0); }
    // The same for a texture that joins `besides` bytes already held (the
    // slices a picture loaded whole is stacked onto), which its load counts.
    VRTexture* GetTexture(const char* name, int32_t flags, int64_t besides);
    VRTexture* CreateProceduralTexture(int32_t width, int32_t height, int32_t type, const float* values,
                                       int32_t count) override;
    void Reserved(int32_t, int32_t) override {}
    VRTexture* CreateTextureFromBuffer(const char* name, uint8_t* pixels, int32_t width, int32_t height,
                                       int32_t channels, int32_t flags, int32_t mipCount, int32_t depth) override;
    VRTexture* CreateFloatTexture(const char* name, float* data, int32_t width, int32_t height, int32_t channels,
                                  int32_t flags) override;
    // Takes a record out of the list and the unit table; with `destroy` its GL
    // texture and pixels go and it is marked removed, otherwise the list's
    // reference passes to the caller. -1 for a record this manager does not
    // list.
    int32_t RemoveTexture(VRTexture* texture, bool destroy) override;

    VRTexture* CreateHalfSizeCopy(VRTexture* source, int32_t flags);
    // Also does the work held while a display list was compiled.
    void BeginFrame();
    void UploadLevels(VRTexture* texture, int32_t unit);

    static uint8_t* LoadImageLibrary(const char* path, int32_t* width, int32_t* height, int32_t* channels);
    static uint8_t* LoadPpm(const char* path, int32_t* width, int32_t* height, int32_t* channels);

    // The video source: refreshes the frame of a video texture bound on
    // GL_TEXTURE_2D and sets its filters and texture matrix.
    void UpdateAviFrame(VRTexture* texture);
    // A new video texture record of an AVI file (never shared), or null after
    // the error that says why; the file as GetTexture opened it.
    VRTexture* LoadAvi(const char* path, ScriptFile&& opened);
    // The picture of a metafile (EMF by its extension, else a placeable WMF):
    // 24-bit blue-green-red rows, bottom row first (malloc), or null.
    static uint8_t* LoadMetafile(const char* path, int32_t* width, int32_t* height, int32_t* channels);
    // Flash movies have no player on this platform: always null.
    VRTexture* LoadSwf(const char* path, int32_t flags);

    // The record last bound on a unit; clearing it makes the next bind there
    // bind afresh.
    VRTexture* BoundTexture(int32_t unit) const;
    void ClearBoundTexture(int32_t unit);
    // The wrap mode (0 to 3) last applied by mesh drawing, and the GL
    // texture it was applied to (wrap modes belong to each texture).
    int32_t GetWrapMode() const { return m_wrapMode; }
    uint32_t GetWrapTexture() const { return m_wrapTexture; }
    void SetWrapMode(int32_t mode, uint32_t texture = 0) {
        m_wrapMode = mode;
        m_wrapTexture = texture;
    }

    // Levels that follow level 0. The levels of a texture the GL
    // compresses at its upload are made here (see MakesCompressedLevels),
    // not by the GL, so a write of its level 0 makes them follow only when
    // the manager is told of it: every writer of a texture's level 0 (a
    // script's GL calls, a p-buffer's copy) tells it, with the texture's GL
    // name, or after a write of `level` of what `target` has bound on the
    // active unit. Textures whose levels the GL makes need nothing.
    void LevelZeroWritten(uint32_t name, const LevelZeroWrite& write);
    void BoundLevelWritten(uint32_t target, int32_t level, const LevelZeroWrite& write);
    // Any texture whose levels are made here may have had level 0 written
    // where the write cannot be told: each shows level 0 alone until its
    // next write makes every level again.
    void LevelsMayHaveChanged();

    // The manager's GL work is its own whatever a script left open: what
    // must bind while a display list is compiled (see TextureGL.h) waits
    // for the list's end, all later work after it, in order. A script's
    // glNewList and glEndList tell the manager; the work also runs at the
    // next frame, or the next work, once no list is compiled.
    void DisplayListBegun();
    void DisplayListEnded();
    void RunHeldWork();
    bool HoldsWork() const { return !m_held.empty(); }
    bool MakesLevelsOfAny() const { return !m_madeLevels.empty(); }
    // The thread whose GL context holds the manager's textures is this one.
    bool OnItsThread() const { return std::this_thread::get_id() == m_thread; }

    VRTexture* First() const { return m_head; }
    VRTexture* Last() const { return m_tail; }
    int64_t UploadedBytes() const { return m_uploadedBytes; }
    int64_t FrameBytes() const { return m_frameBytes; }
    float GlVersion() const { return m_glVersion; }

private:
    void Append(VRTexture* texture);
    void Unlink(VRTexture* texture);
    void SetFilters(const VRTexture* texture, int32_t flags);
    void ApplyKindSettings(VRTexture* texture, int32_t flags);
    // The upload at a record's first bind, with its parameters, `flags`
    // those of the bind; on the GL texture of the record, whatever is bound.
    void FirstUpload(VRTexture* texture, int32_t flags);
    void Upload(VRTexture* texture, int32_t unit);
    // Records uploaded by UploadLevels, and those it gives level 0 alone.
    static bool UploadsLevels(const VRTexture* texture);
    static bool LevelZeroOnly(const VRTexture* texture);
    // The texels of a half-size copy, from its source's pixels or card.
    static void FillHalfSize(const VRTexture& source, VRTexture& copy);
    void RemakeLevels(uint32_t name, const LevelZeroWrite& write);
    // After the levels of the texture `name` were made, or not (all left
    // out then but level 0).
    void LevelsMade(uint32_t name, bool made);
    // Runs `work` now, or holds it (see DisplayListEnded).
    void RunOrHold(std::function<void()> work, bool givesStorage);
    void HoldRemake(uint32_t name, const LevelZeroWrite& write);
    void ForgetBindings();
    void UploadCubeFace(VRTexture* texture, uint32_t face, int32_t level, int32_t w, int32_t h, uint32_t format,
                        const uint8_t* data);
    // Whether the levels of a 2D texture the GL compresses at its upload
    // (its client data uncompressed, its internal format not) are made here
    // rather than by the GL, and making them once level 0 is there (bound
    // on GL_TEXTURE_2D).
    bool MakesCompressedLevels(const VRTexture* texture) const;
    void MakeLevels(VRTexture* texture);
    std::string ProceduralName();
    // CreateTextureFromBuffer with the byte count of the buffer; with
    // `made`, the pixels are the picture already at that texture size.
    VRTexture* CreateTextureFromBytes(const char* name, uint8_t* pixels, size_t bytes, int32_t width, int32_t height,
                                      int32_t channels, int32_t flags, int32_t mipCount, int32_t depth,
                                      const TextureSize* made = nullptr);
    VRTexture* LoadDds(const std::string& path, const char* name, int32_t flags);
    VRTexture* LoadHdr(const std::string& path, const char* name, int32_t flags);
    VRTexture* LoadHdrCube(const std::string& path, const char* name, int32_t flags);

    VRTexture* m_head = nullptr;
    VRTexture* m_tail = nullptr;
    VRTexture* m_bound[kTextureUnits] = {};
    int32_t m_lastUnit = -1;
    int32_t m_lastFlags = -1;
    int64_t m_uploadedBytes = 0;
    int64_t m_frameBytes = 0;
    float m_savedTextureMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_glVersion = 0.0f;
    // The GL names of the textures whose levels are made here, and of those
    // whose levels could not all be made (level 0 alone shows).
    std::unordered_set<uint32_t> m_madeLevels;
    std::unordered_set<uint32_t> m_levelsLeftOut;
    // Units whose next bind binds afresh, whatever the table says.
    bool m_rebind[kTextureUnits] = {};
    // Work held while a list is compiled, in order: a function, or the
    // remake of a texture's levels (by name, the writes in m_heldRemakes).
    struct HeldWork {
        std::function<void()> run;
        uint32_t remake;
    };
    std::deque<HeldWork> m_held;
    std::unordered_map<uint32_t, LevelZeroWrite> m_heldRemakes;
    int32_t m_wrapMode = 0;
    uint32_t m_wrapTexture = 0;
    std::minstd_rand m_nameRandom;
    std::thread::id m_thread = std::this_thread::get_id();
};
