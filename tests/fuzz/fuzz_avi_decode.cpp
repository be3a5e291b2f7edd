// Reads arbitrary bytes as an AVI file and decodes frames from it in and out
// of order, as a video texture's binds do, with the media plug-in's code
// linked in.
#include <sys/mman.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/MediaPlugin.h"
#include "platform/PluginAbi.h"

namespace {

int32_t Fits(int32_t, int32_t, int32_t, int32_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int fd = memfd_create("fuzz-avi", 0);
    if (fd < 0) return 0;
    const auto* plugin = static_cast<const QemMediaPlugin*>(qemPluginInterface());
    QemMediaFrames* frames = nullptr;
    QemMediaFramesInfo info = {};
    // Small pictures only: the point is the reading, not the memory of large frames.
    if (write(fd, data, size) == static_cast<ssize_t>(size) &&
        plugin->OpenFrames(fd, 64, Fits, &frames, &info) == QEM_MEDIA_FRAMES_OPENED) {
        const int32_t last = info.count - 1;
        for (int32_t frame : {0, 1, last, last / 2, 0, 1}) plugin->DecodeFrame(frames, frame);
        plugin->CloseFrames(frames);
    }
    close(fd);
    return 0;
}
