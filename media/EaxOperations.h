// The EAX 2.0 operations both sound back ends offer, on whatever carries a
// slot's property blocks: the environment preset, occlusion, obstruction,
// the all-parameters records from the audio scene tables, single properties
// by name, and the loaders of the tables. Each answers 0 or its failure
// code (VRAlib.h); a slot without property sets (no EaxSend) gives the
// failure code too.
#pragma once

#include <cstdint>
#include <functional>

#include "media/AudioSceneFiles.h"
#include "platform/EaxProperties.h"

// Sends one property block; true when it was taken.
using EaxSend = std::function<bool(const DsGuid& set, uint32_t id, const void* value, uint32_t size)>;

// The flags word that ends the all-parameters blocks.
constexpr uint32_t kEaxAllFlags = 0x7F;
constexpr uint32_t kEaxEnvironmentBlockSize = 56;
constexpr uint32_t kEaxSourceBlockSize = 52;

// A property that scripts name, with the type its 4 bytes have.
struct EaxNamedProperty {
    const char* name;
    uint32_t id;
    bool isFloat;
};
// By exact name (case counts); null for none.
const EaxNamedProperty* FindEaxSourceProperty(const char* name);
const EaxNamedProperty* FindEaxEnvironmentProperty(const char* name);

// Listener property 11 (-53).
int32_t EaxSendEnvironment(const EaxSend& send, int32_t preset);
// Buffer properties 9, 10 and 11, stopping at the first refused (-54).
int32_t EaxSendOcclusion(const EaxSend& send, int32_t level, float lfRatio, float roomRatio);
// Buffer properties 7 and 8 (-55).
int32_t EaxSendObstruction(const EaxSend& send, int32_t level, float lfRatio);
// Listener property 1 from environment record `record` (`failure` for a
// refusal or a record past the table).
int32_t EaxSendEnvironmentRecord(const EaxSend& send, const AudioSceneTables& tables, int32_t record,
                                 int32_t failure);
// Buffer property 1 from the EAX part of source record `record` (-57).
int32_t EaxSendSourceRecord(const EaxSend& send, const AudioSceneTables& tables, int32_t record);
// One named property, an int32 truncated toward zero or a float (-57, -56).
int32_t EaxSendSourceProperty(const EaxSend& send, const char* name, float value);
int32_t EaxSendEnvironmentProperty(const EaxSend& send, const char* name, float value);

// The scene files into the tables (-58 unless the file was read).
int32_t EaxLoadEnvironments(AudioSceneTables& tables, const char* path);
int32_t EaxLoadMaterials(AudioSceneTables& tables, const char* path);
int32_t EaxLoadSources(AudioSceneTables& tables, const char* path);
int32_t EaxLoadListener(AudioSceneTables& tables, const char* path);
// The four in this order, stopping at the first failure.
int32_t EaxLoadAll(AudioSceneTables& tables, const char* environments, const char* materials, const char* sources,
                   const char* listener);

// The all-parameters blocks of the records.
void EaxEnvironmentBlock(const AudioEnvironmentRecord& record, uint8_t (&block)[kEaxEnvironmentBlockSize]);
void EaxSourceBlock(const AudioSourceEax& record, uint8_t (&block)[kEaxSourceBlockSize]);
