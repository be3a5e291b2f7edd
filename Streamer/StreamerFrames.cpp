// The sending side: data messages, frame messages, and the process's
// streamer with its encoder.
#include <chrono>
#include <cstring>
#include <mutex>

#include "Streamer/StreamCaptureBuffer.h"
#include "Streamer/StreamerState.h"
#include "Streamer/StreamerVideoEncoder.h"

// Goes up once for each frame that reaches StreamerSendFrame while streamingState is above 1, even
// when that frame is then dropped as too large.
std::atomic<uint32_t> StreamFrameCounter{0};

namespace {

std::atomic<StreamerState*> g_state{nullptr};
std::unique_ptr<StreamerVideoEncoder> g_encoder;

}  // namespace

int StreamerSend(StreamerState& state, uint16_t length, const uint8_t* data) {
    // Nothing is sent while streamingState is 0. Empty payloads and payloads over
    // kStreamMaxPayload are refused with 0.
    if (state.streamingState == 0 || length == 0 || length > kStreamMaxPayload) return 0;
    std::lock_guard<CCriticalSection> lock(state.lock);
    state.sendBuffer[0] = MSG_STREAM_DATA;
    state.sendBuffer[1] = 0;
    state.sendBuffer[2] = 1;
    std::memcpy(state.sendBuffer + 3, data, length);
    // The plug-in is given the payload plus the three prefix bytes. bytesSent and the return value
    // count only the payload.
    if (!state.peer.Send(state.sendBuffer, length + 3u)) return 0;
    state.bytesSent += length;
    return length;
}

void StreamerSendFrame(StreamerState& state, uint8_t* frameBuffer, const uint8_t* frame, size_t size) {
    if (state.streamingState <= 1) return;
    StreamFrameHeader header;
    // The number is taken before the size check, so an oversized frame still uses one up and
    // leaves a gap in the numbering.
    header.frameNumber = StreamFrameCounter++;
    if (kStreamFrameHeaderBytes + size > kStreamMaxPayload) return;
    header.Write(frameBuffer);
    std::memcpy(frameBuffer + kStreamFrameHeaderBytes, frame, size);
    StreamerSend(state, static_cast<uint16_t>(kStreamFrameHeaderBytes + size), frameBuffer);
}

int StreamerEncodeFrame(StreamerState& state, StreamerVideoEncoder& encoder, const uint8_t* capture) {
    StreamerPicture* image = encoder.Image();
    // The image is null when the encoder's Init failed, so no frame is encoded or sent.
    if (!image) return 0;
    StreamerConvertYUV(capture, *image);
    // Frames encoded while none are sent share one presentation time.
    if (!encoder.Encode(StreamFrameCounter)) return 0;
    const uint8_t* frame;
    size_t size;
    while (encoder.NextFrame(frame, size)) StreamerSendFrame(state, encoder.FrameBuffer(), frame, size);
    return 0;
}

StreamerState* Streamer() { return g_state; }

int StreamerInit() {
    if (g_state) return 0;
    // The state is never deleted, and g_state keeps pointing at it even after StreamerShutdown.
    StreamerState* state = new StreamerState();  // lives as long as the process
    g_state = state;
    StreamerConnect(*state);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    g_encoder.reset(new StreamerVideoEncoder());
    // The result of Init is not checked. A failed encoder makes every later StreamerEncodeFrame
    // return at the image check.
    g_encoder->Init();
    return 0;
}

int StreamerEncodeFrame() {
    StreamerState* state = g_state;
    if (!state || !g_encoder) return 0;
    StreamCaptureBuffer& capture = ProcessCaptureBuffer();
    StreamerEncodeFrame(*state, *g_encoder, capture.BeginConvert());
    // EndConvert is reached even when encoding fails, so every BeginConvert is paired with an
    // EndConvert.
    capture.EndConvert();
    return 0;
}

void StreamerShutdown() {
    if (StreamerState* state = g_state) StreamerStop(*state);
    // After this, StreamerEncodeFrame returns at its encoder check. StreamerInit still returns
    // early, because g_state stays set.
    g_encoder.reset();
}
