// Reads arbitrary bytes as a Radiance RGBE file: header, then the pixels
// into a buffer of the size the header gives when the texture of it fits,
// as the texture manager does: the reader takes every picture that limit
// lets through. A header read gives two positive sides.
#include <cstdio>
#include <cstdlib>

#include "scene/RgbeReader.h"
#include "scene/VRTextureManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    RGBEHeaderInfo info;
    int32_t width = 0, height = 0;
    const bool read = RGBEReadHeader(f, &width, &height, &info) == 0;
    if (read && (width < 1 || height < 1)) std::abort();
    if (read && FloatTextureFits(width, height, 3, 1)) {
        float* pixels = RGBEAllocatePixels(width, height, 1);
        if (!pixels) std::abort();
        RGBEReadPixelsRLE(f, pixels, width, height);
        std::free(pixels);
    }
    std::fclose(f);
    return 0;
}
