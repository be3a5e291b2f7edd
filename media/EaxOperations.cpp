/*
 * Maps script names to EAX 2.0 property ids and sends single values, small groups and
 * all-parameters blocks through an EaxSend callback that a back end gives per slot. Named sends
 * look the name up in one of two tables, whose type flag decides whether the float goes as a float
 * or is truncated to an int32. The record sends pack a table record into a fixed block with
 * BlockWriter, 4 bytes per value, and pass it as one property. The loaders forward to the scene
 * file readers and turn their result into a code. Nothing here keeps state, and each operation
 * checks for an empty EaxSend before sending.
 */
#include "media/EaxOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/VRAlib.h"

namespace {

// The same name can sit in both tables with different ids, ROOM for one, so which table is
// searched decides the property; the third field marks values sent as floats, the rest are
// truncated to int32.
constexpr EaxNamedProperty kSourceProperties[] = {
    {"DIRECT", kEaxBufferDirect, false},
    {"DIRECTHF", kEaxBufferDirectHF, false},
    {"ROOM", kEaxBufferRoom, false},
    {"ROOMHF", kEaxBufferRoomHF, false},
    {"ROOMROLLOFFFACTOR", kEaxBufferRoomRolloffFactor, true},
    {"OBSTRUCTION", kEaxBufferObstruction, false},
    {"OBSTRUCTIONLFRATIO", kEaxBufferObstructionLFRatio, true},
    {"OCCLUSION", kEaxBufferOcclusion, false},
    {"OCCLUSIONLFRATIO", kEaxBufferOcclusionLFRatio, true},
    {"OCCLUSIONROOMRATIO", kEaxBufferOcclusionRoomRatio, true},
    {"OUTSIDEVOLUMEHF", kEaxBufferOutsideVolumeHF, false},
    {"AIRABSORPTIONFACTOR", kEaxBufferAirAbsorptionFactor, true},
};

constexpr EaxNamedProperty kEnvironmentProperties[] = {
    {"ROOM", kEaxListenerRoom, false},
    {"ROOMHF", kEaxListenerRoomHF, false},
    {"ROOMROLLOFFFACTOR", kEaxListenerRoomRolloffFactor, true},
    {"DECAYTIME", kEaxListenerDecayTime, true},
    {"DECAYHFRATIO", kEaxListenerDecayHFRatio, true},
    {"REFLECTIONS", kEaxListenerReflections, false},
    {"REFLECTIONSDELAY", kEaxListenerReflectionsDelay, true},
    {"REVERB", kEaxListenerReverb, false},
    {"REVERBDELAY", kEaxListenerReverbDelay, true},
    {"ENVIRONMENT", kEaxListenerEnvironment, false},
    {"ENVIRONMENTSIZE", kEaxListenerEnvironmentSize, true},
    {"ENVIRONMENTDIFFUSION", kEaxListenerEnvironmentDiffusion, true},
    {"AIRABSORPTIONHF", kEaxListenerAirAbsorptionHF, true},
};

// Linear search by exact, case-sensitive match; a null name or one not in the table gives null.
template <size_t N>
const EaxNamedProperty* Find(const EaxNamedProperty (&table)[N], const char* name) {
    if (!name) return nullptr;
    const auto* found =
        std::find_if(table, table + N, [&](const EaxNamedProperty& p) { return std::strcmp(p.name, name) == 0; });
    return found == table + N ? nullptr : found;
}

// A number as the int32 it truncates to; NaN gives 0 and values past the
// range stop at its ends.
int32_t Truncate(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The value is copied into a 4-byte parameter and sent by address with its size, so the callback
// must not keep the pointer past the call.
bool SendInt(const EaxSend& send, const DsGuid& set, uint32_t id, int32_t value) {
    return send(set, id, &value, sizeof value);
}
bool SendFloat(const EaxSend& send, const DsGuid& set, uint32_t id, float value) {
    return send(set, id, &value, sizeof value);
}

int32_t SendNamed(const EaxSend& send, const DsGuid& set, const EaxNamedProperty* p, float value, int32_t failure) {
    if (!send || !p) return failure;
    const bool sent = p->isFloat ? SendFloat(send, set, p->id, value) : SendInt(send, set, p->id, Truncate(value));
    return sent ? kAudioOk : failure;
}

// Blocks are written value by value, 4 bytes each.
class BlockWriter {
public:
    // Writes with no bounds check: the caller's array must hold 4 bytes for each value written.
    explicit BlockWriter(uint8_t* out) : m_out(out) {}
    template <class T>
    BlockWriter& operator<<(T v) {
        static_assert(sizeof v == 4, "EAX values are 4 bytes");
        std::memcpy(m_out, &v, 4);
        m_out += 4;
        return *this;
    }

private:
    uint8_t* m_out;
};

// Only a read result of exactly 1 counts as loaded; 0 or any other value becomes kAudioSceneFile.
int32_t Loaded(int32_t read) { return read == 1 ? kAudioOk : kAudioSceneFile; }

}  // namespace

const EaxNamedProperty* FindEaxSourceProperty(const char* name) { return Find(kSourceProperties, name); }
const EaxNamedProperty* FindEaxEnvironmentProperty(const char* name) { return Find(kEnvironmentProperties, name); }

// Fourteen 4-byte values fill the 56-byte block exactly: the thirteen record fields in the order
// of the environment table, then the flags word.
void EaxEnvironmentBlock(const AudioEnvironmentRecord& r, uint8_t (&block)[kEaxEnvironmentBlockSize]) {
    BlockWriter(block) << r.room << r.roomHF << r.roomRolloffFactor << r.decayTime << r.decayHFRatio << r.reflections
                       << r.reflectionsDelay << r.reverb << r.reverbDelay << r.environment << r.environmentSize
                       << r.environmentDiffusion << r.airAbsorptionHF << kEaxAllFlags;
}

// Thirteen 4-byte values fill the 52-byte block: the twelve record fields in the order of the
// source table, then the flags word.
void EaxSourceBlock(const AudioSourceEax& r, uint8_t (&block)[kEaxSourceBlockSize]) {
    BlockWriter(block) << r.direct << r.directHF << r.room << r.roomHF << r.roomRolloffFactor << r.obstruction
                       << r.obstructionLFRatio << r.occlusion << r.occlusionLFRatio << r.occlusionRoomRatio
                       << r.outsideVolumeHF << r.airAbsorptionFactor << kEaxAllFlags;
}

int32_t EaxSendEnvironment(const EaxSend& send, int32_t preset) {
    // An empty send short-circuits to the failure code without being called.
    const bool sent = send && SendInt(send, kEaxListenerPropertySet, kEaxListenerEnvironment, preset);
    return sent ? kAudioOk : kAudioEaxEnvironment;
}

int32_t EaxSendOcclusion(const EaxSend& send, int32_t level, float lfRatio, float roomRatio) {
    const DsGuid& set = kEaxBufferPropertySet;
    // The three sends run in order and stop at the first refusal; values taken before it stay
    // applied.
    const bool sent = send && SendInt(send, set, kEaxBufferOcclusion, level) &&
                      SendFloat(send, set, kEaxBufferOcclusionLFRatio, lfRatio) &&
                      SendFloat(send, set, kEaxBufferOcclusionRoomRatio, roomRatio);
    return sent ? kAudioOk : kAudioEaxOcclusion;
}

int32_t EaxSendObstruction(const EaxSend& send, int32_t level, float lfRatio) {
    const DsGuid& set = kEaxBufferPropertySet;
    const bool sent = send && SendInt(send, set, kEaxBufferObstruction, level) &&
                      SendFloat(send, set, kEaxBufferObstructionLFRatio, lfRatio);
    return sent ? kAudioOk : kAudioEaxObstruction;
}

int32_t EaxSendEnvironmentRecord(const EaxSend& send, const AudioSceneTables& tables, int32_t record,
                                 int32_t failure) {
    // The record must lie in 0..kAudioEnvironmentRecords-1; a negative record or an empty send
    // fails before any block is built.
    if (!send || record < 0 || record >= kAudioEnvironmentRecords) return failure;
    uint8_t block[kEaxEnvironmentBlockSize];
    EaxEnvironmentBlock(tables.environments[record], block);
    // The whole block goes as one all-parameters property, so one call carries every field of the
    // record.
    return send(kEaxListenerPropertySet, kEaxListenerAllParameters, block, sizeof block) ? kAudioOk : failure;
}

int32_t EaxSendSourceRecord(const EaxSend& send, const AudioSceneTables& tables, int32_t record) {
    // Only the EAX part of the source record is packed; the record must lie in
    // 0..kAudioSourceRecords-1.
    if (!send || record < 0 || record >= kAudioSourceRecords) return kAudioEaxSourceProperty;
    uint8_t block[kEaxSourceBlockSize];
    EaxSourceBlock(tables.sources[record].eax, block);
    const bool sent = send(kEaxBufferPropertySet, kEaxBufferAllParameters, block, sizeof block);
    return sent ? kAudioOk : kAudioEaxSourceProperty;
}

int32_t EaxSendSourceProperty(const EaxSend& send, const char* name, float value) {
    return SendNamed(send, kEaxBufferPropertySet, FindEaxSourceProperty(name), value, kAudioEaxSourceProperty);
}

int32_t EaxSendEnvironmentProperty(const EaxSend& send, const char* name, float value) {
    return SendNamed(send, kEaxListenerPropertySet, FindEaxEnvironmentProperty(name), value,
                     kAudioEaxEnvironmentProperty);
}

int32_t EaxLoadEnvironments(AudioSceneTables& tables, const char* path) {
    return Loaded(ReadAudioEnvironments(tables.environments, path));
}

int32_t EaxLoadMaterials(AudioSceneTables& tables, const char* path) {
    return Loaded(ReadAudioMaterials(tables.materials, path));
}

int32_t EaxLoadSources(AudioSceneTables& tables, const char* path) {
    return Loaded(ReadAudioSources(tables.sources, path));
}

int32_t EaxLoadListener(AudioSceneTables& tables, const char* path) {
    return Loaded(ReadAudioListener(tables.listener, path));
}

int32_t EaxLoadAll(AudioSceneTables& tables, const char* environments, const char* materials, const char* sources,
                   const char* listener) {
    // Each loader runs only after the previous one succeeded; tables already loaded keep their new
    // contents when a later file fails.
    if (const int32_t r = EaxLoadEnvironments(tables, environments); r < 0) return r;
    if (const int32_t r = EaxLoadMaterials(tables, materials); r < 0) return r;
    if (const int32_t r = EaxLoadSources(tables, sources); r < 0) return r;
    return EaxLoadListener(tables, listener);
}
