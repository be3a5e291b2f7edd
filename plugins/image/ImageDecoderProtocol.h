// What the image plug-in and its decoder process (QemImageDecoder, beside
// the plug-in) say to each other (platform/helper): both ends are this
// module's build. One picture is a conversation of two steps, so that the
// engine chooses the texture's size once the picture's header is read:
//
//   plug-in -> decoder: a DecodeRequest carrying a memory file (memfd)
//     whose first `bytes` bytes are the picture file.
//   decoder -> plug-in: a DecodeReply of stage kReplyHeader with the
//     picture's size, channels and the bytes the decoder holds whatever size
//     is chosen; or of stage kReplyDone when the picture is refused first.
//   plug-in -> decoder: a SizeChoice: the size wanted, or a refusal.
//   decoder -> plug-in: a DecodeReply of stage kReplyDone; when decoded, it
//     carries a memory file sealed against any change, exactly width x
//     height x channels bytes: the texels.
//
// The decoder decodes one picture after another until its input ends, each
// under limits on its memory and processor time; a picture that crashes it
// or outlasts a limit ends it (its reply never comes), and the plug-in
// starts a new one for the next picture. The plug-in waits for each step a
// time that grows with the file (the header) or with the texture (the
// texels), and ends the decoder when its stop request comes first.
#pragma once

#include <cstdint>

#include "scene/ImagePlugin.h"

constexpr const char* kImageDecoderFileName = "QemImageDecoder";

constexpr char kDecodeTag = 'P';
constexpr char kChoiceTag = 'S';

struct DecodeRequest {
    char tag = kDecodeTag;
    int32_t kind = 0;  // QEM_IMAGE_PNG, _JPEG or _TIFF
    uint64_t bytes = 0;
};

struct SizeChoice {
    char tag = kChoiceTag;
    int32_t accept = 0;  // 0: the picture is refused
    QemImageTarget target{};
};

constexpr int32_t kReplyHeader = 1;
constexpr int32_t kReplyDone = 2;

struct DecodeReply {
    int32_t stage = kReplyDone;
    int32_t result = QEM_IMAGE_UNREADABLE;  // kReplyDone: a QEM_IMAGE_ result
    int32_t width = 0, height = 0, channels = 0;
    int64_t heldBytes = 0;  // kReplyHeader
};

// The memory the decoder may take for a picture file of `bytes` bytes,
// beyond what it holds before: the file, the most a picture and its
// decoding may hold (the texture included), and the libraries' own state.
constexpr uint64_t kDecoderStateBytes = uint64_t{128} << 20;
constexpr uint64_t DecoderMemory(uint64_t bytes) { return bytes + QEM_IMAGE_MAX_BYTES + kDecoderStateBytes; }
// The most the decoder's address space may ever grow by, its hard limit
// from its start: the memory of a picture of the largest file, beside the
// buffers that pictures before it kept (a file's and a picture's texels,
// each at most the largest), and the heap the libraries left them.
constexpr uint64_t kDecoderMostBytes = DecoderMemory(QEM_IMAGE_MAX_FILE_BYTES) + QEM_IMAGE_MAX_FILE_BYTES +
                                       QEM_IMAGE_MAX_BYTES + kDecoderStateBytes;

// The time one step may take, in milliseconds, at most kLongestStepMs (and
// as long again twice where the decoder waited that long for a processor):
// the header 2 s and 1 s more for every 32 MiB of the file; the texels 2 s
// and 1 s more for every 4 Mi texels of the texture, and for every 32 Mi
// texels of the picture (which a decoder reads whole, whatever the
// texture). The decoder's processor time is held to the same, rounded up
// to whole seconds. The longest step leaves the largest pictures (128 Mi
// texels: 2.5 s of processor time on a quiet machine, half of it the
// kernel's filling of memory) room for a loaded machine, whose processors
// also run slower than the wait for one accounts for (steps of 13 to 19 s
// measured with twice as many busy programs as processors). The sanitizers'
// builds run the decoding code several times slower, and get as many times
// the time.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kStepFactor = 3;
#else
constexpr int64_t kStepFactor = 1;
#endif
constexpr int64_t kShortestStepMs = 2000 * kStepFactor;
constexpr int64_t kLongestStepMs = 20000 * kStepFactor;
inline int64_t StepMs(uint64_t ms) {
    ms = static_cast<uint64_t>(kShortestStepMs) + ms * static_cast<uint64_t>(kStepFactor);
    return ms < static_cast<uint64_t>(kLongestStepMs) ? static_cast<int64_t>(ms) : kLongestStepMs;
}
inline int64_t HeaderStepMs(uint64_t fileBytes) { return StepMs(fileBytes / ((uint64_t{32} << 20) / 1000)); }
inline int64_t TexelStepMs(uint64_t textureTexels, uint64_t pictureTexels) {
    return StepMs(textureTexels / ((uint64_t{4} << 20) / 1000) + pictureTexels / ((uint64_t{32} << 20) / 1000));
}
inline uint64_t StepSeconds(int64_t ms) { return static_cast<uint64_t>((ms + 999) / 1000); }
