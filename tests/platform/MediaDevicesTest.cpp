// The platform's media devices on OpenAL Soft's "wave" driver: which files
// open as songs, MP3 files and videos; songs and MP3 files play to their
// end (the end callback, once), repeat, seek, and what they play reaches the
// output file. Videos (on a display) know their length, seek and end once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/MediaDevice.h"
#include "platform/ScriptFile.h"
#include "support/MediaFiles.h"
#include "support/OpenWatch.h"
#include "support/ScratchFolder.h"
#include "support/SoundFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

class MediaDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundCapture::Process();
        WriteBytes(scratch.Make("song.mid"), OneNoteSongBytes(0.5));
        WriteBytes(scratch.Make("text.mid"), "not a song, only some words\n");
        WriteBytes(scratch.Make("text.mp3"), "not a sound, only some words\n");
        ASSERT_TRUE(WriteMp3Tone(scratch.Make("tone.mp3"), 1.0));
    }

    std::unique_ptr<MediaDevice> Make(MediaKind kind) {
        return SystemMediaDevices().Make(kind, [this] { ++ended; }, 0);
    }

    // Waits (at most `ms`) for the end callback; the time it took.
    double WaitForEnd(int ms) {
        const auto start = std::chrono::steady_clock::now();
        while (ended == 0 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    ScratchFolder scratch;
    std::atomic<int> ended{0};
};

double HeardSeconds(const std::vector<SoundStretch>& heard) {
    double total = 0;
    for (const SoundStretch& st : heard) total += st.seconds;
    return total;
}

}  // namespace

TEST_F(MediaDevicesTest, FilesThatAreNotTheirKindDoNotOpen) {
    const struct {
        MediaKind kind;
        const char* file;
    } rows[] = {{MediaKind::Midi, "text.mid"},   {MediaKind::Midi, "missing.mid"}, {MediaKind::Midi, "tone.mp3"},
                {MediaKind::Mp3, "text.mp3"},    {MediaKind::Mp3, "missing.mp3"},  {MediaKind::Mp3, "song.mid"},
                {MediaKind::Video, "text.mp3"},  {MediaKind::Video, "missing.avi"},
                {MediaKind::Video, "tone.mp3"}};  // sound without a picture
    for (const auto& row : rows) {
        std::unique_ptr<MediaDevice> device = Make(row.kind);
        EXPECT_FALSE(device->Open(scratch.Path() + row.file)) << row.file;
        EXPECT_FALSE(device->LastError().empty()) << row.file;
        device->Close();
    }
}

// The libraries open a file by name: a FIFO would hold the worker for ever,
// /dev/zero never end, and a web script must not reach past its folder.
TEST_F(MediaDevicesTest, NamedFilesAreRegularFilesOfTheScriptsOwnFolder) {
    const std::string web = scratch.Make("web/");
    ASSERT_EQ(mkfifo((web + "pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (web + "zero").c_str()), 0);
    const struct {
        bool web;  // read as a web script's, kept to its folder
        const char* name;
        const char* reason;
    } rows[] = {{false, "pipe", "pipe' is not a regular file"},
                {false, "zero", "zero' is not a regular file"},
                {true, "../song.mid", "song.mid' lies outside the script's folder"},
                {true, "../tone.mp3", "tone.mp3' lies outside the script's folder"}};
    for (MediaKind kind : {MediaKind::Midi, MediaKind::Mp3, MediaKind::Video})
        for (const auto& row : rows) {
            ConfineScriptFiles(row.web ? web : std::string());
            std::unique_ptr<MediaDevice> device = Make(kind);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(device->Open(web + row.name)) << row.name;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << row.name;
            EXPECT_NE(device->LastError().find(row.reason), std::string::npos) << row.name << ": " << device->LastError();
            device->Close();
        }
    ConfineScriptFiles(std::string());
    // Without the folder rule, the file outside it plays.
    std::unique_ptr<MediaDevice> mp3 = Make(MediaKind::Mp3);
    EXPECT_TRUE(mp3->Open(web + "../tone.mp3")) << mp3->LastError();
    mp3->Close();
}

// A load opens the file it was given once, and nothing else: a file whose
// bytes are a playlist naming other files (by an absolute path and by
// "../") is read by the one reader its kind stands for, which opens none of
// them.
TEST_F(MediaDevicesTest, ALoadOpensItsFileOnceAndNothingItsBytesName) {
    const std::string here = scratch.Make("here/"), there = scratch.Make("there/");
    ASSERT_TRUE(WriteMp3Tone(there + "segment.mp3", 0.5));
    ASSERT_TRUE(WriteMp3Tone(there + "other.mp3", 0.5));
    const std::string list = PlaylistBytes({there + "segment.mp3", "../there/other.mp3"});
    WriteBytes(here + "list.mp3", list);
    WriteBytes(here + "list.avi", list);
    WriteBytes(here + "song.mid", OneNoteSongBytes(0.5));
    ASSERT_TRUE(WriteMp3Tone(here + "tone.mp3", 0.5));
    const bool display = std::getenv("DISPLAY") != nullptr;
    if (display) {
        ASSERT_TRUE(WriteVideo(here + "red.avi", VideoSpec()));
    }
    OpenWatch watch({here, there});
    ASSERT_TRUE(watch.Watching());
    const struct {
        MediaKind kind;
        const char* file;
        bool opens;
    } rows[] = {{MediaKind::Midi, "song.mid", true},
                {MediaKind::Mp3, "tone.mp3", true},
                {MediaKind::Video, "red.avi", true},
                {MediaKind::Mp3, "list.mp3", false},
                {MediaKind::Video, "list.avi", false}};
    for (const auto& row : rows) {
        if (row.opens && row.kind == MediaKind::Video && !display) continue;
        std::unique_ptr<MediaDevice> device = Make(row.kind);
        watch.Take();
        EXPECT_EQ(device->Open(here + row.file), row.opens) << row.file << ": " << device->LastError();
        device->Close();
        const std::map<std::string, int> opened = watch.Take();
        EXPECT_EQ(opened, (std::map<std::string, int>{{here + row.file, 1}})) << row.file;
    }
}

TEST_F(MediaDevicesTest, ASongPlaysToItsLastNoteOnce) {
    {
        std::unique_ptr<MediaDevice> song = Make(MediaKind::Midi);
        ASSERT_TRUE(song->Open(scratch.Path() + "song.mid")) << song->LastError();
        ASSERT_TRUE(song->Play(false));
        const double took = WaitForEnd(10000);
        EXPECT_EQ(ended, 1);
        // Never before the song has played; late only on a busy machine.
        EXPECT_GT(took, 0.4);
        EXPECT_LT(took, 5.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(ended, 1);
        song->Close();
    }
    SoundMix mix;
    ASSERT_TRUE(ReadSoundMix(SoundCapture::Process().OutputPath(), mix));
    const std::vector<SoundStretch> heard = SoundStretches(mix);
    ASSERT_FALSE(heard.empty());
    EXPECT_NEAR(HeardSeconds(heard), 0.5, 0.2);
    EXPECT_GT(heard[0].left, 0.005);
}

TEST_F(MediaDevicesTest, AnMp3FileKnowsItsLengthSeeksAndRepeats) {
    {
        std::unique_ptr<MediaDevice> mp3 = Make(MediaKind::Mp3);
        ASSERT_TRUE(mp3->Open(scratch.Path() + "tone.mp3")) << mp3->LastError();
        EXPECT_NEAR(mp3->LengthMs(), 1000, 60);
        ASSERT_TRUE(mp3->Seek(500));
        EXPECT_EQ(mp3->PositionMs(), 500);
        ASSERT_TRUE(mp3->Play(false));
        const double took = WaitForEnd(10000);
        EXPECT_EQ(ended, 1);
        EXPECT_GT(took, 0.4);
        EXPECT_LT(took, 5.0);
        // Repeating, it is still playing after twice its length.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ended = 0;
        ASSERT_TRUE(mp3->Seek(0));
        ASSERT_TRUE(mp3->Play(true));
        EXPECT_GT(WaitForEnd(2200), 2.1);
        EXPECT_EQ(ended, 0);
        mp3->Halt();
        mp3->Close();
    }
    SoundMix mix;
    ASSERT_TRUE(ReadSoundMix(SoundCapture::Process().OutputPath(), mix));
    const std::vector<SoundStretch> heard = SoundStretches(mix);
    ASSERT_GE(heard.size(), 2u);
    // The second half, then 2.2 s repeated (the output may fall silent for
    // a moment on a busy machine, never play more).
    EXPECT_NEAR(HeardSeconds(heard), 0.5 + 2.2, 0.25);
    // A 0.5 sine: an RMS of about 0.35.
    EXPECT_NEAR(heard[0].left, 0.35, 0.05);
}

// The video device itself (a window on the display): its length, where a
// seek puts it, held to the video, and one end callback when a play runs
// out, with the picture's own clock and with a sound track's.
TEST_F(MediaDevicesTest, AVideoKnowsItsLengthSeeksAndEndsOnce) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    for (bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "silent");
        VideoSpec spec;
        spec.sound = sound;
        const std::string file = scratch.Make(sound ? "sound.avi" : "red.avi");
        ASSERT_TRUE(WriteVideo(file, spec));
        std::unique_ptr<MediaDevice> video = Make(MediaKind::Video);
        ASSERT_TRUE(video->Open(file)) << video->LastError();
        const int64_t length = video->LengthMs();
        EXPECT_NEAR(length, 2000, 50);
        const struct {
            int64_t to, at;
        } seeks[] = {{1000, 1000}, {30, 30}, {-5, 0}, {5000, length}, {1500, 1500}};
        for (const auto& s : seeks) {
            ASSERT_TRUE(video->Seek(s.to));
            EXPECT_EQ(video->PositionMs(), s.at) << s.to;
        }
        ended = 0;
        ASSERT_TRUE(video->Show(true));
        ASSERT_TRUE(video->Play(false));
        const double took = WaitForEnd(5000);
        EXPECT_EQ(ended, 1);
        EXPECT_GT(took, 0.3);
        EXPECT_LT(took, 1.5);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(video->PositionMs(), length);
        video->Close();
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
