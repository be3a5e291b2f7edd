// QemImage.so: PNG, JPEG and TIFF pictures decoded in the plug-in's decoder
// process (ImageDecoderProtocol.h), and pictures scaled by libswscale in
// the engine's own (scene/ImagePlugin.h).
//
// The plug-in trusts nothing the decoder says: a decoder that a picture
// took over could answer anything. Sizes are held to the limits and to the
// size chosen, the texels must come in a memory file sealed against change
// of exactly their size, and a decoder that says anything else is ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "HelperFiles.h"
#include "HelperProcess.h"
#include "ImageDecode.h"
#include "ImageDecoderProtocol.h"
#include "PictureSink.h"
#include "platform/PluginAbi.h"
#include "scene/ImagePlugin.h"

namespace {

HelperProcess& Decoder() {
    // Ended with the module: its destructor lets the decoder go. The
    // decoder executable lies beside this module.
    static HelperProcess decoder(
        HelperProcess::Beside(reinterpret_cast<const void*>(&Decoder), kImageDecoderFileName));
    return decoder;
}

// The decoder's conversation about one picture is not interleaved with
// another's: pictures take turns.
std::timed_mutex& Turn() {
    static std::timed_mutex turn;
    return turn;
}

// The memory file the picture files go to the decoder in, kept from one
// picture to the next, held by the picture's turn.
KeptMemoryFile& Files() {
    static KeptMemoryFile file("qem-image", uint64_t{16} << 20);
    return file;
}

int32_t StopAsked(void* context) {
    const auto* request = static_cast<const QemImageRequest*>(context);
    return request && request->Stop && request->Stop(request->context) ? 1 : 0;
}

// The result of a step that was not answered.
int32_t Unanswered(HelperProcess::Outcome outcome) {
    switch (outcome) {
    case HelperProcess::Outcome::kStopped: return QEM_IMAGE_STOPPED;
    case HelperProcess::Outcome::kTimedOut: return QEM_IMAGE_TOO_SLOW;
    case HelperProcess::Outcome::kFailed:
        return Decoder().LastEndingSignal() == SIGXCPU ? QEM_IMAGE_TOO_SLOW : QEM_IMAGE_DECODER_ENDED;
    default: return QEM_IMAGE_DECODER_ENDED;
    }
}

bool KnownFailure(int32_t result) { return result > QEM_IMAGE_DECODED && result <= QEM_IMAGE_DECODER_ENDED; }

// The texels in the decoder's memory file: exactly `bytes` of them, in a
// file sealed so that they can neither change nor shrink while read.
bool TakeTexels(int fd, uint8_t* out, size_t bytes) {
    constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat info;
    return seals >= 0 && (seals & kSealed) == kSealed && fstat(fd, &info) == 0 &&
           static_cast<uint64_t>(info.st_size) == bytes && ReadFileStart(fd, out, bytes);
}

std::chrono::milliseconds Ms(int64_t ms) { return std::chrono::milliseconds(ms); }

uint8_t* Decode(int32_t kind, const uint8_t* bytes, size_t size, const QemImageRequest* request, int32_t* width,
                int32_t* height, int32_t* channels, int32_t* result) {
    int32_t ignored = QEM_IMAGE_UNREADABLE;
    if (!result) result = &ignored;
    *result = QEM_IMAGE_UNREADABLE;
    if (!bytes || !width || !height || !channels || kind < QEM_IMAGE_PNG || kind > QEM_IMAGE_TIFF ||
        size > static_cast<size_t>(QEM_IMAGE_MAX_FILE_BYTES))
        return nullptr;
    HelperProcess::Stop stop;
    stop.asked = StopAsked;
    stop.context = const_cast<QemImageRequest*>(request);
    // No decoder is started, nor waited for, once the program is ending.
    std::unique_lock<std::timed_mutex> turn(Turn(), std::defer_lock);
    while (StopAsked(stop.context) || !turn.try_lock_for(Ms(10)))
        if (StopAsked(stop.context)) {
            *result = QEM_IMAGE_STOPPED;
            return nullptr;
        }
    const int file = Files().Write(bytes, size);
    if (file < 0) return nullptr;
    HelperProcess& decoder = Decoder();
    DecodeRequest message;
    message.kind = kind;
    message.bytes = size;
    DecodeReply reply;
    int texels = -1;
    HelperProcess::Outcome outcome =
        decoder.Call(&message, sizeof message, file, &reply, sizeof reply, texels, Ms(HeaderStepMs(size)), stop);
    // The header: the engine chooses the size (or refuses the picture).
    QemImageTarget target{};
    int32_t header = 0, refusal = QEM_IMAGE_UNREADABLE;
    bool chosen = false;
    if (outcome == HelperProcess::Outcome::kAnswered && reply.stage == kReplyHeader && texels < 0) {
        header = reply.channels;
        SizeChoice choice;
        target = QemImageTarget{reply.width, reply.height, 0};
        if (WholePictureFits(reply.width, reply.height, 1, 0) && (header == 3 || header == 4) &&
            reply.heldBytes >= 0) {
            if (request && request->Choose) {
                refusal = QEM_IMAGE_REFUSED;
                choice.accept = request->Choose(request->context, reply.width, reply.height, header, reply.heldBytes,
                                                &target) != 0;
                // A size past the limits is no size.
                if (choice.accept && !WholePictureFits(target.width, target.height, 1, 0)) {
                    choice.accept = 0;
                    refusal = QEM_IMAGE_UNREADABLE;
                }
            } else {
                choice.accept = WholePictureFits(reply.width, reply.height, header, reply.heldBytes);
            }
        }
        choice.target = target;
        chosen = choice.accept != 0;
        const uint64_t pictureTexels = chosen ? uint64_t(reply.width) * uint64_t(reply.height) : 0;
        const uint64_t textureTexels = chosen ? uint64_t(target.width) * uint64_t(target.height) : 0;
        outcome = decoder.Continue(&choice, sizeof choice, -1, &reply, sizeof reply, texels,
                                   Ms(TexelStepMs(textureTexels, pictureTexels)), stop);
    }
    if (outcome != HelperProcess::Outcome::kAnswered) {
        *result = Unanswered(outcome);
        return nullptr;
    }
    const size_t count = chosen ? static_cast<size_t>(target.width) * static_cast<size_t>(target.height) *
                                      static_cast<size_t>(header)
                                : 0;
    uint8_t* out = nullptr;
    if (reply.stage == kReplyDone && reply.result == QEM_IMAGE_DECODED && chosen && texels >= 0 &&
        reply.width == target.width && reply.height == target.height && reply.channels == header) {
        out = static_cast<uint8_t*>(std::malloc(count));
        if (out && !TakeTexels(texels, out, count)) {
            std::free(out);
            out = nullptr;
            decoder.Kill();
        }
    } else if (reply.stage != kReplyDone || reply.result == QEM_IMAGE_DECODED || !KnownFailure(reply.result) ||
               texels >= 0) {
        // Texels not of the size chosen, or a reply that is none.
        decoder.Kill();
    } else {
        *result = !chosen && header && reply.result == QEM_IMAGE_REFUSED ? refusal : reply.result;
    }
    if (texels >= 0) close(texels);
    if (!out) return nullptr;
    *width = target.width;
    *height = target.height;
    *channels = header;
    *result = QEM_IMAGE_DECODED;
    return out;
}

const QemImagePlugin kInterface = {Decode, ScalePicture};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_IMAGE_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
