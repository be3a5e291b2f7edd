// The OpenAL back end's static slots and listener.
#include <AL/al.h>
#include <AL/alut.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "media/OABackEndState.h"

namespace {

OASlot* Slot(int32_t index) {
    std::vector<OASlot>& slots = OA().slots;
    return index >= 0 && index < static_cast<int32_t>(slots.size()) ? &slots[static_cast<size_t>(index)] : nullptr;
}

// A sample as the WAV reader of the utility library gives it.
struct WaveSample {
    ALenum format = 0;
    void* data = nullptr;
    ALsizei size = 0;
    ALsizei frequency = 0;
};

// The largest sample file read: the reader holds the whole sample.
constexpr uint64_t kMaxSampleFileBytes = 256u << 20;

// The reader is the deprecated one of the utility library: it reports a
// failure by a null data pointer and its own error, never by AL's. It opens
// the file by name: it gets the one already opened by the script file rules
// (a regular file, not too large, where script files may be), through the
// name the system gives its descriptor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool LoadWave(const char* path, WaveSample& sample) {
    FILE* stream = AudioOpenSampleFile(path, kMaxSampleFileBytes);
    if (!stream) return false;
    std::string name = "/proc/self/fd/" + std::to_string(fileno(stream));
    ALboolean loop = AL_FALSE;
    alutGetError();
    alutLoadWAVFile(reinterpret_cast<ALbyte*>(name.data()), &sample.format, &sample.data, &sample.size,
                    &sample.frequency, &loop);
    std::fclose(stream);
    if (alutGetError() == ALUT_ERROR_NO_ERROR && sample.data) return true;
    if (sample.data) alutUnloadWAV(sample.format, sample.data, sample.size, sample.frequency);
    sample.data = nullptr;
    return false;
}

bool UnloadWave(WaveSample& sample) {
    alutGetError();
    alutUnloadWAV(sample.format, sample.data, sample.size, sample.frequency);
    sample.data = nullptr;
    return alutGetError() == ALUT_ERROR_NO_ERROR;
}
#pragma GCC diagnostic pop

// The slot's buffer gives way to a new one: AL deletes no buffer that a
// source holds.
bool RenewBuffer(OASlot& slot) {
    OAClearError();
    alSourceStop(slot.source);
    alSourcei(slot.source, AL_BUFFER, 0);
    alDeleteBuffers(1, &slot.buffer);
    slot.buffer = 0;
    slot.loaded = 0;
    alGenBuffers(1, &slot.buffer);
    if (!OAFailed()) return true;
    slot.buffer = 0;
    return false;
}

// The audio log: one line per listener call that AL refused.
int32_t ListenerFailure(const char* call) {
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return kAudioOk;
    std::fprintf(stderr, "%s: AL error 0x%04X\n", call, static_cast<unsigned>(error));
    return kAudioListenerProperty;
}

int32_t SetListenerVector(const char* name, const float* v) {
    OAClearError();
    if (OANamed(name, "Position")) {
        alListenerfv(AL_POSITION, v);
        return ListenerFailure("alListenerfv(AL_POSITION)");
    }
    if (OANamed(name, "Velocity")) {
        alListenerfv(AL_VELOCITY, v);
        return ListenerFailure("alListenerfv(AL_VELOCITY)");
    }
    if (OANamed(name, "Orientation")) {
        alListenerfv(AL_ORIENTATION, v);
        return ListenerFailure("alListenerfv(AL_ORIENTATION)");
    }
    return kAudioBadProperty;
}

}  // namespace

int32_t OASetSourceVector(ALuint source, const char* name, const float* v) {
    OAClearError();
    if (OANamed(name, "Position")) {
        alSourcefv(source, AL_POSITION, v);
    } else if (OANamed(name, "Velocity")) {
        alSourcefv(source, AL_VELOCITY, v);
    } else if (OANamed(name, "Orientation")) {
        alSourcefv(source, AL_DIRECTION, v);
    } else if (OANamed(name, "Cones")) {
        // The outside level is in hundredths of a decibel.
        alSourcef(source, AL_CONE_INNER_ANGLE, v[0]);
        if (OAFailed()) return kAudioSourceProperty;
        alSourcef(source, AL_CONE_OUTER_ANGLE, v[1]);
        if (OAFailed()) return kAudioSourceProperty;
        alSourcef(source, AL_CONE_OUTER_GAIN, std::pow(10.0f, v[2] / 2000.0f));
    } else {
        return kAudioBadProperty;
    }
    return OAFailed() ? kAudioSourceProperty : kAudioOk;
}

// A failed load keeps the slot's sample; a failure after the new buffer was
// made leaves the slot without one.
int32_t OASetSample(int32_t index, const char* name, const char* path) {
    if (!OANamed(name, "Sample")) return kAudioBadProperty;
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    WaveSample sample;
    if (!LoadWave(path, sample)) return kAudioOpenFile;
    if ((slot->loaded || !slot->buffer) && !RenewBuffer(*slot)) {
        UnloadWave(sample);
        return kAudioSourceProperty;
    }
    OAClearError();
    alBufferData(slot->buffer, sample.format, sample.data, sample.size, sample.frequency);
    const bool filled = !OAFailed();
    const bool unloaded = UnloadWave(sample);
    if (!filled) return kAudioReadData;
    if (!unloaded) return kAudioLock;
    OAClearError();
    alSourcei(slot->source, AL_BUFFER, static_cast<ALint>(slot->buffer));
    if (OAFailed()) return kAudioAttachBuffer;
    slot->loaded = 1;
    return kAudioOk;
}

int32_t OASetLoop(int32_t index, const char* name, uint8_t loop) {
    if (!OANamed(name, "Loop")) return kAudioBadProperty;
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    OAClearError();
    alSourcei(slot->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    return OAFailed() ? kAudioSetLoop : kAudioOk;
}

int32_t OASetScalar(int32_t index, const char* name, int32_t value) {
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    if (OANamed(name, "Rpm") || OANamed(name, "Type") || OANamed(name, "Pan")) return kAudioNotSupported;
    if (OANamed(name, "Volume")) {
        if (!slot->loaded) return kAudioNoBuffer;
        if (value < 0 || value > 10000) return kAudioOutOfRange;
        OAClearError();
        alSourcef(slot->source, AL_GAIN, static_cast<float>(value) / 10000.0f);
        return OAFailed() ? kAudioSetVolume : kAudioOk;
    }
    if (!OANamed(name, "Frequency")) return kAudioBadProperty;
    if (!slot->loaded) return kAudioNoBuffer;
    float pitch = 1.0f;
    if (value != 0) {
        if (value < 100 || value > 100000) return kAudioOutOfRange;
        ALint rate = 0;
        OAClearError();
        alGetBufferi(slot->buffer, AL_FREQUENCY, &rate);
        if (OAFailed() || rate <= 0) return kAudioGetFrequency;
        pitch = static_cast<float>(value) * OA().factors.freqFactor / static_cast<float>(rate);
    }
    OAClearError();
    alSourcef(slot->source, AL_PITCH, pitch);
    return OAFailed() ? kAudioSetFrequency : kAudioOk;
}

int32_t OAGetScalar(int32_t index, const char* name, int32_t* value) {
    int32_t ignored;
    if (!value) value = &ignored;
    *value = -1;
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    if (OANamed(name, "Type")) {
        *value = 2;
        return kAudioOk;
    }
    if (!OANamed(name, "Frequency")) return kAudioBadProperty;
    ALint rate = 0;
    OAClearError();
    alGetBufferi(slot->buffer, AL_FREQUENCY, &rate);
    if (OAFailed()) return kAudioGetFrequency;
    *value = rate;
    return kAudioOk;
}

int32_t OASetVector(int32_t index, const char* name, const float* values) {
    if (!values) return kAudioOutOfRange;
    if (index == kAudioListener) return SetListenerVector(name, values);
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    return OASetSourceVector(slot->source, name, values);
}

int32_t OAGetStatus(int32_t index, const char* name, uint8_t* playing) {
    uint8_t ignored;
    if (!playing) playing = &ignored;
    *playing = 0;
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    if (!OANamed(name, "Status")) return kAudioBadProperty;
    if (!slot->loaded) return kAudioNoBuffer;
    ALint state = AL_STOPPED;
    OAClearError();
    alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
    if (OAFailed()) return kAudioGetStatus;
    *playing = state == AL_PLAYING || state == AL_PAUSED ? 1 : 0;
    return kAudioOk;
}

int32_t OAPlay(int32_t index) {
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    if (!slot->loaded) return kAudioNoBuffer;
    OAClearError();
    alSourcePlay(slot->source);
    return OAFailed() ? kAudioPlay : kAudioOk;
}

int32_t OAStop(int32_t index, int32_t pause) {
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    if (!slot->loaded) return kAudioNoBuffer;
    OAClearError();
    if (pause)
        alSourcePause(slot->source);
    else
        alSourceStop(slot->source);
    return OAFailed() ? kAudioStop : kAudioOk;
}

uint32_t OASourceOf(int32_t index) {
    const OASlot* slot = Slot(index);
    return slot ? slot->source : 0;
}
