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
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "HelperFiles.h"
#include "HelperMain.h"
#include "ImageDecode.h"
#include "ImageDecoderProtocol.h"

namespace {

// A picture's file and texels go to buffers kept from one picture to the
// next: the next picture then reads its file and puts its texels into
// memory already there (fresh memory costs a fault a page, which takes
// longer than decoding a small picture, and as long again as decoding a
// large one). Buffers from kKeptBytes on go back to the system once the
// decoder has waited kIdleMs for the next picture, as does what the
// libraries' large buffers left in the heap.
constexpr size_t kKeptBytes = size_t{16} << 20;
constexpr int kIdleMs = 1000;

// A buffer kept from one picture to the next.
class KeptBuffer {
public:
    KeptBuffer() = default;
    ~KeptBuffer() { std::free(m_data); }
    KeptBuffer(const KeptBuffer&) = delete;
    KeptBuffer& operator=(const KeptBuffer&) = delete;

    // At least `bytes` bytes; null when there is no such memory.
    uint8_t* Make(size_t bytes) {
        if (bytes > m_capacity) {
            std::free(m_data);
            m_data = static_cast<uint8_t*>(std::malloc(bytes));
            m_capacity = m_data ? bytes : 0;
        }
        return m_data;
    }
    // As a decode's room.
    static uint8_t* Give(void* context, size_t bytes) { return static_cast<KeptBuffer*>(context)->Make(bytes); }

    bool Large() const { return m_capacity >= kKeptBytes; }
    // Lets a large buffer go.
    void Trim() {
        if (!Large()) return;
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

private:
    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
};

// A memory file of data[0..bytes), sealed, so that the plug-in reads texels
// that can no longer change or shrink; -1 when it cannot be made.
int SealedFileOf(const uint8_t* data, size_t bytes) {
    const int fd = memfd_create("qem-image-texels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0 && WriteFileBytes(fd, data, bytes) &&
        fcntl(fd, F_ADD_SEALS, kSeals) == 0)
        return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// What a picture takes in the decoder besides the libraries' own memory.
struct Buffers {
    KeptBuffer file, texels;
    bool large = false;  // a large picture's memory may be left to go back

    // Lets large buffers go, and the heap's free memory.
    void Trim() {
        file.Trim();
        texels.Trim();
        malloc_trim(0);
        large = false;
    }
};

// Whether the next request came within the time.
bool RequestWithin(int ms) {
    pollfd channel{kHelperChannel, POLLIN, 0};
    int ready;
    while ((ready = poll(&channel, 1, ms)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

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
    if (!SendHelperReply(&header, sizeof header, -1) ||
        ReceiveHelperRequest(&choice, sizeof choice, fd) != sizeof choice || choice.tag != kChoiceTag || fd >= 0) {
        if (fd >= 0) close(fd);
        conversation.broken = true;
        return 0;
    }
    if (!choice.accept) return 0;
    *target = choice.target;
    conversation.limits.SetSeconds(
        StepSeconds(TexelStepMs(AllowedTexels(*target, width, height), uint64_t(width) * uint64_t(height))));
    return 1;
}

// Decodes the picture in the memory file `fd` and answers; false when the
// plug-in can no longer be answered, or broke the protocol.
bool Serve(const DecodeRequest& request, int fd, Buffers& buffers) {
    struct stat info;
    if (request.bytes > static_cast<uint64_t>(QEM_IMAGE_MAX_FILE_BYTES) || fstat(fd, &info) != 0 ||
        info.st_size < 0 || static_cast<uint64_t>(info.st_size) < request.bytes)
        return false;
    HelperLimits limits(DecoderMemory(request.bytes), StepSeconds(HeaderStepMs(request.bytes)));
    const size_t size = static_cast<size_t>(request.bytes);
    uint8_t* file = buffers.file.Make(size + 1);
    if (!file || !ReadFileBytes(fd, file, size)) return false;
    Conversation conversation{limits};
    const QemImageRequest asks{AskPlugin, nullptr, &conversation};
    DecodedPicture picture;
    errno = 0;
    DecodeReply reply;
    reply.result = DecodePicture(request.kind, file, size, &asks, KeptBuffer::Give, &buffers.texels, picture);
    // A library that found no memory under the limit says only that the
    // picture could not be decoded.
    if (reply.result == QEM_IMAGE_UNREADABLE && errno == ENOMEM) reply.result = QEM_IMAGE_NO_MEMORY;
    if (conversation.broken) return false;
    if (reply.result != QEM_IMAGE_DECODED) return SendHelperReply(&reply, sizeof reply, -1);
    reply.width = picture.width;
    reply.height = picture.height;
    reply.channels = picture.channels;
    const int sealed = SealedFileOf(picture.texels, static_cast<size_t>(picture.width) *
                                                        static_cast<size_t>(picture.height) *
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
    // What a picture may take is held from here on by a limit that code
    // which took the decoder over cannot raise: each picture's own lies
    // within it.
    HoldAddressSpace(kDecoderMostBytes);
    // The libraries' buffers below kKeptBytes come from the heap and stay
    // there between pictures; larger ones are mapped and go back as they
    // are freed.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeptBytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptBytes));
    Buffers buffers;
    for (;;) {
        if (buffers.large && !RequestWithin(kIdleMs)) buffers.Trim();
        DecodeRequest request;
        int fd = -1;
        if (ReceiveHelperRequest(&request, sizeof request, fd) != sizeof request || request.tag != kDecodeTag ||
            fd < 0) {
            if (fd >= 0) close(fd);
            break;
        }
        bool served = false;
        try {
            served = Serve(request, fd, buffers);
        } catch (...) {
            // Out of memory under the limit, or any other failure: the
            // decoder ends, as it would on a crash.
        }
        close(fd);
        if (!served) break;
        buffers.large = buffers.large || buffers.file.Large() || buffers.texels.Large() || request.bytes >= kKeptBytes;
    }
    // Nothing is run on the way out: the decoder holds nothing to flush.
    _exit(0);
}
