// EAX 2.0 heard: both back ends on OpenAL Soft's "wave" driver, whose mix
// is read back once the last slot's release has closed the device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "media/DSBackEnd.h"
#include "media/OABackEnd.h"
#include "media/VRAlib.h"
#include "support/ScratchFolder.h"
#include "support/SoundFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

const PcmFormat kToneFormat{1, 22050, 16};

class EaxSoundOutput : public ::testing::TestWithParam<int32_t> {
protected:
    static void SetUpTestSuite() { SoundCapture::Process(); }

    EaxSoundOutput() {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) m_cwd = cwd;
        EXPECT_EQ(chdir(folder.Path().c_str()), 0);
        VRAlibReset();
        DSCurrentSettings() = DSSettings();
        DSSetDeviceFactory(DsDeviceFactory());
        AudioSetOpenAlBackEnd(&OpenAlBackEnd());
        tone = folder.Path() + "tone.wav";
        WriteBytes(tone, WaveBytes(kToneFormat, ToneData(kToneFormat, 0.5, 440, 0.5)));
    }
    ~EaxSoundOutput() override {
        VRAlibReset();
        AudioSetOpenAlBackEnd(nullptr);
        if (!m_cwd.empty()) {
            EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        }
    }

    // A 3D tone a unit in front, set up and played on the back end of the
    // test (AUDIO_OPENAL), heard for 1.6 s: what the left channel holds.
    Audible Hear(bool eax, const std::function<void(int32_t)>& setUp) {
        AudioSetModes(1, eax ? 1 : 0, GetParam());
        testing::internal::CaptureStdout();
        const int32_t slot = AudioAcquireSource();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(AudioIsEAXActive(), eax ? 1 : 0);
        AudioSetScalar(slot, "Type", 2);  // the OpenAL back end's are all 3D
        EXPECT_EQ(AudioSetSample(slot, "Sample", tone.c_str()), 0);
        const float front[3] = {0, 0, GetParam() ? 1.0f : -1.0f};  // each back end's own frame
        EXPECT_EQ(AudioSetVector(slot, "Position", front), 0);
        if (setUp) setUp(slot);
        EXPECT_EQ(AudioPlay(slot), 0);
        std::this_thread::sleep_for(1600ms);
        EXPECT_EQ(AudioReleaseSource(slot), 0);
        SoundMix mix;
        EXPECT_TRUE(ReadSoundMix(SoundCapture::Process().OutputPath(), mix));
        return AudibleIn(mix.left, mix.rate);
    }

    ScratchFolder folder;
    std::string tone;

private:
    std::string m_cwd;
};

TEST_P(EaxSoundOutput, ACaveRingsOnAfterTheTone) {
    EXPECT_NEAR(Hear(false, nullptr).seconds, 0.5, 0.05);
    const Audible cave = Hear(true, [](int32_t slot) { EXPECT_EQ(AudioEAXSetEnvironment(slot, 8), 0); });
    EXPECT_GT(cave.seconds, 1.2);
}

TEST_P(EaxSoundOutput, OcclusionMakesTheSoundFaint) {
    const Audible open = Hear(true, nullptr);
    const Audible occluded = Hear(true, [](int32_t slot) { EXPECT_EQ(AudioEAXSetOcclusion(slot, -6000, 1, 1), 0); });
    EXPECT_GT(open.peak, 0.1f);
    EXPECT_LT(occluded.peak, open.peak / 10);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, EaxSoundOutput, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param ? std::string("OpenAl") : std::string("Default");
                         });

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
