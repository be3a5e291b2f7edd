/*
 * Turns a metafile's bytes into a blue-green-red texture. The header gives the picture's bounds,
 * and MetafileTextureSize fits them to a texture size. The plug-in found through PluginInterface
 * then draws into a malloc buffer. LoadMetafile reads the file, picks the kind from its extension
 * and warns when the plug-in's drawing process ended on it.
 */
#include "MetafileTexture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Plugins.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"
#include "scene/MetafilePlugin.h"
#include "scene/SceneGlobals.h"
#include "scene/VRTextureManager.h"

namespace {

constexpr size_t kEmfHeaderBytes = 44;        // through the signature
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kPlaceableHeaderBytes = 22;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// The largest metafile read: its records are converted as a whole.
constexpr uint64_t kMaxMetafileBytes = uint64_t{64} << 20;

// Little-endian reads, byte by byte, so neither the host's byte order nor alignment matters.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

const QemMetafilePlugin* LoadedPlugin() {
    return static_cast<const QemMetafilePlugin*>(PluginInterface(
        QEM_METAFILE_PLUGIN_FILE_NAME, QEM_METAFILE_PLUGIN_ABI_VERSION, "metafile textures are not drawn."));
}

}  // namespace

void MetafileTextureSize(int64_t w, int64_t h, int32_t maxSide, int32_t* width, int32_t* height) {
    // A maxSide of 0 or less is taken as 1.
    const int64_t longest = std::max(maxSide, 1);
    // The smallest power of two p with p / longest >= shorter / longer.
    auto share = [longest](int64_t shorter, int64_t longer) {
        // The loop compares by cross-multiplying in 64 bits, with no division, and p never passes
        // longest. For w = 300, h = 100 and maxSide 512, p stops at 256, since 128 * 300 < 100 *
        // 512 <= 256 * 300.
        int64_t p = 1;
        while (p < longest && p * longer < shorter * longest) p <<= 1;
        return static_cast<int32_t>(p);
    };
    if (h < w) {
        *width = static_cast<int32_t>(longest);
        *height = share(h, w);
    } else {
        *height = static_cast<int32_t>(longest);
        *width = share(w, h);
    }
}

uint8_t* RenderMetafile(const uint8_t* data, size_t size, MetafileKind kind, int32_t maxSide, int32_t* width,
                        int32_t* height, bool* brokeOff) {
    return RenderMetafile(LoadedPlugin(), data, size, kind, maxSide, width, height, brokeOff);
}

uint8_t* RenderMetafile(const QemMetafilePlugin* plugin, const uint8_t* data, size_t size, MetafileKind kind,
                        int32_t maxSide, int32_t* width, int32_t* height, bool* brokeOff) {
    if (brokeOff) *brokeOff = false;
    if (!plugin || !data) return nullptr;
    int64_t w = 0, h = 0;
    if (kind == MetafileKind::kEnhanced) {
        if (size < kEmfHeaderBytes || Le32(data + 40) != kEmfSignature) return nullptr;
        // Signed 32-bit right minus left and bottom minus top, widened first so the difference
        // cannot overflow.
        w = int64_t{static_cast<int32_t>(Le32(data + 16))} - static_cast<int32_t>(Le32(data + 8));
        h = int64_t{static_cast<int32_t>(Le32(data + 20))} - static_cast<int32_t>(Le32(data + 12));
    } else {
        if (size < kPlaceableHeaderBytes || Le32(data) != kPlaceableKey) return nullptr;
        // Unsigned 16-bit right minus left and bottom minus top.
        w = int64_t{Le16(data + 10)} - Le16(data + 6);
        h = int64_t{Le16(data + 12)} - Le16(data + 8);
    }
    if (w <= 0 || h <= 0) return nullptr;
    int32_t tw = 0, th = 0;
    // The scene's maximum is capped at kMetafileMaxSide, so a side never passes the 4096 texels
    // the plug-in takes.
    MetafileTextureSize(w, h, std::min(maxSide, kMetafileMaxSide), &tw, &th);
    auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(tw) * th * 3));
    const int32_t plugKind = kind == MetafileKind::kEnhanced ? QEM_METAFILE_ENHANCED : QEM_METAFILE_PLACEABLE;
    if (!pixels) return nullptr;
    const int32_t drawn =
        plugin->Render(data, size, plugKind, static_cast<int32_t>(w), static_cast<int32_t>(h), tw, th, pixels);
    // REFUSED and NOT_DRAWN both free the buffer; only NOT_DRAWN sets brokeOff.
    if (drawn != QEM_METAFILE_DRAWN) {
        std::free(pixels);
        pixels = nullptr;
        if (brokeOff) *brokeOff = drawn == QEM_METAFILE_NOT_DRAWN;
    }
    // The size outputs are written only on success.
    if (pixels) {
        *width = tw;
        *height = th;
    }
    return pixels;
}

uint8_t* VRTextureManager::LoadMetafile(const char* path, int32_t* width, int32_t* height, int32_t* channels) {
    std::vector<uint8_t> bytes;
    if (!ScriptFile::ReadAll(path, kMaxMetafileBytes, bytes, nullptr)) return nullptr;
    std::string ext;
    if (const char* dot = std::strrchr(path, '.'))
        for (const char* c = dot + 1; *c; ++c) ext += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    // Any extension other than EMF (compared in upper case) is read as a placeable metafile, and
    // so is a path with no dot.
    const MetafileKind kind = ext == "EMF" ? MetafileKind::kEnhanced : MetafileKind::kPlaceable;
    bool brokeOff = false;
    uint8_t* pixels = RenderMetafile(bytes.data(), bytes.size(), kind, MaxTextureSize, width, height, &brokeOff);
    // channels is left untouched on failure.
    if (pixels) *channels = 3;
    // The file broke the drawing libraries (they run apart from the engine):
    // said once here, then as a format not read.
    if (brokeOff) ReportWarning("VRTextureManager : The metafile could not be drawn:", path);
    return pixels;
}
