// A video's frames by their number, decoded with libavformat and libavcodec
// into the blue-green-red, bottom-row-first layout a video texture uploads.
#pragma once

#include <cstdint>
#include <vector>

#include "AvInput.h"
#include "platform/MediaPlugin.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct QemMediaFrames {
public:
    QemMediaFrames() = default;
    ~QemMediaFrames();
    QemMediaFrames(const QemMediaFrames&) = delete;
    QemMediaFrames& operator=(const QemMediaFrames&) = delete;

    // One of QEM_MEDIA_FRAMES_*.
    int32_t Open(int fd, int32_t maxSide, int32_t (*fits)(int32_t, int32_t, int32_t, int32_t),
                 QemMediaFramesInfo& info);
    const uint8_t* Decode(int32_t index);

private:
    bool Seek(int32_t index);
    bool DecodeUpTo(int64_t targetPts);
    bool Convert();

    AvInput input;
    AVFormatContext* format = nullptr;  // input's
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int32_t width = 0, frameWidth = 0, height = 0, count = 0;
    int64_t firstPts = 0;  // of frame 0, in the stream's time base (one tick a frame)
    int32_t held = -1;     // frame in `pixels`
    int32_t next = -1;     // frame the decoder delivers next without a seek, -1 unknown
    int64_t lastPts = -1;
    std::vector<uint8_t> pixels;
};
