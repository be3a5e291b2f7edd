// Reads arbitrary bytes as a metafile and draws it as a texture picture with
// the metafile renderer's code linked in (the plug-in hands the same call
// to its renderer process); the first byte chooses the kind (even EMF, odd
// placeable WMF).
#include <cstdlib>

#include "MetafileRender.h"
#include "scene/MetafilePlugin.h"
#include "scene/MetafileTexture.h"

namespace {

int32_t Draw(const uint8_t* data, size_t size, int32_t kind, int32_t boxWidth, int32_t boxHeight, int32_t width,
             int32_t height, uint8_t* out) {
    return DrawMetafile(data, size, kind, boxWidth, boxHeight, width, height, out) ? QEM_METAFILE_DRAWN
                                                                                   : QEM_METAFILE_REFUSED;
}

const QemMetafilePlugin kInProcess = {Draw};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const MetafileKind kind = data[0] & 1 ? MetafileKind::kPlaceable : MetafileKind::kEnhanced;
    int32_t width = 0, height = 0;
    // Small pictures keep the runs quick; the readers see the same bytes at any size.
    std::free(RenderMetafile(&kInProcess, data + 1, size - 1, kind, 64, &width, &height));
    return 0;
}
