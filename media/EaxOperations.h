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
#include "media/VRAlib.h"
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

// How a back end carries the operations: whether EAX is active, a slot's
// property blocks (`forSource` false: the environment preset's, which the
// OpenAL back end sends for no source; nothing for a slot without property
// sets), its tables, and its code for a refused environment record.
struct EaxBackEnd {
    bool (*active)();
    EaxSend (*propertySet)(int32_t slot, bool forSource);
    AudioSceneTables& (*tables)();
    int32_t environmentRecordFailure;
};

// The EAX entries of a back end's operation table: each answers -59 while
// EAX is not active, the loaders included.
template <const EaxBackEnd& B>
void FillEaxOperations(AudioBackEnd& t) {
    constexpr int32_t off = kAudioEaxInactive;
    t.eaxSetEnvironment = [](int32_t slot, int32_t preset) {
        return B.active() ? EaxSendEnvironment(B.propertySet(slot, false), preset) : off;
    };
    t.eaxSetOcclusion = [](int32_t slot, int32_t level, float lfRatio, float roomRatio) {
        return B.active() ? EaxSendOcclusion(B.propertySet(slot, true), level, lfRatio, roomRatio) : off;
    };
    t.eaxSetObstruction = [](int32_t slot, int32_t level, float lfRatio) {
        return B.active() ? EaxSendObstruction(B.propertySet(slot, true), level, lfRatio) : off;
    };
    t.eaxApplyEnvironment = [](int32_t slot, int32_t record) {
        return B.active() ? EaxSendEnvironmentRecord(B.propertySet(slot, true), B.tables(), record,
                                                     B.environmentRecordFailure)
                          : off;
    };
    t.eaxApplySource = [](int32_t slot, int32_t record) {
        return B.active() ? EaxSendSourceRecord(B.propertySet(slot, true), B.tables(), record) : off;
    };
    t.eaxSetSourceProperty = [](int32_t slot, const char* name, float value) {
        return B.active() ? EaxSendSourceProperty(B.propertySet(slot, true), name, value) : off;
    };
    t.eaxSetEnvironmentProperty = [](int32_t slot, const char* name, float value) {
        return B.active() ? EaxSendEnvironmentProperty(B.propertySet(slot, true), name, value) : off;
    };
    t.eaxLoadEnvironments = [](const char* path) { return B.active() ? EaxLoadEnvironments(B.tables(), path) : off; };
    t.eaxLoadMaterials = [](const char* path) { return B.active() ? EaxLoadMaterials(B.tables(), path) : off; };
    t.eaxLoadSources = [](const char* path) { return B.active() ? EaxLoadSources(B.tables(), path) : off; };
    t.eaxLoadListener = [](const char* path) { return B.active() ? EaxLoadListener(B.tables(), path) : off; };
    t.eaxLoadAll = [](const char* environments, const char* materials, const char* sources, const char* listener) {
        return B.active() ? EaxLoadAll(B.tables(), environments, materials, sources, listener) : off;
    };
}

// The all-parameters blocks of the records.
void EaxEnvironmentBlock(const AudioEnvironmentRecord& record, uint8_t (&block)[kEaxEnvironmentBlockSize]);
void EaxSourceBlock(const AudioSourceEax& record, uint8_t (&block)[kEaxSourceBlockSize]);
