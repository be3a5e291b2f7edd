// The default back end on the fake device: its start and what a failing
// call costs, the buffers it makes, the capability log, deferred 3D
// settings, the Rpm rules and the answers of the slot operations.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/FakeAudio.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using DSBackEnd = FakeAudio;

// Reads the whole file as bytes so the log can be compared exactly, trailing spaces included; a
// file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One input for every vector set below; these tests check answer codes and commit counts, not the
// values the device receives.
const float kVector[6] = {1, 2, 3, 0, 1, 0};

// Each case makes one call of the start sequence fail and expects that call's own code, with no
// device or buffer left behind.
TEST_F(DSBackEnd, AFailedStartAnswersItsCodeAndLetsGoOfEverything) {
    const struct {
        const char* call;
        int32_t code;
    } cases[] = {
        {"Create", kAudioNoDevice},
        {"Device.SetCooperativeLevel", kAudioCooperativeLevel},
        {"Device.CreatePrimaryBuffer", kAudioPrimaryBuffer},
        {"Primary.SetFormat", kAudioPrimaryFormat},
        {"Primary.QueryListener", kAudioNoListenerInterface},
        {"Listener.SetOrientation", kAudioListenerProperty},
        {"Listener.SetDistanceFactor", kAudioListenerProperty},
        {"Listener.CommitDeferredSettings", kAudioListenerProperty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The answers map is replaced each pass, so only this call fails and no earlier case
        // leaves a failure behind.
        control->answers = {{c.call, kDsFail}};
        EXPECT_EQ(DSStart(1), c.code);
        EXPECT_EQ(control->devicesAlive, 0);
        EXPECT_EQ(control->buffersAlive, 0);
        EXPECT_EQ(DSSetScalar(0, "Type", 1), kAudioOutOfRange);  // no slot tables
    }
    // With no failing call the start succeeds, so none of the failed starts above kept the back
    // end from starting again.
    control->answers.clear();
    EXPECT_EQ(DSStart(1), 0);
    EXPECT_EQ(control->buffersAlive, 1);  // the primary buffer
}

// Walks the EAX start: how creating the device turns out, then one failing call of the probe, then
// the support answer; only the last case, support 3 with nothing failing, starts EAX.
TEST_F(DSBackEnd, TheEaxStartProbesForTheListenerProperties) {
    const struct {
        DsEaxCreateResult created;
        const char* failing;
        uint32_t support;
        int32_t code;
    } cases[] = {
        {kDsEaxLibraryMissing, nullptr, 3, kAudioNoEaxLibrary},
        {kDsEaxEntryMissing, nullptr, 3, kAudioNoEaxEntry},
        {kDsEaxCreateFailed, nullptr, 3, kAudioNoDevice},
        {kDsEaxCreated, "Device.CreateSoundBuffer", 3, kAudioCreateBuffer},
        {kDsEaxCreated, "Buffer.Query3DBuffer", 3, kAudioSourceProperty},
        {kDsEaxCreated, "Buffer3D.QueryPropertySet", 3, kAudioSourceProperty},
        {kDsEaxCreated, "PropertySet.QuerySupport", 3, kAudioNoEaxListener},
        {kDsEaxCreated, nullptr, kKsPropertySupportSet, kAudioNoEaxListener},
        {kDsEaxCreated, nullptr, 3, kAudioOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Create result and support are set and answers cleared before each start, so each case
        // sees only its own failure.
        control->eaxCreateResult = c.created;
        control->eaxSupport = c.support;
        control->answers.clear();
        if (c.failing) control->answers[c.failing] = kDsFail;
        EXPECT_EQ(DSStartEAX(1), c.code);
        // Activity and the live device count both follow the code: any failure leaves EAX off and
        // no device, so a failed EAX start tears down what it built.
        EXPECT_EQ(DSIsEAXActive(), c.code == kAudioOk ? 1 : 0);
        EXPECT_EQ(control->devicesAlive, c.code == kAudioOk ? 1 : 0);
    }
    // The probe's buffer and the property sets of 3D buffers go with the
    // shut-down, and EAX with them.
    AudioSetModes(1, 1, 0);
    // Shutting down after the successful EAX start releases every buffer, the probe's included.
    EXPECT_EQ(DSShutdown(), 0);
    EXPECT_EQ(control->buffersAlive, 0);
    // The log is cleared first, so both property-set queries counted below come from acquiring a
    // source and loading a 3D sample after the shut-down.
    control->log.clear();
    EXPECT_EQ(AudioAcquireSource(), 0);
    EXPECT_EQ(AudioSetScalar(0, "Type", 2), 0);
    EXPECT_EQ(AudioSetSample(0, "Sample", Wave("a.wav").c_str()), 0);
    EXPECT_EQ(control->Count("Buffer3D.QueryPropertySet"), 2);  // the probe's and the sample's
    // Releasing the only source leaves no buffer and no device, and EAX then reads as inactive.
    EXPECT_EQ(AudioReleaseSource(0), 0);
    EXPECT_EQ(control->buffersAlive, 0);
    EXPECT_EQ(control->devicesAlive, 0);
    EXPECT_EQ(DSIsEAXActive(), 0);
}

// Each case loads one sample and checks the flags of the single buffer description made for it;
// the expected values are given whole, so a change to any flag shows here.
TEST_F(DSBackEnd, BuffersGetTheirFlagsFromTypeEaxAndPlacement) {
    const struct {
        const char* name;
        int32_t mode;
        bool eax;
        uint32_t freeHwMemory;
        int32_t type;
        uint32_t flags;
    } cases[] = {
        {"3D with EAX", 1, true, 0, 2, 0x200B6 | 0x8000},
        {"3D in hardware", 1, false, 0, 2, 0x200B2 | 0x4 | 0x8000},
        {"3D in software", 0, false, 0, 2, 0x200B2 | 0x8 | 0x8000},
        {"3D, mode 2, no free memory", 2, false, 0, 2, 0x200B2 | 0x8 | 0x8000},
        {"3D, mode 2, free memory", 2, false, 4096, 2, 0x200B2 | 0x4 | 0x8000},
        {"plain", 0, false, 0, 1, 0x1E2 | 0x8000},
        {"unset type", 1, false, 0, 0, 0x1E2 | 0x8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EAX is both allowed by the modes and creatable only in the EAX case.
        control->eaxCreateResult = c.eax ? kDsEaxCreated : kDsEaxLibraryMissing;
        // Free hardware memory matters only in mode 2 here: 0 bytes gives the same flags as mode
        // 0, and 4096 the same as mode 1.
        control->caps.freeHwMemBytes = c.freeHwMemory;
        AudioSetModes(c.mode, c.eax ? 1 : 0, 0);
        ASSERT_EQ(AudioAcquireSource(), 0);
        // Cleared after acquiring, so the one description left is the sample's buffer.
        control->descriptions.clear();
        ASSERT_EQ(AudioSetScalar(0, "Type", c.type), 0);
        ASSERT_EQ(AudioSetSample(0, "Sample", Wave("f.wav", PcmFormat{1, 11025, 8}, 64).c_str()), 0);
        ASSERT_EQ(control->descriptions.size(), 1u);
        EXPECT_EQ(control->descriptions[0].flags, c.flags);
        // The buffer is as large as the 64 passed to Wave.
        EXPECT_EQ(control->descriptions[0].bufferBytes, 64u);
        // Releasing the slot each pass lets the next acquire hand out slot 0 again, which the
        // assert above relies on.
        AudioReleaseSource(0);
    }
}

TEST_F(DSBackEnd, ModeTwoWritesTheCapabilityLog) {
    DsCaps& caps = control->caps;
    // Each count gets its own number, so every line of the log shows which field it printed.
    caps.flags = kDscapsCertified | kDscapsContinuousRate | kDscapsPrimary16Bit | kDscapsPrimaryStereo |
                 kDscapsSecondary8Bit | kDscapsSecondaryStereo;
    caps.freeHw3DAllBuffers = 1;
    caps.freeHw3DStaticBuffers = 2;
    caps.freeHw3DStreamingBuffers = 3;
    caps.freeHwMemBytes = 4;
    caps.freeHwMixingAllBuffers = 5;
    caps.freeHwMixingStaticBuffers = 6;
    caps.freeHwMixingStreamingBuffers = 7;
    caps.maxContigFreeHwMemBytes = 8;
    caps.maxHw3DAllBuffers = 9;
    caps.maxHw3DStaticBuffers = 10;
    caps.maxHw3DStreamingBuffers = 11;
    // The largest unsigned value is printed as a signed one and shows as -1 in the log.
    caps.totalHwMemBytes = 0xFFFFFFFF;
    caps.unlockTransferRateHwBuffers = 1500;
    caps.playCpuOverheadSwBuffers = 3;
    // Modes 0 and 1 start without writing the log, so the file must not exist after either.
    for (int32_t mode : {0, 1}) {
        EXPECT_EQ(DSStart(mode), 0);
        EXPECT_FALSE(std::ifstream(kDSLogFile).good());
        DSShutdown();
    }
    EXPECT_EQ(DSStart(2), 0);
    // The log is compared whole: the double spaces before some line ends and the fields that
    // appear twice are all part of the expected text.
    EXPECT_EQ(ReadFile(kDSLogFile),
              "This driver has been tested and certified by Microsoft.\n"
              "The device supports all sample rates between the dwMinSecondarySampleRate and "
              "dwMaxSecondarySampleRate member values. Typically, this means that the actual output rate will be "
              "within +/- 10 hertz (Hz) of the requested frequency.\n"
              "The device supports primary sound buffers with 16-bit samples.  \n"
              "The device supports stereo primary buffers.  \n"
              "The device supports hardware-mixed secondary buffers with 8-bit samples.  \n"
              "The device supports hardware-mixed stereo secondary buffers  \n"
              "There are 1 FreeHw3DAllBuffers\n"
              "There are 2 FreeHw3DStaticBuffers\n"
              "There are 3 FreeHw3DStreamingBuffers\n"
              "There are 4 FreeHwMemBytes\n"
              "There are 5 FreeHwMixingAllBuffers\n"
              "There are 6 FreeHwMixingStaticBuffers\n"
              "There are 7 FreeHwMixingStreamingBuffers\n"
              "There are 8 MaxContigFreeHwMemBytes\n"
              "There are 9 MaxHw3DAllBuffers\n"
              "There are 10 MaxHw3DStaticBuffers\n"
              "There are 11 MaxHw3DStreamingBuffers\n"
              "There are 1 FreeHw3DAllBuffers\n"
              "There are 2 FreeHw3DStaticBuffers\n"
              "There are 3 FreeHw3DStreamingBuffers\n"
              "There are -1 TotalHwMemBytes\n"
              "There are 4 FreeHwMemBytes\n"
              "There are 8 MaxContigFreeHwMemBytes\n"
              "The UnlockTransferRate to HwBuffers is 1500.000000 kbps\n"
              "The Overhead of the CPU in mixing SW buffers is 3.000000 percent\n");
    DSShutdown();
    // A failed capability query still lets the start succeed; the log then holds only the error
    // line, so each mode-2 start rewrites the file rather than adding to it.
    control->answers["Device.GetCaps"] = kDsFail;
    EXPECT_EQ(DSStart(2), 0);
    EXPECT_EQ(ReadFile(kDSLogFile), "Error in getting DirectSound capabilities\n");
    DSShutdown();

    // The current folder may be one every user writes: a link under the
    // log's name is never written through (the report is skipped).
    WriteBytes(folder.Path() + "mine.txt", "the user's own");
    // The log is removed so the link can take its name.
    ASSERT_EQ(std::remove(kDSLogFile), 0);
    ASSERT_EQ(symlink((folder.Path() + "mine.txt").c_str(), kDSLogFile), 0);
    // The start still succeeds, the linked file keeps its text and the link stays a link, so the
    // report was neither written through it nor put in its place.
    EXPECT_EQ(DSStart(2), 0);
    EXPECT_EQ(ReadFile(folder.Path() + "mine.txt"), "the user's own");
    struct stat st;
    ASSERT_EQ(lstat(kDSLogFile, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DSBackEnd, DeferredModeCommitsOnceAfterEachSuccessfulSet) {
    // The settings file turns immediate mode off before the slots are loaded.
    WriteBytes(folder.Path() + "VRAlib.ini", "; settings\nUseImmediateMode 0\n");
    const int32_t spatial = Loaded(2);
    const int32_t plain = Loaded(1);
    const std::string commit = "Listener.CommitDeferredSettings";
    // The start's single commit is checked here; each case below counts only the commits its own
    // set adds.
    const int afterStart = control->Count(commit);
    EXPECT_EQ(afterStart, 1);
    // Each successful set of the listener or a 3D source adds one commit; a failed setter or an
    // unknown name adds none, a failing commit is still tried once and answers kAudioCommit, and a
    // plain slot takes the set without committing.
    const struct {
        int32_t index;
        const char* name;
        const char* failing;
        int32_t code;
        int commits;
    } cases[] = {
        {kAudioListener, "Position", nullptr, 0, 1},
        {kAudioListener, "Orientation", nullptr, 0, 1},
        {kAudioListener, "Velocity", "Listener.SetVelocity", kAudioListenerProperty, 0},
        {kAudioListener, "Cones", nullptr, kAudioBadProperty, 0},
        {spatial, "Position", nullptr, 0, 1},
        {spatial, "Cones", nullptr, 0, 1},
        {spatial, "Velocity", "Buffer3D.SetVelocity", kAudioSourceProperty, 0},
        {spatial, "Position", "Listener.CommitDeferredSettings", kAudioCommit, 1},
        {plain, "Position", nullptr, 0, 0},  // taken, nothing set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.name);
        control->answers.clear();
        // The named call answers kDsInvalidArg; every other call succeeds.
        if (c.failing) control->answers[c.failing] = kDsInvalidArg;
        const int before = control->Count(commit);
        EXPECT_EQ(AudioSetVector(c.index, c.name, kVector), c.code);
        EXPECT_EQ(control->Count(commit) - before, c.commits);
    }
    // Immediate mode commits nothing.
    control->answers.clear();
    // Truncated to an int, 1.9 becomes 1 and turns immediate mode on, as 0.9 becomes 0 in
    // SetThreeDParamStoresTheSettings.
    DSSet3DParam("UseImmediateMode", 1.9f);
    const int before = control->Count(commit);
    EXPECT_EQ(AudioSetVector(kAudioListener, "Position", kVector), 0);
    EXPECT_EQ(AudioSetVector(spatial, "Position", kVector), 0);
    EXPECT_EQ(control->Count(commit), before);
}

TEST_F(DSBackEnd, SetVectorChecksTheSlot) {
    // Before any start there is no listener, so the listener index answers kAudioNoListener rather
    // than a range error.
    EXPECT_EQ(DSSetVector(kAudioListener, "Position", kVector), kAudioNoListener);
    const int32_t slot = Loaded(2);
    // Cone angles and outside volume are truncated toward zero on their way to the device: 30.9
    // and 90.2 go as 30 and 90, and -1200.7 as -1200.
    const float cones[3] = {30.9f, 90.2f, -1200.7f};
    EXPECT_EQ(AudioSetVector(slot, "Cones", cones), 0);
    EXPECT_EQ(control->Count("Buffer3D.SetConeAngles 30 90"), 1);
    EXPECT_EQ(control->Count("Buffer3D.SetConeOutsideVolume -1200"), 1);
    // An unknown name on a valid 3D slot answers kAudioBadProperty, not a range error.
    EXPECT_EQ(AudioSetVector(slot, "Scale", kVector), kAudioBadProperty);
    EXPECT_EQ(AudioSetVector(slot + 1, "Position", kVector), kAudioOutOfRange);  // type 0
    // Indices below zero or past the slots answer kAudioOutOfRange, as a slot of type 0 does.
    EXPECT_EQ(AudioSetVector(-1, "Position", kVector), kAudioOutOfRange);
    EXPECT_EQ(AudioSetVector(255, "Position", kVector), kAudioOutOfRange);
    // A sample loaded plain has no 3D side, whatever its type says later.
    const int32_t plain = Loaded(1);
    EXPECT_EQ(AudioSetScalar(plain, "Type", 2), 0);
    EXPECT_EQ(AudioSetVector(plain, "Position", kVector), kAudioNoBuffer);
}

TEST_F(DSBackEnd, RpmSetsFrequencyAndVolume) {
    // Loaded at 22050 Hz, the rate the Rpm cases scale from.
    const int32_t slot = Loaded(1, PcmFormat{1, 22050, 16});
    // These fit a rate of 22050 × rpm / 6800, truncated (950 gives 3080.5, sent as 3080; 3875
    // gives 12565), and a volume falling linearly from 0 at 6800 to -2600 at 950, so 3875,
    // halfway, gives -1300; 949 and 6801 lie outside the accepted range.
    const struct {
        int32_t rpm;
        int32_t code;
        const char* frequency;
        const char* volume;
    } cases[] = {
        {950, 0, "Buffer.SetFrequency 3080", "Buffer.SetVolume -2600"},
        {6800, 0, "Buffer.SetFrequency 22050", "Buffer.SetVolume 0"},
        {3875, 0, "Buffer.SetFrequency 12565", "Buffer.SetVolume -1300"},
        {949, kAudioOutOfRange, nullptr, nullptr},
        {6801, kAudioOutOfRange, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        // Cleared each pass, so each expected call must appear exactly once for this set alone.
        control->log.clear();
        EXPECT_EQ(AudioSetScalar(slot, "Rpm", c.rpm), c.code);
        if (c.frequency) {
            EXPECT_EQ(control->Count(c.frequency), 1);
            EXPECT_EQ(control->Count(c.volume), 1);
        }
    }
    // Only the named failures fail a rule.
    control->answers["Buffer.SetVolume 0"] = kDsBufferLost;
    EXPECT_EQ(AudioSetScalar(slot, "Rpm", 6800), 0);
    control->answers["Buffer.SetVolume 0"] = kDsControlUnavail;
    EXPECT_EQ(AudioSetScalar(slot, "Rpm", 6800), kAudioSetVolume);
    // With both calls now failing, the answer is kAudioSetFrequency.
    control->answers["Buffer.SetFrequency 22050"] = kDsInvalidArg;
    EXPECT_EQ(AudioSetScalar(slot, "Rpm", 6800), kAudioSetFrequency);
    control->answers.clear();

    // Without the volume shift only the rate moves; a slot without a type
    // takes no Rpm.
    DSCurrentSettings().allowRpmVolumeShift = 0;
    control->log.clear();
    // Rpm 950 would move the volume to -2600; with the shift off no such call is made.
    EXPECT_EQ(AudioSetScalar(slot, "Rpm", 950), 0);
    EXPECT_EQ(control->Count("Buffer.SetVolume -2600"), 0);
    EXPECT_EQ(AudioSetScalar(slot, "Type", 0), 0);
    EXPECT_EQ(AudioSetScalar(slot, "Rpm", 950), kAudioBadProperty);
}

TEST_F(DSBackEnd, RpmRulesThatWouldDivideByZeroKeepRateAndVolume) {
    // MINRPM equal to MAXRPM and SAMPLERPM 0 leave no span to divide by: the Rpm set still answers
    // 0, but no frequency or volume call is made.
    WriteBytes(folder.Path() + "VRAlib.ini", "MINRPM 1000 MAXRPM 1000 SAMPLERPM 0 DS_FREQ_FACTOR 2\n");
    const int32_t slot = Loaded(2);
    control->log.clear();
    EXPECT_EQ(AudioSetScalar(slot, "Rpm", 1000), 0);
    for (const std::string& call : control->log) {
        // rfind from position 0 matches only at the start, so this is a prefix test on each logged
        // call.
        EXPECT_EQ(call.rfind("Buffer.SetFrequency", 0), std::string::npos);
        EXPECT_EQ(call.rfind("Buffer.SetVolume", 0), std::string::npos);
    }
    // DS_FREQ_FACTOR shows the same file was read, so the missing calls come from the zero spans
    // and not from default settings.
    EXPECT_EQ(DSCurrentSettings().freqFactor, 2.0f);
}

TEST_F(DSBackEnd, ScalarsCheckTheirRanges) {
    const int32_t spatial = Loaded(2);
    const int32_t plain = Loaded(1, PcmFormat{2, 44100, 16});
    // Acquired but never loaded, so this slot has no buffer.
    const int32_t empty = AudioAcquireSource();
    // As the cases bear out: Volume 0 to 10000, Pan -10000 to 10000 and only on a plain slot,
    // Frequency 0 or 100 to 100000, Type 0 to 2; names match case by case, a slot without a sample
    // answers -10, indices -1 and 32 answer -23, and an unknown name answers -22 even on an empty
    // slot.
    const struct {
        int32_t index;
        const char* name;
        int32_t value;
        int32_t code;
    } cases[] = {
        {plain, "Volume", 10000, 0},       {plain, "Volume", 0, 0},
        {plain, "Volume", 10001, -23},     {plain, "Volume", -1, -23},
        {plain, "Pan", -10000, 0},         {plain, "Pan", 10001, -23},
        {spatial, "Pan", 0, -22},          {plain, "Frequency", 100, 0},
        {plain, "Frequency", 100000, 0},   {plain, "Frequency", 99, -23},
        {plain, "Frequency", 100001, -23}, {plain, "Frequency", 0, 0},
        {plain, "Type", 3, -23},           {plain, "Type", -1, -23},
        {plain, "volume", 5000, -22},      {empty, "Volume", 5000, -10},
        {empty, "Pan", 0, -10},            {empty, "Frequency", 0, -10},
        {-1, "Volume", 5000, -23},         {32, "Volume", 5000, -23},
        {empty, "Loudness", 5, -22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.name + " " + std::to_string(c.value));
        EXPECT_EQ(AudioSetScalar(c.index, c.name, c.value), c.code);
    }
    // Reads give back what was set: volume above silence, the file's rate
    // for frequency 0.
    int32_t value = 0;
    EXPECT_EQ(AudioSetScalar(plain, "Volume", 2500), 0);
    EXPECT_EQ(AudioGetScalar(plain, "Volume", &value), 0);
    EXPECT_EQ(value, 2500);
    // Frequency was last set to 0 and reads back as the file's own 44100.
    EXPECT_EQ(AudioGetScalar(plain, "Frequency", &value), 0);
    EXPECT_EQ(value, 44100);
    EXPECT_EQ(AudioGetScalar(spatial, "Type", &value), 0);
    EXPECT_EQ(value, 2);
    // A failed read leaves -1 in the output rather than the 44100 read before it.
    EXPECT_EQ(AudioGetScalar(empty, "Volume", &value), kAudioNoBuffer);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(AudioGetScalar(plain, "Pan", &value), kAudioBadProperty);
    EXPECT_EQ(value, -1);
    control->answers["Buffer.GetVolume"] = kDsFail;
    // A failing device read answers its own code.
    EXPECT_EQ(AudioGetScalar(plain, "Volume", &value), kAudioGetVolume);
}

TEST_F(DSBackEnd, AFailedLoadKeepsThePreviousSample) {
    const int32_t slot = Loaded(2, PcmFormat{1, 11025, 8});
    const std::string other = Wave("other.wav", PcmFormat{1, 44100, 16});
    // Each case fails one step of loading a different sample into a loaded slot; the GetFrequency
    // and GetVolume cases show the load also reads those back from the new buffer, and a failure
    // there keeps the old sample too.
    const struct {
        const char* failing;
        const char* file;
        int32_t code;
    } cases[] = {
        {nullptr, "missing.wav", kAudioOpenFile},
        {"Device.CreateSoundBuffer", nullptr, kAudioCreateBuffer},
        {"Buffer.Query3DBuffer", nullptr, kAudioSourceProperty},
        {"Buffer.Lock", nullptr, kAudioLock},
        {"Buffer.Unlock", nullptr, kAudioUnlock},
        {"Buffer.GetFrequency", nullptr, kAudioGetFrequency},
        {"Buffer.GetVolume", nullptr, kAudioGetVolume},
    };
    // Counted after the first load, so every failed load must end with no extra or missing buffer.
    const int buffers = control->buffersAlive;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        control->answers.clear();
        if (c.failing) control->answers[c.failing] = kDsFail;
        const std::string file = c.file ? folder.Path() + c.file : other;
        EXPECT_EQ(AudioSetSample(slot, "Sample", file.c_str()), c.code);
        // Failures are cleared before the read so the check sees the slot and not the failing
        // call.
        control->answers.clear();
        int32_t rate = 0;
        EXPECT_EQ(AudioGetScalar(slot, "Frequency", &rate), 0);
        EXPECT_EQ(rate, 11025);
        EXPECT_EQ(control->buffersAlive, buffers);
    }
    // The name is matched exactly, a negative slot is out of range, and a null file name fails
    // like a file that cannot be opened.
    EXPECT_EQ(AudioSetSample(slot, "sample", other.c_str()), kAudioBadProperty);
    EXPECT_EQ(AudioSetSample(-1, "Sample", other.c_str()), kAudioOutOfRange);
    EXPECT_EQ(AudioSetSample(slot, "Sample", nullptr), kAudioOpenFile);
    // A good load replaces the old buffer, which goes.
    EXPECT_EQ(AudioSetSample(slot, "Sample", other.c_str()), 0);
    int32_t rate = 0;
    EXPECT_EQ(AudioGetScalar(slot, "Frequency", &rate), 0);
    EXPECT_EQ(rate, 44100);
    // The new buffer took the old one's place, so the count is unchanged.
    EXPECT_EQ(control->buffersAlive, buffers);
}

TEST_F(DSBackEnd, PlayStopSeekAndStatus) {
    const int32_t slot = Loaded(1, PcmFormat{1, 22050, 16});  // 200 bytes
    // Starts at 7 so the read must write 0 rather than leave the value.
    uint8_t playing = 7;
    EXPECT_EQ(AudioGetStatus(slot, "Status", &playing), 0);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(AudioSetLoop(slot, "Loop", 1), 0);
    EXPECT_EQ(AudioSetLoop(slot, "loop", 1), kAudioBadProperty);
    control->log.clear();
    // The loop flag set above makes play loop.
    EXPECT_EQ(AudioPlay(slot), 0);
    EXPECT_EQ(control->Count("Buffer.Play looping"), 1);
    EXPECT_EQ(AudioGetStatus(slot, "Status", &playing), 0);
    EXPECT_EQ(playing, 1);
    // An unknown status name answers kAudioBadProperty and still clears the output.
    EXPECT_EQ(AudioGetStatus(slot, "State", &playing), kAudioBadProperty);
    EXPECT_EQ(playing, 0);

    control->log.clear();
    // Stopping with 1 only stops; with 0 it also rewinds to position 0.
    EXPECT_EQ(AudioStop(slot, 1), 0);
    EXPECT_EQ(control->log, std::vector<std::string>{"Buffer.Stop"});
    EXPECT_EQ(AudioStop(slot, 0), 0);
    EXPECT_EQ(control->Count("Buffer.SetCurrentPosition 0"), 1);

    float fraction = -1;
    // Half of the 200-byte buffer is position 100, and reading the position back gives the same
    // fraction.
    EXPECT_EQ(AudioSeek(slot, 0.5f), 0);
    EXPECT_EQ(control->Count("Buffer.SetCurrentPosition 100"), 1);
    EXPECT_EQ(AudioGetSeekPosition(slot, &fraction), 0);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // NaN is refused along with fractions outside 0 to 1.
    for (float bad : {1.5f, -0.1f, std::nanf("")}) EXPECT_EQ(AudioSeek(slot, bad), kAudioOutOfRange);

    const int32_t empty = AudioAcquireSource();
    // A slot without a sample answers kAudioNoBuffer for every playback operation, and index 99 is
    // out of range.
    EXPECT_EQ(AudioPlay(empty), kAudioNoBuffer);
    EXPECT_EQ(AudioStop(empty, 0), kAudioNoBuffer);
    EXPECT_EQ(AudioSeek(empty, 0.5f), kAudioNoBuffer);
    EXPECT_EQ(AudioGetStatus(empty, "Status", &playing), kAudioNoBuffer);
    EXPECT_EQ(AudioPlay(99), kAudioOutOfRange);
    control->answers["Buffer.Stop"] = kDsFail;
    EXPECT_EQ(AudioStop(slot, 1), kAudioStop);
}

TEST_F(DSBackEnd, PlayRefillsALostBuffer) {
    // With lose set, play finds the buffer lost, restores it once and locks it once more to fill
    // it again.
    control->lose = true;
    const int32_t slot = Loaded(1);
    const int locks = control->Count("Buffer.Lock");
    EXPECT_EQ(AudioPlay(slot), 0);
    EXPECT_EQ(control->Count("Buffer.Restore"), 1);
    EXPECT_EQ(control->Count("Buffer.Lock"), locks + 1);
    // A failing restore makes play answer kAudioRestore.
    control->answers["Buffer.Restore"] = kDsFail;
    const int32_t other = Loaded(1);
    EXPECT_EQ(AudioPlay(other), kAudioRestore);
}

TEST_F(DSBackEnd, SetThreeDParamStoresTheSettings) {
    // Every name answers 0, known or not; names are exact, so ds_freq_factor 9 leaves the factor
    // at 1.5, and 0.9 truncates to 0 for immediate mode.
    const struct {
        const char* name;
        float value;
    } cases[] = {{"DS_FREQ_FACTOR", 1.5f}, {"DS_DOPPLER_FACTOR", 0.5f}, {"DS_ROLLOFF_FACTOR", 3},
                 {"DS_DISTANCE_FACTOR", 0.25f}, {"UseImmediateMode", 0.9f}, {"ds_freq_factor", 9},
                 {"Unknown", 9}};
    for (const auto& c : cases) EXPECT_EQ(AudioSet3DParam(c.name, c.value), 0);
    const DSSettings& s = DSCurrentSettings();
    EXPECT_EQ(s.freqFactor, 1.5f);
    EXPECT_EQ(s.dopplerFactor, 0.5f);
    EXPECT_EQ(s.rolloffFactor, 3.0f);
    EXPECT_EQ(s.distanceFactor, 0.25f);
    EXPECT_EQ(s.useImmediateMode, 0);
    // Neither NaN nor a null name is refused.
    EXPECT_EQ(AudioSet3DParam("UseImmediateMode", std::nanf("")), 0);
    EXPECT_EQ(AudioSet3DParam(nullptr, 1), 0);
}

TEST(AudioSettings, ReadsTheNamedValuesAndSkipsOtherWords) {
    // Values follow their names across spaces, tabs and lines; unknown words, an 80-letter word, a
    // non-number after MINRPM, a lowercase name and a trailing name with no value change nothing,
    // and a MAXRPM too large for 32 bits is clamped to INT32_MAX.
    std::string text =
        "DS_FREQ_FACTOR 1.25 comment words MINRPM 800\n\tMAXRPM 9000 SAMPLERPM 7000 AllowRpmVolumeShift 0 "
        "UseImmediateMode 0 DS_DOPPLER_FACTOR 3 DS_ROLLOFF_FACTOR 0.5 DS_DISTANCE_FACTOR 2 " +
        std::string(80, 'x') + " MINRPM nonsense MAXRPM 99999999999 useimmediatemode 1 DS_ROLLOFF_FACTOR";
    // fmemopen lets the parser read the text through the same FILE* it would get from a file.
    FILE* stream = fmemopen(text.data(), text.size(), "r");
    DSSettings s;
    ReadAudioSettings(stream, s);
    std::fclose(stream);
    EXPECT_EQ(s.freqFactor, 1.25f);
    EXPECT_EQ(s.minRpm, 800);  // "nonsense" is no number
    EXPECT_EQ(s.maxRpm, INT32_MAX);
    EXPECT_EQ(s.sampleRpm, 7000);
    EXPECT_EQ(s.allowRpmVolumeShift, 0);
    EXPECT_EQ(s.useImmediateMode, 0);
    EXPECT_EQ(s.dopplerFactor, 3.0f);
    EXPECT_EQ(s.rolloffFactor, 0.5f);
    EXPECT_EQ(s.distanceFactor, 2.0f);
    // A path that cannot be opened answers -1.
    EXPECT_EQ(ReadAudioSettingsFile("/nonexistent/VRAlib.ini", s), -1);
}

// The settings file is read only when it is a regular file of at most 64 KiB:
// a FIFO would wait for ever and a device never end. Those change no setting
// and say why; a missing file says nothing.
TEST(AudioSettings, OnlyASmallRegularFileIsRead) {
    ScratchFolder folder;
    // One folder per case, so each path ends in VRAlib.ini; the zero case is a link that is
    // followed to a device.
    const std::string fifo = folder.Make("fifo/VRAlib.ini"), zero = folder.Make("zero/VRAlib.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    const std::string large = folder.Make("large/VRAlib.ini");
    // 9 bytes of text plus kMaxAudioSettingsBytes spaces is 9 bytes too many; the small file below
    // is exactly the limit and is read.
    WriteBytes(large, "MINRPM 1\n" + std::string(kMaxAudioSettingsBytes, ' '));
    const std::string small = folder.Make("small/VRAlib.ini");
    WriteBytes(small, "MINRPM 1\n" + std::string(kMaxAudioSettingsBytes - 9, ' '));
    const struct {
        std::string path;
        int32_t result;
        std::string refusal;
        int32_t minRpm;
    } cases[] = {{fifo, -1, "'" + fifo + "' is not a regular file", 950},
                 {zero, -1, "'" + zero + "' is not a regular file", 950},
                 {folder.Path() + "fifo", -1, "'" + folder.Path() + "fifo' is a folder, not a file", 950},
                 {large, -1, "'" + large + "' is larger than the 65536 bytes read from such a file", 950},
                 {folder.Path() + "missing.ini", -1, "", 950},
                 {small, 0, "", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DSSettings s;
        // Preset so each case shows whether the reader wrote a reason; a missing file sets it to
        // the empty string.
        std::string refusal = "not set";
        EXPECT_EQ(ReadAudioSettingsFile(c.path.c_str(), s, &refusal), c.result);
        EXPECT_EQ(refusal, c.refusal);
        // 950 and a doppler factor of 2 are the defaults, kept by every refused file; the small
        // file sets only MINRPM.
        EXPECT_EQ(s.minRpm, c.minRpm);
        EXPECT_EQ(s.dopplerFactor, 2.0f);
    }
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
