// The media plug-in's songs and sounds as the engine meets them: QemMedia.so
// loaded with dlopen and asked through its table, its messages taken
// through the table's log. And the rate limit those messages pass.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MediaPlugin.h"
#include "platform/PluginAbi.h"
#include "plugins/media/LibraryLog.h"
#include "support/HostileMedia.h"
#include "support/MediaFiles.h"
#include "support/PeakMemory.h"
#include "support/ScratchFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {

using namespace qemtest;

constexpr int kRate = 44100;

std::mutex g_logLock;
std::string g_log;

void Capture(const char* text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log += text;
}

std::string TakeLog() {
    std::lock_guard<std::mutex> guard(g_logLock);
    std::string log;
    log.swap(g_log);
    return log;
}

// Loaded once for the program, as the engine keeps it.
const QemMediaPlugin* ThePlugin() {
    static const QemMediaPlugin* plugin = [] {
        void* handle = dlopen(QEM_MEDIA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        const auto table =
            handle ? reinterpret_cast<QemPluginInterfaceFunction>(dlsym(handle, "qemPluginInterface")) : nullptr;
        const auto* p = table ? static_cast<const QemMediaPlugin*>(table()) : nullptr;
        if (p) p->SetLog(Capture);
        return p;
    }();
    return plugin;
}

// A song rendered as a stream asks for it: its length (at most `limit`)
// and its loudest sample.
struct Played {
    double seconds = 0;
    bool ended = false;
    int peak = 0;
};

Played Play(const std::string& bytes, double limit) {
    const QemMediaPlugin* plugin = ThePlugin();
    Played played;
    char error[256] = {};
    QemMediaSong* song = plugin->OpenSong(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "song",
                                          kRate, error, sizeof error);
    EXPECT_NE(song, nullptr) << error;
    if (!song) return played;
    constexpr size_t kChunk = 2048;
    std::vector<int16_t> pcm(kChunk * 2);
    size_t frames = 0;
    while (!played.ended && frames < limit * kRate) {
        const size_t n = plugin->RenderSong(song, pcm.data(), kChunk);
        frames += n;
        for (size_t i = 0; i < n * 2; ++i) played.peak = std::max(played.peak, std::abs(int(pcm[i])));
        played.ended = n < kChunk;
    }
    plugin->CloseSong(song);
    played.seconds = double(frames) / kRate;
    return played;
}

// A sound file opened by the plug-in at 44.1 kHz; null with the reason.
QemMediaSound* OpenSound(const std::string& path, const char* demuxer, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char reason[512] = {};
    QemMediaSound* sound = ThePlugin()->OpenSound(fd, demuxer, path.c_str(), kRate, reason, sizeof reason);
    // The plug-in reads through the descriptor while the sound is open.
    if (!sound) close(fd);
    error = reason;
    return sound;
}

// Every stereo frame the sound renders, asked for 2048 at a time; with
// `keep` false only their count (in `frames`).
std::vector<int16_t> RenderAll(QemMediaSound* sound, bool keep, size_t& frames) {
    std::vector<int16_t> all, pcm(2048 * 2);
    frames = 0;
    for (size_t n; (n = ThePlugin()->RenderSound(sound, pcm.data(), 2048)) > 0;) {
        frames += n;
        if (keep) all.insert(all.end(), pcm.begin(), pcm.begin() + long(n) * 2);
    }
    return all;
}

// The file's first sound converted to 16-bit stereo at 44.1 kHz as one
// conversion per decoded frame, and what the resampler holds at the end.
std::vector<int16_t> ConvertedWhole(const std::string& path) {
    std::vector<int16_t> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    const AVCodec* decoder = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)
                           : -1;
    AVCodecContext* codec = stream >= 0 ? avcodec_alloc_context3(decoder) : nullptr;
    SwrContext* resampler = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (codec && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&codec->ch_layout, codec->ch_layout.nb_channels);
        swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kRate, &codec->ch_layout, codec->sample_fmt,
                            codec->sample_rate, 0, nullptr);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto convert = [&](const AVFrame* f) {
        const int room = swr_get_out_samples(resampler, f ? f->nb_samples : 0);
        if (room <= 0) return;
        std::vector<int16_t> piece(size_t(room) * 2);
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(piece.data())};
        const uint8_t** in = f ? const_cast<const uint8_t**>(f->extended_data) : nullptr;
        const int made = swr_convert(resampler, planes, room, in, f ? f->nb_samples : 0);
        if (made > 0) out.insert(out.end(), piece.begin(), piece.begin() + long(made) * 2);
    };
    if (resampler && swr_init(resampler) >= 0) {
        for (bool more = true; more;) {
            more = av_read_frame(format, packet) >= 0;
            if (more && packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            }
            avcodec_send_packet(codec, more ? packet : nullptr);
            av_packet_unref(packet);
            while (avcodec_receive_frame(codec, frame) == 0) {
                convert(frame);
                av_frame_unref(frame);
            }
        }
        convert(nullptr);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return out;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

// Whatever a song asks, the synthesizer never has more to do in a block
// than it can take, so it has nothing to say: a tempo below the floor
// (20,000 microseconds a beat) plays at the floor, and events that fall due
// together are spread over the blocks. Real tempos are left alone.
TEST(MediaPluginSongs, FloodsPlayQuietlyAtATempoTheSynthesizerTakes) {
    ASSERT_NE(ThePlugin(), nullptr) << dlerror();
    // Seconds the song lasts; 0: still playing after 4 s.
    const std::map<std::string, double> lengths = {
        {"tempo 0", 40000 / 480.0 * 0.02}, {"tempo 1", 40000 / 480.0 * 0.02}, {"16 MiB at delta 0", 0},
        {"changes at delta 0", 0},         {"sequencer", 2.0}};
    std::vector<NamedSong> songs = HostileSongs();
    songs.push_back({"sequencer", SequencerSongBytes()});
    TakeLog();
    for (const NamedSong& song : songs) {
        SCOPED_TRACE(song.name);
        ASSERT_EQ(lengths.count(song.name), 1u);
        const double length = lengths.at(song.name);
        const Played played = Play(song.bytes, 4);
        EXPECT_EQ(played.ended, length > 0);
        // The song's last note sounds to the end of its block.
        if (length > 0) {
            EXPECT_NEAR(played.seconds, length, 0.01);
        }
        EXPECT_GT(played.peak, 1000);
        EXPECT_EQ(TakeLog(), "");
    }
}

TEST(MediaPluginSongs, AFloodOfMessagesIsCutToAFewLinesAndACount) {
    LibraryLog log;
    log.SetWriter(Capture);
    TakeLog();
    const LibraryLog::Clock::time_point start = LibraryLog::Clock::now();
    for (int i = 0; i < 1000; ++i) log.Line("Lib", "full", start);
    for (int i = 0; i < 1000; ++i) log.Line("Lib", "voice " + std::to_string(i), start + std::chrono::seconds(9));
    EXPECT_EQ(TakeLog(),
              "Lib: full\nLib: full\nLib: full\n"
              "Lib: voice 0\nLib: voice 1\nLib: voice 2\nLib: voice 3\nLib: voice 4\nLib: voice 5\nLib: voice 6\n");
    // The next window starts with the count of the last one.
    log.Line("Lib", "full", start + LibraryLog::kWindow);
    EXPECT_EQ(TakeLog(), "Lib: 1990 more messages not shown\nLib: full\n");
    log.Line("Lib", "full", start + LibraryLog::kWindow);
    log.Line("Lib", "full", start + LibraryLog::kWindow);
    log.Line("Lib", "full", start + LibraryLog::kWindow);
    log.Flush();
    EXPECT_EQ(TakeLog(), "Lib: full\nLib: full\nLib: 1 more message not shown\n");
    log.Flush();
    EXPECT_EQ(TakeLog(), "");
}

// A sound plays at the rates real files use: a rate far below (each sample
// thousands at the output's rate) or above is refused with a warning that
// says why, and the video plays silent.
TEST(MediaPluginSounds, RatesOutsideWhatRealFilesUseAreRefusedWithAWarning) {
    ASSERT_NE(ThePlugin(), nullptr) << dlerror();
    ScratchFolder scratch;
    const struct {
        uint32_t rate;
        bool plays;
    } cases[] = {{1, false}, {999, false}, {1000, true}, {22050, true}, {384000, true}, {384001, false}};
    TakeLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = scratch.Make(std::to_string(c.rate) + ".avi");
        ASSERT_TRUE(WriteAll(path, SmallAviBytes(c.rate, 1000)));
        std::string error;
        QemMediaSound* sound = OpenSound(path, "avi", error);
        EXPECT_EQ(sound != nullptr, c.plays) << error;
        const std::string log = TakeLog();
        if (c.plays) {
            size_t frames = 0;
            RenderAll(sound, false, frames);
            EXPECT_NEAR(double(frames), 1000.0 * kRate / c.rate, 2 + 0.001 * frames);
            EXPECT_EQ(log, "");
            ThePlugin()->CloseSound(sound);
        } else {
            const std::string why = " does not play: " + std::to_string(c.rate) + " Hz, 1 channel (";
            EXPECT_NE(error.find(why), std::string::npos) << error;
            EXPECT_EQ(log, "QemMedia: warning: " + error + "\n");
        }
    }
}

// A frame is converted a piece at a time, whatever its size and rate: the
// samples are those of one conversion of the whole frame, and a packet of
// 200,000 samples at 1 kHz (8.8 million frames at the output's rate, 35 MB
// at once) takes no more than a short buffer.
TEST(MediaPluginSounds, FramesAreConvertedInShortPiecesToTheSameSamples) {
    ASSERT_NE(ThePlugin(), nullptr) << dlerror();
    ScratchFolder scratch;
    const std::string oneChunk = scratch.Make("chunk.avi"), slow = scratch.Make("slow.avi"),
                      fast = scratch.Make("fast.avi"), tone = scratch.Make("tone.mp3");
    ASSERT_TRUE(WriteAll(oneChunk, SmallAviBytes(1000, 20000)));
    ASSERT_TRUE(WriteVideoClaimingSoundRate(slow, 1000));
    ASSERT_TRUE(WriteVideoClaimingSoundRate(fast, 384000));
    ASSERT_TRUE(WriteMp3Tone(tone, 0.5));
    const struct {
        const char* what;
        std::string path;
        const char* demuxer;
    } cases[] = {{"8-bit mono at 1 kHz, one packet", oneChunk, "avi"},
                 {"16-bit stereo at 1 kHz", slow, "avi"},
                 {"16-bit stereo at 384 kHz", fast, "avi"},
                 {"MP3, planar floats", tone, "mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int16_t> whole = ConvertedWhole(c.path);
        ASSERT_FALSE(whole.empty());
        std::string error;
        QemMediaSound* sound = OpenSound(c.path, c.demuxer, error);
        ASSERT_NE(sound, nullptr) << error;
        size_t frames = 0;
        const std::vector<int16_t> pieces = RenderAll(sound, true, frames);
        ThePlugin()->CloseSound(sound);
        ASSERT_EQ(pieces.size(), whole.size());
        EXPECT_TRUE(pieces == whole);
    }

    const std::string large = scratch.Make("large.avi");
    ASSERT_TRUE(WriteAll(large, SmallAviBytes(1000, 200000, 1)));
    const PeakMemory peak;
    std::string error;
    QemMediaSound* sound = OpenSound(large, "avi", error);
    ASSERT_NE(sound, nullptr) << error;
    size_t frames = 0;
    RenderAll(sound, false, frames);
    ThePlugin()->CloseSound(sound);
    EXPECT_NEAR(double(frames), 200000.0 * kRate / 1000, 100);
    if (peak.Available()) {
        EXPECT_LT(peak.Growth(), int64_t{16} << 20);
    }
}
