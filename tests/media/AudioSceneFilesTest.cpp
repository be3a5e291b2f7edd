// The audio scene files, read from text: what each reader fills, where it
// stops, and what it traces on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/AudioSceneFiles.h"
#include "support/CapturedStdout.h"
#include "support/ScratchFolder.h"
#include "support/SoundFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Runs a reader on the text; its answer, and the trace in `trace`.
template <class Read>
int32_t ReadText(const std::string& text, Read read, std::string* trace = nullptr) {
    // fmemopen needs a writable buffer. The copy must outlive the stream, and it does, because the
    // stream is closed at the end of this function.
    std::string copy = text;
    FILE* stream = fmemopen(copy.data(), copy.size(), "r");
    // -100 can never be a reader's answer (1, 0 or -1), so a failed fmemopen cannot pass for any
    // result.
    if (!stream) return -100;
    testing::internal::CaptureStdout();
    const int32_t result = read(stream);
    // Flushes anything the reader printed that is still in the stdio buffer, so it reaches the
    // capture before the capture is taken.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::fclose(stream);
    if (trace) *trace = out;
    return result;
}

// gtest makes a new fixture for each test, so every test starts from the same tables. The readers
// only overwrite the fields a file names.
class AudioSceneFiles : public ::testing::Test {
protected:
    int32_t Environments(const std::string& text, std::string* trace = nullptr) {
        return ReadText(text, [this](FILE* s) { return ReadAudioEnvironments(s, tables.environments); }, trace);
    }
    AudioSceneTables tables;
};

// A good file answers 1. The trace prints one "numero ciclo" line for each record number and one
// line for each key it recognises, in file order.
TEST_F(AudioSceneFiles, TheMinimalEnvironmentFileFillsRecordZero) {
    std::string trace;
    tables.environments[0].decayHFRatio = 0.7f;  // not in the file: kept
    EXPECT_EQ(Environments("AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { name: hall room: -1000 decayTime: 2.5 }", &trace),
              1);
    EXPECT_EQ(trace, "numero ciclo: 1\nname: riconosciuto\nroom: riconosciuto\ndecayTime: riconosciuto\n");
    const AudioEnvironmentRecord& r = tables.environments[0];
    EXPECT_STREQ(r.name, "hall");
    EXPECT_EQ(r.room, -1000);
    EXPECT_FLOAT_EQ(r.decayTime, 2.5f);
    EXPECT_FLOAT_EQ(r.decayHFRatio, 0.7f);
}

// Keys may come in any order. "Env# 2 {}" fails because the reader takes "{}" as one word, not as
// "{". The whole read then answers 0, even though record one was already filled.
TEST_F(AudioSceneFiles, EveryKeyOfARecordInAnyOrder) {
    EXPECT_EQ(Environments("AUDIO_ENVIRONMENTS\nEnvCount: 2\n"
                           "Env# 1 { airAbsorptionHF: -5.5 environmentDiffusion: 0.5 environmentSize: 14.6 "
                           "environment: 8 reverbDelay: 0.02 reverb: 300 reflectionsDelay: 0.01 reflections: -200 "
                           "decayHFRatio: 0.8 decayTime: 2.9 roomRolloffFactor: 0.25 roomHF: -100 room: -900 "
                           "name: cave }\n"
                           "Env# 2 {}"),  // "{}" is no brace: the second record breaks
              0);
    const AudioEnvironmentRecord& r = tables.environments[0];
    EXPECT_STREQ(r.name, "cave");
    EXPECT_EQ(r.room, -900);
    EXPECT_EQ(r.roomHF, -100);
    EXPECT_FLOAT_EQ(r.roomRolloffFactor, 0.25f);
    EXPECT_FLOAT_EQ(r.decayTime, 2.9f);
    EXPECT_FLOAT_EQ(r.decayHFRatio, 0.8f);
    EXPECT_EQ(r.reflections, -200);
    EXPECT_FLOAT_EQ(r.reflectionsDelay, 0.01f);
    EXPECT_EQ(r.reverb, 300);
    EXPECT_FLOAT_EQ(r.reverbDelay, 0.02f);
    EXPECT_EQ(r.environment, 8u);
    EXPECT_FLOAT_EQ(r.environmentSize, 14.6f);
    EXPECT_FLOAT_EQ(r.environmentDiffusion, 0.5f);
    EXPECT_FLOAT_EQ(r.airAbsorptionHF, -5.5f);

    // For materials, valueLF fills lfRatio and valueRoomRatio fills roomRatio.
    EXPECT_EQ(ReadText("AUDIO_MATERIALS MaterialsCount: 1 Material# 1 { valueRoomRatio: 1.5 valueLF: 0.25 "
                       "value: -1500 name: wood }",
                       [this](FILE* s) { return ReadAudioMaterials(s, tables.materials); }),
              1);
    EXPECT_STREQ(tables.materials[0].name, "wood");
    EXPECT_EQ(tables.materials[0].value, -1500);
    EXPECT_FLOAT_EQ(tables.materials[0].lfRatio, 0.25f);
    EXPECT_FLOAT_EQ(tables.materials[0].roomRatio, 1.5f);

    std::string trace;
    // A source record fills its cone vector from three separate X, Y and Z keys, and its EAX block
    // from the EAX_ keys.
    EXPECT_EQ(ReadText("AUDIO_SOURCES SourceCount: 1 Source# 1 { nameObj: door sourceFile: door.wav "
                       "DS_ConeOrientationX: 1 DS_ConeOrientationY: 2 DS_ConeOrientationZ: 3 DS_insideConeAngle: 30 "
                       "DS_outsideConeAngle: 90 DS_maxDistance: 100 DS_minDistance: 2 DS_coneOutsideVolume: -600 "
                       "EAX_Direct: -1 EAX_DirectHF: -2 EAX_Room: -3 EAX_RoomHF: -4 EAX_RoomRolloffFactor: 0.5 "
                       "EAX_Obstruction: -5 EAX_ObstructionLF: 0.6 EAX_Occlusion: -7 EAX_OcclusionLF: 0.8 "
                       "EAX_OcclusionRoom: 0.9 EAX_OutsideVolumeHF: -10 EAX_AirAbsorptionFactor: 1.1 }",
                       [this](FILE* s) { return ReadAudioSources(s, tables.sources); }, &trace),
              1);
    const AudioSourceRecord& s = tables.sources[0];
    EXPECT_STREQ(s.objectName, "door");
    EXPECT_STREQ(s.sourceFile, "door.wav");
    EXPECT_EQ(std::vector<float>(s.coneOrientation, s.coneOrientation + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_FLOAT_EQ(s.insideConeAngle, 30);
    EXPECT_FLOAT_EQ(s.outsideConeAngle, 90);
    EXPECT_FLOAT_EQ(s.maxDistance, 100);
    EXPECT_FLOAT_EQ(s.minDistance, 2);
    EXPECT_EQ(s.coneOutsideVolume, -600);
    const AudioSourceEax& e = s.eax;
    EXPECT_EQ(std::vector<int32_t>({e.direct, e.directHF, e.room, e.roomHF, e.obstruction, e.occlusion,
                                    e.outsideVolumeHF}),
              (std::vector<int32_t>{-1, -2, -3, -4, -5, -7, -10}));
    EXPECT_EQ(std::vector<float>({e.roomRolloffFactor, e.obstructionLFRatio, e.occlusionLFRatio,
                                  e.occlusionRoomRatio, e.airAbsorptionFactor}),
              (std::vector<float>{0.5f, 0.6f, 0.8f, 0.9f, 1.1f}));
    EXPECT_EQ(trace.rfind("numero ciclo: 1\nnameObj: riconosciuto\nsourceFile: riconosciuto\n", 0), 0u);
    EXPECT_NE(trace.find("EAX_AirAbsorptionFactor: riconosciuto\n"), std::string::npos);
}

// Record zero is reset to "old" before each case, so a case shows whether anything was written. A
// count of 0 or below answers 1 and reads no records. A record numbered 2 in first place fails
// before it writes anything. A break after some keys keeps what was already read ("a").
TEST_F(AudioSceneFiles, WhereACountedFileBreaks) {
    const struct {
        const char* name;
        std::string text;
        int32_t result;
        const char* trace;
        const char* recordZeroName;  // after the read
    } cases[] = {
        {"no records", "AUDIO_ENVIRONMENTS EnvCount: 0", 1, "", "old"},
        {"a negative count", "AUDIO_ENVIRONMENTS EnvCount: -3 Env# 9", 1, "", "old"},
        {"the second record first", "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 2 { name: x }", 0, "numero ciclo: 2\n",
         "old"},
        {"an unknown key", "AUDIO_ENVIRONMENTS EnvCount: 2 Env# 1 { name: a } Env# 2 { name: b colour: red }", 0,
         "numero ciclo: 1\nname: riconosciuto\nnumero ciclo: 2\nname: riconosciuto\n", "a"},
        {"a key in lower case", "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { Name: a }", 0, "numero ciclo: 1\n", "old"},
        {"the end inside a record", "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { name: a room:", 0,
         "numero ciclo: 1\nname: riconosciuto\nroom: riconosciuto\n", "a"},
        {"the end before the count", "AUDIO_ENVIRONMENTS EnvCount:", 0, "", "old"},
        {"another header", "AUDIO_MATERIALS EnvCount: 1", 0, "", "old"},
        {"another count key", "AUDIO_ENVIRONMENTS Count: 1", 0, "", "old"},
        {"no brace", "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 name: a }", 0, "numero ciclo: 1\n", "old"},
        {"another record key", "AUDIO_ENVIRONMENTS EnvCount: 1 Material# 1 { }", 0, "", "old"},
        {"an empty file", "", 0, "", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is the one field the cases check, and it must be reset for each case.
        std::strcpy(tables.environments[0].name, "old");
        std::string trace;
        EXPECT_EQ(Environments(c.text, &trace), c.result);
        EXPECT_EQ(trace, c.trace);
        EXPECT_STREQ(tables.environments[0].name, c.recordZeroName);
    }
}

TEST_F(AudioSceneFiles, LongNamesAndCountsAreHeldToTheirFields) {
    // A word stops at 51 characters, a source's names at 49.
    const std::string longName(80, 'n');
    // The 29 characters past the 51-character limit are not read as the next key, because "room"
    // is still read as -5.
    EXPECT_EQ(Environments("AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { name: " + longName + " room: -5 }"), 1);
    EXPECT_EQ(std::string(tables.environments[0].name), std::string(51, 'n'));
    EXPECT_EQ(tables.environments[0].room, -5);
    EXPECT_EQ(ReadText("AUDIO_SOURCES SourceCount: 1 Source# 1 { nameObj: " + longName + " sourceFile: " + longName +
                           " }",
                       [this](FILE* s) { return ReadAudioSources(s, tables.sources); }),
              1);
    EXPECT_EQ(std::string(tables.sources[0].objectName), std::string(49, 'n'));
    EXPECT_EQ(std::string(tables.sources[0].sourceFile), std::string(49, 'n'));

    // More records than the table holds: it is filled, and the file broken.
    std::string many = "AUDIO_SOURCES SourceCount: 9";
    // Nine records are more than the table takes. The reader fills up to index 3 (EAX_Direct -4),
    // never starts a fifth record, and answers 0.
    for (int i = 1; i <= 9; ++i) many += " Source# " + std::to_string(i) + " { EAX_Direct: " + std::to_string(-i) + " }";
    std::string trace;
    EXPECT_EQ(ReadText(many, [this](FILE* s) { return ReadAudioSources(s, tables.sources); }, &trace), 0);
    EXPECT_EQ(tables.sources[3].eax.direct, -4);
    EXPECT_EQ(trace.find("numero ciclo: 5"), std::string::npos);
    // Numbers as atoi reads them; past the 32-bit range they stop at its ends.
    EXPECT_EQ(Environments("AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { room: 12abc reverb: 99999999999 "
                           "reflections: x decayTime: 1e999 }"),
              1);
    // "12abc" gives 12, "x" gives 0, 99999999999 is clamped to INT32_MAX, and 1e999 becomes an
    // infinite float.
    EXPECT_EQ(tables.environments[0].room, 12);
    EXPECT_EQ(tables.environments[0].reverb, INT32_MAX);
    EXPECT_EQ(tables.environments[0].reflections, 0);
    EXPECT_TRUE(std::isinf(tables.environments[0].decayTime));
}

TEST_F(AudioSceneFiles, TheListenerFile) {
    const auto read = [this](FILE* s) { return ReadAudioListener(s, tables.listener); };
    tables.listener.dopplerFactor = 7;
    // Empty braces answer 1 and change nothing, so the earlier dopplerFactor of 7 stays.
    EXPECT_EQ(ReadText("AUDIO_LISTENER { }", read), 1);
    EXPECT_FLOAT_EQ(tables.listener.dopplerFactor, 7);
    std::string trace;
    EXPECT_EQ(ReadText("AUDIO_LISTENER { rolloffFactor: 2 distanceFactor: 0.5 dopplerFactor: 1.5 }", read, &trace),
              1);
    EXPECT_EQ(trace, "rolloffFactor: riconosciuto\ndistanceFactor: riconosciuto\ndopplerFactor: riconosciuto\n");
    EXPECT_FLOAT_EQ(tables.listener.distanceFactor, 0.5f);
    EXPECT_FLOAT_EQ(tables.listener.rolloffFactor, 2);
    EXPECT_FLOAT_EQ(tables.listener.dopplerFactor, 1.5f);
    // Each of these answers 0: a missing "{", an unknown key, a wrong header, and the end of the
    // file before "}".
    for (const char* broken : {"AUDIO_LISTENER rolloffFactor: 2 }", "AUDIO_LISTENER { speed: 3 }", "LISTENER { }",
                               "AUDIO_LISTENER { dopplerFactor: 2"})
        EXPECT_EQ(ReadText(broken, read), 0) << broken;
}

TEST_F(AudioSceneFiles, FilesAreFoundOrAnswerMinusOne) {
    ScratchFolder folder;
    WriteBytes(folder.Path() + "Rooms.txt", "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { name: hall }");
    CapturedStdout out;
    // The name is matched without regard to case: "rooms.TXT" finds "Rooms.txt".
    EXPECT_EQ(ReadAudioEnvironments(tables.environments, (folder.Path() + "rooms.TXT").c_str()), 1);
    const std::string missing = folder.Path() + "none.txt";
    EXPECT_EQ(ReadAudioEnvironments(tables.environments, missing.c_str()), -1);
    EXPECT_EQ(ReadAudioMaterials(tables.materials, missing.c_str()), -1);
    EXPECT_EQ(ReadAudioSources(tables.sources, missing.c_str()), -1);
    EXPECT_EQ(ReadAudioListener(tables.listener, missing.c_str()), -1);
    // A null path answers -1, the same as a missing file.
    EXPECT_EQ(ReadAudioListener(tables.listener, nullptr), -1);
    // Only regular files: a FIFO would hold the reader for ever.
    const std::string fifo = folder.Path() + "pipe.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")})
        EXPECT_EQ(ReadAudioEnvironments(tables.environments, path.c_str()), -1) << path;
    // Stdout was captured for the whole test, and only the one successful read printed anything.
    // Missing, null, FIFO and /dev/zero paths print no trace.
    EXPECT_EQ(out.Take(), "numero ciclo: 1\nname: riconosciuto\n");
    EXPECT_STREQ(tables.environments[0].name, "hall");
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
