// The sound device on OpenAL Soft. A secondary buffer keeps its bytes as
// written and plays them from AL buffers through AL sources:
// - a 3D buffer through one source placed in the world (stereo mixed to
//   mono, since only mono sources are placed);
// - a plain buffer through two sources, pinned hard left and hard right,
//   playing the left and right channel (a mono sample on both), so that a pan
//   attenuates one channel and leaves the other whole, as the API's pan does.
// Coordinates arrive left-handed (z forward) and are handed on with z
// negated. A stopped buffer keeps its cursor here, since AL rewinds a
// stopped source; Play starts from it. Deferred 3D settings use
// AL_SOFT_deferred_updates when the context offers it. The EAX device's 3D
// buffers feed the EAX 2.0 reverb (EaxProperties.h) and take its property
// sets.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/DsDevice.h"
#include "platform/EaxProperties.h"
#include "platform/OpenAlOutput.h"

namespace {

// Handed to alSpeedOfSound at startup, and divided by the distance factor in SetDistanceFactor, so
// a unit is one metre until that factor changes it.
constexpr float kSpeedOfSound = 343.3f;  // metres per second
// Each 3D source takes this as AL_MAX_DISTANCE, so under the clamped inverse-distance model the
// falloff practically never stops.
constexpr float kMaxDistance = 1e9f;     // the API's default maximum distance
// Inclusive bounds on a secondary buffer's size in CreateSoundBuffer, which also asks for at least
// one whole block.
constexpr uint32_t kMinBufferBytes = 4;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
// Inclusive bounds for SetFrequency; zero is accepted apart from these and means the format's own
// rate.
constexpr uint32_t kMinFrequency = 100;
constexpr uint32_t kMaxFrequency = 100000;

// The gain of a level in hundredths of a decibel; the floor is silence.
float GainOf(int32_t hundredths) {
    // Amplitude falls tenfold per 20 dB, so hundredths are divided by 2000: 0 gives 1, -600 gives
    // about 0.501, -2000 gives 0.1, and -10000 or lower gives exact silence.
    return hundredths <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(hundredths) / 2000.0f);
}

// True only when all three are finite, so the vector setters reject NaN and infinities before any
// AL call.
bool Finite(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// The result of the AL calls since the last check.
int32_t AlResult() { return alGetError() == AL_NO_ERROR ? kDsOk : kDsInvalidArg; }

// Declared early because AlOutput keeps weak pointers to the 3D buffers and pushes rolloff changes
// to them.
class AlSoundBuffer;

// What the objects of one device share: the held output, deferred 3D
// settings, the rolloff every 3D source takes from the listener, and the
// EAX device's properties.
class AlOutput {
public:
    // Deferred-update entry points are kept only when the context reports the extension; otherwise
    // both stay null and deferred 3D calls take effect at once. The first alGetError clears older
    // errors and the last discards any from this setup.
    explicit AlOutput(std::unique_ptr<EfxEaxProperties> eax = nullptr) : m_eax(std::move(eax)) {
        m_defer = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
        m_process = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
        if (!OpenAlOutput::HasExtension("AL_SOFT_deferred_updates")) m_defer = nullptr, m_process = nullptr;
        alGetError();
        // With a reference distance of 1 and rolloff r, the gain is 1 / (1 + r(d - 1)), with d
        // clamped between the reference and maximum distances: at d = 4 and r = 1 it is 0.25.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        alDopplerFactor(1.0f);
        alSpeedOfSound(kSpeedOfSound);
        // Forward is -z and up is +y, which is the API's default of +z forward once z is negated.
        const ALfloat orientation[6] = {0, 0, -1, 0, 1, 0};
        alListener3f(AL_POSITION, 0, 0, 0);
        alListener3f(AL_VELOCITY, 0, 0, 0);
        alListenerfv(AL_ORIENTATION, orientation);
        alListenerf(AL_GAIN, 1.0f);
        alGetError();
    }
    // Runs when the device and every buffer, listener and wrapper holding this output have let go;
    // it flushes held updates and frees the EAX properties before releasing the output acquired in
    // the factory.
    ~AlOutput() {
        if (m_deferring && m_process) m_process();
        m_eax.reset();
        OpenAlOutput::Release();
    }
    // Not copyable: a copy would release the held output a second time.
    AlOutput(const AlOutput&) = delete;
    AlOutput& operator=(const AlOutput&) = delete;

    // Before a 3D call: deferred calls hold back the context's updates until
    // the commit.
    void Before3D(uint32_t apply) {
        if (apply == kDs3dDeferred && !m_deferring && m_defer) {
            m_defer();
            m_deferring = true;
        }
        alGetError();
    }
    // Clears the flag even when nothing was held, so the next deferred call starts a new batch.
    void Commit() {
        if (m_deferring && m_process) m_process();
        m_deferring = false;
    }

    float Rolloff() const { return m_rolloff; }
    EfxEaxProperties* Eax() const { return m_eax.get(); }
    void SetRolloff(float rolloff);
    // Expired entries are pruned on each add so released buffers do not pile up; weak pointers
    // keep the list from holding buffers alive.
    void Add3D(const std::shared_ptr<AlSoundBuffer>& buffer) {
        m_placed.erase(std::remove_if(m_placed.begin(), m_placed.end(),
                                      [](const std::weak_ptr<AlSoundBuffer>& b) { return b.expired(); }),
                       m_placed.end());
        m_placed.push_back(buffer);
    }

private:
    std::unique_ptr<EfxEaxProperties> m_eax;
    LPALDEFERUPDATESSOFT m_defer = nullptr;
    LPALPROCESSUPDATESSOFT m_process = nullptr;
    bool m_deferring = false;
    // New 3D sources take this in Create; SetRolloff changes it for them and for the live ones.
    float m_rolloff = 1.0f;
    // The 3D buffers that SetRolloff reaches.
    std::vector<std::weak_ptr<AlSoundBuffer>> m_placed;
};

// Derives from enable_shared_from_this so Query3DBuffer can give wrappers a shared pointer; that
// needs the buffer to be owned by a shared_ptr, as CreateSoundBuffer makes it.
class AlSoundBuffer : public DsBuffer, public std::enable_shared_from_this<AlSoundBuffer> {
public:
    // Starts as silence: 8-bit PCM is unsigned and centred on 0x80, 16-bit is signed and centred
    // on 0. Sizing the vector may throw bad_alloc, which CreateSoundBuffer turns into
    // out-of-memory.
    AlSoundBuffer(std::shared_ptr<AlOutput> output, uint32_t flags, const WaveFormat& format, uint32_t bytes)
        : m_output(std::move(output)), m_flags(flags), m_format(format), m_bytes(bytes) {
        std::memset(m_bytes.data(), format.bitsPerSample == 8 ? 0x80 : 0, m_bytes.size());
    }
    // The counts are set only after each generation succeeds, so a buffer whose Create failed
    // deletes only what it made. The last alGetError keeps these calls' errors out of a later
    // call's result.
    ~AlSoundBuffer() override {
        if (m_sourceCount && m_output->Eax() && Is3D()) m_output->Eax()->RemoveSource(m_sources[0]);
        if (m_sourceCount) {
            alSourceStopv(m_sourceCount, m_sources);
            alDeleteSources(m_sourceCount, m_sources);
        }
        if (m_bufferCount) alDeleteBuffers(m_bufferCount, m_buffers);
        alGetError();
    }

    // Makes the AL objects; false when AL has none left.
    bool Create();
    bool Is3D() const { return m_flags & kDsbcapsCtrl3D; }
    // The 3D source, or the left source of a plain buffer.
    ALuint Source() const { return m_sources[0]; }
    // Called by AlOutput only, and only for the 3D buffers registered with it.
    void SetRolloff(float rolloff) { alSourcef(m_sources[0], AL_ROLLOFF_FACTOR, rolloff); }

    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes, uint32_t flags) override;
    // Ignores the range written and uploads the whole buffer again.
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return Upload(); }
    int32_t Play(uint32_t, uint32_t, uint32_t flags) override;
    int32_t Stop() override;
    int32_t SetCurrentPosition(uint32_t position) override;
    int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    int32_t GetStatus(uint32_t* status) override;
    int32_t Restore() override { return kDsOk; }  // its bytes are never lost
    int32_t SetVolume(int32_t volume) override;
    int32_t GetVolume(int32_t* volume) override;
    int32_t SetPan(int32_t pan) override;
    int32_t SetFrequency(uint32_t frequency) override;
    int32_t GetFrequency(uint32_t* frequency) override;
    // A secondary buffer's format is fixed when it is made.
    int32_t SetFormat(const WaveFormat&) override { return kDsInvalidCall; }
    int32_t GetFormat(WaveFormat* format) override {
        *format = m_format;
        return kDsOk;
    }
    int32_t QueryListener(std::shared_ptr<DsListener>&) override { return kDsNoInterface; }
    int32_t Query3DBuffer(std::shared_ptr<Ds3DBuffer>& out) override;

private:
    // Only the first source is asked: a plain buffer's two sources are started and stopped
    // together. If the query fails, the state stays AL_STOPPED.
    bool Playing() const {
        ALint state = AL_STOPPED;
        alGetSourcei(m_sources[0], AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }
    // Whole frames only: with 10 bytes and a blockAlign of 4 there are 2 frames, and the last 2
    // bytes are neither uploaded nor reached by a position.
    uint32_t Frames() const { return static_cast<uint32_t>(m_bytes.size() / m_format.blockAlign); }
    void ApplyGains();
    void ApplyPitch();
    int32_t Upload();
    // One channel of the bytes as mono samples of the same width; channel
    // -1 mixes both.
    std::vector<uint8_t> Channel(int channel) const;

    std::shared_ptr<AlOutput> m_output;
    uint32_t m_flags;
    WaveFormat m_format;
    std::vector<uint8_t> m_bytes;
    ALuint m_sources[2] = {0, 0};
    ALuint m_buffers[2] = {0, 0};
    // How many sources and buffers exist, which the destructor frees and the loops walk.
    ALsizei m_sourceCount = 0;
    ALsizei m_bufferCount = 0;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    uint32_t m_frequency = 0;  // 0: the format's rate
    // Used while stopped and by Play; while playing, the position comes from AL.
    uint32_t m_cursor = 0;     // bytes, while not playing
    // Kept so that Upload restarts with the same looping and GetStatus can report it.
    bool m_looping = false;
};

// A 3D buffer gets one source and one buffer. A plain buffer gets two sources, with one buffer for
// mono (shared by both) or two for stereo (left and right).
bool AlSoundBuffer::Create() {
    alGetError();
    const ALsizei sources = Is3D() ? 1 : 2;
    const ALsizei buffers = Is3D() || m_format.channels == 1 ? 1 : 2;
    alGenSources(sources, m_sources);
    if (alGetError() != AL_NO_ERROR) return false;
    m_sourceCount = sources;
    alGenBuffers(buffers, m_buffers);
    if (alGetError() != AL_NO_ERROR) return false;
    m_bufferCount = buffers;
    if (Is3D()) {
        const ALuint s = m_sources[0];
        // World-placed, with a full 360-degree cone so there is no cone attenuation until
        // SetConeAngles narrows it.
        alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcef(s, AL_REFERENCE_DISTANCE, 1.0f);
        alSourcef(s, AL_MAX_DISTANCE, kMaxDistance);
        alSourcef(s, AL_ROLLOFF_FACTOR, m_output->Rolloff());
        alSource3f(s, AL_DIRECTION, 0, 0, -1);
        alSourcef(s, AL_CONE_INNER_ANGLE, 360.0f);
        alSourcef(s, AL_CONE_OUTER_ANGLE, 360.0f);
        alSourcef(s, AL_CONE_OUTER_GAIN, 1.0f);
        if (m_output->Eax()) m_output->Eax()->AddSource(s);
    } else {
        // Relative sources at x = -1 and +1 with no rolloff stay pinned to the listener's ears
        // whatever the listener does.
        for (ALsizei i = 0; i < 2; ++i) {
            alSourcei(m_sources[i], AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcef(m_sources[i], AL_ROLLOFF_FACTOR, 0.0f);
            alSource3f(m_sources[i], AL_POSITION, i == 0 ? -1.0f : 1.0f, 0, 0);
        }
    }
    // Gains and pitch start from their defaults, and the upload fills the AL buffers with the
    // silence made by the constructor.
    ApplyGains();
    ApplyPitch();
    return Upload() == kDsOk;
}

// Reads one frame per blockAlign step, so it expects two channels and is called only for stereo.
// Sums are taken in int, so 16-bit samples cannot overflow: (32767 + 32767) / 2 stays 32767. For
// 8-bit, (0x00 + 0xFF) / 2 gives 0x7F. memcpy avoids unaligned reads.
std::vector<uint8_t> AlSoundBuffer::Channel(int channel) const {
    const uint32_t frames = Frames();
    const uint32_t width = m_format.bitsPerSample / 8;
    std::vector<uint8_t> out(static_cast<size_t>(frames) * width);
    const uint8_t* in = m_bytes.data();
    for (uint32_t f = 0; f < frames; ++f, in += m_format.blockAlign) {
        if (width == 1) {
            out[f] = channel < 0 ? static_cast<uint8_t>((in[0] + in[1]) / 2) : in[channel];
        } else {
            int16_t left, right;
            std::memcpy(&left, in, 2);
            std::memcpy(&right, in + 2, 2);
            const int16_t v = channel < 0 ? static_cast<int16_t>((left + right) / 2) : channel == 0 ? left : right;
            std::memcpy(&out[f * 2], &v, 2);
        }
    }
    return out;
}

// Hands the bytes to AL: sources let go of their buffers first (AL refuses
// to refill a buffer in use), and a playing buffer goes on where it was.
int32_t AlSoundBuffer::Upload() {
    uint32_t position = 0;
    const bool playing = Playing();
    GetCurrentPosition(&position, nullptr);
    alGetError();
    alSourceStopv(m_sourceCount, m_sources);
    for (ALsizei i = 0; i < m_sourceCount; ++i) alSourcei(m_sources[i], AL_BUFFER, 0);
    const ALenum format = m_format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    const ALsizei rate = static_cast<ALsizei>(m_format.samplesPerSec);
    if (m_format.channels == 1) {
        // Mono data goes straight from the bytes, trimmed to whole frames.
        const size_t used = static_cast<size_t>(Frames()) * m_format.blockAlign;
        alBufferData(m_buffers[0], format, m_bytes.data(), static_cast<ALsizei>(used), rate);
    } else {
        for (ALsizei i = 0; i < m_bufferCount; ++i) {
            // A plain buffer puts the left channel in buffer 0 and the right in buffer 1; a 3D
            // buffer gets the two mixed.
            const std::vector<uint8_t> samples = Channel(Is3D() ? -1 : i);
            alBufferData(m_buffers[i], format, samples.data(), static_cast<ALsizei>(samples.size()), rate);
        }
    }
    // The min lets both sources of a plain mono buffer share buffer 0.
    for (ALsizei i = 0; i < m_sourceCount; ++i)
        alSourcei(m_sources[i], AL_BUFFER, static_cast<ALint>(m_buffers[std::min(i, m_bufferCount - 1)]));
    if (alGetError() != AL_NO_ERROR) return kDsFail;
    m_cursor = position;
    // Play starts from the cursor just restored, so playback goes on where it was.
    if (playing) Play(0, 0, m_looping ? kDsbplayLooping : 0);
    return kDsOk;
}

// A range running past the end wraps to the start: with 100 bytes, offset 80 and 30 bytes, the
// first part is 20 bytes at 80 and the second is 10 bytes at 0. The pointers lead into the
// buffer's own bytes, which reach AL only on Unlock.
int32_t AlSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                            uint32_t* secondBytes, uint32_t flags) {
    const uint32_t size = static_cast<uint32_t>(m_bytes.size());
    // The entire-buffer flag overrides the offset and length given.
    if (flags & kDsblockEntireBuffer) bytes = size, offset = 0;
    if (!first || !firstBytes || bytes == 0 || bytes > size || offset >= size) return kDsInvalidArg;
    const uint32_t head = std::min(bytes, size - offset);
    *first = m_bytes.data() + offset;
    *firstBytes = head;
    // The second part is null, and its length 0, when nothing wraps.
    if (second) *second = head < bytes ? m_bytes.data() : nullptr;
    if (secondBytes) *secondBytes = bytes - head;
    return kDsOk;
}

// The first two arguments are ignored. Looping is set first, so a call on a playing buffer only
// changes looping.
int32_t AlSoundBuffer::Play(uint32_t, uint32_t, uint32_t flags) {
    m_looping = flags & kDsbplayLooping;
    alGetError();
    for (ALsizei i = 0; i < m_sourceCount; ++i) alSourcei(m_sources[i], AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE);
    if (Playing()) return AlResult();
    // Each source starts at the cursor's frame, rounded down: a 4410-byte cursor with a blockAlign
    // of 4 gives frame 1102.
    for (ALsizei i = 0; i < m_sourceCount; ++i)
        alSourcei(m_sources[i], AL_SAMPLE_OFFSET, static_cast<ALint>(m_cursor / m_format.blockAlign));
    // Starting all sources in one call keeps the left and right sources of a plain buffer in step.
    alSourcePlayv(m_sourceCount, m_sources);
    // The cursor is spent: a sound that plays to its end starts over.
    m_cursor = 0;
    return AlResult();
}

// A buffer that is not playing keeps its cursor unchanged.
int32_t AlSoundBuffer::Stop() {
    if (!Playing()) return kDsOk;
    uint32_t position = 0;
    // Read before stopping, since AL rewinds a stopped source; the cursor then holds it for Play
    // and GetCurrentPosition.
    GetCurrentPosition(&position, nullptr);
    alSourceStopv(m_sourceCount, m_sources);
    m_cursor = position;
    return kDsOk;
}

int32_t AlSoundBuffer::SetCurrentPosition(uint32_t position) {
    if (position >= m_bytes.size()) return kDsInvalidArg;
    // A stopped buffer's cursor reads back as set; playing starts at its
    // sample frame.
    if (!Playing()) {
        m_cursor = position;
        return kDsOk;
    }
    alGetError();
    // While playing, the cursor is left alone and every source seeks to the frame holding the byte
    // position.
    for (ALsizei i = 0; i < m_sourceCount; ++i)
        alSourcei(m_sources[i], AL_SAMPLE_OFFSET, static_cast<ALint>(position / m_format.blockAlign));
    return AlResult();
}

// The play and write positions are the same value. While playing it comes from AL in frames, so it
// is frame-aligned: frame 1102 with a blockAlign of 4 reads as 4408. The max guards against a
// negative offset.
int32_t AlSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    uint32_t position = m_cursor;
    if (Playing()) {
        ALint frame = 0;
        alGetSourcei(m_sources[0], AL_SAMPLE_OFFSET, &frame);
        position = static_cast<uint32_t>(std::max(frame, 0)) * m_format.blockAlign;
    }
    if (play) *play = position;
    if (write) *write = position;
    return kDsOk;
}

int32_t AlSoundBuffer::GetStatus(uint32_t* status) {
    if (!status) return kDsInvalidArg;
    *status = Playing() ? kDsbstatusPlaying | (m_looping ? kDsbstatusLooping : 0) : 0;
    return kDsOk;
}

void AlSoundBuffer::ApplyGains() {
    const float gain = GainOf(m_volume);
    // Pan plays no part here, since CreateSoundBuffer refuses a 3D buffer that also asks for pan.
    if (Is3D()) {
        alSourcef(m_sources[0], AL_GAIN, gain);
        return;
    }
    // A pan to one side lowers the other side's channel only.
    alSourcef(m_sources[0], AL_GAIN, gain * (m_pan > 0 ? GainOf(-m_pan) : 1.0f));
    alSourcef(m_sources[1], AL_GAIN, gain * (m_pan < 0 ? GainOf(m_pan) : 1.0f));
}

void AlSoundBuffer::ApplyPitch() {
    // A buffer in 22050 Hz set to 44100 plays at pitch 2; zero leaves the pitch at 1.
    const uint32_t rate = m_frequency ? m_frequency : m_format.samplesPerSec;
    const float pitch = static_cast<float>(rate) / static_cast<float>(m_format.samplesPerSec);
    for (ALsizei i = 0; i < m_sourceCount; ++i) alSourcef(m_sources[i], AL_PITCH, pitch);
}

int32_t AlSoundBuffer::SetVolume(int32_t volume) {
    if (!(m_flags & kDsbcapsCtrlVolume)) return kDsControlUnavail;
    if (volume < -10000 || volume > 0) return kDsInvalidArg;
    // Stored before it is applied, so it is kept even when AL reports an error, and SetPan's later
    // ApplyGains uses it.
    m_volume = volume;
    alGetError();
    ApplyGains();
    return AlResult();
}

int32_t AlSoundBuffer::GetVolume(int32_t* volume) {
    if (!(m_flags & kDsbcapsCtrlVolume)) return kDsControlUnavail;
    *volume = m_volume;
    return kDsOk;
}

int32_t AlSoundBuffer::SetPan(int32_t pan) {
    if (!(m_flags & kDsbcapsCtrlPan)) return kDsControlUnavail;
    if (pan < -10000 || pan > 10000) return kDsInvalidArg;
    // Kept, like the volume, for ApplyGains to combine with the volume.
    m_pan = pan;
    alGetError();
    ApplyGains();
    return AlResult();
}

int32_t AlSoundBuffer::SetFrequency(uint32_t frequency) {
    if (!(m_flags & kDsbcapsCtrlFrequency)) return kDsControlUnavail;
    if (frequency != 0 && (frequency < kMinFrequency || frequency > kMaxFrequency)) return kDsInvalidArg;
    // Zero brings back the format's rate.
    m_frequency = frequency;
    alGetError();
    ApplyPitch();
    return AlResult();
}

int32_t AlSoundBuffer::GetFrequency(uint32_t* frequency) {
    if (!(m_flags & kDsbcapsCtrlFrequency)) return kDsControlUnavail;
    *frequency = m_frequency ? m_frequency : m_format.samplesPerSec;
    return kDsOk;
}

// The EAX 2.0 property sets of a 3D buffer of the EAX device.
class AlPropertySet : public DsPropertySet {
public:
    AlPropertySet(std::shared_ptr<AlOutput> output, std::shared_ptr<AlSoundBuffer> buffer)
        : m_output(std::move(output)), m_buffer(std::move(buffer)) {}

    int32_t QuerySupport(const DsGuid& set, uint32_t id, uint32_t* support) override {
        if (!support) return kDsInvalidArg;
        // Any id from zero up to and including the set's flags id is accepted, for both get and
        // set.
        const bool listener = SameGuid(set, kEaxListenerPropertySet) && id <= kEaxListenerFlags;
        const bool buffer = SameGuid(set, kEaxBufferPropertySet) && id <= kEaxBufferFlags;
        if (!listener && !buffer) return kDsNoInterface;
        *support = kKsPropertySupportGet | kKsPropertySupportSet;
        return kDsOk;
    }
    int32_t Set(const DsGuid& set, uint32_t id, const void* value, uint32_t size) override {
        // Both the listener and the buffer property sets go through with this buffer's one source;
        // a zero result from the EAX properties counts as success.
        return m_output->Eax()->Set(set, id, m_buffer->Source(), value, size) == 0 ? kDsOk : kDsFail;
    }

private:
    std::shared_ptr<AlOutput> m_output;
    std::shared_ptr<AlSoundBuffer> m_buffer;
};

// Each Query3DBuffer call makes a new wrapper, so several may drive the same source.
class AlSound3D : public Ds3DBuffer {
public:
    AlSound3D(std::shared_ptr<AlOutput> output, std::shared_ptr<AlSoundBuffer> buffer)
        : m_output(std::move(output)), m_buffer(std::move(buffer)) {}

    int32_t SetPosition(float x, float y, float z, uint32_t apply) override {
        return Vector(AL_POSITION, x, y, z, apply);
    }
    int32_t SetVelocity(float x, float y, float z, uint32_t apply) override {
        return Vector(AL_VELOCITY, x, y, z, apply);
    }
    int32_t SetConeOrientation(float x, float y, float z, uint32_t apply) override {
        return Vector(AL_DIRECTION, x, y, z, apply);
    }
    // Angles are whole degrees, with inside no larger than outside and outside at most 360.
    int32_t SetConeAngles(uint32_t inside, uint32_t outside, uint32_t apply) override {
        if (inside > outside || outside > 360) return kDsInvalidArg;
        m_output->Before3D(apply);
        alSourcef(m_buffer->Source(), AL_CONE_INNER_ANGLE, static_cast<float>(inside));
        alSourcef(m_buffer->Source(), AL_CONE_OUTER_ANGLE, static_cast<float>(outside));
        return AlResult();
    }
    int32_t SetConeOutsideVolume(int32_t volume, uint32_t apply) override {
        if (volume < -10000 || volume > 0) return kDsInvalidArg;
        m_output->Before3D(apply);
        // Uses the same hundredths-of-a-decibel scale as the volume: -10000 silences the sound
        // outside the cone.
        alSourcef(m_buffer->Source(), AL_CONE_OUTER_GAIN, GainOf(volume));
        return AlResult();
    }
    int32_t QueryPropertySet(std::shared_ptr<DsPropertySet>& out) override {
        if (!m_output->Eax()) return kDsNoInterface;
        out = std::make_shared<AlPropertySet>(m_output, m_buffer);
        return kDsOk;
    }

private:
    // Negating z turns the API's left-handed coordinates into AL's: (1, 2, 3) is handed on as (1,
    // 2, -3).
    int32_t Vector(ALenum property, float x, float y, float z, uint32_t apply) {
        if (!Finite(x, y, z)) return kDsInvalidArg;
        m_output->Before3D(apply);
        alSource3f(m_buffer->Source(), property, x, y, -z);
        return AlResult();
    }

    std::shared_ptr<AlOutput> m_output;
    std::shared_ptr<AlSoundBuffer> m_buffer;
};

int32_t AlSoundBuffer::Query3DBuffer(std::shared_ptr<Ds3DBuffer>& out) {
    if (!Is3D()) return kDsNoInterface;
    // shared_from_this keeps the buffer alive for as long as the wrapper lives.
    out = std::make_shared<AlSound3D>(m_output, shared_from_this());
    return kDsOk;
}

void AlOutput::SetRolloff(float rolloff) {
    // Stored for sources made later and pushed to the live ones, skipping buffers already gone;
    // these source calls are held too while updates are deferred.
    m_rolloff = rolloff;
    for (const std::weak_ptr<AlSoundBuffer>& placed : m_placed)
        if (std::shared_ptr<AlSoundBuffer> b = placed.lock()) b->SetRolloff(rolloff);
}

// Every listener from the primary buffer drives the same single AL listener.
class AlListener : public DsListener {
public:
    explicit AlListener(std::shared_ptr<AlOutput> output) : m_output(std::move(output)) {}

    int32_t SetPosition(float x, float y, float z, uint32_t apply) override {
        if (!Finite(x, y, z)) return kDsInvalidArg;
        m_output->Before3D(apply);
        alListener3f(AL_POSITION, x, y, -z);
        return AlResult();
    }
    int32_t SetVelocity(float x, float y, float z, uint32_t apply) override {
        if (!Finite(x, y, z)) return kDsInvalidArg;
        m_output->Before3D(apply);
        alListener3f(AL_VELOCITY, x, y, -z);
        return AlResult();
    }
    int32_t SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) override {
        if (!Finite(fx, fy, fz) || !Finite(tx, ty, tz)) return kDsInvalidArg;
        // Both vectors must point somewhere, and not the same way.
        const float cx = fy * tz - fz * ty, cy = fz * tx - fx * tz, cz = fx * ty - fy * tx;
        if (cx * cx + cy * cy + cz * cz <= 0.0f) return kDsInvalidArg;
        m_output->Before3D(apply);
        // Both vectors have z negated, like positions.
        const ALfloat orientation[6] = {fx, fy, -fz, tx, ty, -tz};
        alListenerfv(AL_ORIENTATION, orientation);
        return AlResult();
    }
    int32_t SetRolloffFactor(float factor, uint32_t apply) override {
        // Written as a negated range test, so NaN fails it as well.
        if (!(factor >= 0.0f && factor <= 10.0f)) return kDsInvalidArg;
        m_output->Before3D(apply);
        m_output->SetRolloff(factor);
        return AlResult();
    }
    int32_t SetDopplerFactor(float factor, uint32_t apply) override {
        if (!(factor >= 0.0f && factor <= 10.0f)) return kDsInvalidArg;
        m_output->Before3D(apply);
        alDopplerFactor(factor);
        return AlResult();
    }
    // Metres per unit: the speed of sound in units.
    int32_t SetDistanceFactor(float factor, uint32_t apply) override {
        // A factor of 0.3048 gives about 1126.3 units per second. The finiteness test refuses
        // factors so small that the quotient overflows, such as 1e-38.
        if (!(factor > 0.0f) || !std::isfinite(kSpeedOfSound / factor)) return kDsInvalidArg;
        m_output->Before3D(apply);
        alSpeedOfSound(kSpeedOfSound / factor);
        return AlResult();
    }
    // Always succeeds: without deferred updates there is nothing held back.
    int32_t CommitDeferredSettings() override {
        m_output->Commit();
        return kDsOk;
    }

private:
    std::shared_ptr<AlOutput> m_output;
};

// Holds no bytes. Its format is only recorded: SetFormat stores it, GetFormat reads it back, and
// nothing of it reaches AL.
class AlPrimaryBuffer : public DsBuffer {
public:
    AlPrimaryBuffer(std::shared_ptr<AlOutput> output, uint32_t flags)
        : m_output(std::move(output)), m_flags(flags), m_format(MakePcmFormat(2, 22050, 8)) {}

    int32_t Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override {
        return kDsPrioLevelNeeded;
    }
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return kDsInvalidCall; }
    // The mix runs while the device is open.
    int32_t Play(uint32_t, uint32_t, uint32_t) override { return kDsOk; }
    int32_t Stop() override { return kDsOk; }
    int32_t SetCurrentPosition(uint32_t) override { return kDsInvalidCall; }
    // There is no cursor, so both positions read as 0.
    int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return kDsOk;
    }
    // Always reports playing and looping, since the mix runs while the device is open.
    int32_t GetStatus(uint32_t* status) override {
        *status = kDsbstatusPlaying | kDsbstatusLooping;
        return kDsOk;
    }
    int32_t Restore() override { return kDsOk; }
    int32_t SetVolume(int32_t) override { return kDsControlUnavail; }
    int32_t GetVolume(int32_t*) override { return kDsControlUnavail; }
    int32_t SetPan(int32_t) override { return kDsControlUnavail; }
    int32_t SetFrequency(uint32_t) override { return kDsControlUnavail; }
    int32_t GetFrequency(uint32_t*) override { return kDsControlUnavail; }
    // The mixer converts whatever it is given: every playable format is
    // taken as it is.
    int32_t SetFormat(const WaveFormat& format) override {
        if (!IsPlayablePcm(format)) return kDsInvalidArg;
        m_format = format;
        return kDsOk;
    }
    int32_t GetFormat(WaveFormat* format) override {
        *format = m_format;
        return kDsOk;
    }
    int32_t QueryListener(std::shared_ptr<DsListener>& out) override {
        // Only a primary buffer created with the 3D flag hands out a listener.
        if (!(m_flags & kDsbcapsCtrl3D)) return kDsNoInterface;
        out = std::make_shared<AlListener>(m_output);
        return kDsOk;
    }
    int32_t Query3DBuffer(std::shared_ptr<Ds3DBuffer>&) override { return kDsNoInterface; }

private:
    std::shared_ptr<AlOutput> m_output;
    uint32_t m_flags;
    WaveFormat m_format;
};

class AlDevice : public DsDevice {
public:
    explicit AlDevice(std::shared_ptr<AlOutput> output) : m_output(std::move(output)) {}

    // A software mixer: any rate, primary formats of 8 and 16 bits, mono and
    // stereo; no hardware buffers or memory.
    int32_t GetCaps(DsCaps* caps) override {
        *caps = DsCaps();
        // The caps are reset first, so every field other than the flags reads as zero.
        caps->flags = kDscapsContinuousRate | kDscapsPrimary16Bit | kDscapsPrimary8Bit | kDscapsPrimaryMono |
                      kDscapsPrimaryStereo;
        return kDsOk;
    }
    // The window handle and level are accepted and ignored.
    int32_t SetCooperativeLevel(intptr_t, uint32_t) override { return kDsOk; }

    int32_t CreateSoundBuffer(const DsBufferDesc& desc, std::shared_ptr<DsBuffer>& out) override {
        // A primary buffer is made without any format or size checks.
        if (desc.flags & kDsbcapsPrimaryBuffer) {
            out = std::make_shared<AlPrimaryBuffer>(m_output, desc.flags);
            return kDsOk;
        }
        if (!desc.format || !IsPlayablePcm(*desc.format) || desc.bufferBytes < kMinBufferBytes ||
            desc.bufferBytes > kMaxBufferBytes || desc.bufferBytes < desc.format->blockAlign)
            return kDsInvalidArg;
        // A 3D buffer has one world-placed source and no pan, so asking for both is refused.
        if ((desc.flags & kDsbcapsCtrl3D) && (desc.flags & kDsbcapsCtrlPan)) return kDsInvalidArg;
        std::shared_ptr<AlSoundBuffer> buffer;
        try {
            buffer = std::make_shared<AlSoundBuffer>(m_output, desc.flags, *desc.format, desc.bufferBytes);
        } catch (const std::bad_alloc&) {
            return kDsOutOfMemory;
        }
        // A failed Create means AL ran out of sources or buffers; the half-made buffer is
        // destroyed here and deletes only what it made.
        if (!buffer->Create()) return kDsOutOfMemory;
        // Registered only after Create succeeds, so rolloff changes reach only working sources.
        if (buffer->Is3D()) m_output->Add3D(buffer);
        out = std::move(buffer);
        return kDsOk;
    }

private:
    std::shared_ptr<AlOutput> m_output;
};

}  // namespace

DsDeviceFactory SystemDsDeviceFactory() {
    DsDeviceFactory factory;
    // The output is acquired before AlOutput is built, and its destructor releases it, so each
    // successful Acquire is matched by one Release.
    factory.create = [](std::shared_ptr<DsDevice>& out) -> int32_t {
        if (!OpenAlOutput::Acquire()) return kDsNoDriver;
        out = std::make_shared<AlDevice>(std::make_shared<AlOutput>());
        return kDsOk;
    };
    // With no AlOutput made yet, a failure releases the output here. A missing EAX library and a
    // failed creation are told apart by asking Supported again.
    factory.createEax = [](std::shared_ptr<DsDevice>& out) {
        if (!OpenAlOutput::Acquire()) return kDsEaxCreateFailed;
        std::unique_ptr<EfxEaxProperties> eax = EfxEaxProperties::Supported() ? EfxEaxProperties::Create() : nullptr;
        if (!eax) {
            const bool supported = EfxEaxProperties::Supported();
            OpenAlOutput::Release();
            return supported ? kDsEaxCreateFailed : kDsEaxLibraryMissing;
        }
        out = std::make_shared<AlDevice>(std::make_shared<AlOutput>(std::move(eax)));
        return kDsEaxCreated;
    };
    return factory;
}
