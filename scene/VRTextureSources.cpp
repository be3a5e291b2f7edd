// Texture sources read by the manager's own readers: DDS files (compressed,
// cube-map and volume textures with their levels) and Radiance HDR files
// (float textures, and cube maps of six files).
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "scene/DdsImage.h"
#include "scene/EngineServices.h"
#include "scene/ImageLimits.h"
#include "scene/RgbeReader.h"
#include "scene/VRTextureManager.h"

namespace {

// The bits that say how the data are laid out come from the file alone.
constexpr int32_t kLayoutFlags = kTexDxt1 | kTexDxt1Alpha | kTexDxt3 | kTexDxt5 | kTexCubeMap | kTex3D;

// Reads picture `index` of `count` (all of one size; six are a cube map's
// faces, which are square) into `data`, which it allocates with the first
// once the texture of them all fits. A `width` of 0 takes the size of the
// file and gives it back; a file of another size is refused. False after
// one warning that names the file by `name` (as the script named it), with
// its size when the header gave it, and says why.
bool ReadRgbe(const std::string& path, const std::string& name, int32_t count, int32_t index, int32_t& width,
              int32_t& height, float*& data) {
    // Run-length coding packs many texels into few bytes: the header's size
    // is what bounds the memory, not the file's.
    FILE* file = ScriptFile::Open(path, kMaxImageFileBytes).TakeStdio();
    int32_t w = 0, h = 0;
    const char* failed = nullptr;
    if (!file) {
        failed = "it cannot be read";
    } else if (RGBEReadHeader(file, &w, &h, nullptr) != 0) {
        failed = RGBELastError();
    } else if (width != 0 && (w != width || h != height)) {
        failed = "not the size of the first face";
    } else if (!FloatTextureFits(w, h, 3, count)) {
        failed = count > 1 ? "too large to read as six faces" : kImageTooLarge;
    } else if (count > 1 && w != h) {
        failed = kCubeFaceNotSquare;
    } else if (!data && !(data = RGBEAllocatePixels(w, h, count))) {
        failed = RGBELastError();
    } else {
        const size_t offset = static_cast<size_t>(index) * static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
        if (RGBEReadPixelsRLE(file, data + offset, w, h) != 0) failed = RGBELastError();
    }
    if (file) std::fclose(file);
    if (failed) {
        ReportWarning("VRTextureManager : Unsupported format:", ImageRefusedDetail(name, w, h, failed).c_str());
        return false;
    }
    if (width == 0) {
        width = w;
        height = h;
    }
    return true;
}

}  // namespace

VRTexture* VRTextureManager::LoadDds(const std::string& path, const char* name, int32_t flags) {
    DDSImage image;
    if (!image.Load(path, false)) return nullptr;
    if (image.IsCubemap() && !CubeFacesSquare(name, image.GetWidth(), image.GetHeight(), kTexCubeMap)) return nullptr;
    flags &= ~kLayoutFlags;
    switch (image.GetFormat()) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: flags |= kTexDxt1; break;
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: flags |= kTexDxt1Alpha; break;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: flags |= kTexDxt3; break;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: flags |= kTexDxt5; break;
    default: break;
    }
    if (image.IsCubemap()) flags |= kTexCubeMap;
    if (image.IsVolume()) flags |= kTex3D;
    uint8_t* data = image.GetContiguousData();
    if (!data) return nullptr;
    return CreateTextureFromBytes(path.c_str(), data, image.GetContiguousSize(), image.GetWidth(), image.GetHeight(),
                                  image.GetComponents(), flags, image.GetMipCount(),
                                  image.IsVolume() ? image.GetDepth() : 0);
}

VRTexture* VRTextureManager::LoadHdr(const std::string& path, const char* name, int32_t flags) {
    int32_t width = 0, height = 0;
    float* data = nullptr;
    if (!ReadRgbe(path, name, 1, 0, width, height, data)) {
        std::free(data);
        return nullptr;
    }
    // One picture is no cube map, whatever the flags say.
    return CreateFloatTexture(path.c_str(), data, width, height, 3, flags & ~kTexFloatCubeMap);
}

VRTexture* VRTextureManager::LoadHdrCube(const std::string& path, const char* name, int32_t flags) {
    // "<prefix>0.hdr" names face 0; the faces are <prefix>0.HDR to <prefix>5.HDR.
    const std::string given(name);
    if (given.size() <= 5) {
        ReportWarning("VRTextureManager : Unsupported format:", name);
        return nullptr;
    }
    const std::string prefix = given.substr(0, given.size() - 5);
    int32_t width = 0, height = 0;
    float* data = nullptr;
    for (int face = 0; face < 6; ++face) {
        const std::string faceName = prefix + std::to_string(face) + ".HDR";
        const std::string facePath = PathResolver::Shared().Resolve(std::string(BaseDirectory()) + faceName);
        const ScriptFile probe = ScriptFile::Open(facePath, kMaxImageFileBytes);
        bool ok = probe.IsOpen();
        if (ok) {
            ok = ReadRgbe(facePath, faceName, 6, face, width, height, data);
        } else if (probe.GetStatus() == ScriptFile::NotFound) {
            const std::string detail = "\"" + faceName + "\"\n";
            ReportWarning("VRTextureManager : Texture not found:", detail.c_str());
        } else {
            ReportWarning("VRTextureManager : Texture refused:", probe.Reason().c_str());
        }
        if (!ok) {
            std::free(data);
            return nullptr;
        }
    }
    return CreateFloatTexture(path.c_str(), data, width, height, 3, flags | kTexFloatCubeMap);
}
