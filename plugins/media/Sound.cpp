#include "Sound.h"

#include <algorithm>
#include <cstring>

#include "LibraryLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

int64_t QemMediaSound::SkipFrames(int64_t targetMs, int64_t atMs, int32_t rate) {
    // The frame's time comes from the file: it may lie anywhere (libav
    // answers a time past the range with INT64_MIN). No more than the whole
    // range of milliseconds at the rate is skipped.
    if (atMs >= targetMs || rate <= 0) return 0;
    int64_t ahead = 0;
    if (__builtin_sub_overflow(targetMs, atMs, &ahead)) ahead = INT64_MAX;
    const int64_t most = INT64_MAX / rate;
    return std::min(ahead, most) * rate / 1000;
}

QemMediaSound::~QemMediaSound() { Free(); }

bool QemMediaSound::Matches(const AVFrame* frame) const {
    if (frame->format != m_inFormat || frame->sample_rate != m_inRate) return false;
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || m_inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
        return frame->ch_layout.nb_channels == m_inLayout.nb_channels;
    return av_channel_layout_compare(&frame->ch_layout, &m_inLayout) == 0;
}

bool QemMediaSound::Playable(int rate, int channels, std::string& error) const {
    if (PlayableSound(rate, channels)) return true;
    error = "The sound of " + m_name + " does not play: " + std::to_string(rate) + " Hz, " +
            std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " (sounds play at " +
            std::to_string(kMinSoundRate) + " to " + std::to_string(kMaxSoundRate) + " Hz, with 1 to " +
            std::to_string(kMaxSoundChannels) + " channels)";
    LibraryLog::Process().Line("QemMedia", "warning: " + error);
    return false;
}

void QemMediaSound::Free() {
    av_channel_layout_uninit(&m_inLayout);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    m_holding = false;
    swr_free(&m_resampler);
    avcodec_free_context(&m_codec);
    m_input.Close();
    m_format = nullptr;
}

bool QemMediaSound::Open(int fd, const char* demuxer, const std::string& path, int32_t rate, std::string& error) {
    Free();
    m_name = path;
    m_rate = rate > 0 ? rate : 44100;
    if (!m_input.Open(fd, demuxer, path, error)) return false;
    m_format = m_input.Format();
    // The sound's decoders only: a file's pictures (an MP3 file's cover, a
    // video's frames) are never decoded here.
    const char* codecs =
        std::strcmp(demuxer ? demuxer : "", "mp3") == 0 ? AvCodecs::kMpegAudio : AvCodecs::kVideoSound;
    int code;
    if ((code = m_input.FindStreamInfo(AVMEDIA_TYPE_AUDIO, codecs, 1)) < 0) {
        error = "Cannot read " + path + ": " + AvErrorText(code);
        return false;
    }
    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder) {
        error = "No sound in " + path;
        return false;
    }
    AVStream* stream = m_format->streams[m_stream];
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0 ||
        (code = AvInput::OpenDecoder(m_codec, decoder, codecs, 1)) < 0) {
        error = "Cannot decode the sound of " + path;
        return false;
    }
    // The resampler is sized for the rate and the channels: a file's claim
    // of more than any sound has is refused before it is made.
    if (!Playable(m_codec->sample_rate, m_codec->ch_layout.nb_channels, error)) return false;
    if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&m_codec->ch_layout, m_codec->ch_layout.nb_channels);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, m_rate, &m_codec->ch_layout,
                            m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(m_resampler) < 0 || av_channel_layout_copy(&m_inLayout, &m_codec->ch_layout) < 0) {
        error = "Cannot convert the sound of " + path;
        return false;
    }
    m_inFormat = m_codec->sample_fmt;
    m_inRate = m_codec->sample_rate;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet) {
        error = "Out of memory";
        return false;
    }
    if (m_format->duration > 0)
        m_lengthMs = m_format->duration / (AV_TIME_BASE / 1000);
    else if (stream->duration > 0)
        m_lengthMs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    // A file that gives no sound at all is no sound file.
    if (!DecodeMore()) {
        error = "No sound decodes in " + path;
        return false;
    }
    return true;
}

bool QemMediaSound::Accept(const AVFrame* frame) {
    // A stream may change its layout, format or rate between frames: the
    // resampler takes each frame as it is, or the frame is passed over.
    if (Matches(frame)) return m_resampler != nullptr;
    std::string refused;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout layout = {};
    if (!Playable(frame->sample_rate, frame->ch_layout.nb_channels, refused) ||
        (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
             ? (av_channel_layout_default(&layout, frame->ch_layout.nb_channels), false)
             : av_channel_layout_copy(&layout, &frame->ch_layout) < 0))
        return false;
    swr_free(&m_resampler);
    const bool made = swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, m_rate, &layout,
                                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                          nullptr) >= 0 &&
                      swr_init(m_resampler) >= 0;
    av_channel_layout_uninit(&m_inLayout);
    m_inLayout = layout;
    m_inFormat = frame->format;
    m_inRate = frame->sample_rate;
    if (!made) swr_free(&m_resampler);
    return made;
}

bool QemMediaSound::ConvertPiece() {
    if (!m_resampler) {
        // No resampler is left (a seek's restart failed): nothing plays.
        if (m_holding) av_frame_unref(m_frame);
        m_holding = false;
        return false;
    }
    // The samples of the held frame that make at most kPieceFrames at the
    // output's rate (one at the least); none at the end.
    const uint8_t* planes[kMaxSoundChannels] = {};
    int take = 0;
    if (m_holding) {
        const auto format = static_cast<AVSampleFormat>(m_frame->format);
        const int channels = m_frame->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        const int64_t most = std::max<int64_t>(1, int64_t{kPieceFrames} * m_inRate / m_rate);
        take = static_cast<int>(std::min<int64_t>(m_frame->nb_samples - m_frameAt, most));
        const size_t at = static_cast<size_t>(m_frameAt) * static_cast<size_t>(av_get_bytes_per_sample(format)) *
                          static_cast<size_t>(planar ? 1 : channels);
        for (int c = 0; c < (planar ? channels : 1); ++c) planes[c] = m_frame->extended_data[c] + at;
        m_frameAt += take;
    }
    const int room = swr_get_out_samples(m_resampler, take);
    int made = 0;
    if (room > 0) {
        m_pcm.resize(static_cast<size_t>(room) * 2);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_pcm.data())};
        made = swr_convert(m_resampler, out, room, m_holding ? planes : nullptr, take);
    }
    if (m_holding && m_frameAt >= m_frame->nb_samples) {
        av_frame_unref(m_frame);
        m_holding = false;
    }
    m_pcm.resize(static_cast<size_t>(std::max(made, 0)) * 2);
    m_next = 0;
    if (made <= 0) return false;
    const int64_t start = std::min<int64_t>(m_skip, made);
    m_skip -= start;
    m_next = static_cast<size_t>(start) * 2;
    return true;
}

bool QemMediaSound::DecodeMore() {
    for (;;) {
        if (m_holding) {
            if (ConvertPiece()) return true;
            continue;
        }
        // At the end, what the resampler still holds, a piece at a time.
        if (m_finished) return ConvertPiece();
        const int got = avcodec_receive_frame(m_codec, m_frame);
        if (got == 0) {
            if (m_seekTarget >= 0) {
                // The seek went to the frame before the target: what lies
                // before it is not heard.
                const AVStream* stream = m_format->streams[m_stream];
                const int64_t pts = m_frame->best_effort_timestamp;
                const int64_t at = pts == AV_NOPTS_VALUE ? m_seekTarget
                                                         : av_rescale_q(pts, stream->time_base, AVRational{1, 1000});
                m_skip = SkipFrames(m_seekTarget, at, m_rate);
                m_seekTarget = -1;
            }
            m_holding = m_frame->nb_samples > 0 && Accept(m_frame);
            m_frameAt = 0;
            if (!m_holding) av_frame_unref(m_frame);
            continue;
        }
        if (got == AVERROR_EOF) {
            m_finished = true;
            continue;
        }
        if (got != AVERROR(EAGAIN)) {
            m_finished = true;
            return false;
        }
        if (m_drained) {
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        const int read = av_read_frame(m_format, m_packet);
        if (read < 0) {
            m_drained = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream) avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
    }
}

size_t QemMediaSound::Render(int16_t* out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        const size_t ready = (m_pcm.size() - m_next) / 2;
        if (ready == 0) {
            if (!DecodeMore()) break;
            continue;
        }
        const size_t n = std::min(ready, frames - done);
        std::memcpy(out + done * 2, m_pcm.data() + m_next, n * 2 * sizeof(int16_t));
        m_next += n * 2;
        done += n;
    }
    return done;
}

bool QemMediaSound::Seek(int64_t milliseconds) {
    if (!m_format) return false;
    milliseconds = std::max<int64_t>(milliseconds, 0);
    const AVStream* stream = m_format->streams[m_stream];
    int64_t ts = av_rescale_q(milliseconds, AVRational{1, 1000}, stream->time_base);
    // The start comes from the file: a sum out of range finds no place.
    if (stream->start_time != AV_NOPTS_VALUE && __builtin_add_overflow(ts, stream->start_time, &ts)) return false;
    if (av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    avcodec_flush_buffers(m_codec);
    av_frame_unref(m_frame);
    m_holding = false;
    // Whatever the resampler still holds belongs to the old position.
    if (m_resampler) {
        swr_close(m_resampler);
        if (swr_init(m_resampler) < 0) swr_free(&m_resampler);
    }
    m_pcm.clear();
    m_next = 0;
    m_skip = 0;
    m_drained = false;
    m_finished = false;
    m_seekTarget = milliseconds;
    return true;
}
