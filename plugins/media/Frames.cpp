#include "Frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

QemMediaFrames::~QemMediaFrames() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
}

int32_t QemMediaFrames::Open(int fd, int32_t maxSide, int32_t (*fits)(int32_t, int32_t, int32_t, int32_t),
                             QemMediaFramesInfo& info) {
    // Only the AVI reader: whatever else the bytes might be taken for is not
    // a video texture.
    std::string error;
    if (!input.Open(fd, "avi", "", error)) return QEM_MEDIA_FRAMES_NO_STREAM;
    format = input.Format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* s = format->streams[i];
        if (stream < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream = static_cast<int>(i);
        } else {
            s->discard = AVDISCARD_ALL;
        }
    }
    if (stream < 0) return QEM_MEDIA_FRAMES_NO_STREAM;
    AVStream* s = format->streams[stream];
    // An empty stream has no frame to show and no frame period.
    if (s->nb_frames <= 0) return QEM_MEDIA_FRAMES_NO_STREAM;
    count = static_cast<int32_t>(std::min<int64_t>(s->nb_frames, INT32_MAX));
    uint32_t period = 1;
    if (s->time_base.num > 0 && s->time_base.den > 0) {
        const int64_t total = av_rescale_q(count, s->time_base, AVRational{1, 1000});
        period = static_cast<uint32_t>(std::clamp<int64_t>(total / count, 1, UINT32_MAX));
    }
    // Frame numbers are added to the start, which comes from the file: kept
    // where no sum can leave the range.
    constexpr int64_t kFarthest = int64_t{1} << 62;
    firstPts = s->start_time != AV_NOPTS_VALUE ? std::clamp<int64_t>(s->start_time, -kFarthest, kFarthest) : 0;

    const AVCodecParameters* par = s->codecpar;
    if (par->width <= 0 || par->height <= 0) return QEM_MEDIA_FRAMES_NO_DECODER;
    // A frame takes its decoded planes and a copy in three bytes per texel.
    if (par->width > maxSide || par->height > maxSide || !fits || !fits(par->width, par->height, 3, 2))
        return QEM_MEDIA_FRAMES_TOO_LARGE;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return QEM_MEDIA_FRAMES_NO_DECODER;
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, par) < 0) return QEM_MEDIA_FRAMES_NO_DECODER;
    codec->thread_count = 1;
    // No frame may come out larger than the stream says it is.
    if (AvInput::OpenDecoder(codec, decoder, AvCodecs::kVideoPictures, int64_t{par->width} * par->height) < 0)
        return QEM_MEDIA_FRAMES_NO_DECODER;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) return QEM_MEDIA_FRAMES_NO_DECODER;

    width = par->width;
    height = par->height;
    frameWidth = (par->width + 1) & ~1;
    pixels.assign(static_cast<size_t>(frameWidth) * static_cast<size_t>(height) * 3, 0);
    next = 0;  // the file is read from its start
    info.frameWidth = frameWidth;
    info.height = height;
    info.count = count;
    info.periodMs = period;
    return QEM_MEDIA_FRAMES_OPENED;
}

const uint8_t* QemMediaFrames::Decode(int32_t index) {
    if (!codec || index < 0 || index >= count) return nullptr;
    if (index == held) return pixels.data();
    held = -1;
    // Frames in order decode on; any other one is reached from the key frame before it.
    if (index != next && !Seek(index)) return nullptr;
    next = -1;
    if (!DecodeUpTo(firstPts + index) || !Convert()) return nullptr;
    held = index;
    next = index + 1;
    return pixels.data();
}

bool QemMediaFrames::Seek(int32_t index) {
    if (av_seek_frame(format, stream, firstPts + index, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(codec);
    lastPts = -1;
    return true;
}

// Decodes until a frame at or past `targetPts` is in `frame`. The file is
// finite and every turn takes a packet or a frame, so this ends.
bool QemMediaFrames::DecodeUpTo(int64_t targetPts) {
    bool draining = false;
    for (;;) {
        const int got = avcodec_receive_frame(codec, frame);
        if (got == 0) {
            int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) pts = lastPts + 1;
            lastPts = pts;
            if (pts >= targetPts) return true;
            av_frame_unref(frame);
            continue;
        }
        if (got != AVERROR(EAGAIN)) return false;  // the end, or a decoder that gave up
        if (draining) return false;
        if (av_read_frame(format, packet) < 0) {
            // The end of the file: whatever the decoder still holds comes out now.
            draining = true;
            if (avcodec_send_packet(codec, nullptr) < 0) return false;
            continue;
        }
        if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(codec, packet);
            // A damaged packet is passed over, as the decoder would.
            (void)sent;
        }
        av_packet_unref(packet);
    }
}

bool QemMediaFrames::Convert() {
    if (frame->width <= 0 || frame->height <= 0) return false;
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  width, height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler) {
        av_frame_unref(frame);
        return false;
    }
    const int stride = frameWidth * 3;
    uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    const int rows = sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    av_frame_unref(frame);
    if (rows != height) return false;
    // Bottom row first, as the texture matrix of the upload expects.
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels.data() + static_cast<size_t>(top) * stride;
        uint8_t* b = pixels.data() + static_cast<size_t>(bottom) * stride;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    return true;
}
