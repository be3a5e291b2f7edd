/*
 * Writes media files for tests: MIDI songs built byte by byte, a segment playlist, and audio and
 * video files encoded through libavformat and libavcodec. The encoded files share one path: an
 * output context for a container, an Encoding per stream that finds an encoder, configures it,
 * opens it and copies its parameters onto the stream, then frames pushed through Send, a null
 * frame to drain the encoder, and the trailer. All streams must be set up before
 * avformat_write_header. The Encoding objects live in an inner block so their codec contexts are
 * freed before the format context.
 */
#include "support/MediaFiles.h"

#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace qemtest {

namespace {

// Most significant byte first: BigEndian(480, 2) gives 0x01 0xE0.
std::string BigEndian(uint32_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// A MIDI variable-length quantity.
std::string Quantity(uint32_t v) {
    // The low 7 bits go last and every earlier byte has its top bit set: 960 is 7 x 128 + 64,
    // giving 0x87 0x40; 0 gives the single byte 0x00.
    std::string out(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return out;
}

const double kPi = 3.14159265358979323846;

// One stream of a file being written: its encoder and where its packets go.
struct Encoding {
    // Not owned; the stream belongs to this context, and only the codec context is freed by the
    // destructor.
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;

    // Returns false when no encoder of that name is available; the caller then sets the codec
    // fields before Open.
    bool Start(AVFormatContext* f, const char* name) {
        format = f;
        const AVCodec* encoder = avcodec_find_encoder_by_name(name);
        if (!encoder) return false;
        stream = avformat_new_stream(format, nullptr);
        codec = avcodec_alloc_context3(encoder);
        return stream && codec;
    }
    bool Open() {
        // The flag must be set before opening so the encoder puts its extra data where the
        // container expects it.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(codec, codec->codec, nullptr) < 0) return false;
        // The muxer may change the stream time base at avformat_write_header, which is why Send
        // rescales each packet from the codec's time base.
        stream->time_base = codec->time_base;
        return avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
    }
    // Sends the frame (null: the end) and writes what comes out.
    bool Send(const AVFrame* frame) {
        // A null frame starts draining, and the loop then collects every remaining packet; a
        // failed write does not stop the loop but makes the result false.
        if (avcodec_send_frame(codec, frame) < 0) return false;
        AVPacket* packet = av_packet_alloc();
        bool ok = true;
        while (avcodec_receive_packet(codec, packet) == 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) ok = false;
        }
        av_packet_free(&packet);
        return ok;
    }
    ~Encoding() { avcodec_free_context(&codec); }
};

// Fills frame (allocated for the encoder's frame size) with samples of a
// sine; `next` counts the samples written so far.
void ToneFrame(AVFrame* frame, int64_t& next, double hz) {
    // `next` carries on across frames so the sine keeps its phase. With amplitude 0.5, the value
    // times 32767 always fits in 16 bits.
    for (int i = 0; i < frame->nb_samples; ++i, ++next) {
        const double v = 0.5 * std::sin(2 * kPi * hz * static_cast<double>(next) / frame->sample_rate);
        for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
            // Planar formats get one plane per channel; S16 interleaves, so channel c of sample i
            // sits at i x channels + c. Other sample formats are left unfilled.
            if (frame->format == AV_SAMPLE_FMT_FLTP)
                reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(v);
            else if (frame->format == AV_SAMPLE_FMT_S16P)
                reinterpret_cast<int16_t*>(frame->data[c])[i] = static_cast<int16_t>(v * 32767);
            else if (frame->format == AV_SAMPLE_FMT_S16)
                reinterpret_cast<int16_t*>(frame->data[0])[i * frame->ch_layout.nb_channels + c] =
                    static_cast<int16_t>(v * 32767);
        }
    }
}

// Stereo at 44100 Hz and 128 kbit/s, with a time base of one sample.
bool StartAudio(Encoding& audio, AVFormatContext* format, const char* encoder, AVSampleFormat sampleFormat) {
    if (!audio.Start(format, encoder)) return false;
    audio.codec->sample_rate = 44100;
    audio.codec->sample_fmt = sampleFormat;
    audio.codec->bit_rate = 128000;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio.codec->ch_layout, &stereo);
    audio.codec->time_base = AVRational{1, 44100};
    return audio.Open();
}

bool WriteTone(Encoding& audio, double seconds, double hz) {
    AVFrame* frame = av_frame_alloc();
    // 1024 samples a frame when the encoder reports no fixed frame size.
    frame->nb_samples = audio.codec->frame_size > 0 ? audio.codec->frame_size : 1024;
    frame->format = audio.codec->sample_fmt;
    frame->sample_rate = 44100;
    av_channel_layout_copy(&frame->ch_layout, &audio.codec->ch_layout);
    bool ok = av_frame_get_buffer(frame, 0) >= 0;
    // Whole frames are written, so output may run past `total`: 1 s is 44100 samples, and with
    // 1152-sample frames 39 frames give 44928.
    const int64_t total = static_cast<int64_t>(seconds * 44100);
    int64_t next = 0;
    while (ok && next < total) {
        ok = av_frame_make_writable(frame) >= 0;
        // The time stamp counts samples, matching the 1/44100 time base.
        frame->pts = next;
        ToneFrame(frame, next, hz);
        ok = ok && audio.Send(frame);
    }
    av_frame_free(&frame);
    // The encoder is drained only when every frame went through.
    return ok && audio.Send(nullptr);
}

}  // namespace

std::string OneNoteSongBytes(double seconds) {
    // At 480 ticks a beat and the default 120 beats a minute there are 960 ticks a second, so 1.5
    // s gives 1440 ticks.
    const uint32_t ticks = static_cast<uint32_t>(seconds * 960);  // 480 per beat at 120 beats a minute
    std::string track;
    track += Quantity(0) + std::string("\xC0\x00", 2);
    track += Quantity(0) + std::string("\x90\x3C\x64", 3);
    track += Quantity(ticks) + std::string("\x80\x3C\x40", 3);
    track += Quantity(0) + std::string("\xFF\x2F\x00", 3);
    // Header length 6, format 0, one track, 480 ticks a beat.
    return "MThd" + BigEndian(6, 4) + BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(480, 2) + "MTrk" +
           BigEndian(static_cast<uint32_t>(track.size()), 4) + track;
}

std::string PlaylistBytes(const std::vector<std::string>& files) {
    // Every entry claims one second, matching the target duration of 1.
    std::string list = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
    for (const std::string& file : files) list += "#EXTINF:1.0,\n" + file + "\n";
    return list + "#EXT-X-ENDLIST\n";
}

std::string SequencerSongBytes() {
    auto chunk = [](const std::string& events) {
        return "MTrk" + BigEndian(static_cast<uint32_t>(events.size()), 4) + events;
    };
    // A meta event at delta 0: 0xFF, its type, its length as a quantity, then the data.
    auto meta = [](uint8_t type, const std::string& data) {
        return Quantity(0) + std::string("\xFF", 1) + static_cast<char>(type) + Quantity(uint32_t(data.size())) + data;
    };
    // Tempo 500000 microseconds a beat at the start, then 960 ticks (two beats) later 1000000.
    std::string tempo = meta(0x03, "Tempo Track") + meta(0x58, std::string("\x04\x02\x18\x08", 4)) +
                        meta(0x51, BigEndian(500000, 3));
    tempo += Quantity(960) + std::string("\xFF\x51\x03", 3) + BigEndian(1000000, 3);
    tempo += Quantity(0) + std::string("\xFF\x2F\x00", 3);
    std::string piano = meta(0x03, "Piano") + Quantity(0) + std::string("\xC0\x00", 2);
    // C, E and G, a beat each; after the first event the status byte
    // (note-on, channel 0) is not written again.
    piano += Quantity(0) + std::string("\x90\x3C\x64", 3);
    // With running status a note-off is written as a note-on of velocity 0.
    piano += Quantity(480) + std::string("\x3C\x00", 2) + Quantity(0) + std::string("\x40\x64", 2);
    piano += Quantity(480) + std::string("\x40\x00", 2) + Quantity(0) + std::string("\x43\x64", 2);
    piano += Quantity(480) + std::string("\x43\x00", 2) + Quantity(0) + std::string("\xFF\x2F\x00", 3);
    // Format 1 with two tracks, tempo and piano.
    return "MThd" + BigEndian(6, 4) + BigEndian(1, 2) + BigEndian(2, 2) + BigEndian(480, 2) + chunk(tempo) +
           chunk(piano);
}

namespace {

// A format-0 song of the events after a tempo event, 480 ticks a beat.
std::string TrackSongBytes(uint32_t microsecondsPerBeat, const std::string& events) {
    // The tempo event and a program change come first, the end-of-track event last, around the
    // caller's events.
    const std::string track = Quantity(0) + std::string("\xFF\x51\x03", 3) + BigEndian(microsecondsPerBeat, 3) +
                              Quantity(0) + std::string("\xC0\x00", 2) + events + Quantity(0) +
                              std::string("\xFF\x2F\x00", 3);
    return "MThd" + BigEndian(6, 4) + BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(480, 2) + "MTrk" +
           BigEndian(static_cast<uint32_t>(track.size()), 4) + track;
}

}  // namespace

std::vector<NamedSong> HostileSongs() {
    // Keys cycle through 48 values starting at 36.
    const auto key = [](size_t i) { return static_cast<char>(36 + i % 48); };
    std::string notes;
    // 20000 notes, each event one tick apart; at tempo 0 or 1 microsecond a beat these 40000 ticks
    // take almost no time.
    for (size_t i = 0; i < 20000; ++i)
        notes += Quantity(1) + "\x90" + key(i) + "\x64" + Quantity(1) + "\x80" + key(i) + "\x40";
    // After the first status byte, 6 bytes a pair: a note-on and the same key
    // at velocity 0.
    const size_t limit = (size_t{16} << 20) - TrackSongBytes(0, "").size() - 1;
    std::string pairs;
    pairs.reserve(limit + 1);
    for (size_t i = 0; pairs.size() + 6 <= limit; ++i)
        pairs += Quantity(0) + (i == 0 ? "\x90" : "") + key(i) + "\x64" + Quantity(0) + key(i) + '\0';
    // Every channel's voices held by the sustain pedal and changed all at
    // once: controllers reset, a pitch bend, the pedal let go, and now and
    // then a General MIDI reset.
    std::string changes;
    // A program change on each channel; channel 9 gets program 0, the others c x 7.
    for (int c = 0; c < 16; ++c) changes += Quantity(0) + char(0xC0 | c) + char(c == 9 ? 0 : c * 7);
    for (size_t round = 0; round < 2000; ++round) {
        // 32 note-ons spread over the 16 channels, the keys shifting with each round.
        for (size_t i = 0; i < 32; ++i) changes += Quantity(0) + char(0x90 | (i % 16)) + key(i * 5 + round) + "\x64";
        for (int c = 0; c < 16; ++c) {
            // Per channel: pedal down, a pitch bend whose low byte follows the round, a reset of
            // all controllers, then the pedal up.
            changes += Quantity(0) + char(0xB0 | c) + "\x40\x7F" + Quantity(0) + char(0xE0 | c) +
                       char(round & 0x7F) + "\x40" + Quantity(0) + char(0xB0 | c) + "\x79" + '\0';
            changes += Quantity(0) + char(0xB0 | c) + "\x40" + '\0';
        }
        if (round % 100 == 99) changes += Quantity(0) + std::string("\xF0\x05\x7E\x7F\x09\x01\xF7", 7);
    }
    return {{"tempo 0", TrackSongBytes(0, notes)},
            {"tempo 1", TrackSongBytes(1, notes)},
            {"16 MiB at delta 0", TrackSongBytes(500000, pairs)},
            {"changes at delta 0", TrackSongBytes(500000, changes)}};
}

namespace {

// A tone in a file of the container `muxer`, encoded with `encoder`.
bool WriteToneFile(const std::string& path, const char* muxer, const char* encoder, AVSampleFormat sampleFormat,
                   double seconds, double hz) {
    AVFormatContext* format = nullptr;
    // The container is chosen by the muxer name; the path is also stored on the context.
    if (avformat_alloc_output_context2(&format, nullptr, muxer, path.c_str()) < 0) return false;
    bool ok;
    {
        Encoding audio;
        // The order matters: streams configured, file opened, header, tone, trailer; `&&` stops at
        // the first failure.
        ok = StartAudio(audio, format, encoder, sampleFormat) &&
             avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0 &&
             WriteTone(audio, seconds, hz) && av_write_trailer(format) >= 0;
    }
    // The file is closed only if avio_open succeeded.
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

}  // namespace

bool WriteWaveTone(const std::string& path, double seconds, double hz) {
    return WriteToneFile(path, "wav", "pcm_s16le", AV_SAMPLE_FMT_S16, seconds, hz);
}

bool WriteMp3Tone(const std::string& path, double seconds, double hz) {
    // Fails when the build has no libmp3lame, since Start cannot find it.
    return WriteToneFile(path, "mp3", "libmp3lame", AV_SAMPLE_FMT_FLTP, seconds, hz);
}

bool WriteVideo(const std::string& path, const VideoSpec& spec) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", path.c_str()) < 0) return false;
    bool ok = false;
    {
        Encoding video, audio;
        // rawvideo frames are filled as BGR bytes; any other codec gets YUV 4:2:0.
        const bool raw = std::string(spec.codec) == "rawvideo";
        if (video.Start(format, spec.codec)) {
            video.codec->width = spec.width;
            video.codec->height = spec.height;
            // A time base of 1/fps makes each time stamp a frame number.
            video.codec->time_base = AVRational{1, spec.fps};
            video.codec->framerate = AVRational{spec.fps, 1};
            video.codec->pix_fmt = raw ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
            video.codec->bit_rate = 2000000;
            video.codec->gop_size = 12;
            // The audio stream must exist before the header is written.
            ok = video.Open() && (!spec.sound || StartAudio(audio, format, "pcm_s16le", AV_SAMPLE_FMT_S16)) &&
                 avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
                 avformat_write_header(format, nullptr) >= 0;
        }
        AVFrame* frame = av_frame_alloc();
        frame->width = spec.width;
        frame->height = spec.height;
        // When Start failed the codec may be null; `ok` is already false then and no buffer is
        // allocated.
        frame->format = video.codec ? video.codec->pix_fmt : AV_PIX_FMT_BGR24;
        ok = ok && av_frame_get_buffer(frame, 0) >= 0;
        // Truncated: 1.5 s at 25 frames a second gives 37 frames.
        const int frames = static_cast<int>(spec.seconds * spec.fps);
        // The colour, as BGR or as its Y, U and V.
        const double y = 0.257 * spec.r + 0.504 * spec.g + 0.098 * spec.b + 16;
        const double u = -0.148 * spec.r - 0.291 * spec.g + 0.439 * spec.b + 128;
        const double v = 0.439 * spec.r - 0.368 * spec.g - 0.071 * spec.b + 128;
        for (int n = 0; ok && n < frames; ++n) {
            ok = av_frame_make_writable(frame) >= 0;
            for (int row = 0; ok && row < spec.height; ++row) {
                // Rows are reached through linesize because a plane's rows may be padded.
                uint8_t* line = frame->data[0] + row * frame->linesize[0];
                for (int col = 0; col < spec.width; ++col) {
                    if (raw) {
                        line[col * 3] = spec.b;
                        line[col * 3 + 1] = spec.g;
                        line[col * 3 + 2] = spec.r;
                    } else {
                        // The moving pattern wraps to a byte as an integer (a double past 255 may not).
                        line[col] = spec.moving ? static_cast<uint8_t>((col * 3 + row * 5 + n * 7) ^ (col * row))
                                                : static_cast<uint8_t>(y);
                        // The chroma planes are half width and half height, so each value is
                        // written once per 2 x 2 block, at even rows and columns.
                        if (row % 2 == 0 && col % 2 == 0) {
                            frame->data[1][row / 2 * frame->linesize[1] + col / 2] = static_cast<uint8_t>(u);
                            frame->data[2][row / 2 * frame->linesize[2] + col / 2] = static_cast<uint8_t>(v);
                        }
                    }
                }
            }
            // One frame per time stamp step, counted from 0.
            frame->pts = n;
            ok = ok && video.Send(frame);
        }
        av_frame_free(&frame);
        // The video is drained before the whole tone is encoded; av_interleaved_write_frame orders
        // packets of both streams by time.
        ok = ok && video.Send(nullptr) && (!spec.sound || WriteTone(audio, spec.seconds, 440)) &&
             av_write_trailer(format) >= 0;
    }
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

}  // namespace qemtest
