// The default back end's EAX 2.0 operations: property blocks go through the
// property set of a slot's 3D buffer (made while EAX is active).
#include "media/DSBackEnd.h"
#include "media/DSBackEndState.h"
#include "media/EaxOperations.h"

namespace {

// The slot's property set; nothing for a slot without one (plain, empty,
// or no slot at all).
EaxSend PropertySetOf(int32_t index) {
    std::vector<DSSlot>& slots = DS().slots;
    if (index < 0 || index >= static_cast<int32_t>(slots.size())) return {};
    std::shared_ptr<DsPropertySet> set = slots[static_cast<size_t>(index)].propertySet;
    if (!set) return {};
    return [set](const DsGuid& guid, uint32_t id, const void* value, uint32_t size) {
        return set->Set(guid, id, value, size) == kDsOk;
    };
}

bool Active() { return DS().eaxActive != 0; }

}  // namespace

AudioSceneTables& DSSceneTables() { return DS().scene; }

int32_t DSEAXSetEnvironment(int32_t slot, int32_t preset) {
    return Active() ? EaxSendEnvironment(PropertySetOf(slot), preset) : kAudioEaxInactive;
}

int32_t DSEAXSetOcclusion(int32_t slot, int32_t level, float lfRatio, float roomRatio) {
    return Active() ? EaxSendOcclusion(PropertySetOf(slot), level, lfRatio, roomRatio) : kAudioEaxInactive;
}

int32_t DSEAXSetObstruction(int32_t slot, int32_t level, float lfRatio) {
    return Active() ? EaxSendObstruction(PropertySetOf(slot), level, lfRatio) : kAudioEaxInactive;
}

int32_t DSEAXApplyEnvironment(int32_t slot, int32_t record) {
    if (!Active()) return kAudioEaxInactive;
    return EaxSendEnvironmentRecord(PropertySetOf(slot), DS().scene, record, kAudioEaxEnvironmentProperty);
}

int32_t DSEAXApplySource(int32_t slot, int32_t record) {
    return Active() ? EaxSendSourceRecord(PropertySetOf(slot), DS().scene, record) : kAudioEaxInactive;
}

int32_t DSEAXSetSourceProperty(int32_t slot, const char* name, float value) {
    return Active() ? EaxSendSourceProperty(PropertySetOf(slot), name, value) : kAudioEaxInactive;
}

int32_t DSEAXSetEnvironmentProperty(int32_t slot, const char* name, float value) {
    return Active() ? EaxSendEnvironmentProperty(PropertySetOf(slot), name, value) : kAudioEaxInactive;
}

int32_t DSEAXLoadEnvironments(const char* path) {
    return Active() ? EaxLoadEnvironments(DS().scene, path) : kAudioEaxInactive;
}

int32_t DSEAXLoadMaterials(const char* path) { return Active() ? EaxLoadMaterials(DS().scene, path) : kAudioEaxInactive; }

int32_t DSEAXLoadSources(const char* path) { return Active() ? EaxLoadSources(DS().scene, path) : kAudioEaxInactive; }

int32_t DSEAXLoadListener(const char* path) { return Active() ? EaxLoadListener(DS().scene, path) : kAudioEaxInactive; }

int32_t DSEAXLoadAll(const char* environments, const char* materials, const char* sources, const char* listener) {
    if (!Active()) return kAudioEaxInactive;
    return EaxLoadAll(DS().scene, environments, materials, sources, listener);
}
