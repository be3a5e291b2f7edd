// Decodes arbitrary bytes as a picture with the decode the image plug-in's
// decoder process runs linked in, as the texture manager hands it a file;
// the first byte chooses the kind (PNG, JPEG or TIFF, modulo 3) and the
// second the size the picture is asked for: the whole picture, or a size
// from an eighth to twice its own, averaged or the nearest texels. The
// decoded picture is then scaled again as the plug-in scales the texture
// manager's buffers. The decode holds every picture to its own limits, so
// that it ends in time and memory in proportion to its input or to a
// picture within them.
#include <algorithm>
#include <cstdlib>

#include "ImageDecode.h"
#include "PictureSink.h"

namespace {

// Targets are kept to a few million texels, so that each input runs fast.
constexpr int64_t kLargestSide = 2048;

int32_t Choose(void* context, int32_t width, int32_t height, int32_t, int64_t heldBytes, QemImageTarget* target) {
    const uint8_t mode = *static_cast<const uint8_t*>(context);
    if (heldBytes > (int64_t{256} << 20)) return 0;
    const int64_t eighthsX = 1 + (mode & 15), eighthsY = 1 + ((mode >> 4) & 7);
    target->width = static_cast<int32_t>(std::clamp<int64_t>(width * eighthsX / 8, 1, kLargestSide));
    target->height = static_cast<int32_t>(std::clamp<int64_t>(height * eighthsY / 8, 1, kLargestSide));
    target->nearest = mode >> 7;
    return 1;
}

// Every byte of the picture is there to be read.
void Touch(const uint8_t* pixels, size_t bytes) {
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < bytes; i += 4093) sum = static_cast<uint8_t>(sum + pixels[i]);
    sum = static_cast<uint8_t>(sum + pixels[bytes - 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[1];
    const QemImageRequest sized{Choose, nullptr, const_cast<uint8_t*>(&mode)};
    DecodedPicture picture;
    const int32_t result =
        DecodePicture(data[0] % 3, data + 2, size - 2, mode == 0 ? nullptr : &sized,
                      [](void*, size_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes)); }, nullptr, picture);
    uint8_t* pixels = picture.texels;
    if (result != QEM_IMAGE_DECODED) {
        std::free(pixels);
        return 0;
    }
    if (!pixels) std::abort();
    const int32_t width = picture.width, height = picture.height, channels = picture.channels;
    if (channels != 3 && channels != 4) std::abort();
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    Touch(pixels, bytes);
    // The same bytes as a picture of another shape and channel count, scaled.
    const int32_t texel = 1 + mode % 4;
    const int32_t w = std::max<int32_t>(1, width / 2), h = static_cast<int32_t>(bytes / texel / static_cast<size_t>(w));
    const QemImageTarget target{std::max(1, h / 3), std::max(1, w * 3 / 2), 0, 0};
    const size_t out = static_cast<size_t>(target.width) * static_cast<size_t>(target.height) * texel;
    if (h > 0 && target.width <= kLargestSide && target.height <= kLargestSide) {
        auto* scaled = static_cast<uint8_t*>(std::malloc(out + QEM_IMAGE_OUT_PADDING));
        if (scaled && ScalePicture(pixels, w, h, texel, &target, scaled)) Touch(scaled, out);
        std::free(scaled);
    }
    std::free(pixels);
    return 0;
}
