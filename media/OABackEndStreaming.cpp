// The OpenAL back end's streaming slots: live sound from a capture device,
// moved block by block to the slot's source through its two buffers.
#include <AL/al.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/OABackEndState.h"

namespace {

// Maps an index to a streaming slot; null outside the table, which callers answer as
// kAudioOutOfRange.
OAStreamingSlot* Slot(int32_t slot) {
    std::vector<OAStreamingSlot>& slots = OA().streaming;
    return slot >= 0 && slot < static_cast<int32_t>(slots.size()) ? &slots[static_cast<size_t>(slot)] : nullptr;
}

// The capture set for tests, if any, else the system's.
AudioCapture& Capture() { return OA().capture ? *OA().capture : SystemAudioCapture(); }

// Stops the source and takes its queue back: both buffers are free again.
void Reset(OAStreamingSlot& slot) {
    OAClearError();
    alSourceStop(slot.source);
    // Detaching a stopped source with buffer 0 unqueues all of its buffers.
    alSourcei(slot.source, AL_BUFFER, 0);
    // Errors from the stop and detach are read and dropped. Reset never fails and leaves no
    // pending error for the next checked call.
    alGetError();
    // The free list is rebuilt from both buffers rather than added to, so no buffer is ever listed
    // twice.
    slot.free.assign(std::begin(slot.buffers), std::end(slot.buffers));
    slot.started = 0;
}

// Buffers the source has played go back to the free list.
void Reclaim(OAStreamingSlot& slot) {
    ALint processed = 0;
    OAClearError();
    // Each processed buffer is unqueued one at a time. The loop stops at the first failed unqueue,
    // so only buffers actually taken back are listed free.
    alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(slot.source, 1, &buffer);
        if (OAFailed()) break;
        slot.free.push_back(buffer);
    }
}

int32_t Play(OAStreamingSlot& slot) {
    OAClearError();
    alSourcePlay(slot.source);
    if (OAFailed()) return kAudioPlay;
    // started lets OAStopStreamingSource tell a slot never played (kAudioNoBuffer) from one that
    // was.
    slot.started = 1;
    return kAudioOk;
}

}  // namespace

// Opening a slot again closes its old device first.
int32_t OAOpenCaptureSource(int32_t slot, int32_t device) {
    // With S = 0 there are no streaming slots, so no device is opened.
    if (AudioStreamingCount() < 1) return kAudioNoDevice;
    OAStreamingSlot* s = Slot(slot);
    if (!s) return kAudioOutOfRange;
    // The old device is released before the new one is opened.
    s->capture.reset();
    Reset(*s);
    AudioCapture& capture = Capture();
    const std::vector<std::string> names = capture.DeviceNames();
    std::printf("\nAvailable Capture Devices are:-\n");
    for (size_t i = 0; i < names.size(); ++i) std::printf("%d: %s\n", static_cast<int>(i), names[i].c_str());
    std::printf("\nDefault Capture Device is '%s'\n\n", capture.DefaultDeviceName().c_str());
    std::fflush(stdout);
    const int32_t count = static_cast<int32_t>(names.size());
    // -1 opens the system default (null name), any other negative number opens the first listed
    // device, and an index in range opens that device. Any other index opens nothing yet still
    // answers kAudioOk, and later updates answer kAudioNoBuffer.
    if (device == -1)
        s->capture = capture.Open(nullptr, kOACaptureRate, kOACaptureRing);
    else if (device < 0 && count > 0)
        s->capture = capture.Open(names[0].c_str(), kOACaptureRate, kOACaptureRing);
    else if (device >= 0 && device < count)
        s->capture = capture.Open(names[static_cast<size_t>(device)].c_str(), kOACaptureRate, kOACaptureRing);
    if (s->capture) s->capture->Start();
    return kAudioOk;
}

// More than a block waiting moves one block; without a free buffer it is
// dropped.
int32_t OAUpdateStreamingSource(int32_t slot) {
    OAStreamingSlot* s = Slot(slot);
    if (!s) return kAudioOutOfRange;
    if (!s->capture) return kAudioNoBuffer;
    Reclaim(*s);
    // Moving a block needs strictly more than one block waiting; exactly kOABlockSamples still
    // waits.
    if (s->capture->Available() <= kOABlockSamples) return kAudioOk;
    int16_t block[kOABlockSamples];
    // The block is taken before the free-buffer check, so capture keeps draining while both
    // buffers are queued.
    s->capture->Take(block, kOABlockSamples);
    if (s->free.empty()) return kAudioOk;
    const ALuint buffer = s->free.front();
    OAClearError();
    alBufferData(buffer, AL_FORMAT_MONO16, block, static_cast<ALsizei>(sizeof block), kOACaptureRate);
    // The buffer is queued only when filling it succeeded. The check below reads whichever call
    // failed.
    if (!OAFailed()) alSourceQueueBuffers(s->source, 1, &buffer);
    if (OAFailed()) return kAudioReadData;
    // The buffer leaves the free list only once it is queued, so a failure keeps it available.
    s->free.pop_front();
    ALint state = AL_STOPPED;
    alGetSourcei(s->source, AL_SOURCE_STATE, &state);
    // A source that ran dry and stopped, or was never played, is started again as soon as a block
    // is queued.
    return state == AL_PLAYING ? kAudioOk : Play(*s);
}

int32_t OAPlayStreamingSource(int32_t slot) {
    OAStreamingSlot* s = Slot(slot);
    return s ? Play(*s) : kAudioOutOfRange;
}

int32_t OAStopStreamingSource(int32_t slot) {
    OAStreamingSlot* s = Slot(slot);
    if (!s) return kAudioOutOfRange;
    if (!s->started) return kAudioNoBuffer;
    OAClearError();
    alSourceStop(s->source);
    return OAFailed() ? kAudioStop : kAudioOk;
}

int32_t OASetStreamingVector(int32_t slot, const char* name, const float* values) {
    OAStreamingSlot* s = Slot(slot);
    if (!s || !values) return kAudioOutOfRange;
    return OASetSourceVector(s->source, name, values);
}

uint32_t OAStreamingSourceOf(int32_t slot) {
    const OAStreamingSlot* s = Slot(slot);
    return s ? s->source : 0;
}
