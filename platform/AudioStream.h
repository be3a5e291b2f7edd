// Sound that a decoder makes as it plays: a thread of its own asks the
// decoder for 16-bit stereo frames and queues them on an OpenAL streaming
// source of the process's output (OpenAlOutput.h), listener-relative at the
// origin. At the decoder's end the stream starts it again (repeat) or, once
// the last frame was heard, calls the end callback and halts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include <AL/al.h>

class AudioStream {
public:
    class Decoder {
    public:
        virtual ~Decoder() = default;
        // Up to `frames` stereo frames into out; fewer than asked only at
        // the end, 0 after it.
        virtual size_t Render(int16_t* out, size_t frames) = 0;
        // The next frame rendered is the one at the position.
        virtual bool Seek(int64_t milliseconds) = 0;
    };

    static constexpr int kRate = 44100;

    AudioStream(Decoder& decoder, std::function<void()> ended);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Holds the output and makes the source; false when no output opens.
    bool Open();
    void Play(bool repeat);
    void Halt();
    bool Seek(int64_t milliseconds);
    void SetGain(float gain);
    // The position heard, in milliseconds.
    int64_t PositionMs();
    bool Playing();
    void Close();

private:
    static constexpr int kBuffers = 4;
    static constexpr size_t kBufferFrames = 2048;

    void Run();
    // Fills and queues every free buffer; false once the decoder is done and
    // nothing was queued.
    void Feed();
    void Drop();

    Decoder& m_decoder;
    std::function<void()> m_ended;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_open = false;
    bool m_quit = false;
    bool m_playing = false;
    bool m_repeat = false;
    bool m_decoderDone = false;
    ALuint m_source = 0;
    ALuint m_buffers[kBuffers] = {};
    ALuint m_free[kBuffers] = {};
    int m_freeCount = 0;
    // Frames of the buffers taken back from the source since the last seek,
    // and where that seek went.
    int64_t m_heardFrames = 0;
    int64_t m_seekFrames = 0;
};
