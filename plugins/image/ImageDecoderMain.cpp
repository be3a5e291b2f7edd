// QemImageDecoder: the process the image plug-in decodes pictures in
// (ImageDecoderProtocol.h). Whatever a decoder library does inside one of
// its calls on a hostile file (allocating hundreds of megabytes, running for
// minutes, crashing) ends this process and nothing else: each picture is
// decoded under limits on memory and processor time, and the plug-in waits
// for it no longer than its texture allows and kills it when the program
// is asked to end.
//
//   QemImageDecoder [parent pid]
//
// The decoder never outlives the program that started it
// (platform/helper/HelperMain.h).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "HelperMain.h"
#include "ImageDecode.h"
#include "ImageDecoderProtocol.h"

namespace {

// The texels' memory file of one picture: mapped while the picture is
// decoded into it, then cut to the texels and sealed, so that the plug-in
// reads texels that can no longer change or shrink under it.
class TexelFile {
public:
    TexelFile() = default;
    ~TexelFile() {
        Unmap();
        if (m_fd >= 0) close(m_fd);
    }
    TexelFile(const TexelFile&) = delete;
    TexelFile& operator=(const TexelFile&) = delete;

    // The decode's room: `bytes` bytes of the file, mapped.
    static uint8_t* Room(void* context, size_t bytes) { return static_cast<TexelFile*>(context)->Map(bytes); }

    // The file of its first `bytes` bytes, sealed; the caller's to close.
    // -1 when it cannot be made.
    int Seal(size_t bytes) {
        Unmap();
        constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
        if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(bytes)) != 0 || fcntl(m_fd, F_ADD_SEALS, kSeals) != 0)
            return -1;
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    uint8_t* Map(size_t bytes) {
        if (m_fd >= 0) return nullptr;
        m_fd = memfd_create("qem-image-texels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(bytes)) != 0) return nullptr;
        // Its pages made at once: faster than one fault a page.
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, 0);
        if (map == MAP_FAILED) return nullptr;
        m_map = map;
        m_size = bytes;
        return static_cast<uint8_t*>(map);
    }

    void Unmap() {
        if (m_map) munmap(m_map, m_size);
        m_map = nullptr;
    }

    int m_fd = -1;
    void* m_map = nullptr;
    size_t m_size = 0;
};

struct Conversation {
    HelperLimits& limits;
    bool broken = false;  // the plug-in went, or broke the protocol
};

// The decode's Choose: the picture's header goes to the plug-in, whose
// engine chooses the texture's size; the texels then get the time that
// size allows.
int32_t AskPlugin(void* context, int32_t width, int32_t height, int32_t channels, int64_t heldBytes,
                  QemImageTarget* target) {
    auto& conversation = *static_cast<Conversation*>(context);
    DecodeReply header;
    header.stage = kReplyHeader;
    header.width = width;
    header.height = height;
    header.channels = channels;
    header.heldBytes = heldBytes;
    SizeChoice choice;
    int fd = -1;
    if (!SendHelperReply(&header, sizeof header, -1) || ReceiveHelperRequest(&choice, sizeof choice, fd) != sizeof choice ||
        choice.tag != kChoiceTag || fd >= 0) {
        if (fd >= 0) close(fd);
        conversation.broken = true;
        return 0;
    }
    if (!choice.accept) return 0;
    *target = choice.target;
    const uint64_t texels = static_cast<uint64_t>(target->width > 0 ? target->width : 0) *
                            static_cast<uint64_t>(target->height > 0 ? target->height : 0);
    conversation.limits.SetSeconds(StepSeconds(TexelStepMs(texels)));
    return 1;
}

// Decodes the picture in the memory file `fd` and answers; false when the
// plug-in can no longer be answered, or broke the protocol.
bool Serve(const DecodeRequest& request, int fd) {
    struct stat info;
    if (request.bytes > static_cast<uint64_t>(QEM_IMAGE_MAX_FILE_BYTES) || fstat(fd, &info) != 0 ||
        info.st_size < 0 || static_cast<uint64_t>(info.st_size) < request.bytes)
        return false;
    HelperLimits limits(DecoderMemory(request.bytes), StepSeconds(HeaderStepMs(request.bytes)));
    const size_t size = static_cast<size_t>(request.bytes);
    static const uint8_t kNothing = 0;
    const void* file = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : &kNothing;
    if (file == MAP_FAILED) return false;
    Conversation conversation{limits};
    const QemImageRequest asks{AskPlugin, nullptr, &conversation};
    TexelFile texels;
    DecodedPicture picture;
    errno = 0;
    DecodeReply reply;
    reply.result = DecodePicture(request.kind, static_cast<const uint8_t*>(file), size, &asks, TexelFile::Room, &texels,
                                 picture);
    // A library that found no memory under the limit says only that the
    // picture could not be decoded.
    if (reply.result == QEM_IMAGE_UNREADABLE && errno == ENOMEM) reply.result = QEM_IMAGE_NO_MEMORY;
    if (size) munmap(const_cast<void*>(file), size);
    if (conversation.broken) return false;
    if (reply.result != QEM_IMAGE_DECODED) return SendHelperReply(&reply, sizeof reply, -1);
    reply.width = picture.width;
    reply.height = picture.height;
    reply.channels = picture.channels;
    const int sealed = texels.Seal(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) *
                                   static_cast<size_t>(picture.channels));
    // Texels that cannot be handed over are a decode that failed.
    if (sealed < 0) return false;
    const bool sent = SendHelperReply(&reply, sizeof reply, sealed);
    close(sealed);
    return sent;
}

}  // namespace

int main(int argc, char** argv) {
    StartHelper(argc, argv);
    for (;;) {
        DecodeRequest request;
        int fd = -1;
        if (ReceiveHelperRequest(&request, sizeof request, fd) != sizeof request || request.tag != kDecodeTag ||
            fd < 0) {
            if (fd >= 0) close(fd);
            break;
        }
        bool served = false;
        try {
            served = Serve(request, fd);
        } catch (...) {
            // Out of memory under the limit, or any other failure: the
            // decoder ends, as it would on a crash.
        }
        close(fd);
        if (!served) break;
    }
    // Nothing is run on the way out: the decoder holds nothing to flush.
    _exit(0);
}
