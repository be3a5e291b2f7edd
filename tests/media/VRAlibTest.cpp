// The slot pool and the back-end choice of the sound library, on the fake
// device: when the back end starts and stops, what acquisitions answer, and
// the configuration's limits.
#include "support/FakeAudio.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using VRAlib = FakeAudio;

// The default pool has 32 slots, and all of them share one device made by the first acquisition.
TEST_F(VRAlib, HandsOutThirtyTwoSlotsAndStartsOnce) {
    for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(AudioAcquireSource(), i);
    EXPECT_EQ(AudioAcquireSource(), kAudioNoDevice);
    EXPECT_EQ(control->devicesMade, 1);
    EXPECT_TRUE(AudioRunning());
    // A freed slot is the next one given.
    EXPECT_EQ(AudioReleaseSource(7), 0);
    // The lowest free index is handed out first.
    EXPECT_EQ(AudioAcquireSource(), 7);
}

// A device is made on each start and destroyed on the last release.
TEST_F(VRAlib, TheLastReleaseShutsDownAndTheNextAcquisitionStartsAnew) {
    const int32_t a = AudioAcquireSource(), b = AudioAcquireSource();
    EXPECT_EQ(AudioReleaseSource(a), 0);
    EXPECT_EQ(control->devicesAlive, 1);
    EXPECT_EQ(AudioReleaseSource(b), 0);
    EXPECT_EQ(control->devicesAlive, 0);
    EXPECT_FALSE(AudioRunning());
    EXPECT_EQ(AudioAcquireSource(), 0);
    EXPECT_EQ(control->devicesMade, 2);
    EXPECT_EQ(control->devicesAlive, 1);
}

TEST_F(VRAlib, ReleasingABadIndexChangesNothing) {
    const int32_t a = AudioAcquireSource();
    // These indexes lie outside the 32 slots.
    for (int32_t bad : {-1, 32, 256, INT_MIN}) EXPECT_EQ(AudioReleaseSource(bad), kAudioOutOfRange);
    EXPECT_EQ(AudioReleaseStreamingSource(0), 0);  // no streaming slots: nothing to do
    // The bad releases freed nothing, so the next slot follows a.
    EXPECT_EQ(AudioAcquireSource(), a + 1);
    EXPECT_EQ(control->devicesAlive, 1);
    // Giving back a slot nobody holds leaves the others' back end running.
    EXPECT_EQ(AudioReleaseSource(5), 0);
    EXPECT_EQ(control->devicesAlive, 1);
}

TEST_F(VRAlib, WithoutStreamingSlotsAStreamingAcquisitionGivesZeroAndStartsNothing) {
    EXPECT_EQ(AudioAcquireStreamingSource(), 0);
    EXPECT_EQ(AudioAcquireStreamingSource(), 0);
    EXPECT_EQ(control->devicesMade, 0);
    EXPECT_EQ(AudioReleaseStreamingSource(0), 0);
    // The default back end has no streaming operations.
    EXPECT_EQ(AudioPlayStreamingSource(0), kAudioNotSupported);
}

// Four slots, two of them streaming, leave two static slots. Both kinds use the single device made
// by the first acquisition.
TEST_F(VRAlib, BothKindsOfSlotShareOneRunningBackEnd) {
    AudioSetStreamingCount(2);
    AudioAllocSlots();
    AudioSetSourceCount(4);
    EXPECT_EQ(AudioStreamingCount(), 2);
    EXPECT_EQ(AudioAcquireStreamingSource(), 0);
    EXPECT_EQ(control->devicesMade, 1);
    EXPECT_EQ(AudioAcquireSource(), 0);
    EXPECT_EQ(AudioAcquireSource(), 1);
    EXPECT_EQ(AudioAcquireSource(), kAudioNoDevice);  // N - S = 2 static slots
    EXPECT_EQ(control->devicesMade, 1);
    EXPECT_EQ(AudioReleaseStreamingSource(0), 0);
    // The held static slots keep the device alive after the streaming slot is released.
    EXPECT_EQ(control->devicesAlive, 1);
    EXPECT_EQ(AudioReleaseSource(0), 0);
    EXPECT_EQ(AudioReleaseSource(1), 0);
    EXPECT_EQ(control->devicesAlive, 0);
}

// Each row gives the requested total and streaming counts, the resulting counts, and whether a
// warning was raised. The total is held to 1..255. The streaming count is held to 0..total, so 9
// of 4 becomes 4 and -3 becomes 0.
TEST_F(VRAlib, HoldsTheCountsToTheirRanges) {
    const struct {
        int32_t buffers, streaming, total, held;
        bool said;
    } cases[] = {
        {32, 0, 32, 0, false}, {0, 0, 1, 0, true},   {300, 0, 255, 0, true},
        {256, 0, 255, 0, true}, {4, 9, 4, 4, true},  {4, -3, 4, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.buffers) + "/" + std::to_string(c.streaming));
        warnings.clear();
        AudioSetStreamingCount(c.streaming);
        AudioAllocSlots();
        AudioSetSourceCount(c.buffers);
        EXPECT_EQ(AudioSourceCount(), c.total);
        EXPECT_EQ(AudioStreamingCount(), c.held);
        EXPECT_EQ(!warnings.empty(), c.said);
    }
    // All slots streaming: no static slot, and no start for nothing.
    AudioSetStreamingCount(4);
    AudioAllocSlots();
    AudioSetSourceCount(4);
    EXPECT_EQ(AudioAcquireSource(), kAudioNoDevice);
    EXPECT_EQ(control->devicesMade, 0);
}

TEST_F(VRAlib, SlotsHeldWhenTheTablesAreSizedStayHeld) {
    // Slot 0 is held before the tables are resized, so the next acquisition gives 1 and no second
    // device is made.
    EXPECT_EQ(AudioAcquireSource(), 0);
    AudioSetStreamingCount(0);
    AudioAllocSlots();
    AudioSetSourceCount(8);
    EXPECT_EQ(AudioAcquireSource(), 1);
    EXPECT_EQ(control->devicesMade, 1);
}

TEST_F(VRAlib, AFailedStartPassesItsCodeAndMarksNothing) {
    // The fake answers kDsNoDriver to Create, and the acquisition reports kAudioNoDevice.
    control->answers["Create"] = kDsNoDriver;
    EXPECT_EQ(AudioAcquireSource(), kAudioNoDevice);
    control->answers.clear();
    control->answers["Device.CreatePrimaryBuffer"] = kDsFail;
    // A failing step inside the start passes on its own code. Nothing stays alive, and the next
    // acquisition starts cleanly.
    EXPECT_EQ(AudioAcquireSource(), kAudioPrimaryBuffer);
    EXPECT_EQ(control->devicesAlive, 0);
    control->answers.clear();
    EXPECT_EQ(AudioAcquireSource(), 0);
}

TEST_F(VRAlib, AFailedEaxStartWarnsOnceAndThePlainStartDecides) {
    // EAX mode 1 on the default back end. The fake's EAX create fails here, as it succeeds only
    // when eaxCreateResult is set.
    AudioSetModes(1, 1, 0);
    EXPECT_EQ(AudioAcquireSource(), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"Cannot start EAX."});
    EXPECT_EQ(AudioIsEAXActive(), 0);
    EXPECT_EQ(control->Count("CreateEax"), 1);
    EXPECT_EQ(control->Count("Create"), 1);
    EXPECT_EQ(control->devicesAlive, 1);

    // Both failing: one warning, and the plain start's code.
    AudioReleaseSource(0);
    warnings.clear();
    control->answers["Device.SetCooperativeLevel"] = kDsFail;
    EXPECT_EQ(AudioAcquireSource(), kAudioCooperativeLevel);
    EXPECT_EQ(warnings.size(), 1u);

    // AUDIO_EAX 2 is the plain start.
    control->answers.clear();
    warnings.clear();
    AudioSetModes(1, 2, 0);
    EXPECT_EQ(AudioAcquireSource(), 0);
    // The count stays at two, from the two mode-1 starts above.
    EXPECT_EQ(control->Count("CreateEax"), 2);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(VRAlib, AnEaxStartThatSucceedsMakesEaxActive) {
    // When the EAX create succeeds, the plain Create is never called.
    control->eaxCreateResult = kDsEaxCreated;
    AudioSetModes(1, 1, 0);
    EXPECT_EQ(AudioAcquireSource(), 0);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(AudioIsEAXActive(), 1);
    EXPECT_EQ(control->Count("Create"), 0);
}

TEST_F(VRAlib, OnlyOpenAlOneSelectsOpenAlAndTheChoiceLasts) {
    // A third value of 2 selects the default back end.
    AudioSetModes(1, 0, 2);
    EXPECT_EQ(AudioAcquireSource(), 0);
    EXPECT_TRUE(AudioUsesDirectSound());
    AudioReleaseSource(0);

    // No OpenAL back end here: its start cannot load it.
    AudioSetModes(1, 0, 1);
    // Mode 1 without an OpenAL table handed over fails to load it. Mode 0 does the same.
    EXPECT_EQ(AudioAcquireSource(), kAudioLoadOpenAl);
    EXPECT_FALSE(AudioUsesDirectSound());
    AudioSetModes(1, 0, 0);
    EXPECT_EQ(AudioAcquireSource(), kAudioLoadOpenAl);
    // Nothing is running, so the listener vector has no back end to reach.
    EXPECT_EQ(AudioSetVector(kAudioListener, "Position", std::vector<float>(3).data()), kAudioNotSupported);
}

TEST_F(VRAlib, OpenAlOneSelectsWhenHandedOverUnlessTheOtherRuns) {
    // The function is static because the table's lambdas capture nothing.
    static float factor = 0;
    AudioBackEnd table{};
    table.set3DParam = [](const char*, float value) -> int32_t { return factor = value, 0; };
    AudioSetOpenAlBackEnd(&table);
    // Before any sound: what reaches the back end reaches the one to play.
    AudioSetModes(1, 0, 1);
    EXPECT_FALSE(AudioUsesDirectSound());
    EXPECT_EQ(AudioSet3DParam("OA_DOPPLER_FACTOR", 1.5f), 0);
    EXPECT_FLOAT_EQ(factor, 1.5f);
    AudioSetOpenAlBackEnd(nullptr);

    // The running back end stays the selected one until it shuts down.
    VRAlibReset();
    // The default back end starts first. Selecting OpenAL while it runs does not switch back ends
    // until the last release shuts it down.
    EXPECT_EQ(AudioAcquireSource(), 0);
    AudioSetModes(1, 0, 1);
    EXPECT_TRUE(AudioUsesDirectSound());
    EXPECT_EQ(AudioReleaseSource(0), 0);
    EXPECT_EQ(control->devicesAlive, 0);
    EXPECT_EQ(AudioAcquireSource(), kAudioLoadOpenAl);
    EXPECT_FALSE(AudioUsesDirectSound());
}

// Cameras and scene nodes are right-handed; the default back end is
// left-handed, OpenAL right-handed.
TEST_F(VRAlib, SceneVectorsEnterTheBackEndsFrame) {
    ASSERT_EQ(AudioAcquireSource(), 0);
    ASSERT_EQ(AudioSetScalar(0, "Type", 2), 0);
    ASSERT_EQ(AudioSetSample(0, "Sample", Wave("s.wav").c_str()), 0);
    const float point[3] = {1, 2, 3};
    // The "at" vector is followed by the "up" vector.
    const float orientation[6] = {0, 0, -1, 0, 1, 1};
    EXPECT_EQ(AudioSetSceneVector(kAudioListener, "Position", point), 0);
    EXPECT_EQ(AudioSetSceneVector(kAudioListener, "Orientation", orientation), 0);
    EXPECT_EQ(AudioSetSceneVector(0, "Position", point), 0);
    // For the default back end, z is negated in each vector: (1, 2, 3) becomes (1, 2, -3), and the
    // orientation (0, 0, -1, 0, 1, 1) becomes (0, 0, 1, 0, 1, -1).
    EXPECT_EQ(std::vector<float>(control->listenerPosition, control->listenerPosition + 3),
              (std::vector<float>{1, 2, -3}));
    EXPECT_EQ(std::vector<float>(control->listenerOrientation, control->listenerOrientation + 6),
              (std::vector<float>{0, 0, 1, 0, 1, -1}));
    EXPECT_EQ(std::vector<float>(control->sourcePosition, control->sourcePosition + 3),
              (std::vector<float>{1, 2, -3}));
    // Cones hold no direction; what scripts give goes as it is.
    const float cones[3] = {30, 90, -1200};
    EXPECT_EQ(AudioSetSceneVector(0, "Cones", cones), 0);
    EXPECT_EQ(control->Count("Buffer3D.SetConeOutsideVolume -1200"), 1);
    // AudioSetVector passes the vector without changing its frame.
    EXPECT_EQ(AudioSetVector(0, "Position", point), 0);
    EXPECT_EQ(std::vector<float>(control->sourcePosition, control->sourcePosition + 3),
              (std::vector<float>{1, 2, 3}));
    // A null vector is refused as out of range.
    EXPECT_EQ(AudioSetSceneVector(kAudioListener, "Position", nullptr), kAudioOutOfRange);
    AudioReleaseSource(0);

    static std::vector<float> seen;
    AudioBackEnd table{};
    table.start = [](int32_t) -> int32_t { return 0; };
    table.setVector = [](int32_t, const char*, const float* v) -> int32_t { return seen.assign(v, v + 6), 0; };
    table.setStreamingVector = [](int32_t, const char*, const float* v) -> int32_t {
        return seen.assign(v, v + 3), 0;
    };
    // Both the OpenAL frame and the scene frame are right-handed, so the scene vectors reach the
    // table unchanged.
    AudioSetOpenAlBackEnd(&table);
    AudioSetModes(1, 0, 1);
    EXPECT_EQ(AudioSetSceneVector(kAudioListener, "Orientation", orientation), 0);
    EXPECT_EQ(seen, std::vector<float>(orientation, orientation + 6));
    EXPECT_EQ(AudioSetStreamingSceneVector(0, "Position", point), 0);
    EXPECT_EQ(seen, std::vector<float>(point, point + 3));
    AudioSetOpenAlBackEnd(nullptr);
}

TEST_F(VRAlib, DispatchesToTheOpenAlTableOnceSelected) {
    static int starts = 0, shutdowns = 0;
    starts = shutdowns = 0;
    AudioBackEnd table{};
    table.start = [](int32_t) -> int32_t { return ++starts, 0; };
    table.shutdown = []() -> int32_t { return ++shutdowns, 0; };
    // The table's answer is returned to the caller as it is.
    table.setScalar = [](int32_t, const char*, int32_t value) -> int32_t { return value; };
    AudioSetOpenAlBackEnd(&table);
    AudioSetModes(1, 0, 1);
    EXPECT_EQ(AudioAcquireSource(), 0);
    EXPECT_EQ(AudioSetScalar(0, "Volume", 17), 17);
    // The table has no seek entry, so Seek answers kAudioNotSupported.
    EXPECT_EQ(AudioSeek(0, 0.5f), kAudioNotSupported);
    EXPECT_EQ(AudioReleaseSource(0), 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(shutdowns, 1);
    // The start went only to the OpenAL table, and no device of the default back end was made.
    EXPECT_EQ(control->devicesMade, 0);
    AudioSetOpenAlBackEnd(nullptr);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
