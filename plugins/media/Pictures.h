// A video's pictures in order of time, decoded with libavformat and
// libavcodec and scaled by libswscale, for a player that shows them when
// they are due.
#pragma once

#include <cstdint>
#include <string>

#include "AvInput.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct QemMediaPictures {
public:
    QemMediaPictures() = default;
    ~QemMediaPictures();
    QemMediaPictures(const QemMediaPictures&) = delete;
    QemMediaPictures& operator=(const QemMediaPictures&) = delete;

    // The first video stream that decodes, its pictures at most maxSide on
    // either side; false with the reason.
    bool Open(int fd, const char* demuxer, const std::string& path, int32_t maxSide, std::string& error);
    int32_t Width() const;
    int32_t Height() const;
    int64_t LengthMs() const { return m_lengthMs; }

    // The next picture into m_frame: true with its time (-1 without one);
    // false at the end.
    bool Next(int64_t& milliseconds);
    void Seek(int64_t milliseconds);
    bool Put(uint8_t* pixels, int32_t width, int32_t height, int32_t stride);

private:
    bool Decode();
    int64_t FrameMs() const;

    AvInput m_input;
    AVFormatContext* m_format = nullptr;  // m_input's
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    int m_stream = -1;
    bool m_drained = false;
    bool m_held = false;
    int64_t m_lengthMs = 0;
};
