// Sound and video files as common tools write them (FFmpeg's writers, a
// sequencer's song): what the engine's readers and players report beside
// what FFmpeg's reader finds, and that each plays to its end.
extern "C" {
#include <libavformat/avformat.h>
}
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "media/WaveFileReader.h"
#include "platform/MediaDevice.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/SoundFiles.h"

using namespace qemtest;

namespace {

// What FFmpeg's reader says of a file.
struct Probe {
    double seconds = 0;
    int64_t videoFrames = 0;
    int width = 0, height = 0, rate = 0, channels = 0;
};

Probe ProbeFile(const std::string& path) {
    Probe probe;
    AVFormatContext* format = nullptr;
    // On failure every field stays zero, so comparisons against the probe fail instead of reading
    // a null context.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return probe;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        // The duration counts AV_TIME_BASE units per second, so 1500000 gives 1.5.
        probe.seconds = double(format->duration) / AV_TIME_BASE;
        // If a file has several streams of one kind, the last one read wins.
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* s = format->streams[i];
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                // nb_frames is 0 when the container stores no frame count.
                probe.videoFrames = s->nb_frames;
                probe.width = s->codecpar->width;
                probe.height = s->codecpar->height;
            } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                probe.rate = s->codecpar->sample_rate;
                probe.channels = s->codecpar->ch_layout.nb_channels;
            }
        }
    }
    // This runs even when stream info failed, so the opened context is always freed.
    avformat_close_input(&format);
    return probe;
}

class MediaFiles : public ::testing::Test {
protected:
    void SetUp() override { SoundCapture::Process(); }

    std::unique_ptr<MediaDevice> Make(MediaKind kind) {
        // ended is atomic so the polling loop in PlayToEnd sees the end callback's increment
        // wherever that callback runs.
        return SystemMediaDevices().Make(kind, [this] { ++ended; }, 0);
    }

    // Plays the device from its start; the seconds until its end callback
    // (at most `limit`).
    double PlayToEnd(MediaDevice& device, double limit) {
        // Resetting ended keeps an earlier play's callback from ending this wait.
        ended = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(device.Play(false)) << device.LastError();
        // The loop polls every 5 ms and stops at the first end callback or at limit seconds.
        while (ended == 0 && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(limit))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Exactly one end callback is expected; zero means a timeout and two mean the end was
        // reported twice.
        EXPECT_EQ(ended, 1);
        // The elapsed time is returned even after a timeout, so callers' lower bounds also catch a
        // play that ends too soon.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    ScratchFolder scratch;
    std::atomic<int> ended{0};
};

}  // namespace

TEST_F(MediaFiles, WaveFileFromFfmpegHasTheFormatAndLengthFfmpegReads) {
    const std::string path = scratch.Make("tone.wav");
    ASSERT_TRUE(WriteWaveTone(path, 1.5));
    const Probe probe = ProbeFile(path);
    WaveFileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    WaveFormat format;
    ASSERT_TRUE(reader.GetFormat(&format));
    EXPECT_EQ(int(format.channels), probe.channels);
    EXPECT_EQ(int(format.samplesPerSec), probe.rate);
    // A zero block size would divide by zero below.
    ASSERT_GT(format.blockAlign, 0);
    // Bytes divided by bytes per frame give sample frames, and frames divided by rate give
    // seconds: 264600 bytes at 4 bytes and 44100 Hz is 1.5 s.
    const double seconds = double(reader.DataSize()) / format.blockAlign / format.samplesPerSec;
    EXPECT_NEAR(seconds, probe.seconds, 0.001);
    EXPECT_NEAR(seconds, 1.5, 0.025);  // whole frames of samples
}

TEST_F(MediaFiles, Mp3FromFfmpegHasTheLengthFfmpegReadsAndPlaysToItsEnd) {
    const std::string path = scratch.Make("tone.mp3");
    ASSERT_TRUE(WriteMp3Tone(path, 1.5));
    const Probe probe = ProbeFile(path);
    std::unique_ptr<MediaDevice> mp3 = Make(MediaKind::Mp3);
    ASSERT_TRUE(mp3->Open(path)) << mp3->LastError();
    EXPECT_NEAR(mp3->LengthMs() / 1000.0, probe.seconds, 0.06);
    // A lower bound near the 1.5 s tone shows playback really ran rather than ending at once.
    EXPECT_GT(PlayToEnd(*mp3, 10), 1.3);
    mp3->Close();
}

TEST_F(MediaFiles, AviFromFfmpegHasTheLengthAndSizeFfmpegReadsAndPlaysToItsEnd) {
    // The video device needs an X display to show its picture.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    VideoSpec spec;
    spec.codec = "mpeg4";
    spec.sound = true;
    spec.moving = true;
    const std::string path = scratch.Make("clip.avi");
    ASSERT_TRUE(WriteVideo(path, spec));
    const Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.videoFrames, 50);
    std::unique_ptr<MediaDevice> video = Make(MediaKind::Video);
    ASSERT_TRUE(video->Open(path)) << video->LastError();
    EXPECT_NEAR(video->LengthMs() / 1000.0, probe.seconds, 0.05);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(video->VideoSize(width, height));
    EXPECT_EQ(width, probe.width);
    EXPECT_EQ(height, probe.height);
    // The picture is shown before playing so that the video plays in a window.
    ASSERT_TRUE(video->Show(true));
    EXPECT_GT(PlayToEnd(*video, 10), 1.8);
    video->Close();
}

// FFmpeg reads no MIDI: the song's length is what its tempo track makes of
// its beats (two seconds), and it plays that long.
TEST_F(MediaFiles, SequencerSongPlaysAsLongAsItsTempoTrackSays) {
    const std::string path = scratch.Make("song.mid");
    WriteBytes(path, SequencerSongBytes());
    std::unique_ptr<MediaDevice> song = Make(MediaKind::Midi);
    ASSERT_TRUE(song->Open(path)) << song->LastError();
    const double took = PlayToEnd(*song, 15);
    // These bounds bracket the two seconds the tempo track gives, well inside the 15 s wait.
    EXPECT_GT(took, 1.8);
    EXPECT_LT(took, 10);
    song->Close();
}
