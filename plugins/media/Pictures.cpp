/*
 * Decodes one video stream's pictures in order and scales them into a caller's buffer. Open sets
 * up the input, limits which decoders may run and rejects pictures too large for a window. Next
 * decodes the following picture into m_frame and marks it held, Put scales the held picture into
 * BGR0 pixels and then releases it, and Seek drops any held picture, moves the input and flushes
 * the decoder. m_held and m_drained carry this state between calls, so Next, Seek and Put need a
 * successful Open first.
 */
#include "Pictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// The libav free functions accept null, so this teardown also works after an Open that failed
// partway.
QemMediaPictures::~QemMediaPictures() {
    sws_freeContext(m_scaler);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_codec);
    m_input.Close();
}

bool QemMediaPictures::Open(int fd, const char* demuxer, const std::string& path, int32_t maxSide,
                            std::string& error) {
    if (!m_input.Open(fd, demuxer, path, error)) return false;
    m_format = m_input.Format();
    // The pictures' decoders only, none of their pictures larger than a
    // window takes; the sound track is another reader's.
    const int64_t maxPixels = int64_t{maxSide} * maxSide;
    if (m_input.FindStreamInfo(AVMEDIA_TYPE_VIDEO, AvCodecs::kVideoPictures, maxPixels) < 0) {
        error = "Cannot read " + path;
        return false;
    }
    const AVCodec* decoder = nullptr;
    // A negative index, or no decoder, means the file has no video stream that can be decoded.
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder) {
        error = "No picture in " + path;
        return false;
    }
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec || avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0 ||
        AvInput::OpenDecoder(m_codec, decoder, AvCodecs::kVideoPictures, maxPixels) < 0) {
        // Freeing the context here makes Width and Height return 0 after a failed Open.
        avcodec_free_context(&m_codec);
        error = "Cannot decode the picture of " + path;
        return false;
    }
    // A 1920x1080 stream with a maxSide of 1024 is refused here, because its width is over the
    // limit.
    if (m_codec->width <= 0 || m_codec->height <= 0 || m_codec->width > maxSide || m_codec->height > maxSide) {
        avcodec_free_context(&m_codec);
        error = "The picture of " + path + " has no size a window takes";
        return false;
    }
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    // If one allocation fails, the other pointer may still be set; the destructor frees it.
    if (!m_frame || !m_packet) {
        error = "Out of memory";
        return false;
    }
    const AVStream* stream = m_format->streams[m_stream];
    // The format's duration is in AV_TIME_BASE units (microseconds), so 5,000,000 becomes 5000 ms.
    // Without either duration the length stays 0.
    if (m_format->duration > 0)
        m_lengthMs = m_format->duration / (AV_TIME_BASE / 1000);
    else if (stream->duration > 0)
        m_lengthMs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    return true;
}

int32_t QemMediaPictures::Width() const { return m_codec ? m_codec->width : 0; }
int32_t QemMediaPictures::Height() const { return m_codec ? m_codec->height : 0; }

int64_t QemMediaPictures::FrameMs() const {
    const AVStream* stream = m_format->streams[m_stream];
    int64_t pts = m_frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return -1;
    // The stream's start is subtracted so that the first picture lands near 0. For example, with a
    // time base of 1/90000, a start of 900 and a pts of 91,800, the difference 90,900 becomes 1010
    // ms.
    if (stream->start_time != AV_NOPTS_VALUE) pts -= stream->start_time;
    return av_rescale_q(pts, stream->time_base, AVRational{1, 1000});
}

bool QemMediaPictures::Decode() {
    for (;;) {
        const int got = avcodec_receive_frame(m_codec, m_frame);
        if (got == 0) return true;
        // EAGAIN means the decoder needs another packet. Any other error, including EOF once the
        // decoder is drained, ends the pictures.
        if (got != AVERROR(EAGAIN)) return false;
        if (m_drained) return false;
        if (av_read_frame(m_format, m_packet) < 0) {
            // At the end of the file, one null packet puts the decoder into draining mode, so it
            // still hands back the pictures it holds before returning EOF.
            m_drained = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        // Packets from other streams, such as sound, are dropped.
        if (m_packet->stream_index == m_stream) avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
    }
}

bool QemMediaPictures::Next(int64_t& milliseconds) {
    // A picture that Next decoded but Put never took is released before the frame is reused.
    if (m_held) av_frame_unref(m_frame);
    m_held = Decode();
    milliseconds = m_held ? FrameMs() : -1;
    return m_held;
}

void QemMediaPictures::Seek(int64_t milliseconds) {
    if (m_held) av_frame_unref(m_frame);
    m_held = false;
    const AVStream* stream = m_format->streams[m_stream];
    int64_t ts = av_rescale_q(milliseconds, AVRational{1, 1000}, stream->time_base);
    // The start comes from the file: a sum out of range seeks nowhere.
    if (stream->start_time == AV_NOPTS_VALUE || !__builtin_add_overflow(ts, stream->start_time, &ts))
        av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD);
    // Flushing drops the pictures decoded from the old position. Clearing m_drained lets reading
    // resume after the input has reached its end.
    avcodec_flush_buffers(m_codec);
    m_drained = false;
}

bool QemMediaPictures::Put(uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    if (!m_held) return false;
    // The cached scaler is reused while the sizes and formats stay the same, and rebuilt when they
    // change. BGR0 takes 4 bytes a pixel, and stride is the caller's byte count per row.
    m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height,
                                    static_cast<AVPixelFormat>(m_frame->format), width, height, AV_PIX_FMT_BGR0,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
    bool put = false;
    if (m_scaler) {
        uint8_t* planes[1] = {pixels};
        const int strides[1] = {stride};
        sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides);
        put = true;
    }
    // The picture is released whether or not scaling worked, so each picture is put at most once.
    // Put then returns false until the next Next.
    av_frame_unref(m_frame);
    m_held = false;
    return put;
}
