// The OpenAL back end's start, shut-down and factors; its static slots are
// in OABackEndSlots.cpp, its streaming slots in OABackEndStreaming.cpp.
#include "media/OABackEnd.h"

#include <AL/al.h>

#include <cstdio>

#include "media/OABackEndState.h"
#include "platform/OpenAlOutput.h"

OAState& OA() {
    static OAState state;
    return state;
}

namespace {

// OpenAL's own speed of sound, in units per second.
constexpr float kSpeedOfSound = 343.3f;
// AL_ROLLOFF_FACTOR, a source property, which the listener refuses.
constexpr ALenum kListenerRolloff = 0x1021;

// Deletes the back end's names and lets go of the output; true when AL
// reported an error on the way. The capture devices close too: their
// slots' buffers are gone.
bool ReleaseAll() {
    OAState& oa = OA();
    // The sources let go of the effects before they go.
    oa.eax = nullptr;
    oa.efx.reset();
    oa.eaxActive = 0;
    bool failed = false;
    auto remove = [&failed](void (*del)(ALsizei, const ALuint*), const std::vector<ALuint>& names) {
        if (names.empty()) return;
        OAClearError();
        del(static_cast<ALsizei>(names.size()), names.data());
        failed |= OAFailed();
    };
    std::vector<ALuint> sources, buffers;
    for (const OASlot& slot : oa.slots) {
        if (slot.source) sources.push_back(slot.source);
        if (slot.buffer) buffers.push_back(slot.buffer);
    }
    remove(alDeleteSources, sources);
    remove(alDeleteBuffers, buffers);
    sources.clear();
    buffers.clear();
    for (OAStreamingSlot& slot : oa.streaming) {
        slot.capture.reset();
        if (slot.source) sources.push_back(slot.source);
        for (ALuint b : slot.buffers)
            if (b) buffers.push_back(b);
    }
    remove(alDeleteSources, sources);
    remove(alDeleteBuffers, buffers);
    oa.slots.clear();
    oa.streaming.clear();
    if (oa.holdsOutput) OpenAlOutput::Release();
    oa.holdsOutput = false;
    return failed;
}

// The context is shared with the process's other sound: the back end sets
// what it relies on.
int32_t StartListener() {
    const OAState& oa = OA();
    OAClearError();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alSpeedOfSound(kSpeedOfSound);
    alDopplerFactor(oa.factors.dopplerFactor);
    alGetError();  // a factor AL refuses leaves its own
    const ALfloat zero[3] = {0, 0, 0};
    const ALfloat orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerf(AL_GAIN, 1.0f);
    alListenerfv(AL_POSITION, zero);
    alListenerfv(AL_VELOCITY, zero);
    alListenerfv(AL_ORIENTATION, orientation);
    return OAFailed() ? kAudioListenerProperty : kAudioOk;
}

// Names for `count` sources and `perSource` buffers each.
bool Generate(ALsizei count, ALsizei perSource, std::vector<ALuint>& sources, std::vector<ALuint>& buffers) {
    sources.assign(static_cast<size_t>(count), 0);
    buffers.assign(static_cast<size_t>(count * perSource), 0);
    if (count == 0) return true;
    OAClearError();
    alGenSources(count, sources.data());
    if (OAFailed()) {
        sources.assign(sources.size(), 0);
        return false;
    }
    alGenBuffers(count * perSource, buffers.data());
    if (!OAFailed()) return true;
    alDeleteSources(count, sources.data());
    sources.assign(sources.size(), 0);
    buffers.assign(buffers.size(), 0);
    return false;
}

int32_t Start() {
    OAState& oa = OA();
    if (!OpenAlOutput::Acquire()) return kAudioNoDevice;
    oa.holdsOutput = true;
    if (const int32_t listener = StartListener(); listener < 0) return listener;
    const int32_t streaming = AudioStreamingCount();
    const int32_t statics = AudioSourceCount() - streaming;
    std::vector<ALuint> sources, buffers;
    if (!Generate(statics, 1, sources, buffers)) return kAudioSourceProperty;
    oa.slots.resize(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) oa.slots[i] = {sources[i], buffers[i], 0};
    if (streaming < 1) return kAudioOk;
    if (!Generate(streaming, 2, sources, buffers)) return kAudioSourceProperty;
    oa.streaming.resize(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        OAStreamingSlot& slot = oa.streaming[i];
        slot.source = sources[i];
        slot.buffers[0] = buffers[2 * i];
        slot.buffers[1] = buffers[2 * i + 1];
    }
    return kAudioOk;
}

}  // namespace

// A start over a running back end lets go of it first; a start that fails
// lets go of what it made.
int32_t OAStart(int32_t) {
    ReleaseAll();
    const int32_t result = Start();
    if (result < 0) ReleaseAll();
    return result;
}

// EAX 2.0 is OpenAL Soft's effects: every source feeds the reverb.
int32_t OAStartEAX(int32_t mode) {
    const int32_t started = OAStart(mode);
    if (started < 0) return started;
    OAState& oa = OA();
    if (!oa.givenEax && EfxEaxProperties::Supported()) oa.efx = EfxEaxProperties::Create();
    oa.eax = oa.givenEax ? oa.givenEax : oa.efx.get();
    if (!oa.eax) {
        ReleaseAll();
        return kAudioNoEaxEntry;
    }
    std::printf("EAX 2.0 Extension available\n");
    std::fflush(stdout);
    if (oa.efx) {
        for (const OASlot& slot : oa.slots) oa.efx->AddSource(slot.source);
        for (const OAStreamingSlot& slot : oa.streaming) oa.efx->AddSource(slot.source);
    }
    oa.eaxActive = 1;
    return started;
}

int32_t OAShutdown() { return ReleaseAll() ? kAudioDeleteNames : kAudioOk; }

uint8_t OAIsEAXActive() { return OA().eaxActive; }

OAFactors& OACurrentFactors() { return OA().factors; }

void OASetCapture(AudioCapture* capture) { OA().capture = capture; }

void OASetEaxProperties(EaxProperties* properties) { OA().givenEax = properties; }

// The listener's rolloff is no listener property in OpenAL: the call has no
// effect, and its error is cleared unread.
int32_t OASet3DParam(const char* name, float value) {
    OAState& oa = OA();
    if (OANamed(name, "OA_FREQ_FACTOR"))
        oa.factors.freqFactor = value;
    else if (OANamed(name, "OA_DOPPLER_FACTOR"))
        oa.factors.dopplerFactor = value;
    else if (OANamed(name, "OA_ROLLOFF_FACTOR"))
        oa.factors.rolloffFactor = value;
    else if (OANamed(name, "OA_DISTANCE_FACTOR"))
        oa.factors.distanceFactor = value;
    // Before the start there is no context of the back end's: the start
    // applies the doppler factor.
    if (!oa.holdsOutput) return kAudioOk;
    alDopplerFactor(oa.factors.dopplerFactor);
    alListenerf(kListenerRolloff, oa.factors.rolloffFactor);
    alGetError();
    return kAudioOk;
}

const AudioBackEnd& OpenAlBackEnd() {
    static const AudioBackEnd table = [] {
        AudioBackEnd t{};
        t.start = OAStart;
        t.startEAX = OAStartEAX;
        t.shutdown = OAShutdown;
        t.setSample = OASetSample;
        t.setLoop = OASetLoop;
        t.setScalar = OASetScalar;
        t.getScalar = OAGetScalar;
        t.setVector = OASetVector;
        t.getStatus = OAGetStatus;
        t.play = OAPlay;
        t.stop = OAStop;
        t.set3DParam = OASet3DParam;
        t.isEAXActive = OAIsEAXActive;
        t.openCaptureSource = OAOpenCaptureSource;
        t.updateStreamingSource = OAUpdateStreamingSource;
        t.playStreamingSource = OAPlayStreamingSource;
        t.stopStreamingSource = OAStopStreamingSource;
        t.setStreamingVector = OASetStreamingVector;
        OAFillEaxOperations(t);
        return t;
    }();
    return table;
}
