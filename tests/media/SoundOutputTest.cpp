// The default back end on the real device, heard: OpenAL Soft's "wave"
// driver writes the mix to a file, read back channel by channel once the
// last slot's release has closed the device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "media/DSBackEnd.h"
#include "media/VRAlib.h"
#include "support/ScratchFolder.h"
#include "support/SoundFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// Mono, 22050 Hz, 16 bits: the tone format shared by the tests below.
const PcmFormat kToneFormat{1, 22050, 16};

// Each test runs inside its scratch folder and restores the earlier working directory afterwards.
// The library and the DS settings start from their defaults.
class SoundOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SoundCapture::Process(); }

    SoundOutput() {
        char cwd[PATH_MAX];
        // If getcwd fails, m_cwd stays empty and the destructor skips chdir.
        if (getcwd(cwd, sizeof cwd)) m_cwd = cwd;
        EXPECT_EQ(chdir(folder.Path().c_str()), 0);  // no "VRAlib.ini": the defaults
        VRAlibReset();
        DSCurrentSettings() = DSSettings();
        DSSetDeviceFactory(DsDeviceFactory());
        tone = folder.Path() + "tone.wav";
        WriteBytes(tone, WaveBytes(kToneFormat, ToneData(kToneFormat, 0.5, 440, 0.5)));
    }
    ~SoundOutput() override {
        VRAlibReset();
        if (!m_cwd.empty()) {
            EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        }
    }

    // Loads the file into a slot of the type, sets it up, plays it and lets
    // it sound for the time; then gives the slot back and reads the mix.
    SoundMix Hear(int32_t type, const std::string& file, const std::function<void(int32_t)>& setUp,
                  std::chrono::milliseconds time = 800ms) {
        // The slot must be 0, since each test starts with the pool empty. On a failed acquisition,
        // the mix returns empty and the test fails on its expectations.
        SoundMix mix;
        const int32_t slot = AudioAcquireSource();
        EXPECT_EQ(slot, 0);
        if (slot < 0) return mix;
        EXPECT_EQ(AudioSetScalar(slot, "Type", type), 0);
        EXPECT_EQ(AudioSetSample(slot, "Sample", file.c_str()), 0);
        if (setUp) setUp(slot);
        EXPECT_EQ(AudioPlay(slot), 0);
        std::this_thread::sleep_for(time);
        // Releasing the only held slot closes the device, after which the output file is read.
        EXPECT_EQ(AudioReleaseSource(slot), 0);
        EXPECT_TRUE(ReadSoundMix(SoundCapture::Process().OutputPath(), mix));
        return mix;
    }

    ScratchFolder folder;
    std::string tone;

private:
    std::string m_cwd;
};

TEST_F(SoundOutput, APlainToneSoundsItsLengthInBothChannels) {
    const SoundMix mix = Hear(1, tone, nullptr);
    const Audible left = AudibleIn(mix.left, mix.rate), right = AudibleIn(mix.right, mix.rate);
    // A tolerance of 30 ms on either side of the tone's half second.
    EXPECT_NEAR(left.seconds, 0.5, 0.03);
    EXPECT_NEAR(right.seconds, 0.5, 0.03);
    // Full volume on both sides, as the file has it.
    EXPECT_NEAR(left.peak, 0.5f, 0.05f);
    EXPECT_NEAR(right.peak, 0.5f, 0.05f);
}

TEST_F(SoundOutput, PanToOneSideSilencesTheOther) {
    // Pan -10000 is fully to the left.
    const SoundMix mix = Hear(1, tone, [](int32_t slot) { EXPECT_EQ(AudioSetScalar(slot, "Pan", -10000), 0); });
    EXPECT_NEAR(AudibleIn(mix.left, mix.rate).seconds, 0.5, 0.03);
    EXPECT_NEAR(AudibleIn(mix.left, mix.rate).peak, 0.5f, 0.05f);
    EXPECT_LT(AudibleIn(mix.right, mix.rate).peak, 1e-4f);
}

TEST_F(SoundOutput, ASoundOnTheLeftIsLouderOnTheLeft) {
    for (float x : {-3.0f, 3.0f}) {
        SCOPED_TRACE(x);
        const float position[3] = {x, 0, 0};
        // Type 2 is the slot type whose Position sets where the sound is heard.
        const SoundMix mix = Hear(2, tone, [&](int32_t slot) {
            EXPECT_EQ(AudioSetVector(slot, "Position", position), 0);
        });
        const float left = AudibleIn(mix.left, mix.rate).peak, right = AudibleIn(mix.right, mix.rate).peak;
        // The louder side must be more than twice the quieter one.
        EXPECT_GT(x < 0 ? left : right, 2 * (x < 0 ? right : left));
        // Three units away: a third of the level.
        EXPECT_NEAR(std::max(left, right), 0.5f / 3, 0.05f);
    }
}

TEST_F(SoundOutput, VolumeZeroIsSilent) {
    const SoundMix mix = Hear(1, tone, [](int32_t slot) { EXPECT_EQ(AudioSetScalar(slot, "Volume", 0), 0); });
    EXPECT_LT(AudibleIn(mix.left, mix.rate).peak, 1e-4f);
    EXPECT_LT(AudibleIn(mix.right, mix.rate).peak, 1e-4f);
    // More than half a second of frames was written, so the silence did not come from a device
    // that never ran.
    EXPECT_GT(mix.left.size(), mix.rate / 2);  // the device did run
}

TEST_F(SoundOutput, AStereoFileOnA3DSlotPlaysMixedToMono) {
    const PcmFormat stereo{2, 22050, 8};
    const std::string file = folder.Path() + "stereo.wav";
    WriteBytes(file, WaveBytes(stereo, ToneData(stereo, 0.3, 440, 0.5)));
    // The 8-bit stereo tone lasts 0.3 s. The 0.01 passed to AudibleIn is the level used for these
    // checks.
    const SoundMix mix = Hear(2, file, nullptr, 600ms);
    EXPECT_NEAR(AudibleIn(mix.left, mix.rate, 0.01f).seconds, 0.3, 0.03);
    EXPECT_NEAR(AudibleIn(mix.right, mix.rate, 0.01f).seconds, 0.3, 0.03);
}

TEST_F(SoundOutput, PlayStartsWhereTheStoppedCursorWasSet) {
    const SoundMix mix = Hear(1, tone, [](int32_t slot) {
        // Seeking halfway through the stopped 0.5 s tone leaves 0.25 s to sound.
        EXPECT_EQ(AudioSeek(slot, 0.5f), 0);
        float fraction = 0;
        EXPECT_EQ(AudioGetSeekPosition(slot, &fraction), 0);
        EXPECT_FLOAT_EQ(fraction, 0.5f);
    });
    EXPECT_NEAR(AudibleIn(mix.left, mix.rate).seconds, 0.25, 0.03);
}

TEST_F(SoundOutput, APausedSoundIsNotPlayingAndGoesOnFromWhereItStopped) {
    ASSERT_EQ(AudioAcquireSource(), 0);
    ASSERT_EQ(AudioSetScalar(0, "Type", 2), 0);
    ASSERT_EQ(AudioSetSample(0, "Sample", tone.c_str()), 0);
    ASSERT_EQ(AudioPlay(0), 0);
    uint8_t playing = 0;
    EXPECT_EQ(AudioGetStatus(0, "Status", &playing), 0);
    EXPECT_EQ(playing, 1);
    std::this_thread::sleep_for(200ms);
    // On this back end a paused slot reports that it is not playing.
    EXPECT_EQ(AudioStop(0, 1), 0);
    EXPECT_EQ(AudioGetStatus(0, "Status", &playing), 0);
    EXPECT_EQ(playing, 0);
    float paused = 0;
    EXPECT_EQ(AudioGetSeekPosition(0, &paused), 0);
    // After about 200 ms of a 500 ms tone, the cursor lies well inside the file.
    EXPECT_GT(paused, 0.1f);
    EXPECT_LT(paused, 0.9f);
    ASSERT_EQ(AudioPlay(0), 0);
    float resumed = 0;
    EXPECT_EQ(AudioGetSeekPosition(0, &resumed), 0);
    // Playing again resumes at the paused cursor, not at the start.
    EXPECT_GE(resumed, paused);
    // 700 ms is more than the rest of the tone, so it reaches its end.
    std::this_thread::sleep_for(700ms);
    // Played to its end: not playing, and a new Play starts from the top.
    EXPECT_EQ(AudioGetStatus(0, "Status", &playing), 0);
    EXPECT_EQ(playing, 0);
    float end = 1;
    EXPECT_EQ(AudioGetSeekPosition(0, &end), 0);
    EXPECT_EQ(end, 0.0f);
}

TEST_F(SoundOutput, AFormatTheDeviceCannotPlayIsRefused) {
    ASSERT_EQ(AudioAcquireSource(), 0);
    ASSERT_EQ(AudioSetScalar(0, "Type", 1), 0);
    const std::string fmt24 = RiffChunkBytes("fmt ", PcmFormatData(PcmFormat{1, 22050, 24}));
    std::string fmtFloat = PcmFormatData(PcmFormat{1, 22050, 32});
    fmtFloat[0] = 3;
    const std::string chunk = RiffChunkBytes("data", std::string(600, '\0'));
    // Byte 12 of the WAV format data is the block align. Mono 16-bit needs 2, and 4 does not fit.
    std::string badAlign = PcmFormatData(kToneFormat);
    badAlign[12] = 4;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"24 bits", RiffBytes("WAVE", fmt24 + chunk)},
        {"float", RiffBytes("WAVE", RiffChunkBytes("fmt ", fmtFloat) + chunk)},
        {"three channels", WaveBytes(PcmFormat{3, 22050, 16}, std::string(600, '\0'))},
        {"rate 0", WaveBytes(PcmFormat{1, 0, 16}, std::string(600, '\0'))},
        {"block align", RiffBytes("WAVE", RiffChunkBytes("fmt ", badAlign) + chunk)},
        {"no data", WaveBytes(kToneFormat, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.Path() + "bad.wav";
        WriteBytes(file, c.bytes);
        // Every case fails when the buffer is made, with kAudioCreateBuffer.
        EXPECT_EQ(AudioSetSample(0, "Sample", file.c_str()), kAudioCreateBuffer);
    }
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
