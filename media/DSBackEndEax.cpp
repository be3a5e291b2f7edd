// The default back end's EAX 2.0 operations: property blocks go through the
// property set of a slot's 3D buffer (made while EAX is active).
#include "media/DSBackEnd.h"
#include "media/DSBackEndState.h"
#include "media/EaxOperations.h"

namespace {

// The slot's property set; nothing for a slot without one (plain, empty,
// or no slot at all). The environment preset goes the same way.
EaxSend PropertySetOf(int32_t index, bool) {
    std::vector<DSSlot>& slots = DS().slots;
    if (index < 0 || index >= static_cast<int32_t>(slots.size())) return {};
    std::shared_ptr<DsPropertySet> set = slots[static_cast<size_t>(index)].propertySet;
    if (!set) return {};
    return [set](const DsGuid& guid, uint32_t id, const void* value, uint32_t size) {
        return set->Set(guid, id, value, size) == kDsOk;
    };
}

const EaxBackEnd kDSEax = {
    [] { return DS().eaxActive != 0; },
    PropertySetOf,
    DSSceneTables,
    kAudioEaxEnvironmentProperty,
};

}  // namespace

AudioSceneTables& DSSceneTables() { return DS().scene; }

void DSFillEaxOperations(AudioBackEnd& table) { FillEaxOperations<kDSEax>(table); }
