/*
 * Open acquires the shared output, makes one source and kBuffers buffers (all on the free stack at
 * first) and starts Run on its own thread. Run sleeps until Play. After that it calls Feed roughly
 * every 10 ms, which takes back played buffers, counts their frames as heard, refills free buffers
 * from the decoder and restarts the source when it has starved. m_lock guards the flags and the
 * source between the public methods and the thread. Close stops the thread before it deletes
 * anything.
 */
#include "platform/AudioStream.h"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/OpenAlOutput.h"

AudioStream::AudioStream(Decoder& decoder, std::function<void()> ended)
    : m_decoder(decoder), m_ended(std::move(ended)) {}

AudioStream::~AudioStream() { Close(); }

bool AudioStream::Open() {
    // A second Open is a no-op that succeeds.
    if (m_open) return true;
    if (!OpenAlOutput::Acquire()) return false;
    // Clears any pending error, so the checks below see only the errors of these calls.
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        // Each failure path undoes exactly what succeeded before it, so every Acquire is matched
        // by one Release.
        OpenAlOutput::Release();
        return false;
    }
    alGenBuffers(kBuffers, m_buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &m_source);
        OpenAlOutput::Release();
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) m_free[i] = m_buffers[i];
    m_freeCount = kBuffers;
    // A relative source at the origin with rolloff 0 is heard at the same level wherever the
    // listener stands.
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(m_source, AL_POSITION, 0, 0, 0);
    alSourcef(m_source, AL_ROLLOFF_FACTOR, 0);
    m_open = true;
    m_quit = false;
    // The thread starts last, once the source, the buffers and the flags it reads are ready.
    m_thread = std::thread(&AudioStream::Run, this);
    return true;
}

void AudioStream::Close() {
    if (!m_open) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // m_quit is set under the lock, so Run cannot check it and then miss this notify before it
        // waits.
        m_quit = true;
        m_wake.notify_all();
    }
    // The thread is joined first because Run uses the source and buffers deleted below.
    m_thread.join();
    alSourceStop(m_source);
    // Detaches the queued buffers so that they can be deleted.
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    alDeleteBuffers(kBuffers, m_buffers);
    m_open = false;
    OpenAlOutput::Release();
}

void AudioStream::Play(bool repeat) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_playing = true;
    m_repeat = repeat;
    ALint queued = 0;
    if (m_open) alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    // With nothing queued yet, the woken thread's Feed queues buffers and starts the source
    // itself.
    if (queued > 0) alSourcePlay(m_source);
    m_wake.notify_all();
}

void AudioStream::Halt() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_playing = false;
    // Pausing keeps the queued buffers and the offset, so Play resumes from the same point.
    if (m_open) alSourcePause(m_source);
}

bool AudioStream::Playing() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_playing;
}

// Called with m_lock held. After the stop, every queued buffer is unqueued, played or not, and
// goes back on the free stack so that Feed refills from the new position.
void AudioStream::Drop() {
    alSourceStop(m_source);
    ALint queued = 0;
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        m_free[m_freeCount++] = buffer;
    }
    alSourceRewind(m_source);
}

bool AudioStream::Seek(int64_t milliseconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open) Drop();
    if (!m_decoder.Seek(milliseconds)) return false;
    m_decoderDone = false;
    // For example, 1500 ms gives 1500 * 44100 / 1000 = 66150 frames.
    m_seekFrames = milliseconds * kRate / 1000;
    m_heardFrames = 0;
    m_wake.notify_all();
    return true;
}

void AudioStream::SetGain(float gain) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open) alSourcef(m_source, AL_GAIN, gain);
}

int64_t AudioStream::PositionMs() {
    std::lock_guard<std::mutex> guard(m_lock);
    ALint offset = 0;
    if (m_open) alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    // With 66150 seek frames, 4096 heard frames and an offset of 1000, (66150 + 4096 + 1000) *
    // 1000 / 44100 = 1615 ms.
    return (m_seekFrames + m_heardFrames + offset) * 1000 / kRate;
}

void AudioStream::Feed() {
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        ALint bytes = 0;
        alGetBufferi(buffer, AL_SIZE, &bytes);
        // A stereo 16-bit frame is 4 bytes, so a full buffer of 8192 bytes counts as 2048 frames.
        m_heardFrames += bytes / 4;
        m_free[m_freeCount++] = buffer;
    }
    // Room for one full buffer: 2048 frames of two samples each.
    std::vector<int16_t> pcm(kBufferFrames * 2);
    while (m_freeCount > 0 && !m_decoderDone) {
        size_t frames = 0;
        bool rewound = false;
        // Fills one buffer, and with repeat it may run across the decoder's end into a new start.
        while (frames < kBufferFrames) {
            const size_t n = m_decoder.Render(pcm.data() + frames * 2, kBufferFrames - frames);
            frames += n;
            if (frames == kBufferFrames) break;
            // The decoder's end: again from the start (unless that gives
            // nothing either), or the last buffer.
            if (n > 0) rewound = false;
            if (m_repeat && !rewound && m_decoder.Seek(0)) {
                rewound = true;
                continue;
            }
            m_decoderDone = true;
            break;
        }
        // With no frames at all, the buffer stays free and nothing more is queued.
        if (frames == 0) {
            m_decoderDone = true;
            break;
        }
        const ALuint buffer = m_free[--m_freeCount];
        // A short last buffer is queued with only its real size, frames * 4 bytes.
        alBufferData(buffer, AL_FORMAT_STEREO16, pcm.data(), static_cast<ALsizei>(frames * 4), kRate);
        alSourceQueueBuffers(m_source, 1, &buffer);
    }
    ALint state = 0, queued = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    // Restarts a source that stopped after running out of queued data, or that was never started.
    if (queued > 0 && state != AL_PLAYING) alSourcePlay(m_source);
}

void AudioStream::Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_quit) {
        if (!m_playing) {
            m_wake.wait(guard);
            continue;
        }
        Feed();
        ALint queued = 0;
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
        // Feed has already taken back the played buffers, so a queue of 0 with the decoder done
        // means the last frame has been heard.
        if (m_decoderDone && queued == 0) {
            m_playing = false;
            // The callback runs without the lock, so it may call Play, Halt or Seek without
            // deadlocking on m_lock.
            guard.unlock();
            if (m_ended) m_ended();
            guard.lock();
            continue;
        }
        // Play, Seek and Close end this wait early through m_wake.
        m_wake.wait_for(guard, std::chrono::milliseconds(10));
    }
}
