// QemImage.so: pictures decoded by DevIL (scene/ImagePlugin.h).
#include <IL/il.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/PluginAbi.h"
#include "scene/ImagePlugin.h"

namespace {

// DevIL keeps one bound picture for the process: one decode at a time.
std::mutex g_lock;

uint8_t* Decode(int32_t kind, const uint8_t* bytes, size_t size, int32_t* width, int32_t* height, int32_t* channels) {
    if (!bytes || size > UINT32_MAX) return nullptr;
    const ILenum type = kind == QEM_IMAGE_PNG ? IL_PNG : kind == QEM_IMAGE_JPEG ? IL_JPG : IL_TIF;
    const std::lock_guard<std::mutex> lock(g_lock);
    static const bool initialised = [] {
        ilInit();
        return true;
    }();
    (void)initialised;
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    // The library leaves a 1 x 1 default picture behind a failed load:
    // nothing was read, so there is no texture.
    if (!ilLoadL(type, bytes, static_cast<ILuint>(size))) {
        ilDeleteImages(1, &image);
        return nullptr;
    }
    const ILint w = ilGetInteger(IL_IMAGE_WIDTH);
    const ILint h = ilGetInteger(IL_IMAGE_HEIGHT);
    ILint bpp = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
    if (bpp != 3 && bpp != 4) {
        const ILint format = ilGetInteger(IL_IMAGE_FORMAT);
        const bool byteSamples = ilGetInteger(IL_IMAGE_TYPE) == IL_UNSIGNED_BYTE;
        switch (format) {
        case IL_ALPHA:
        case IL_LUMINANCE_ALPHA: ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE); break;
        case IL_COLOUR_INDEX:
        case IL_LUMINANCE: ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE); break;
        case IL_RGBA:
        case IL_BGRA:
            if (!byteSamples) ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE);
            break;
        case IL_RGB:
        case IL_BGR:
            if (!byteSamples) ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE);
            break;
        default: break;
        }
        bpp = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
    }
    uint8_t* copy = nullptr;
    const ILubyte* data = ilGetData();
    if (data && w > 0 && h > 0 && bpp >= 1 && bpp <= 4) {
        const size_t bytesOut = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bpp);
        copy = static_cast<uint8_t*>(std::malloc(bytesOut));
        if (copy) {
            std::memcpy(copy, data, bytesOut);
            *width = w;
            *height = h;
            *channels = bpp;
        }
    }
    ilDeleteImages(1, &image);
    return copy;
}

const QemImagePlugin kInterface = {Decode};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_IMAGE_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
