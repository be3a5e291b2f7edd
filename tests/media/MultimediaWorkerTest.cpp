// The multimedia worker and its player over fake devices: the ring and the
// order of commands, the statuses, queries, the end of the worker, and the
// player's answers to each device's commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/CVmMM.h"
#include "media/MciPlayer.h"
#include "support/FakeMediaDevice.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using Clock = std::chrono::steady_clock;

// Fields other than type, a1, a2 and text keep CMMEvent's defaults.
CMMEvent Command(int32_t type, intptr_t a1 = 0, intptr_t a2 = 0, const std::string& text = std::string()) {
    CMMEvent c;
    c.type = type;
    c.a1 = a1;
    c.a2 = a2;
    c.text = text;
    return c;
}

// Waits (at most 5 s) until the condition holds.
template <class F>
bool Eventually(F condition) {
    // The condition is checked at least once and then every 2 ms. The result is false only when it
    // still fails after the deadline.
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Entries keep their log order. compare limits the length to the entry, so an entry shorter than
// the prefix simply does not match.
std::vector<std::string> Matching(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& entry : log)
        if (entry.compare(0, prefix.size(), prefix) == 0) out.push_back(entry);
    return out;
}

// The player is driven directly through Execute, with no worker thread. Each message it posts is
// recorded as "message wParam lParam", so tests can parse the lParam id back out of the last
// field.
class PlayerTest : public ::testing::Test {
protected:
    int32_t Run(int32_t type, intptr_t a1 = 0, intptr_t a2 = 0, const std::string& text = std::string()) {
        CMMEvent c = Command(type, a1, a2, text);
        return player.Execute(c);
    }

    FakeMediaDevices devices;
    std::vector<std::string> posted;
    // Members are built in declaration order, so devices and posted exist before the player that
    // takes devices and whose callback appends to posted.
    MciPlayer player{devices, [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
                         posted.push_back(std::to_string(message) + " " + std::to_string(wParam) + " " +
                                          std::to_string(lParam));
                     }};
};

}  // namespace

// Each row is status before, command result, status after. Result 0 resets 2 to 0. From status 0,
// −21, −17, −13, −12 and −11 give 1, −16, −14, −8, −7, −6 and −3 give 2, and −5, −4, −2 and −1
// give −1. The rows {1,−9}, {2,−10}, {1,5} and {−1,−22} keep the status they started with.
TEST(MultimediaWorker, StatusFollowsEachResultClass) {
    const struct {
        int32_t before, result, after;
    } rows[] = {
        {2, 0, 0},    {0, 41, -3},  {0, -21, 1}, {0, -17, 1}, {0, -13, 1},  {0, -11, 1},  {0, -16, 2},
        {0, -14, 2},  {0, -8, 2},   {0, -6, 2},  {0, -3, 2},  {0, -5, -1},  {0, -4, -1},  {0, -2, -1},
        {0, -1, -1},  {1, -9, 1},   {2, -10, 2}, {1, 5, 1},   {-1, -22, -1}, {0, -12, 1}, {0, -7, 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CVmMM::StatusAfter(row.before, row.result), row.after) << row.before << " " << row.result;
}

TEST(MultimediaWorker, ABusyWorkerTakes1000CommandsInOrderAndRefusesThe1001st) {
    FakeMediaDevices devices;
    CVmMM worker(devices, nullptr);
    devices.HoldOpen(true);
    ASSERT_EQ(worker.Post(kMmMidiOpen, 0, 0, "song.mid"), 0);
    // The worker must have taken the open off the ring and be stuck in it, so the ring is empty
    // and the next thousand posts exactly fill it.
    ASSERT_TRUE(devices.WaitUntilHeld(5000));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(worker.Post(kMmSetVolume, 0, i % 101, "MIDI"), 0) << i;
    EXPECT_EQ(worker.Post(kMmMidiPlay, 1), -1);
    int32_t x, y, w, h;
    // A query cannot be answered while the worker is stuck, so it fails instead of waiting.
    EXPECT_EQ(worker.Query(x, y, w, h), -1);
    devices.HoldOpen(false);
    // 1001 entries: one volume set by the open itself plus the thousand posted.
    ASSERT_TRUE(Eventually([&] { return Matching(devices.Log(), "Midi.Volume").size() == 1001; }));
    // The open's own volume first, then the thousand in the order posted.
    const std::vector<std::string> volumes = Matching(devices.Log(), "Midi.Volume");
    for (int i = 0; i < 1000; ++i) {
        // This mirrors the player's scaling: the percent goes to 0..65535 with integer division,
        // then becomes a float gain. For i = 50, 50 × 65535 / 100 = 32767, logged as 32767/65535 ≈
        // 0.499992.
        const float gain = static_cast<float>(i % 101 * 65535 / 100) / 65535;
        std::ostringstream text;
        text << "Midi.Volume " << gain;
        ASSERT_EQ(volumes[i + 1], text.str()) << i;
    }
    // The last post is i = 999, so the percent is 90 and the volume is 90 × 65535 / 100 = 58981.
    EXPECT_EQ(worker.Player().SynthesizerVolume(), 999 % 101 * 65535 / 100);
}

TEST(MultimediaWorker, KeepsRunningAfterAFailedCommand) {
    FakeMediaDevices devices;
    devices.FailCalls({"Midi.Open"});
    CVmMM worker(devices, nullptr);
    worker.Post(kMmMidiOpen, 0, 0, "song.mid");
    int32_t x, y, w, h;
    // The query only returns after the worker has run it, behind the failed open, so the status
    // read next is already the query's.
    ASSERT_EQ(worker.Query(x, y, w, h), 0);
    EXPECT_EQ(worker.Status(), 0);  // the query succeeded after the failure
    worker.Post(kMmMidiOpen, 0, 0, "song.mid");
    // Post does not wait, so the status of the failed open is only seen after the worker gets to
    // it.
    ASSERT_TRUE(Eventually([&] { return worker.Status() == 1; }));
    devices.FailCalls({});
    worker.Post(kMmMidiOpen, 0, 0, "song.mid");
    worker.Post(kMmMidiPlay, 0);
    ASSERT_TRUE(Eventually([&] { return worker.Player().MidiPlaying(); }));
    EXPECT_EQ(worker.Status(), 0);
    EXPECT_FALSE(worker.WorkerEnded());
}

TEST(MultimediaWorker, QueryGivesTheVideoRectangle) {
    FakeMediaDevices devices;
    CVmMM worker(devices, nullptr);
    worker.Post(kMmSetUp, 0, 0);
    // The parent value in a2 is wider than 32 bits. The LastParent check shows it reaches the
    // device without truncation.
    worker.Post(kMmVideoOpen, 0, 0x1234567890LL, "a.avi");
    int32_t x = -1, y = -1, w = -1, h = -1;
    ASSERT_EQ(worker.Query(x, y, w, h), 0);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({0, 0, 64, 48}));
    // The parent window travels at full width.
    EXPECT_EQ(devices.LastParent(), 0x1234567890ULL);
    // The staging event is filled in place because a move needs a3 and a4, which Command cannot
    // set. PostCommand then queues it.
    CMMEvent& move = worker.Staging();
    move.type = kMmVideoMove;
    move.a1 = 320;
    move.a2 = 240;
    move.a3 = 64;
    move.a4 = 48;
    ASSERT_EQ(worker.PostCommand(), 0);
    ASSERT_EQ(worker.Query(x, y, w, h), 0);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({320, 240, 64, 48}));
    EXPECT_EQ(Matching(devices.Log(), "Video.Place").back(), "Video.Place 320,240,64,48");
}

TEST(MultimediaWorker, TheEndClosesEveryDeviceWithinASecond) {
    FakeMediaDevices devices;
    {
        // Three devices are opened, then 1000 plays and pauses are queued behind them, so the
        // destructor runs with a long backlog.
        auto worker = std::make_unique<CVmMM>(devices, nullptr);
        worker->Post(kMmMidiOpen, 0, 0, "a.mid");
        worker->Post(kMmMp3Open, 0, 0, "a.mp3");
        worker->Post(kMmVideoOpen, 0, 0, "a.avi");
        worker->Post(kMmMp3Play, 1);
        for (int i = 0; i < 500; ++i) {
            worker->Post(kMmMidiPlay, 0);
            worker->Post(kMmMidiPause);
        }
        const auto start = Clock::now();
        // Destruction must return within about a second, drop the backlog and still close every
        // device.
        worker.reset();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1100));
    }
    EXPECT_EQ(devices.Alive(), 0);
    // The queued plays were dropped.
    EXPECT_LT(Matching(devices.Log(), "Midi.Play").size(), 500u);
}

TEST(MultimediaWorker, AWorkerStuckInACommandIsLeftAfterASecond) {
    FakeMediaDevices devices;
    auto worker = std::make_unique<CVmMM>(devices, nullptr);
    worker->Post(kMmMp3Open, 0, 0, "a.mp3");
    // The MP3 open is posted before the hold, so it completes and leaves a device open for the
    // stuck worker to close later.
    devices.HoldOpen(true);
    worker->Post(kMmMidiOpen, 0, 0, "a.mid");
    ASSERT_TRUE(devices.WaitUntilHeld(5000));
    const auto start = Clock::now();
    worker.reset();
    const auto took = Clock::now() - start;
    // The destructor waits about a second for the stuck worker, then returns without it.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    // Released, it finishes on its own and closes what it opened.
    devices.HoldOpen(false);
    EXPECT_TRUE(Eventually([&] { return devices.Alive() == 0; }));
}

TEST_F(PlayerTest, VolumesGoToTheSynthesizerAndTheDevices) {
    // A volume of 100 maps to 65535 and 50 maps to 32767 (3276750 / 100, truncated). "MIDI",
    // "midi", "MP3" and "Mp3" are accepted, but "mP3" is an unknown device.
    EXPECT_EQ(Run(kMmSetVolume, 0, 100, "MIDI"), kMciOk);
    EXPECT_EQ(player.SynthesizerVolume(), 65535);
    EXPECT_EQ(Run(kMmSetVolume, 0, 50, "midi"), kMciOk);
    EXPECT_EQ(player.SynthesizerVolume(), 32767);
    // A device without a file has no volume to set.
    EXPECT_EQ(Run(kMmSetVolume, 0, 50, "MP3"), kMciVolumeFailed);
    ASSERT_EQ(Run(kMmMp3Open, 0, 0, "a.mp3"), kMciOk);
    EXPECT_EQ(Run(kMmSetVolume, 0, 50, "Mp3"), kMciOk);
    EXPECT_EQ(player.Mp3Volume(), 500);
    EXPECT_EQ(Matching(devices.Log(), "Mp3.Volume").back(), "Mp3.Volume 0.5");
    EXPECT_EQ(Run(kMmSetVolume, 0, 101, "MP3"), kMciVolumeTooHigh);
    EXPECT_EQ(Run(kMmSetVolume, 0, 10, "mP3"), kMciUnknownDevice);
    // Neither the too-high volume nor the unknown device changed the MP3 volume of 500 (0.5 of the
    // device's range).
    EXPECT_EQ(player.Mp3Volume(), 500);
    // The synthesizer's volume reaches a song opened later.
    ASSERT_EQ(Run(kMmMidiOpen, 0, 0, "a.mid"), kMciOk);
    std::ostringstream half;
    // The text is built the way the log prints a float gain, so the comparison is exact.
    half << static_cast<float>(32767) / 65535;
    EXPECT_EQ(Matching(devices.Log(), "Midi.Volume").back(), "Midi.Volume " + half.str());
}

TEST_F(PlayerTest, FilesOpenInTheFolderAndASecondOpenClosesTheFirst) {
    Run(kMmSetFolder, 0, 0, "/media/");
    // The folder set above is prefixed to the file name, giving "/media/b.mid" for the second
    // open.
    ASSERT_EQ(Run(kMmMidiOpen, 0, 0, "a.mid"), kMciOk);
    ASSERT_EQ(Run(kMmMidiPlay, 0), kMciOk);
    ASSERT_EQ(Run(kMmMidiOpen, 0, 0, "b.mid"), kMciOk);
    EXPECT_FALSE(player.MidiPlaying());
    EXPECT_EQ(Matching(devices.Log(), "Midi.Open").size(), 2u);
    const std::vector<std::string> log = devices.Log();
    const auto second = std::find(log.begin(), log.end(), "Midi.Open /media/b.mid");
    ASSERT_NE(second, log.end());
    // The first song's close is logged before the second open, and only one device is left alive.
    EXPECT_NE(std::find(log.begin(), second, "Midi.Close"), second);
    EXPECT_EQ(devices.Alive(), 1);
    // A file that does not open leaves no file: the old one is gone too.
    devices.FailCalls({"Midi.Open"});
    EXPECT_EQ(Run(kMmMidiOpen, 0, 0, "c.mid"), kMciOpenFailed);
    EXPECT_EQ(player.LastError(), "Midi.Open failed");
    EXPECT_EQ(devices.Alive(), 0);
    EXPECT_EQ(Run(kMmMidiPlay, 0), kMciNoFile);
}

TEST_F(PlayerTest, SongsPlayPauseStopAndLoop) {
    EXPECT_EQ(Run(kMmMidiPlay, 0), kMciNoFile);
    ASSERT_EQ(Run(kMmMidiOpen, 0, 0, "a.mid"), kMciOk);
    ASSERT_EQ(Run(kMmMidiPlay, 1), kMciOk);
    EXPECT_EQ(Run(kMmMidiPlay, 0), kMciAlreadyPlaying);
    // The end of a looping song starts it again from its beginning.
    devices.ClearLog();
    devices.End(MediaKind::Midi);
    ASSERT_EQ(posted.size(), 1u);
    // The id is the last field of the posted message. a1 = 1 marks a successful end.
    CMMEvent notify = Command(kMmNotify, 1, std::stoi(posted[0].substr(posted[0].rfind(' ') + 1)));
    // Message 953 with wParam 1 is what the player posted at the song's end.
    EXPECT_EQ(posted[0].substr(0, 6), "953 1 ");
    EXPECT_EQ(player.Execute(notify), kMciOk);
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Midi.Seek 0", "Midi.Play 0"}));
    EXPECT_TRUE(player.MidiPlaying());
    // Paused, then played on from there; a stop of a paused song changes nothing.
    EXPECT_EQ(Run(kMmMidiPause), kMciOk);
    EXPECT_FALSE(player.MidiPlaying());
    devices.ClearLog();
    EXPECT_EQ(Run(kMmMidiStop), kMciOk);
    EXPECT_TRUE(devices.Log().empty());
    EXPECT_EQ(Run(kMmMidiPlay, 0), kMciOk);
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Midi.Play 0"}));
    EXPECT_EQ(Run(kMmMidiStop), kMciOk);
    EXPECT_EQ(Matching(devices.Log(), "Midi.Seek"), std::vector<std::string>({"Midi.Seek 0"}));
    // Without the loop the end stops the song; a stale end (another id) does nothing.
    ASSERT_EQ(Run(kMmMidiPlay, 0), kMciOk);
    // The assignment inside the call stores id + 100 in notify, so the next call's notify.a2 − 100
    // is the true id again.
    EXPECT_EQ(player.Execute(notify = Command(kMmNotify, 1, notify.a2 + 100)), kMciOk);
    EXPECT_TRUE(player.MidiPlaying());
    EXPECT_EQ(player.Execute(notify = Command(kMmNotify, 1, notify.a2 - 100)), kMciOk);
    EXPECT_FALSE(player.MidiPlaying());
    // Failures keep the state.
    devices.FailCalls({"Midi.Play"});
    // The failed play leaves the song paused, not playing.
    EXPECT_EQ(Run(kMmMidiPlay, 0), kMciPlayFailed);
    EXPECT_FALSE(player.MidiPlaying());
}

TEST_F(PlayerTest, Mp3FilesPlayRepeatSeekAndStopAtTheirEnd) {
    ASSERT_EQ(Run(kMmMp3Open, 0, 0, "a.mp3"), kMciOk);
    ASSERT_EQ(Run(kMmMp3Play, 1), kMciOk);
    // The repeat flag of 1 is passed to the device as it is.
    EXPECT_EQ(Matching(devices.Log(), "Mp3.Play").back(), "Mp3.Play 1");
    EXPECT_EQ(Run(kMmMp3Play, 1), kMciAlreadyPlaying);
    EXPECT_EQ(Run(kMmMp3Pause), kMciOk);
    EXPECT_EQ(Run(kMmMp3Play, 0), kMciOk);
    // Seeks: a percentage of the 2 s, milliseconds held to the length, a
    // negative position at the start; playing goes on.
    const struct {
        intptr_t position, unit;
        const char* seek;
    } seeks[] = {{50, 0, "Mp3.Seek 1000"}, {150, 0, "Mp3.Seek 2000"}, {30, 1, "Mp3.Seek 30"},
                 {5000, 1, "Mp3.Seek 2000"}, {-20, 1, "Mp3.Seek 0"}, {-20, 0, "Mp3.Seek 0"}};
    for (const auto& s : seeks) {
        EXPECT_EQ(Run(kMmMp3Seek, s.position, s.unit), kMciOk);
        EXPECT_EQ(Matching(devices.Log(), "Mp3.Seek").back(), s.seek);
    }
    EXPECT_TRUE(player.Mp3Playing());
    devices.End(MediaKind::Mp3);
    const intptr_t id = std::stoi(posted.back().substr(posted.back().rfind(' ') + 1));
    // An end notified with a1 = 0 leaves the MP3 playing.
    EXPECT_EQ(Run(kMmNotify, 0, id), kMciOk);  // not a successful end
    EXPECT_TRUE(player.Mp3Playing());
    EXPECT_EQ(Run(kMmNotify, 1, id), kMciOk);
    EXPECT_FALSE(player.Mp3Playing());
    EXPECT_EQ(Matching(devices.Log(), "Mp3.Seek").back(), "Mp3.Seek 0");
}

TEST_F(PlayerTest, VideosPlayInTheirWindow) {
    EXPECT_EQ(Run(kMmVideoPlay, 0), kMciNoFile);
    ASSERT_EQ(Run(kMmVideoOpen, 0, 7, "a.avi"), kMciOk);
    // The open creates the window hidden and placed at the video's own 64×48 size.
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Video.Open a.avi", "Video.Show 0", "Video.Place 0,0,64,48"}));
    devices.ClearLog();
    ASSERT_EQ(Run(kMmVideoPlay, 0), kMciOk);
    // A play first shows the window, then plays.
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Video.Show 1", "Video.Play 0"}));
    devices.ClearLog();
    EXPECT_EQ(Run(kMmVideoPlay, 1), kMciAlreadyPlaying);
    EXPECT_TRUE(devices.Log().empty());
    // Pause must stop playback, so the play after it first halts the video before playing.
    EXPECT_EQ(Run(kMmVideoPause), kMciOk);
    EXPECT_FALSE(player.VideoPlaying());
    EXPECT_EQ(Run(kMmVideoPlay, 1), kMciOk);  // resumes as it was played
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Video.Halt", "Video.Play 0"}));
    EXPECT_TRUE(player.VideoPlaying());
    // A seek of a playing video stops it, seeks and plays on.
    devices.ClearLog();
    EXPECT_EQ(Run(kMmVideoSeek, 50, 0), kMciOk);
    // 50% of the video's 2000 ms gives a seek to 1000.
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Video.Halt", "Video.Seek 1000", "Video.Play 0"}));
    EXPECT_EQ(Run(kMmVideoSeek, 30, 1), kMciOk);
    EXPECT_EQ(Run(kMmVideoSeek, -5, 1), kMciOk);
    EXPECT_EQ(Matching(devices.Log(), "Video.Seek"),
              std::vector<std::string>({"Video.Seek 1000", "Video.Seek 30", "Video.Seek 0"}));
    devices.FailCalls({"Video.Seek"});
    // A failed seek is reported as kMciSeekFailed. Failures are then cleared so the play below can
    // start for the end test.
    EXPECT_EQ(Run(kMmVideoSeek, 10, 1), kMciSeekFailed);
    devices.FailCalls({});
    Run(kMmVideoPlay, 0);
    // The end of a play hides the window and rewinds.
    devices.ClearLog();
    devices.End(MediaKind::Video);
    const intptr_t id = std::stoi(posted.back().substr(posted.back().rfind(' ') + 1));
    EXPECT_EQ(Run(kMmNotify, 1, id), kMciOk);
    // The end halts the video, rewinds it to 0 and hides the window, the same sequence Stop logs
    // below.
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Video.Halt", "Video.Seek 0", "Video.Show 0"}));
    EXPECT_FALSE(player.VideoPlaying());
    // Stop hides it too.
    Run(kMmVideoPlay, 0);
    devices.ClearLog();
    EXPECT_EQ(Run(kMmVideoStop), kMciOk);
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Video.Halt", "Video.Seek 0", "Video.Show 0"}));
}

TEST_F(PlayerTest, CloseEverythingClosesTheVideoLast) {
    Run(kMmVideoOpen, 0, 0, "a.avi");
    Run(kMmMidiOpen, 0, 0, "a.mid");
    Run(kMmMp3Open, 0, 0, "a.mp3");
    Run(kMmMp3Play, 0);
    devices.ClearLog();
    EXPECT_EQ(Run(kMmCloseAll), kMciOk);
    // The MP3 was playing, so it is halted before it is closed. The video, opened first, is closed
    // last.
    EXPECT_EQ(devices.Log(), std::vector<std::string>({"Midi.Close", "Mp3.Halt", "Mp3.Close", "Video.Close"}));
    EXPECT_EQ(devices.Alive(), 0);
    // This command's result is its own command code rather than kMciOk.
    EXPECT_EQ(Run(kMmCloseAndEnd), kMmCloseAndEnd);
}

}  // namespace QEM_UNITY_ID
}  // namespace
