// The audio scene files: acoustic environments, materials, sound sources
// and the listener, read into the EAX tables of a sound back end. They are
// words separated by white space (as "VRAlib.ini", AudioSettings.h):
//
//   AUDIO_ENVIRONMENTS EnvCount: 1
//   Env# 1 { name: hall room: -1000 decayTime: 2.5 }
//
// A counted file has its header, its count key and the count N, then the
// records 1 .. N, each its record key, its number and "{", then pairs of a
// key and a value in any order up to "}" (a key left out keeps the field's
// value). The listener file is "AUDIO_LISTENER { ... }".
//
// Readers answer 1 for a file read, 0 for one that breaks the format (what
// was read before the offending word stays), -1 for one that cannot be
// opened. They write "numero ciclo: <word>" for each record-number word and
// "<key> riconosciuto" for each record key recognised to standard output.
// Words are cut at 51 characters and names at their field's size; a count
// above the table fills it and answers 0.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t kAudioEnvironmentRecords = 34;
constexpr int32_t kAudioMaterialRecords = 16;
constexpr int32_t kAudioSourceRecords = 4;

// In the order of the EAX 2.0 listener's all-parameters block.
struct AudioEnvironmentRecord {
    char name[56] = {};  // up to 55 characters
    int32_t room = 0;
    int32_t roomHF = 0;
    float roomRolloffFactor = 0;
    float decayTime = 0;
    float decayHFRatio = 0;
    int32_t reflections = 0;
    float reflectionsDelay = 0;
    int32_t reverb = 0;
    float reverbDelay = 0;
    uint32_t environment = 0;
    float environmentSize = 0;
    float environmentDiffusion = 0;
    float airAbsorptionHF = 0;
};

struct AudioMaterialRecord {
    char name[52] = {};  // up to 51 characters
    int32_t value = 0;
    float lfRatio = 0;
    float roomRatio = 0;
};

// The EAX part in the order of the EAX 2.0 buffer's all-parameters block.
struct AudioSourceEax {
    int32_t direct = 0;
    int32_t directHF = 0;
    int32_t room = 0;
    int32_t roomHF = 0;
    float roomRolloffFactor = 0;
    int32_t obstruction = 0;
    float obstructionLFRatio = 0;
    int32_t occlusion = 0;
    float occlusionLFRatio = 0;
    float occlusionRoomRatio = 0;
    int32_t outsideVolumeHF = 0;
    float airAbsorptionFactor = 0;
};

struct AudioSourceRecord {
    char objectName[50] = {};  // up to 49 characters each
    char sourceFile[50] = {};
    float coneOrientation[3] = {};
    float insideConeAngle = 0;
    float outsideConeAngle = 0;
    float maxDistance = 0;
    float minDistance = 0;
    int32_t coneOutsideVolume = 0;
    AudioSourceEax eax;
};

struct AudioListenerRecord {
    float distanceFactor = 0;
    float rolloffFactor = 0;
    float dopplerFactor = 0;
};

// One back end's tables; they last as long as the process.
struct AudioSceneTables {
    AudioEnvironmentRecord environments[kAudioEnvironmentRecords];
    AudioMaterialRecord materials[kAudioMaterialRecords];
    AudioSourceRecord sources[kAudioSourceRecords];
    AudioListenerRecord listener;
};

int32_t ReadAudioEnvironments(FILE* stream, AudioEnvironmentRecord* table);
int32_t ReadAudioMaterials(FILE* stream, AudioMaterialRecord* table);
int32_t ReadAudioSources(FILE* stream, AudioSourceRecord* table);
int32_t ReadAudioListener(FILE* stream, AudioListenerRecord& record);

// The same from files, found the way scripts name them.
int32_t ReadAudioEnvironments(AudioEnvironmentRecord* table, const char* path);
int32_t ReadAudioMaterials(AudioMaterialRecord* table, const char* path);
int32_t ReadAudioSources(AudioSourceRecord* table, const char* path);
int32_t ReadAudioListener(AudioListenerRecord& record, const char* path);
