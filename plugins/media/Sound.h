// A media file's first sound (MP3, or a video's sound track) decoded with
// libavformat and libavcodec and converted by libswresample to 16-bit
// stereo at the rate asked for. A decoded frame is converted a piece at a
// time as the sound is rendered, so that what a conversion holds stays
// short however many samples a packet has and whatever its rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "AvInput.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

struct QemMediaSound {
public:
    QemMediaSound() = default;
    ~QemMediaSound();
    QemMediaSound(const QemMediaSound&) = delete;
    QemMediaSound& operator=(const QemMediaSound&) = delete;

    // Reads the file with the demuxer and decodes its first sound; false
    // with the reason when it has no sound libav can decode.
    bool Open(int fd, const char* demuxer, const std::string& path, int32_t rate, std::string& error);
    int64_t LengthMs() const { return m_lengthMs; }

    size_t Render(int16_t* out, size_t frames);
    bool Seek(int64_t milliseconds);

    // The frames at `rate` to drop when a seek to targetMs lands on a frame
    // at atMs: none when it lands at or past the target.
    static int64_t SkipFrames(int64_t targetMs, int64_t atMs, int32_t rate);

    // The most stereo frames one piece of conversion makes.
    static constexpr int kPieceFrames = 4096;

private:
    // Converts the next piece of sound into m_pcm (decoding a frame when
    // none is held); false at the end.
    bool DecodeMore();
    // Makes the resampler take the frame as it is; false when the frame
    // does not play (it is then passed over).
    bool Accept(const AVFrame* frame);
    // The held frame's next samples, or what the resampler still holds at
    // the end (no frame), into m_pcm; false when they made nothing.
    bool ConvertPiece();
    // Whether the frame is what the resampler takes.
    bool Matches(const AVFrame* frame) const;
    // Whether a sound of the rate and the channels plays; a warning in the
    // log when not, `error` saying why.
    bool Playable(int rate, int channels, std::string& error) const;
    void Free();

    AvInput m_input;
    AVFormatContext* m_format = nullptr;  // m_input's
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_resampler = nullptr;
    // The frame being converted, and how many of its samples went.
    AVFrame* m_frame = nullptr;
    bool m_holding = false;
    int m_frameAt = 0;
    AVPacket* m_packet = nullptr;
    std::string m_name;
    int m_stream = -1;
    int32_t m_rate = 44100;
    // What the resampler takes.
    AVChannelLayout m_inLayout = {};
    int m_inFormat = -1;
    int m_inRate = 0;
    bool m_drained = false;   // the demuxer gave its last packet
    bool m_finished = false;  // the decoder gave its last frame
    int64_t m_lengthMs = 0;
    // Converted frames not rendered yet (interleaved, one piece at most),
    // from m_next on, and how many stereo frames before a seek's target are
    // still to be dropped.
    std::vector<int16_t> m_pcm;
    size_t m_next = 0;
    int64_t m_skip = 0;
    int64_t m_seekTarget = -1;
};
