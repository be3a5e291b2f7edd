// QemImage.so: PNG, JPEG and TIFF pictures decoded in the plug-in's decoder
// process (ImageDecoderProtocol.h), and pictures scaled by libswscale in
// the engine's own (scene/ImagePlugin.h).
//
// The plug-in trusts nothing the decoder says: a decoder that a picture
// took over could answer anything. Sizes are held to the limits and to the
// size chosen, the texels must come in a memory file sealed against change
// of exactly their size, and a decoder that says anything else, or sends
// any descriptor a step does not expect, is ended. Nor can it reach into
// the engine: the picture file reaches it in a memory file it can only read.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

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
// another's: pictures take turns. (Kept for the process, as the file and
// its trim below: the trim's thread may outlive the program's static
// objects.)
std::timed_mutex& Turn() {
    static auto* turn = new std::timed_mutex;
    return *turn;
}

// The memory file the picture files go to the decoder in, kept from one
// picture to the next, held by the picture's turn. The decoder can only
// read it.
SealedMemoryFile& Files() {
    static auto* file = new SealedMemoryFile("qem-image", uint64_t{16} << 20);
    return *file;
}

// The file of a large picture goes once a second has passed without
// another: a thread of its own waits for that second (started with the
// first large picture, and kept), as the decoder lets its own buffers go.
class LargeFileTrim {
public:
    static LargeFileTrim& Shared() {
        static auto* trim = new LargeFileTrim;
        return *trim;
    }

    // The file is large after a picture (its turn held): it goes a second
    // from now, unless another large picture comes before.
    void Arm() {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_due = Clock::now() + kLargeFileIdle;
        m_armed = true;
        if (m_started) {
            m_wake.notify_one();
            return;
        }
        try {
            std::thread([this] { Run(); }).detach();
            m_started = true;
        } catch (const std::system_error&) {
            // No thread: the file goes with a later, smaller picture.
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLargeFileIdle{1};

    void Run() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (!m_armed) {
                m_wake.wait(lock);
                continue;
            }
            if (Clock::now() < m_due) {
                m_wake.wait_until(lock, m_due);
                continue;
            }
            // The turn first (a picture holds it, then this lock), and the
            // second looked at again: a picture may have come meanwhile.
            lock.unlock();
            const std::lock_guard<std::timed_mutex> turn(Turn());
            lock.lock();
            if (m_armed && Clock::now() >= m_due) {
                m_armed = false;
                Files().Trim();
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    Clock::time_point m_due{};
    bool m_armed = false;
    bool m_started = false;
};

bool StopRequested(const QemImageRequest* request) {
    return request && request->Stop && request->Stop(request->context);
}
int32_t StopAsked(void* context) { return StopRequested(static_cast<const QemImageRequest*>(context)) ? 1 : 0; }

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
// file sealed so that they can neither change nor shrink while read. They
// are read a few megabytes at a time, the stop request asked between.
enum class Taken { kTexels, kRefused, kStopped };
constexpr size_t kTexelPiece = size_t{4} << 20;
Taken TakeTexels(int fd, uint8_t* out, size_t bytes, const QemImageRequest* request) {
    constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat info;
    if (seals < 0 || (seals & kSealed) != kSealed || fstat(fd, &info) != 0 ||
        static_cast<uint64_t>(info.st_size) != bytes)
        return Taken::kRefused;
    for (size_t done = 0; done < bytes; done += kTexelPiece) {
        if (StopRequested(request)) return Taken::kStopped;
        if (!ReadFileBytes(fd, out + done, std::min(kTexelPiece, bytes - done), done)) return Taken::kRefused;
    }
    // A load the program's end interrupted gives no texture, however far it came.
    return StopRequested(request) ? Taken::kStopped : Taken::kTexels;
}

std::chrono::milliseconds Ms(int64_t ms) { return std::chrono::milliseconds(ms); }

// The engine's answer to a picture's header: the size the request chooses
// (the whole picture within the limits without one), or a refusal, which
// `refusal` then says how to report. A header past the limits is refused.
SizeChoice ChooseSize(const DecodeReply& header, const QemImageRequest* request, int32_t& refusal) {
    SizeChoice choice;
    choice.target = QemImageTarget{header.width, header.height, 0, 0};
    refusal = QEM_IMAGE_UNREADABLE;
    if (!WholePictureFits(header.width, header.height, 1, 0) || (header.channels != 3 && header.channels != 4) ||
        header.heldBytes < 0)
        return choice;
    if (!request || !request->Choose) {
        choice.accept = WholePictureFits(header.width, header.height, header.channels, header.heldBytes);
        return choice;
    }
    refusal = QEM_IMAGE_REFUSED;
    choice.accept = request->Choose(request->context, header.width, header.height, header.channels,
                                    header.heldBytes, &choice.target) != 0;
    // A size past the limits is no size.
    if (choice.accept && !WholePictureFits(choice.target.width, choice.target.height, 1, 0)) {
        choice.accept = 0;
        refusal = QEM_IMAGE_UNREADABLE;
    }
    return choice;
}

// The texels of the decoder's last reply (carrying `texels`, or -1) when
// they are of the size chosen (`channels` 0 when none was): a buffer from
// malloc, or null with *result saying why. A decoder whose reply is none
// is ended.
uint8_t* TakeReply(const DecodeReply& reply, int texels, const QemImageTarget& target, int32_t channels,
                   int32_t refusal, const QemImageRequest* request, int32_t* result) {
    if (reply.stage == kReplyDone && reply.result == QEM_IMAGE_DECODED && channels && texels >= 0 &&
        reply.width == target.width && reply.height == target.height && reply.channels == channels) {
        const size_t count = static_cast<size_t>(target.width) * static_cast<size_t>(target.height) *
                             static_cast<size_t>(channels);
        auto* out = static_cast<uint8_t*>(std::malloc(count));
        const Taken taken = out ? TakeTexels(texels, out, count, request) : Taken::kRefused;
        if (taken == Taken::kTexels) {
            *result = QEM_IMAGE_DECODED;
            return out;
        }
        if (taken == Taken::kStopped) *result = QEM_IMAGE_STOPPED;
        if (out && taken == Taken::kRefused) Decoder().Kill();
        std::free(out);
        return nullptr;
    }
    if (reply.stage != kReplyDone || reply.result == QEM_IMAGE_DECODED || !KnownFailure(reply.result) ||
        texels >= 0) {
        // Texels not of the size chosen, or a reply that is none.
        Decoder().Kill();
        return nullptr;
    }
    *result = reply.result == QEM_IMAGE_REFUSED ? refusal : reply.result;
    return nullptr;
}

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
    // However the picture ends, a large file goes a second after it.
    struct TrimLater {
        ~TrimLater() {
            if (Files().Large()) LargeFileTrim::Shared().Arm();
        }
    } trimLater;
    if (file < 0) return nullptr;
    HelperProcess& decoder = Decoder();
    DecodeRequest message;
    message.kind = kind;
    message.bytes = size;
    DecodeReply reply;
    int texels = -1;
    // A step waits its time, and up to twice as long again for a decoder
    // that a loaded machine keeps waiting for a processor.
    const int64_t headerMs = HeaderStepMs(size);
    stop.starved = Ms(2 * headerMs);
    HelperProcess::Outcome outcome =
        decoder.Call(&message, sizeof message, file, &reply, sizeof reply, texels, Ms(headerMs), stop);
    // The header, then the texels at the size chosen.
    SizeChoice choice;
    int32_t chosenChannels = 0, refusal = QEM_IMAGE_UNREADABLE;
    if (outcome == HelperProcess::Outcome::kAnswered && reply.stage == kReplyHeader && texels < 0) {
        choice = ChooseSize(reply, request, refusal);
        const uint64_t picture = uint64_t(reply.width) * uint64_t(reply.height);
        if (choice.accept) chosenChannels = reply.channels;
        const int64_t texelMs = choice.accept
                                    ? TexelStepMs(AllowedTexels(choice.target, reply.width, reply.height), picture)
                                    : kShortestStepMs;
        stop.starved = Ms(2 * texelMs);
        outcome = decoder.Continue(&choice, sizeof choice, -1, &reply, sizeof reply, texels, Ms(texelMs), stop);
    }
    if (outcome != HelperProcess::Outcome::kAnswered) {
        *result = Unanswered(outcome);
        return nullptr;
    }
    uint8_t* out = TakeReply(reply, texels, choice.target, chosenChannels, refusal, request, result);
    if (texels >= 0) close(texels);
    if (!out) return nullptr;
    *width = choice.target.width;
    *height = choice.target.height;
    *channels = chosenChannels;
    return out;
}

const QemImagePlugin kInterface = {Decode, ScalePicture};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_IMAGE_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
