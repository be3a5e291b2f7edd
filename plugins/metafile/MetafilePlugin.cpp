// QemMetafile.so: metafile pictures for textures (scene/MetafilePlugin.h).
// The plug-in draws nothing itself: each metafile goes to its renderer
// process (MetafileProtocol.h), and the texels come back from it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "HelperFiles.h"
#include "HelperProcess.h"
#include "MetafileProtocol.h"
#include "platform/PluginAbi.h"
#include "scene/MetafilePlugin.h"

namespace {

HelperProcess& Renderer() {
    // Ended with the module: its destructor lets the renderer go. The
    // renderer executable lies beside this module.
    static HelperProcess renderer(
        HelperProcess::Beside(reinterpret_cast<const void*>(&Renderer), kMetafileRendererFileName));
    return renderer;
}

// Exactly `size` texel bytes from the renderer's memory file.
bool ReadTexels(int fd, uint8_t* out, size_t size) {
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_size >= 0 && static_cast<uint64_t>(info.st_size) >= size &&
           ReadFileBytes(fd, out, size);
}

int32_t Render(const uint8_t* data, size_t size, int32_t kind, int32_t boxWidth, int32_t boxHeight, int32_t width,
               int32_t height, uint8_t* out) {
    if (!data || !out || width <= 0 || height <= 0 || width > kMaxRenderSide || height > kMaxRenderSide ||
        size > kMaxRenderBytes)
        return QEM_METAFILE_REFUSED;
    const int fd = MemoryFileOf("qem-metafile", data, size);
    if (fd < 0) return QEM_METAFILE_NOT_DRAWN;
    RenderRequest request;
    request.kind = kind;
    request.boxWidth = boxWidth;
    request.boxHeight = boxHeight;
    request.width = width;
    request.height = height;
    request.bytes = size;
    RenderReply reply;
    int texels = -1;
    const HelperProcess::Outcome outcome =
        Renderer().Call(&request, sizeof request, fd, &reply, sizeof reply, texels,
                        std::chrono::seconds(RenderWaitSeconds(size)));
    close(fd);
    if (outcome != HelperProcess::Outcome::kAnswered) return QEM_METAFILE_NOT_DRAWN;
    // The texels are read before the renderer is given the next metafile,
    // and never more than the picture asked for.
    const bool drawn = reply.drawn == 1 && texels >= 0 &&
                       ReadTexels(texels, out, static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (texels >= 0) close(texels);
    return drawn ? QEM_METAFILE_DRAWN : QEM_METAFILE_REFUSED;
}

const QemMetafilePlugin kInterface = {Render};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_METAFILE_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
