// The streamer's VP8 encoder, from the streaming plug-in (StreamPlugin.h):
// one 640 x 480 YV12 picture with packed rows, filled from a capture by
// StreamerConvertYUV, and a real-time encoder set for 512 kbit/s, four
// threads, error resilience, no look-ahead and a key frame at least every
// 45 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct QemStreamPlugin;

// The picture's planes: Y (width x height), U and V (half each way), and
// the bytes from one row to the next of each.
struct StreamerPicture {
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int32_t strides[3] = {0, 0, 0};
};

class StreamerVideoEncoder {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    // Room for a frame's header and data while it is sent.
    static constexpr size_t kFrameBufferBytes = 256000;

    StreamerVideoEncoder();
    ~StreamerVideoEncoder();
    StreamerVideoEncoder(const StreamerVideoEncoder&) = delete;
    StreamerVideoEncoder& operator=(const StreamerVideoEncoder&) = delete;

    // Allocates the picture and starts the encoder; false, with one line on
    // standard error, when libvpx or the plug-in refuses.
    bool Init();
    bool Ready() const { return m_encoder != nullptr; }
    StreamerPicture* Image() { return m_encoder ? &m_picture : nullptr; }
    // Encodes the picture at the presentation time (duration 1, real-time
    // deadline); false when the encoder is not ready or fails (a failure
    // writes one line, until an encode succeeds again).
    bool Encode(int64_t pts);
    // The next frame of the last encode (other packets are skipped); false
    // when there are no more.
    bool NextFrame(const uint8_t*& data, size_t& size);

    uint8_t* FrameBuffer() { return m_frameBuffer.get(); }

private:
    const QemStreamPlugin* m_plugin = nullptr;
    void* m_encoder = nullptr;  // the plug-in's
    StreamerPicture m_picture;
    std::unique_ptr<uint8_t[]> m_frameBuffer;
};

// Fills the picture's planes from a capture (640 x 480 pixels of blue,
// green, red, bottom row first) in integer arithmetic:
//   Y = (299 R + 587 G + 114 B) >> 10 for every pixel,
//   U = (500 B - 331 G - 169 R + 128000) >> 10 and
//   V = (500 R - 419 G - 81 B + 128000) >> 10 from the first pixel of each
// 2 x 2 block. Capture row 0 becomes picture row 0. Answers 1.
int StreamerConvertYUV(const uint8_t* capture, StreamerPicture& image);
