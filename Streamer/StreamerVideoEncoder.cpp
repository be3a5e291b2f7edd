/*
 * Implements the encoder wrapper over the plug-in's encoder functions, and the conversion of a
 * blue-green-red capture into its YV12 picture. Init fetches the plug-in table, creates the
 * encoder with fixed settings and reads the plane pointers and strides into m_picture. Image
 * exposes that picture only after Init succeeds. StreamerConvertYUV fills it, Encode compresses
 * it, and NextFrame then drains the frames. The frame buffer is allocated and zeroed in the
 * constructor, whether or not Init later succeeds.
 */
#include "Streamer/StreamerVideoEncoder.h"

#include "Streamer/Raknet/StreamPeer.h"
#include "Streamer/Raknet/StreamPlugin.h"

namespace {

constexpr int32_t kThreads = 4;
constexpr int32_t kBitrate = 512;  // kbit/s
constexpr int32_t kKeyFrameDistance = 45;

}  // namespace

StreamerVideoEncoder::StreamerVideoEncoder() : m_frameBuffer(new uint8_t[kFrameBufferBytes]()) {}

StreamerVideoEncoder::~StreamerVideoEncoder() {
    if (m_encoder) m_plugin->DestroyEncoder(m_encoder);
}

bool StreamerVideoEncoder::Init() {
    if (m_encoder) return true;
    m_plugin = StreamPluginFunctions();
    if (!m_plugin) return false;
    m_encoder = m_plugin->CreateEncoder(kWidth, kHeight, kThreads, kBitrate, kKeyFrameDistance);
    // The plane pointers and strides are read once, right after the encoder is made.
    if (m_encoder) m_plugin->Planes(m_encoder, m_picture.planes, m_picture.strides);
    return m_encoder != nullptr;
}

bool StreamerVideoEncoder::Encode(int64_t pts) { return m_encoder && m_plugin->Encode(m_encoder, pts); }

bool StreamerVideoEncoder::NextFrame(const uint8_t*& data, size_t& size) {
    return m_encoder && m_plugin->NextFrame(m_encoder, &data, &size);
}

int StreamerConvertYUV(const uint8_t* capture, StreamerPicture& image) {
    const int width = StreamerVideoEncoder::kWidth, height = StreamerVideoEncoder::kHeight;
    for (int row = 0; row < height; ++row) {
        // Capture rows are packed with no padding: 640 × 3 = 1920 bytes per row.
        const uint8_t* p = capture + static_cast<size_t>(row) * width * 3;
        uint8_t* y = image.planes[0] + static_cast<ptrdiff_t>(row) * image.strides[0];
        for (int col = 0; col < width; ++col, p += 3) {
            const int b = p[0], g = p[1], r = p[2];
            // The weights sum to 1000 and the shift divides by 1024. White (255, 255, 255)
            // therefore gives 255000 >> 10 = 249.
            y[col] = static_cast<uint8_t>((299 * r + 587 * g + 114 * b) >> 10);
        }
    }
    // Chroma is point-sampled: the block's first pixel, no averaging.
    for (int row = 0; row < height / 2; ++row) {
        // Each chroma row samples capture row 2 × row. The step of 6 bytes skips to every second
        // pixel.
        const uint8_t* p = capture + static_cast<size_t>(row) * 2 * width * 3;
        uint8_t* u = image.planes[1] + static_cast<ptrdiff_t>(row) * image.strides[1];
        uint8_t* v = image.planes[2] + static_cast<ptrdiff_t>(row) * image.strides[2];
        for (int col = 0; col < width / 2; ++col, p += 6) {
            const int b = p[0], g = p[1], r = p[2];
            // The chroma weights sum to 0, so any grey gives 128000 >> 10 = 125 for both U and V.
            u[col] = static_cast<uint8_t>((500 * b - 331 * g - 169 * r + 128000) >> 10);
            v[col] = static_cast<uint8_t>((500 * r - 419 * g - 81 * b + 128000) >> 10);
        }
    }
    return 1;
}
