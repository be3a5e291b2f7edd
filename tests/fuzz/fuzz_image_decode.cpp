// Decodes arbitrary bytes as a picture with the image plug-in's code linked
// in, as the texture manager hands it a file; the first byte chooses the
// kind (PNG, JPEG or TIFF, modulo 3). The plug-in holds every picture to its
// own limits, so a decode ends in time and memory in proportion to its
// input or to a picture within them.
#include <cstdlib>

#include "platform/PluginAbi.h"
#include "scene/ImagePlugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto* plugin = static_cast<const QemImagePlugin*>(qemPluginInterface());
    int32_t width = 0, height = 0, channels = 0;
    uint8_t* pixels = plugin->Decode(data[0] % 3, data + 1, size - 1, &width, &height, &channels);
    if (pixels) {
        // Every byte of the picture is there to be read.
        volatile uint8_t sum = 0;
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
        for (size_t i = 0; i < bytes; i += 4093) sum = static_cast<uint8_t>(sum + pixels[i]);
        sum = static_cast<uint8_t>(sum + pixels[bytes - 1]);
        if (channels != 3 && channels != 4) std::abort();
        std::free(pixels);
    }
    return 0;
}
