// QemMetafileRenderer: the process the metafile plug-in draws metafiles in.
// The converters and the drawing libraries behind them can abort (an
// assertion, a panic of librsvg), crash or spin for minutes on a hostile
// file: all of that ends this process and nothing else. Each metafile is
// drawn under limits on memory and processor time; the plug-in starts a
// new renderer when one ends.
//
//   QemMetafileRenderer [parent pid]
//
// The renderer never outlives the program that started it
// (platform/helper/HelperMain.h).
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "HelperFiles.h"
#include "HelperMain.h"
#include "MetafileProtocol.h"
#include "MetafileRender.h"

namespace {

// Draws the metafile in the memory file `fd` and answers; false when the
// plug-in can no longer be answered, or broke the protocol.
bool Serve(const RenderRequest& request, int fd, int& texelFile) {
    struct stat info;
    if (request.width <= 0 || request.height <= 0 || request.width > kMaxRenderSide ||
        request.height > kMaxRenderSide || request.bytes > kMaxRenderBytes || fstat(fd, &info) != 0 ||
        info.st_size < 0 || static_cast<uint64_t>(info.st_size) < request.bytes)
        return false;
    const uint64_t texels = static_cast<uint64_t>(request.width) * static_cast<uint64_t>(request.height);
    const HelperLimits limits(RenderMemory(request.bytes, texels), RenderSeconds(request.bytes));
    RenderReply reply;
    std::vector<uint8_t> bytes(static_cast<size_t>(request.bytes));
    if (!ReadFileBytes(fd, bytes.data(), bytes.size())) return false;
    std::vector<uint8_t> out(static_cast<size_t>(texels) * 3);
    reply.drawn = DrawMetafile(bytes.data(), bytes.size(), request.kind, request.boxWidth, request.boxHeight,
                               request.width, request.height, out.data());
    if (!reply.drawn) return SendHelperReply(&reply, sizeof reply, -1);
    // One memory file holds every picture in turn; the plug-in reads it
    // before it sends the next metafile.
    if (texelFile < 0) texelFile = memfd_create("qem-metafile-texels", MFD_CLOEXEC);
    if (texelFile < 0 || ftruncate(texelFile, static_cast<off_t>(out.size())) != 0 ||
        !WriteFileBytes(texelFile, out.data(), out.size()))
        return false;
    return SendHelperReply(&reply, sizeof reply, texelFile);
}

}  // namespace

int main(int argc, char** argv) {
    StartHelper(argc, argv);
    // What the libraries say of a hostile file (a font they cannot scale, a
    // size out of range) would flood the program's errors: said to no one.
    g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                          nullptr, nullptr);
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    int texelFile = -1;
    for (;;) {
        RenderRequest request;
        int fd = -1;
        if (ReceiveHelperRequest(&request, sizeof request, fd) != sizeof request || fd < 0) break;
        bool served = false;
        try {
            served = Serve(request, fd, texelFile);
        } catch (const std::bad_alloc&) {
            // Out of memory under the limit: the renderer ends, as it would
            // on a crash.
        }
        close(fd);
        if (!served) break;
    }
    // Nothing is run on the way out: the renderer holds nothing to flush.
    _exit(0);
}
