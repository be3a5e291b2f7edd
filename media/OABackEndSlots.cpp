// The OpenAL back end's static slots and listener.
#include <AL/al.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "media/OABackEndState.h"
#include "media/VRAlib.h"
#include "media/WaveFileReader.h"

namespace {

// Maps a script slot index to a static slot. Any index outside 0..size-1 (negative,
// kAudioListener, or past the sized table) gives null, and every caller answers kAudioOutOfRange
// for that.
OASlot* Slot(int32_t index) {
    std::vector<OASlot>& slots = OA().slots;
    return index >= 0 && index < static_cast<int32_t>(slots.size()) ? &slots[static_cast<size_t>(index)] : nullptr;
}

// A sample as OpenAL takes it: 8- or 16-bit PCM, one or two channels.
struct WaveSample {
    // One of AL_FORMAT_MONO8/16 or STEREO8/16, chosen in LoadWave from the channel count and the
    // bit depth.
    ALenum format = 0;
    // The bytes handed to alBufferData. After mu-law decoding this holds two bytes per file byte,
    // each int16 in the host's byte order.
    std::vector<uint8_t> data;
    // Samples per second. LoadWave refuses 0 and anything above INT32_MAX before the cast, so the
    // value always fits an ALsizei.
    ALsizei frequency = 0;
};

// The largest sample file read: the whole sample is held.
constexpr uint64_t kMaxSampleFileBytes = 256u << 20;
// Compared with the header's formatTag. It is the only non-PCM tag LoadWave accepts, and only at 8
// bits per sample.
constexpr uint16_t kWaveFormatMuLaw = 7;

// One G.711 mu-law byte as a 16-bit linear sample.
int16_t MuLawSample(uint8_t byte) {
    // The byte is stored complemented. Inverting it restores the sign (bit 7), the 3-bit exponent
    // (bits 4-6) and the 4-bit mantissa (bits 0-3).
    const int v = ~byte & 0xFF;
    // Mantissa times 8 plus the 0x84 bias, shifted by the exponent. For byte 0x00: v = 0xFF,
    // mantissa 15, exponent 7, so (120 + 132) << 7 = 32256.
    const int magnitude = (((v & 0x0F) << 3) + 0x84) << ((v >> 4) & 0x07);
    // Removing the bias gives the signed value. 0xFF decodes to 132 - 132 = 0, and 0x00 (sign set)
    // decodes to 132 - 32256 = -32124, within int16.
    return static_cast<int16_t>(v & 0x80 ? 0x84 - magnitude : magnitude - 0x84);
}

// Reads the sample file that the script file rules let through (a regular
// file, not too large, where script files may be) with the engine's wave
// reader, which takes a chunk only when it lies inside the file: the data
// read is never more than the file holds. PCM of 8 or 16 bits is taken as it
// is, mu-law becomes 16-bit PCM; anything else is refused.
bool LoadWave(const char* path, WaveSample& sample) {
    WaveFileReader reader;
    WaveFormat format;
    // A failed open or format read answers false, which OASetSample reports as kAudioOpenFile with
    // the slot untouched.
    if (!reader.Open(AudioOpenSampleFile(path, kMaxSampleFileBytes)) || !reader.GetFormat(&format)) return false;
    const bool pcm = format.formatTag == kWaveFormatPcm && (format.bitsPerSample == 8 || format.bitsPerSample == 16);
    const bool muLaw = format.formatTag == kWaveFormatMuLaw && format.bitsPerSample == 8;
    // Only mono or stereo at a nonzero rate that fits ALsizei reaches AL. Every other header is
    // refused before any data is read.
    if (!(pcm || muLaw) || (format.channels != 1 && format.channels != 2) || format.samplesPerSec == 0 ||
        format.samplesPerSec > static_cast<uint32_t>(INT32_MAX))
        return false;
    // Sized to the reader's data chunk so the whole sample is read in one call.
    std::vector<uint8_t> bytes(reader.DataSize());
    if (!reader.Read(bytes.data(), reader.DataSize())) return false;
    // Mu-law is decoded to 16-bit, so it takes the 16-bit formats even though the file holds 8
    // bits per sample.
    const bool sixteen = muLaw || format.bitsPerSample == 16;
    if (format.channels == 1)
        sample.format = sixteen ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8;
    else
        sample.format = sixteen ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8;
    sample.frequency = static_cast<ALsizei>(format.samplesPerSec);
    if (muLaw) {
        // Each mu-law byte becomes two output bytes. For example, 1000 bytes of mono mu-law become
        // 2000 bytes of MONO16.
        sample.data.resize(bytes.size() * 2);
        for (size_t i = 0; i < bytes.size(); ++i) {
            const int16_t v = MuLawSample(bytes[i]);
            // memcpy writes the int16 into byte storage without relying on alignment of the
            // uint8_t vector.
            std::memcpy(sample.data.data() + 2 * i, &v, 2);
        }
    } else {
        // PCM needs no conversion, so the read bytes are moved rather than copied.
        sample.data = std::move(bytes);
    }
    return true;
}

// The slot's buffer gives way to a new one: AL deletes no buffer that a
// source holds.
bool RenewBuffer(OASlot& slot) {
    OAClearError();
    // The source is stopped and detached first; only then can alDeleteBuffers release the buffer.
    alSourceStop(slot.source);
    alSourcei(slot.source, AL_BUFFER, 0);
    alDeleteBuffers(1, &slot.buffer);
    slot.buffer = 0;
    // loaded is cleared before the new buffer is made, so any failure below leaves the slot marked
    // empty and later plays answer kAudioNoBuffer.
    slot.loaded = 0;
    alGenBuffers(1, &slot.buffer);
    // OAFailed reads the error left by any AL call since the clear above, not only alGenBuffers.
    if (!OAFailed()) return true;
    // A slot left with buffer 0 takes the renewal path again on its next load, because OASetSample
    // renews when !buffer.
    slot.buffer = 0;
    return false;
}

// The audio log: one line per listener call that AL refused.
int32_t ListenerFailure(const char* call) {
    // Reading the error also clears it. The log line is written only when the listener call
    // failed.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return kAudioOk;
    std::fprintf(stderr, "%s: AL error 0x%04X\n", call, static_cast<unsigned>(error));
    return kAudioListenerProperty;
}

// AL_ORIENTATION reads six floats (front, then top); Position and Velocity read three.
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
    // An unknown name makes no AL call.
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
        // A source's "Orientation" is its direction: three floats, set as AL_DIRECTION.
        alSourcefv(source, AL_DIRECTION, v);
    } else if (OANamed(name, "Cones")) {
        // The outside level is in hundredths of a decibel.
        alSourcef(source, AL_CONE_INNER_ANGLE, v[0]);
        // Each cone value is checked before the next is set, so a failure stops the later settings
        // from being applied.
        if (OAFailed()) return kAudioSourceProperty;
        alSourcef(source, AL_CONE_OUTER_ANGLE, v[1]);
        if (OAFailed()) return kAudioSourceProperty;
        // Hundredths of a decibel become a linear gain of 10^(v/2000). For example, -600 gives
        // 10^-0.3 ≈ 0.50, and 0 gives 1.
        alSourcef(source, AL_CONE_OUTER_GAIN, std::pow(10.0f, v[2] / 2000.0f));
    } else {
        return kAudioBadProperty;
    }
    // In the single-call branches this reads that call's error; for Cones it reads the outer-gain
    // call's.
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
    // alBufferData takes its size as ALsizei, so a larger decoded sample is refused before the
    // buffer is touched.
    if (sample.data.size() > static_cast<size_t>(INT32_MAX)) return kAudioReadData;
    // A slot that already holds a sample, or has no buffer, gets a fresh buffer. An unused buffer
    // from an earlier renewal is reused as it is.
    if ((slot->loaded || !slot->buffer) && !RenewBuffer(*slot)) return kAudioSourceProperty;
    OAClearError();
    alBufferData(slot->buffer, sample.format, sample.data.data(), static_cast<ALsizei>(sample.data.size()),
                 sample.frequency);
    // A failure here leaves the slot with an empty, unattached buffer and loaded still 0.
    if (OAFailed()) return kAudioReadData;
    OAClearError();
    alSourcei(slot->source, AL_BUFFER, static_cast<ALint>(slot->buffer));
    if (OAFailed()) return kAudioAttachBuffer;
    // The slot counts as loaded only after the buffer is both filled and attached.
    slot->loaded = 1;
    return kAudioOk;
}

int32_t OASetLoop(int32_t index, const char* name, uint8_t loop) {
    if (!OANamed(name, "Loop")) return kAudioBadProperty;
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    OAClearError();
    // Any nonzero loop value turns looping on.
    alSourcei(slot->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    return OAFailed() ? kAudioSetLoop : kAudioOk;
}

int32_t OASetScalar(int32_t index, const char* name, int32_t value) {
    OASlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    // These names have no OpenAL counterpart. They answer kAudioNotSupported rather than
    // kAudioBadProperty, but only for a valid index.
    if (OANamed(name, "Rpm") || OANamed(name, "Type") || OANamed(name, "Pan")) return kAudioNotSupported;
    if (OANamed(name, "Volume")) {
        if (!slot->loaded) return kAudioNoBuffer;
        // Volume is linear in 0..10000. For example, 5000 gives a gain of 0.5.
        if (value < 0 || value > 10000) return kAudioOutOfRange;
        OAClearError();
        alSourcef(slot->source, AL_GAIN, static_cast<float>(value) / 10000.0f);
        return OAFailed() ? kAudioSetVolume : kAudioOk;
    }
    if (!OANamed(name, "Frequency")) return kAudioBadProperty;
    if (!slot->loaded) return kAudioNoBuffer;
    float pitch = 1.0f;
    // A value of 0 resets the pitch to 1, so the buffer plays at its own rate.
    if (value != 0) {
        if (value < 100 || value > 100000) return kAudioOutOfRange;
        ALint rate = 0;
        OAClearError();
        alGetBufferi(slot->buffer, AL_FREQUENCY, &rate);
        // The buffer's own rate is the divisor below, so a rate of 0 or less is refused.
        if (OAFailed() || rate <= 0) return kAudioGetFrequency;
        // For example, 44100 requested on a 22050 Hz buffer with freqFactor 1 gives pitch 2.0.
        pitch = static_cast<float>(value) * OA().factors.freqFactor / static_cast<float>(rate);
    }
    OAClearError();
    alSourcef(slot->source, AL_PITCH, pitch);
    return OAFailed() ? kAudioSetFrequency : kAudioOk;
}

int32_t OAGetScalar(int32_t index, const char* name, int32_t* value) {
    int32_t ignored;
    // A null out pointer is redirected to a local, so every path below can write the answer. -1
    // stands for every failure.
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
    // There is no loaded check here; the answer is whatever AL reports for the slot's current
    // buffer.
    alGetBufferi(slot->buffer, AL_FREQUENCY, &rate);
    if (OAFailed()) return kAudioGetFrequency;
    *value = rate;
    return kAudioOk;
}

int32_t OASetVector(int32_t index, const char* name, const float* values) {
    if (!values) return kAudioOutOfRange;
    // The listener is checked before the slot lookup, because kAudioListener (256) lies outside
    // every slot table (at most 255 slots).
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
    // Pausing keeps the position, so a later OAPlay resumes; stopping lets the next play start
    // from the beginning.
    if (pause)
        alSourcePause(slot->source);
    else
        alSourceStop(slot->source);
    return OAFailed() ? kAudioStop : kAudioOk;
}

uint32_t OASourceOf(int32_t index) {
    const OASlot* slot = Slot(index);
    // 0 for an index that names no static slot.
    return slot ? slot->source : 0;
}
