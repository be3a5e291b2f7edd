/*
 * Turns EAX 2.0 listener and buffer property blocks into OpenAL effects-extension state. One
 * auxiliary effect slot holding an EAX reverb effect stands for the room. Each registered source
 * gets one low-pass filter on its direct path and one on its send to that slot. Set picks the
 * handler by property-set GUID: listener properties edit the stored reverb values and reload the
 * whole effect into the slot, while buffer properties edit a copy of that source's EAX values and,
 * once accepted, recompute its filter gains. Create must succeed first, and AddSource must come
 * before any buffer Set for that source.
 */
#include "platform/EaxProperties.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/OpenAlOutput.h"

namespace {

// The presets in the order of the environment numbers.
const EFXEAXREVERBPROPERTIES kPresets[kEaxEnvironmentCount] = {
    EFX_REVERB_PRESET_GENERIC,     EFX_REVERB_PRESET_PADDEDCELL,      EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,    EFX_REVERB_PRESET_LIVINGROOM,      EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,  EFX_REVERB_PRESET_CONCERTHALL,     EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,       EFX_REVERB_PRESET_HANGAR,          EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,     EFX_REVERB_PRESET_STONECORRIDOR,   EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,      EFX_REVERB_PRESET_CITY,            EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,      EFX_REVERB_PRESET_PLAIN,           EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,   EFX_REVERB_PRESET_UNDERWATER,      EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,       EFX_REVERB_PRESET_PSYCHOTIC,
};

// Each environment's size in metres, the one its decay time and delays are
// for.
constexpr float kPresetSizes[kEaxEnvironmentCount] = {
    7.5f, 1.4f, 1.9f, 1.4f, 2.5f, 11.6f, 21.6f, 19.6f, 14.6f, 36.2f, 50.3f, 1.9f, 1.8f,
    13.5f, 7.5f, 38.0f, 7.5f, 100.0f, 17.5f, 42.5f, 8.3f, 1.7f, 1.8f, 1.9f, 1.8f, 1.0f,
};
// Bounds of an environment size in metres, used both by Resize and when an all-parameters block
// sets the size outright.
constexpr float kMinSize = 1.0f;
constexpr float kMaxSize = 100.0f;

// Converts millibels (hundredths of a decibel) to a linear amplitude as 10^(mB/2000): 0 gives 1,
// -1000 gives about 0.316, and -2000 gives 0.1.
float Gain(float mB) { return std::pow(10.0f, mB / 2000.0f); }

// One float parameter of the EAX reverb effect: its AL enum, where its value sits in the stored
// properties, and the range AL accepts for it.
struct ReverbParam {
    ALenum param;
    float EFXEAXREVERBPROPERTIES::*field;
    float min, max;
};

// Lets ApplyReverb send every float parameter in one loop; the two pan vectors and the HF limit
// flag are not single floats and are sent separately.
constexpr ReverbParam kReverbParams[] = {
    {AL_EAXREVERB_DENSITY, &EFXEAXREVERBPROPERTIES::flDensity, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY},
    {AL_EAXREVERB_DIFFUSION, &EFXEAXREVERBPROPERTIES::flDiffusion, AL_EAXREVERB_MIN_DIFFUSION,
     AL_EAXREVERB_MAX_DIFFUSION},
    {AL_EAXREVERB_GAIN, &EFXEAXREVERBPROPERTIES::flGain, AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN},
    {AL_EAXREVERB_GAINHF, &EFXEAXREVERBPROPERTIES::flGainHF, AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF},
    {AL_EAXREVERB_GAINLF, &EFXEAXREVERBPROPERTIES::flGainLF, AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF},
    {AL_EAXREVERB_DECAY_TIME, &EFXEAXREVERBPROPERTIES::flDecayTime, AL_EAXREVERB_MIN_DECAY_TIME,
     AL_EAXREVERB_MAX_DECAY_TIME},
    {AL_EAXREVERB_DECAY_HFRATIO, &EFXEAXREVERBPROPERTIES::flDecayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO,
     AL_EAXREVERB_MAX_DECAY_HFRATIO},
    {AL_EAXREVERB_DECAY_LFRATIO, &EFXEAXREVERBPROPERTIES::flDecayLFRatio, AL_EAXREVERB_MIN_DECAY_LFRATIO,
     AL_EAXREVERB_MAX_DECAY_LFRATIO},
    {AL_EAXREVERB_REFLECTIONS_GAIN, &EFXEAXREVERBPROPERTIES::flReflectionsGain, AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
     AL_EAXREVERB_MAX_REFLECTIONS_GAIN},
    {AL_EAXREVERB_REFLECTIONS_DELAY, &EFXEAXREVERBPROPERTIES::flReflectionsDelay,
     AL_EAXREVERB_MIN_REFLECTIONS_DELAY, AL_EAXREVERB_MAX_REFLECTIONS_DELAY},
    {AL_EAXREVERB_LATE_REVERB_GAIN, &EFXEAXREVERBPROPERTIES::flLateReverbGain, AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
     AL_EAXREVERB_MAX_LATE_REVERB_GAIN},
    {AL_EAXREVERB_LATE_REVERB_DELAY, &EFXEAXREVERBPROPERTIES::flLateReverbDelay,
     AL_EAXREVERB_MIN_LATE_REVERB_DELAY, AL_EAXREVERB_MAX_LATE_REVERB_DELAY},
    {AL_EAXREVERB_ECHO_TIME, &EFXEAXREVERBPROPERTIES::flEchoTime, AL_EAXREVERB_MIN_ECHO_TIME,
     AL_EAXREVERB_MAX_ECHO_TIME},
    {AL_EAXREVERB_ECHO_DEPTH, &EFXEAXREVERBPROPERTIES::flEchoDepth, AL_EAXREVERB_MIN_ECHO_DEPTH,
     AL_EAXREVERB_MAX_ECHO_DEPTH},
    {AL_EAXREVERB_MODULATION_TIME, &EFXEAXREVERBPROPERTIES::flModulationTime, AL_EAXREVERB_MIN_MODULATION_TIME,
     AL_EAXREVERB_MAX_MODULATION_TIME},
    {AL_EAXREVERB_MODULATION_DEPTH, &EFXEAXREVERBPROPERTIES::flModulationDepth, AL_EAXREVERB_MIN_MODULATION_DEPTH,
     AL_EAXREVERB_MAX_MODULATION_DEPTH},
    {AL_EAXREVERB_AIR_ABSORPTION_GAINHF, &EFXEAXREVERBPROPERTIES::flAirAbsorptionGainHF,
     AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF, AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF},
    {AL_EAXREVERB_HFREFERENCE, &EFXEAXREVERBPROPERTIES::flHFReference, AL_EAXREVERB_MIN_HFREFERENCE,
     AL_EAXREVERB_MAX_HFREFERENCE},
    {AL_EAXREVERB_LFREFERENCE, &EFXEAXREVERBPROPERTIES::flLFReference, AL_EAXREVERB_MIN_LFREFERENCE,
     AL_EAXREVERB_MAX_LFREFERENCE},
    {AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, &EFXEAXREVERBPROPERTIES::flRoomRolloffFactor,
     AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR, AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR},
};

// The 4-byte values of a property block.
class Values {
public:
    // Reads a property block in place as consecutive 4-byte values without owning it; bytes beyond
    // the values a caller asks for are ignored.
    Values(const void* bytes, uint32_t size) : m_bytes(static_cast<const uint8_t*>(bytes)), m_size(size) {}
    // A null pointer or a size under 4 bytes per value makes this false; callers must check it
    // before Int or Float, because Get does no bounds check.
    bool Has(uint32_t count) const { return m_bytes && m_size >= 4 * count; }
    int32_t Int(uint32_t k) const { return Get<int32_t>(k); }
    float Float(uint32_t k) const { return Get<float>(k); }
    // The floats among the first `count` values (a bit per value) are
    // numbers.
    bool Finite(uint32_t count, uint32_t floats) const {
        // Bit k of `floats` marks value k as a float, and only those values are tested, so an int
        // value is never refused by this check.
        for (uint32_t k = 0; k < count; ++k)
            if ((floats >> k & 1) && !std::isfinite(Float(k))) return false;
        return true;
    }

private:
    template <class T>
    T Get(uint32_t k) const {
        T v;
        // memcpy reads the value at any alignment and reinterprets the same 4 bytes as int or
        // float without breaking aliasing rules.
        std::memcpy(&v, m_bytes + 4 * k, 4);
        return v;
    }
    const uint8_t* m_bytes;
    uint32_t m_size;
};

// Which values of an all-parameters block are floats.
constexpr uint32_t kListenerFloats = 0b1110101011100;  // 2, 3, 4, 6, 8, 10, 11, 12
// Bit k marks value k of the buffer block as a float; the single-property checks reuse both masks
// by offsetting an id from the first id of its set.
constexpr uint32_t kBufferFloats = 0b101101010000;     // 4, 6, 8, 9, 11

// Offsets the id from kEaxListenerRoom into the block mask, so single listener ids are taken in
// the block's order; ids outside Room..Flags give false.
bool ListenerFloat(uint32_t id) {
    return id >= kEaxListenerRoom && id < kEaxListenerFlags && (kListenerFloats >> (id - kEaxListenerRoom) & 1);
}
bool BufferFloat(uint32_t id) {
    return id >= kEaxBufferDirect && id < kEaxBufferFlags && (kBufferFloats >> (id - kEaxBufferDirect) & 1);
}

}  // namespace

// Compares the GUIDs field by field, with the 8 trailing bytes compared as raw bytes.
bool SameGuid(const DsGuid& a, const DsGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// A source's EAX 2.0 values (their defaults as EAX has them) and its two
// filters.
struct EfxSource {
    // Levels are in millibels, as EAX gives them; ApplySource turns them into filter gains.
    int32_t direct = 0, directHF = 0, room = 0, roomHF = 0;
    float roomRolloffFactor = 0;
    int32_t obstruction = 0;
    float obstructionLFRatio = 0;
    int32_t occlusion = 0;
    float occlusionLFRatio = 0.25f, occlusionRoomRatio = 0.5f;
    int32_t outsideVolumeHF = 0;
    float airAbsorptionFactor = 1.0f;
    // AL filter names, where 0 means the filter could not be made: the direct path is then given
    // no filter, and the send is attached with none.
    ALuint directFilter = 0, sendFilter = 0;
};

struct EfxEaxProperties::State {
    // AL names of the auxiliary slot that every source sends to, and of the EAX reverb effect
    // loaded into it.
    ALuint slot = 0;
    ALuint effect = 0;
    // Holds the listener's values as they were set, without clamping; it starts as the first
    // preset.
    EFXEAXREVERBPROPERTIES reverb = kPresets[0];
    // The environment size in metres that the decay time and delays in `reverb` currently
    // correspond to.
    float size = kPresetSizes[0];
    // Keyed by AL source name; an entry exists from AddSource until RemoveSource.
    std::map<uint32_t, EfxSource> sources;

    // Each float is clamped to AL's range only in what is sent, not in `reverb`, so a value pushed
    // past a bound by one resize comes back after a resize the other way. Clearing the error first
    // makes the final check report only these calls.
    bool ApplyReverb() {
        alGetError();
        for (const ReverbParam& p : kReverbParams)
            alEffectf(effect, p.param, std::clamp(reverb.*p.field, p.min, p.max));
        alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, reverb.flReflectionsPan);
        alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, reverb.flLateReverbPan);
        alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, reverb.iDecayHFLimit ? AL_TRUE : AL_FALSE);
        // The slot takes the effect's values when it is given the effect.
        alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        return alGetError() == AL_NO_ERROR;
    }

    // The direct path gets the obstruction and the occlusion, the send the
    // occlusion scaled by the room ratio: each level with its LF ratio on the
    // whole band and the rest on the high frequencies only.
    bool ApplySource(uint32_t source, const EfxSource& s) {
        // Example: obstruction -1000 with LF ratio 0 leaves directLF at 0 (gain 1) and makes
        // directHF -1000 (gain about 0.316). Occlusion -2000 with LF ratio 0.25 and room ratio 0.5
        // gives directLF -500, directHF -1500, and on the send roomLF -250 and roomHF -750.
        const float directLF = static_cast<float>(s.direct) + static_cast<float>(s.obstruction) * s.obstructionLFRatio +
                               static_cast<float>(s.occlusion) * s.occlusionLFRatio;
        const float directHF = static_cast<float>(s.directHF) +
                               static_cast<float>(s.obstruction) * (1 - s.obstructionLFRatio) +
                               static_cast<float>(s.occlusion) * (1 - s.occlusionLFRatio);
        const float occlusionRoom = static_cast<float>(s.occlusion) * s.occlusionRoomRatio;
        const float roomLF = static_cast<float>(s.room) + occlusionRoom * s.occlusionLFRatio;
        const float roomHF = static_cast<float>(s.roomHF) + occlusionRoom * (1 - s.occlusionLFRatio);
        alGetError();
        if (s.directFilter) {
            // Gains are clamped to 0..1, so positive millibel values cannot boost a path above its
            // unfiltered level.
            alFilterf(s.directFilter, AL_LOWPASS_GAIN, std::clamp(Gain(directLF), 0.0f, 1.0f));
            alFilterf(s.directFilter, AL_LOWPASS_GAINHF, std::clamp(Gain(directHF), 0.0f, 1.0f));
            alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(s.directFilter));
        }
        if (s.sendFilter) {
            alFilterf(s.sendFilter, AL_LOWPASS_GAIN, std::clamp(Gain(roomLF), 0.0f, 1.0f));
            alFilterf(s.sendFilter, AL_LOWPASS_GAINHF, std::clamp(Gain(roomHF), 0.0f, 1.0f));
        }
        // Send 0 always feeds the slot, through the send filter when one exists and unfiltered
        // otherwise.
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0,
                   static_cast<ALint>(s.sendFilter));
        // Room rolloff and air absorption are clamped to 0..10, and the outside-cone HF level
        // becomes a gain like the other levels.
        alSourcef(source, AL_ROOM_ROLLOFF_FACTOR, std::clamp(s.roomRolloffFactor, 0.0f, 10.0f));
        alSourcef(source, AL_CONE_OUTER_GAINHF, std::clamp(Gain(static_cast<float>(s.outsideVolumeHF)), 0.0f, 1.0f));
        alSourcef(source, AL_AIR_ABSORPTION_FACTOR, std::clamp(s.airAbsorptionFactor, 0.0f, 10.0f));
        return alGetError() == AL_NO_ERROR;
    }

    // Replaces every reverb value, discarding earlier single-property changes, and resets the size
    // to the preset's; the caller must have range-checked the index.
    void LoadEnvironment(uint32_t environment) {
        reverb = kPresets[environment];
        size = kPresetSizes[environment];
    }

    // Decay time and delays follow the size.
    void Resize(float to) {
        // Example: going from 7.5 m to 15 m gives a ratio of 2, so the decay time and both delays
        // double; a request for 200 m is held at 100 m. Scaling is relative to the current size,
        // so successive resizes compose.
        to = std::clamp(to, kMinSize, kMaxSize);
        const float ratio = to / size;
        reverb.flDecayTime *= ratio;
        reverb.flReflectionsDelay *= ratio;
        reverb.flLateReverbDelay *= ratio;
        size = to;
    }

    bool SetListener(uint32_t id, const Values& v);
    bool SetSource(EfxSource& s, uint32_t id, const Values& v);
};

// Refused input (too short, a non-finite float, an unknown id) returns false before anything is
// stored; accepted input ends in ApplyReverb, whose result is returned.
bool EfxEaxProperties::State::SetListener(uint32_t id, const Values& v) {
    if (id == kEaxListenerAllParameters) {
        // The block holds 13 values; value 9, an environment number, is only range-checked and no
        // preset is loaded from it.
        if (!v.Has(13) || !v.Finite(13, kListenerFloats) || static_cast<uint32_t>(v.Int(9)) >= kEaxEnvironmentCount)
            return false;
        // Level values arrive as integer millibels and are stored as gains; the float at value 12
        // is also taken as millibels.
        reverb.flGain = Gain(static_cast<float>(v.Int(0)));
        reverb.flGainHF = Gain(static_cast<float>(v.Int(1)));
        reverb.flRoomRolloffFactor = v.Float(2);
        reverb.flDecayTime = v.Float(3);
        reverb.flDecayHFRatio = v.Float(4);
        reverb.flReflectionsGain = Gain(static_cast<float>(v.Int(5)));
        reverb.flReflectionsDelay = v.Float(6);
        reverb.flLateReverbGain = Gain(static_cast<float>(v.Int(7)));
        reverb.flLateReverbDelay = v.Float(8);
        // The values are for the block's size: it is taken as it is.
        size = std::clamp(v.Float(10), kMinSize, kMaxSize);
        reverb.flDiffusion = v.Float(11);
        reverb.flAirAbsorptionGainHF = Gain(v.Float(12));
        return ApplyReverb();
    }
    // Flags are accepted when present, but nothing is stored or applied.
    if (id == kEaxListenerFlags) return v.Has(1);
    if (id < kEaxListenerRoom || id > kEaxListenerFlags || !v.Has(1)) return false;
    // Float properties must be finite; integer properties are read through `level`, which takes
    // the same bytes as an int.
    if (ListenerFloat(id) && !std::isfinite(v.Float(0))) return false;
    const float level = static_cast<float>(v.Int(0));
    switch (id) {
    case kEaxListenerRoom: reverb.flGain = Gain(level); break;
    case kEaxListenerRoomHF: reverb.flGainHF = Gain(level); break;
    case kEaxListenerRoomRolloffFactor: reverb.flRoomRolloffFactor = v.Float(0); break;
    case kEaxListenerDecayTime: reverb.flDecayTime = v.Float(0); break;
    case kEaxListenerDecayHFRatio: reverb.flDecayHFRatio = v.Float(0); break;
    case kEaxListenerReflections: reverb.flReflectionsGain = Gain(level); break;
    case kEaxListenerReflectionsDelay: reverb.flReflectionsDelay = v.Float(0); break;
    case kEaxListenerReverb: reverb.flLateReverbGain = Gain(level); break;
    case kEaxListenerReverbDelay: reverb.flLateReverbDelay = v.Float(0); break;
    // An environment number outside the preset table is refused, leaving the reverb unchanged.
    case kEaxListenerEnvironment:
        if (static_cast<uint32_t>(v.Int(0)) >= kEaxEnvironmentCount) return false;
        LoadEnvironment(static_cast<uint32_t>(v.Int(0)));
        break;
    // Unlike the all-parameters block, a single size change rescales decay time and delays from
    // the current size.
    case kEaxListenerEnvironmentSize: Resize(v.Float(0)); break;
    case kEaxListenerEnvironmentDiffusion: reverb.flDiffusion = v.Float(0); break;
    case kEaxListenerAirAbsorptionHF: reverb.flAirAbsorptionGainHF = Gain(v.Float(0)); break;
    default: return false;
    }
    return ApplyReverb();
}

// Only writes into `s` and never calls AL; the caller applies the result, so a refused id leaves
// the caller's copy to be thrown away.
bool EfxEaxProperties::State::SetSource(EfxSource& s, uint32_t id, const Values& v) {
    if (id == kEaxBufferAllParameters) {
        // The 12 values follow the order of EfxSource's fields and are stored as given, with only
        // the floats checked to be finite.
        if (!v.Has(12) || !v.Finite(12, kBufferFloats)) return false;
        s.direct = v.Int(0);
        s.directHF = v.Int(1);
        s.room = v.Int(2);
        s.roomHF = v.Int(3);
        s.roomRolloffFactor = v.Float(4);
        s.obstruction = v.Int(5);
        s.obstructionLFRatio = v.Float(6);
        s.occlusion = v.Int(7);
        s.occlusionLFRatio = v.Float(8);
        s.occlusionRoomRatio = v.Float(9);
        s.outsideVolumeHF = v.Int(10);
        s.airAbsorptionFactor = v.Float(11);
        return true;
    }
    // Flags are accepted when present and otherwise ignored.
    if (id == kEaxBufferFlags) return v.Has(1);
    if (id < kEaxBufferDirect || id > kEaxBufferFlags || !v.Has(1)) return false;
    // Float properties must be finite; the integer ones are stored without range checks.
    if (BufferFloat(id) && !std::isfinite(v.Float(0))) return false;
    switch (id) {
    case kEaxBufferDirect: s.direct = v.Int(0); break;
    case kEaxBufferDirectHF: s.directHF = v.Int(0); break;
    case kEaxBufferRoom: s.room = v.Int(0); break;
    case kEaxBufferRoomHF: s.roomHF = v.Int(0); break;
    case kEaxBufferRoomRolloffFactor: s.roomRolloffFactor = v.Float(0); break;
    case kEaxBufferObstruction: s.obstruction = v.Int(0); break;
    case kEaxBufferObstructionLFRatio: s.obstructionLFRatio = v.Float(0); break;
    case kEaxBufferOcclusion: s.occlusion = v.Int(0); break;
    case kEaxBufferOcclusionLFRatio: s.occlusionLFRatio = v.Float(0); break;
    case kEaxBufferOcclusionRoomRatio: s.occlusionRoomRatio = v.Float(0); break;
    case kEaxBufferOutsideVolumeHF: s.outsideVolumeHF = v.Int(0); break;
    case kEaxBufferAirAbsorptionFactor: s.airAbsorptionFactor = v.Float(0); break;
    default: return false;
    }
    return true;
}

// Needs an open OpenAL device with the effects extension and at least one auxiliary send per
// source, because every source uses send 0.
bool EfxEaxProperties::Supported() {
    ALCdevice* device = OpenAlOutput::Device();
    if (!device || !alcIsExtensionPresent(device, "ALC_EXT_EFX")) return false;
    ALCint sends = 0;
    alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    return sends >= 1;
}

EfxEaxProperties::EfxEaxProperties(std::unique_ptr<State> state) : m(std::move(state)) {}

// Makes the slot, then the effect typed as EAX reverb, then loads the first preset into the slot.
// If a step after the slot fails, both names are deleted, the error is cleared and null is
// returned.
std::unique_ptr<EfxEaxProperties> EfxEaxProperties::Create() {
    auto state = std::make_unique<State>();
    alGetError();
    alGenAuxiliaryEffectSlots(1, &state->slot);
    if (alGetError() != AL_NO_ERROR) return nullptr;
    alGenEffects(1, &state->effect);
    if (alGetError() == AL_NO_ERROR) alEffecti(state->effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    if (alGetError() != AL_NO_ERROR || !state->ApplyReverb()) {
        alDeleteEffects(1, &state->effect);
        alDeleteAuxiliaryEffectSlots(1, &state->slot);
        alGetError();
        return nullptr;
    }
    return std::unique_ptr<EfxEaxProperties>(new EfxEaxProperties(std::move(state)));
}

// Sources let go of the slot first: AL keeps a slot that feeds a source.
EfxEaxProperties::~EfxEaxProperties() {
    while (!m->sources.empty()) RemoveSource(m->sources.begin()->first);
    // The slot is emptied before its effect is deleted, and any error left over is cleared, since
    // a destructor cannot report it.
    alAuxiliaryEffectSloti(m->slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    alDeleteEffects(1, &m->effect);
    alDeleteAuxiliaryEffectSlots(1, &m->slot);
    alGetError();
}

// Registers a source, or keeps the values and filters of one already registered and makes only the
// filters it lacks. A filter whose type cannot be set to low-pass is deleted and left 0. The
// source is then attached to the slot with its current values, and AL errors here are not
// reported.
void EfxEaxProperties::AddSource(uint32_t source) {
    EfxSource& s = m->sources[source];
    alGetError();
    for (ALuint* filter : {&s.directFilter, &s.sendFilter}) {
        if (*filter) continue;
        alGenFilters(1, filter);
        if (alGetError() == AL_NO_ERROR) alFilteri(*filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        if (alGetError() == AL_NO_ERROR) continue;
        alDeleteFilters(1, filter);
        *filter = 0;
    }
    m->ApplySource(source, s);
    alGetError();
}

// Unknown sources are ignored. The AL source may already be deleted, so it is detached only while
// it still exists; its filters are deleted either way.
void EfxEaxProperties::RemoveSource(uint32_t source) {
    const auto it = m->sources.find(source);
    if (it == m->sources.end()) return;
    if (alIsSource(source)) {
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    }
    alDeleteFilters(1, &it->second.directFilter);
    alDeleteFilters(1, &it->second.sendFilter);
    alGetError();
    m->sources.erase(it);
}

uint32_t EfxEaxProperties::Effect() const { return m->effect; }

// Gives 0 for an unregistered source or for a filter that could not be made.
uint32_t EfxEaxProperties::DirectFilter(uint32_t source) const {
    const auto it = m->sources.find(source);
    return it == m->sources.end() ? 0 : it->second.directFilter;
}

// Gives 0 in the same cases as DirectFilter.
uint32_t EfxEaxProperties::SendFilter(uint32_t source) const {
    const auto it = m->sources.find(source);
    return it == m->sources.end() ? 0 : it->second.sendFilter;
}

// `source` is used only by the buffer set; listener properties apply to the shared reverb. The
// answers 0 and 1 match kDsOk and kDsFail.
int32_t EfxEaxProperties::Set(const DsGuid& set, uint32_t id, uint32_t source, const void* value, uint32_t size) {
    const Values values(value, size);
    if (SameGuid(set, kEaxListenerPropertySet)) return m->SetListener(id, values) ? 0 : 1;
    if (!SameGuid(set, kEaxBufferPropertySet)) return 1;
    const auto it = m->sources.find(source);
    if (it == m->sources.end()) return 1;
    // A block that is refused changes nothing.
    EfxSource changed = it->second;
    if (!m->SetSource(changed, id, values)) return 1;
    // The accepted values are stored before AL is asked, so later blocks build on them whatever
    // ApplySource answers.
    it->second = changed;
    return m->ApplySource(source, changed) ? 0 : 1;
}
