// The OpenAL back end's EAX 2.0 operations: property blocks for a static
// slot's source.
#include "media/EaxOperations.h"
#include "media/OABackEndState.h"

namespace {

// The blocks for the slot's source (for none: the environment preset's);
// nothing for an index that is no static slot.
EaxSend SourceOf(int32_t index, bool forSource) {
    const std::vector<OASlot>& slots = OA().slots;
    EaxProperties* eax = OA().eax;
    if (!eax || index < 0 || index >= static_cast<int32_t>(slots.size())) return {};
    const uint32_t source = forSource ? slots[static_cast<size_t>(index)].source : 0;
    return [eax, source](const DsGuid& guid, uint32_t id, const void* value, uint32_t size) {
        return eax->Set(guid, id, source, value, size) == 0;
    };
}

// A refused source record is a failure here too (-57).
const EaxBackEnd kOAEax = {
    [] { return OA().eaxActive != 0; },
    SourceOf,
    OASceneTables,
    kAudioEaxEnvironment,
};

}  // namespace

AudioSceneTables& OASceneTables() { return OA().scene; }

void OAFillEaxOperations(AudioBackEnd& table) { FillEaxOperations<kOAEax>(table); }
