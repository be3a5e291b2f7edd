// Reads arbitrary bytes as a picture file (the first byte chooses PNG, JPEG
// or TIFF, modulo 3) as far as the image plug-in's decoder process reads it
// before it decodes a texel: to its report of the picture's size, the
// channels it comes out in and what its decoding holds besides, which the
// engine answers. The report must lie within the limits and come once;
// the engine's answers for the whole picture and for a texture are made
// from it, and the picture is then refused (its texels are
// fuzz_image_decode's).
#include <cstdlib>

#include "ImageDecode.h"
#include "scene/ImageLimits.h"
#include "scene/VRTextureManager.h"

namespace {

struct Reports {
    int count = 0;
    size_t fileBytes = 0;
};

int32_t Answer(void* context, int32_t width, int32_t height, int32_t channels, int64_t heldBytes,
               QemImageTarget* target) {
    auto& reports = *static_cast<Reports*>(context);
    if (++reports.count > 1 || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        (channels != 3 && channels != 4) || heldBytes < 0 || target->width != width || target->height != height)
        std::abort();
    // Whole, for each kind of texture: the same size, and what the engine
    // holds of it within the limits when it is taken.
    for (const int32_t flags : {0x40000, 0x400 | 0x4, 0x2000, 0x4000, 0x10000, 0x100, 0x800}) {
        PicturePlan whole;
        whole.kind = PicturePlan::kWhole;
        whole.flags = flags;
        whole.fileBytes = static_cast<int64_t>(reports.fileBytes);
        QemImageTarget same = *target;
        const bool taken = ChoosePictureSize(&whole, width, height, channels, heldBytes, &same) != 0;
        if (taken &&
            2 * whole.fileBytes + heldBytes + WholeTextureBytes(width, height, channels, flags) > kMaxImageBytes)
            std::abort();
        // A cube map's faces are square: no other is taken, none refused for it.
        if (flags == 0x2000 && ((taken && width != height) || (whole.notSquare && width == height))) std::abort();
        if (same.width != width || same.height != height) std::abort();
    }
    PicturePlan map;
    map.kind = PicturePlan::kMap;
    map.side = 1024;
    QemImageTarget side = *target;
    if (ChoosePictureSize(&map, width, height, channels, heldBytes, &side) &&
        (side.width != 1024 || side.height != 1024 || !side.nearest || !side.wholeWork))
        std::abort();
    PicturePlan texture;
    texture.maxSize = 16384;
    texture.mipLevels = true;
    QemImageTarget smaller = *target;
    if (ChoosePictureSize(&texture, width, height, channels, heldBytes, &smaller) &&
        (smaller.width < 1 || smaller.height < 1 || smaller.width > 16384 || smaller.height > 16384))
        std::abort();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Reports reports;
    reports.fileBytes = size - 1;
    const QemImageRequest request{Answer, nullptr, &reports};
    DecodedPicture picture;
    const int32_t result =
        DecodePicture(data[0] % 3, data + 1, size - 1, &request,
                      [](void*, size_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes)); }, nullptr, picture);
    // A picture reported is refused by the answer, and no texel is decoded.
    if (result == QEM_IMAGE_DECODED || (reports.count == 1 && result != QEM_IMAGE_REFUSED) || picture.texels)
        std::abort();
    return 0;
}
