// The OpenAL back end's EAX 2.0 operations: property blocks for a static
// slot's source.
#include "media/EaxOperations.h"
#include "media/OABackEndState.h"

namespace {

// The blocks for the slot's source (0 for none: the listener's only);
// nothing for an index that is no static slot.
EaxSend SourceOf(int32_t index, bool withSource = true) {
    const std::vector<OASlot>& slots = OA().slots;
    EaxProperties* eax = OA().eax;
    if (!eax || index < 0 || index >= static_cast<int32_t>(slots.size())) return {};
    const uint32_t source = withSource ? slots[static_cast<size_t>(index)].source : 0;
    return [eax, source](const DsGuid& guid, uint32_t id, const void* value, uint32_t size) {
        return eax->Set(guid, id, source, value, size) == 0;
    };
}

bool Active() { return OA().eaxActive != 0; }

}  // namespace

AudioSceneTables& OASceneTables() { return OA().scene; }

int32_t OAEAXSetEnvironment(int32_t slot, int32_t preset) {
    return Active() ? EaxSendEnvironment(SourceOf(slot, false), preset) : kAudioEaxInactive;
}

int32_t OAEAXSetOcclusion(int32_t slot, int32_t level, float lfRatio, float roomRatio) {
    return Active() ? EaxSendOcclusion(SourceOf(slot), level, lfRatio, roomRatio) : kAudioEaxInactive;
}

int32_t OAEAXSetObstruction(int32_t slot, int32_t level, float lfRatio) {
    return Active() ? EaxSendObstruction(SourceOf(slot), level, lfRatio) : kAudioEaxInactive;
}

int32_t OAEAXApplyEnvironment(int32_t slot, int32_t record) {
    if (!Active()) return kAudioEaxInactive;
    return EaxSendEnvironmentRecord(SourceOf(slot), OA().scene, record, kAudioEaxEnvironment);
}

// A refused block is a failure here too.
int32_t OAEAXApplySource(int32_t slot, int32_t record) {
    return Active() ? EaxSendSourceRecord(SourceOf(slot), OA().scene, record) : kAudioEaxInactive;
}

int32_t OAEAXSetSourceProperty(int32_t slot, const char* name, float value) {
    return Active() ? EaxSendSourceProperty(SourceOf(slot), name, value) : kAudioEaxInactive;
}

int32_t OAEAXSetEnvironmentProperty(int32_t slot, const char* name, float value) {
    return Active() ? EaxSendEnvironmentProperty(SourceOf(slot), name, value) : kAudioEaxInactive;
}

int32_t OAEAXLoadEnvironments(const char* path) {
    return Active() ? EaxLoadEnvironments(OA().scene, path) : kAudioEaxInactive;
}

int32_t OAEAXLoadMaterials(const char* path) { return Active() ? EaxLoadMaterials(OA().scene, path) : kAudioEaxInactive; }

int32_t OAEAXLoadSources(const char* path) { return Active() ? EaxLoadSources(OA().scene, path) : kAudioEaxInactive; }

int32_t OAEAXLoadListener(const char* path) { return Active() ? EaxLoadListener(OA().scene, path) : kAudioEaxInactive; }

int32_t OAEAXLoadAll(const char* environments, const char* materials, const char* sources, const char* listener) {
    if (!Active()) return kAudioEaxInactive;
    return EaxLoadAll(OA().scene, environments, materials, sources, listener);
}
