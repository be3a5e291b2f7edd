// The EAX 2.0 operations of both back ends, recorded: the default back end
// on the fake device (whose property sets record), the OpenAL one on OpenAL
// Soft with a recording property sink in place of its effects.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/EaxOperations.h"
#include "media/OABackEnd.h"
#include "support/CapturedStdout.h"
#include "support/FakeAudio.h"
#include "support/RecordingEaxProperties.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// One environment record, room -1000 and decay time 2.5; RecordsGoAsTheirBlocks finds these as the
// first and fourth values of its block.
const std::string kMinimal = "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { name: hall room: -1000 decayTime: 2.5 }";

// The operations of the selected back end on `slot`, with the code each
// answers when refused.
struct Operation {
    // Label for SCOPED_TRACE and failure messages.
    const char* name;
    // Runs the operation on the given slot and returns its code; the order of kSlotOperations
    // lines up with the code tables in the tests.
    int32_t (*run)(int32_t slot);
};

// Fixed arguments, since the tests that use this table check only the code a refused slot answers
// and that nothing was recorded.
const Operation kSlotOperations[] = {
    {"environment", [](int32_t s) { return AudioEAXSetEnvironment(s, 3); }},
    {"occlusion", [](int32_t s) { return AudioEAXSetOcclusion(s, -100, 0.5f, 1); }},
    {"obstruction", [](int32_t s) { return AudioEAXSetObstruction(s, -100, 0.5f); }},
    {"environment record", [](int32_t s) { return AudioEAXApplyEnvironment(s, 0); }},
    {"source record", [](int32_t s) { return AudioEAXApplySource(s, 0); }},
    {"source property", [](int32_t s) { return AudioEAXSetSourceProperty(s, "DIRECT", -5); }},
    {"environment property", [](int32_t s) { return AudioEAXSetEnvironmentProperty(s, "ROOM", -5); }},
};

class DSEax : public FakeAudio {
protected:
    // Every DSEax test starts with EAX created and allowed and one 3D sample loaded, the slot
    // whose property sets record the calls.
    DSEax() {
        control->eaxCreateResult = kDsEaxCreated;
        AudioSetModes(1, 1, 0);
        slot = Loaded(2);
    }
    // The calls the fake property sets recorded, in order, listener and source alike.
    const std::vector<EaxCall>& Calls() const { return control->eax.calls; }
    int32_t slot = -1;
};

TEST_F(DSEax, NamedPropertiesGoWithTheirIdsAndTypes) {
    ASSERT_EQ(AudioIsEAXActive(), 1);
    // OCCLUSION goes to the source as id 9, an integer truncated from -1500.7 to -1500; DECAYTIME
    // goes to the listener as id 5, a float; ENVIRONMENT as id 11, 8.9 truncated to 8.
    EXPECT_EQ(AudioEAXSetSourceProperty(slot, "OCCLUSION", -1500.7f), 0);
    EXPECT_EQ(AudioEAXSetSourceProperty(slot, "OCCLUSIONLFRATIO", 0.25f), 0);
    EXPECT_EQ(AudioEAXSetEnvironmentProperty(slot, "DECAYTIME", 1.49f), 0);
    EXPECT_EQ(AudioEAXSetEnvironmentProperty(slot, "ENVIRONMENT", 8.9f), 0);
    ASSERT_EQ(Calls().size(), 4u);
    EXPECT_FALSE(Calls()[0].listener);
    EXPECT_EQ(Calls()[0].id, 9u);
    EXPECT_EQ(Calls()[0].Int(), -1500);
    EXPECT_EQ(Calls()[1].id, 10u);
    EXPECT_FLOAT_EQ(Calls()[1].Float(), 0.25f);
    EXPECT_TRUE(Calls()[2].listener);
    EXPECT_EQ(Calls()[2].id, 5u);
    EXPECT_FLOAT_EQ(Calls()[2].Float(), 1.49f);
    EXPECT_EQ(Calls()[3].id, 11u);
    EXPECT_EQ(Calls()[3].Int(), 8);
    // Each single property is sent as four bytes, integer or float alike.
    for (const auto& c : Calls()) EXPECT_EQ(c.bytes.size(), 4u);
    // Names are exact; a source name is no environment name.
    EXPECT_EQ(AudioEAXSetSourceProperty(slot, "occlusion", 1), kAudioEaxSourceProperty);
    EXPECT_EQ(AudioEAXSetSourceProperty(slot, "DECAYTIME", 1), kAudioEaxSourceProperty);
    EXPECT_EQ(AudioEAXSetEnvironmentProperty(slot, "OCCLUSION", 1), kAudioEaxEnvironmentProperty);
    EXPECT_EQ(AudioEAXSetEnvironmentProperty(slot, nullptr, 1), kAudioEaxEnvironmentProperty);
    // Refused names send nothing.
    EXPECT_EQ(Calls().size(), 4u);
    // A refusal is the operation's failure.
    control->eax.refuse = 5;
    EXPECT_EQ(AudioEAXSetEnvironmentProperty(slot, "DECAYTIME", 1), kAudioEaxEnvironmentProperty);
    // A failing set on the property set itself is likewise the operation's failure; ROOM is taken
    // as a source property here.
    control->answers["PropertySet.Set"] = kDsFail;
    EXPECT_EQ(AudioEAXSetSourceProperty(slot, "ROOM", 1), kAudioEaxSourceProperty);
}

TEST_F(DSEax, OcclusionAndObstructionSendTheirPropertiesInOrder) {
    // Occlusion sends ids 9, 10 and 11 to the source in that order with its three arguments,
    // obstruction sends 7 and 8, and the preset sends 11 to the listener.
    EXPECT_EQ(AudioEAXSetOcclusion(slot, -2000, 0.5f, 2), 0);
    EXPECT_EQ(AudioEAXSetObstruction(slot, -500, 0.5f), 0);
    EXPECT_EQ(AudioEAXSetEnvironment(slot, 25), 0);
    std::vector<uint32_t> ids;
    for (const auto& c : Calls()) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{9, 10, 11, 7, 8, 11}));
    EXPECT_EQ(Calls()[0].Int(), -2000);
    EXPECT_FLOAT_EQ(Calls()[2].Float(), 2);
    EXPECT_TRUE(Calls()[5].listener);
    EXPECT_EQ(Calls()[5].Int(), 25);
    // The first refusal ends the occlusion.
    control->eax.calls.clear();
    // Refusing 10 stops occlusion after its second call; refusing 7 stops obstruction after its
    // first, one call more.
    control->eax.refuse = 10;
    EXPECT_EQ(AudioEAXSetOcclusion(slot, -2000, 0.5f, 2), kAudioEaxOcclusion);
    EXPECT_EQ(Calls().size(), 2u);
    control->eax.refuse = 7;
    EXPECT_EQ(AudioEAXSetObstruction(slot, -500, 0.5f), kAudioEaxObstruction);
    EXPECT_EQ(Calls().size(), 3u);
    control->eax.refuse = 11;
    EXPECT_EQ(AudioEAXSetEnvironment(slot, 1), kAudioEaxEnvironment);
}

TEST_F(DSEax, RecordsGoAsTheirBlocks) {
    const std::string file = folder.Path() + "env.txt";
    WriteBytes(file, kMinimal);
    // The loader prints what it read; capturing keeps that out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(AudioEAXLoadEnvironments(file.c_str()), 0);
    testing::internal::GetCapturedStdout();
    AudioSceneTables& tables = DSSceneTables();
    // The tables are changed after loading, so the blocks must be built from the tables when
    // applied.
    tables.environments[0].environment = 8;
    tables.environments[0].environmentSize = 14.6f;
    tables.sources[3].eax.occlusion = -1500;
    tables.sources[3].eax.airAbsorptionFactor = 1.5f;
    EXPECT_EQ(AudioEAXApplyEnvironment(slot, 0), 0);
    EXPECT_EQ(AudioEAXApplySource(slot, 3), 0);
    ASSERT_EQ(Calls().size(), 2u);
    const EaxCall& env = Calls()[0];
    EXPECT_TRUE(env.listener);
    EXPECT_EQ(env.id, 1u);
    // The environment block is 56 bytes, fourteen four-byte values; the loaded room and decay time
    // sit at 0 and 3, the values set above at 9 and 10.
    ASSERT_EQ(env.bytes.size(), 56u);
    EXPECT_EQ(env.Int(0), -1000);
    EXPECT_FLOAT_EQ(env.Float(3), 2.5f);
    EXPECT_EQ(env.Int(9), 8);
    EXPECT_FLOAT_EQ(env.Float(10), 14.6f);
    EXPECT_EQ(env.Int(13), 0x7F);
    const EaxCall& source = Calls()[1];
    EXPECT_FALSE(source.listener);
    EXPECT_EQ(source.id, 1u);
    // The source block is 52 bytes, thirteen values, with occlusion at 7 and air absorption at 11.
    ASSERT_EQ(source.bytes.size(), 52u);
    EXPECT_EQ(source.Int(7), -1500);
    EXPECT_FLOAT_EQ(source.Float(11), 1.5f);
    EXPECT_EQ(source.Int(12), 0x7F);
    // Records past the tables are refused here too.
    EXPECT_EQ(AudioEAXApplyEnvironment(slot, 34), kAudioEaxEnvironmentProperty);
    EXPECT_EQ(AudioEAXApplyEnvironment(slot, -1), kAudioEaxEnvironmentProperty);
    EXPECT_EQ(AudioEAXApplySource(slot, 4), kAudioEaxSourceProperty);
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(DSEax, ASlotWithoutPropertySetsFailsEachOperation) {
    const int32_t plain = Loaded(1);
    const int32_t empty = AudioAcquireSource();
    // In this back end a refused environment record answers kAudioEaxEnvironmentProperty, where
    // OAEax expects kAudioEaxEnvironment.
    const int32_t codes[] = {kAudioEaxEnvironment,         kAudioEaxOcclusion,      kAudioEaxObstruction,
                             kAudioEaxEnvironmentProperty, kAudioEaxSourceProperty, kAudioEaxSourceProperty,
                             kAudioEaxEnvironmentProperty};
    for (size_t i = 0; i < std::size(kSlotOperations); ++i) {
        SCOPED_TRACE(kSlotOperations[i].name);
        // A plain slot, an empty slot and two out-of-range indices all fail alike, and none
        // reaches a property set.
        for (int32_t s : {plain, empty, -1, 40}) EXPECT_EQ(kSlotOperations[i].run(s), codes[i]) << s;
    }
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DSEax, LoadersAnswerForTheFile) {
    const std::string good = folder.Path() + "env.txt", bad = folder.Path() + "bad.txt";
    WriteBytes(good, kMinimal);
    // The count promises one environment but the record is numbered 2, so the file is refused.
    WriteBytes(bad, "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 2 { }");
    const std::string missing = folder.Path() + "none.txt";
    CapturedStdout captured;
    EXPECT_EQ(AudioEAXLoadEnvironments(good.c_str()), 0);
    EXPECT_EQ(AudioEAXLoadEnvironments(bad.c_str()), kAudioSceneFile);
    EXPECT_EQ(AudioEAXLoadEnvironments(missing.c_str()), kAudioSceneFile);
    EXPECT_EQ(AudioEAXLoadMaterials(missing.c_str()), kAudioSceneFile);
    EXPECT_EQ(AudioEAXLoadSources(missing.c_str()), kAudioSceneFile);
    EXPECT_EQ(AudioEAXLoadListener(missing.c_str()), kAudioSceneFile);
    const std::string materials = folder.Path() + "m.txt", sources = folder.Path() + "s.txt",
                      listener = folder.Path() + "l.txt";
    WriteBytes(materials, "AUDIO_MATERIALS MaterialsCount: 0");
    WriteBytes(sources, "AUDIO_SOURCES SourceCount: 1 Source# 1 { nameObj: door }");
    WriteBytes(listener, "AUDIO_LISTENER { dopplerFactor: 3 }");
    // Loads all four files; the listener and source values land in DSSceneTables.
    EXPECT_EQ(AudioEAXLoadAll(good.c_str(), materials.c_str(), sources.c_str(), listener.c_str()), 0);
    EXPECT_FLOAT_EQ(DSSceneTables().listener.dopplerFactor, 3);
    EXPECT_STREQ(DSSceneTables().sources[0].objectName, "door");
    // The first failure ends it.
    EXPECT_EQ(AudioEAXLoadAll(good.c_str(), missing.c_str(), sources.c_str(), bad.c_str()), kAudioSceneFile);
    const std::string out = captured.Take();
    // A second nameObj in the output would mean the sources were read after the failure.
    EXPECT_EQ(out.find("nameObj", out.find("nameObj") + 1), std::string::npos) << out;
}

TEST_F(DSEax, WithoutEaxEveryOperationIsRefusedAndNothingIsRead) {
    // Reset undoes the fixture's EAX start; the back end then starts without EAX.
    VRAlibReset();
    AudioSetModes(1, 0, 0);
    const int32_t s = Loaded(2);
    const std::string file = folder.Path() + "env.txt";
    WriteBytes(file, kMinimal);
    CapturedStdout out;
    // Every operation and loader answers kAudioEaxInactive without reading its file or touching
    // the slot, so nothing is printed or recorded.
    for (const Operation& op : kSlotOperations) EXPECT_EQ(op.run(s), kAudioEaxInactive) << op.name;
    EXPECT_EQ(AudioEAXLoadEnvironments(file.c_str()), kAudioEaxInactive);
    EXPECT_EQ(AudioEAXLoadMaterials(file.c_str()), kAudioEaxInactive);
    EXPECT_EQ(AudioEAXLoadSources(file.c_str()), kAudioEaxInactive);
    EXPECT_EQ(AudioEAXLoadListener(file.c_str()), kAudioEaxInactive);
    EXPECT_EQ(AudioEAXLoadAll(file.c_str(), file.c_str(), file.c_str(), file.c_str()), kAudioEaxInactive);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(AudioIsEAXActive(), 0);
    EXPECT_TRUE(Calls().empty());
}

// ---------------------------------------------------------------------------
// The OpenAL back end, its property blocks recorded

class OAEax : public ::testing::Test {
protected:
    // Runs once before the suite's tests.
    static void SetUpTestSuite() { SoundCapture::Process(); }
    // Each test gets the OpenAL back end with the recording sink in place of its effects and EAX
    // allowed; the start happens on the first acquire, and its printout is kept in started.
    OAEax() {
        VRAlibReset();
        AudioSetOpenAlBackEnd(&OpenAlBackEnd());
        OASetEaxProperties(&eax);
        AudioSetModes(1, 1, 1);
        testing::internal::CaptureStdout();
        slot = AudioAcquireSource();
        started = testing::internal::GetCapturedStdout();
    }
    // Undoes the setup in reverse, so the next test starts with no sink and no OpenAL back end.
    ~OAEax() override {
        VRAlibReset();
        OASetEaxProperties(nullptr);
        AudioSetOpenAlBackEnd(nullptr);
    }
    RecordingEaxProperties eax;
    int32_t slot = -1;
    std::string started;
};

TEST_F(OAEax, TheStartSaysSoAndBlocksGoForTheSlotsSource) {
    EXPECT_EQ(started, "EAX 2.0 Extension available\n");
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(AudioIsEAXActive(), 1);
    // The OpenAL source behind the slot, which every source and environment property call must
    // carry.
    const uint32_t source = OASourceOf(slot);
    EXPECT_EQ(AudioEAXSetEnvironment(slot, 8), 0);
    EXPECT_EQ(AudioEAXSetEnvironmentProperty(slot, "DECAYTIME", 1.49f), 0);
    EXPECT_EQ(AudioEAXSetSourceProperty(slot, "OCCLUSION", -1500.7f), 0);
    ASSERT_EQ(eax.calls.size(), 3u);
    EXPECT_TRUE(eax.calls[0].listener);
    EXPECT_EQ(eax.calls[0].source, 0u);  // the preset goes for no source
    EXPECT_EQ(eax.calls[1].id, 5u);
    EXPECT_EQ(eax.calls[1].source, source);
    EXPECT_FALSE(eax.calls[2].listener);
    EXPECT_EQ(eax.calls[2].Int(), -1500);
    EXPECT_EQ(eax.calls[2].source, source);
}

TEST_F(OAEax, RefusedRecordsAreFailures) {
    // Refusing id 1 refuses both records, which go as id 1, and each answers its own operation's
    // code.
    eax.refuse = 1;
    EXPECT_EQ(AudioEAXApplyEnvironment(slot, 0), kAudioEaxEnvironment);
    EXPECT_EQ(AudioEAXApplySource(slot, 0), kAudioEaxSourceProperty);
    EXPECT_EQ(eax.calls.size(), 2u);
    // Out-of-range records are refused before any call, so only the two refused attempts were
    // recorded.
    EXPECT_EQ(AudioEAXApplyEnvironment(slot, 34), kAudioEaxEnvironment);
    EXPECT_EQ(AudioEAXApplySource(slot, -1), kAudioEaxSourceProperty);
    // Here a refused environment record answers kAudioEaxEnvironment, unlike the default back end.
    const int32_t codes[] = {kAudioEaxEnvironment,         kAudioEaxOcclusion,      kAudioEaxObstruction,
                             kAudioEaxEnvironment,         kAudioEaxSourceProperty, kAudioEaxSourceProperty,
                             kAudioEaxEnvironmentProperty};
    // Slot 40 fails every operation without recording anything.
    for (size_t i = 0; i < std::size(kSlotOperations); ++i)
        EXPECT_EQ(kSlotOperations[i].run(40), codes[i]) << kSlotOperations[i].name;
    EXPECT_EQ(eax.calls.size(), 2u);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
