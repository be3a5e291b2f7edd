// EAX 2.0 properties: the listener's reverberation environment and each 3D
// source's filtering, set as property blocks of the two EAX 2.0 property
// sets. Here they are carried out by OpenAL Soft's effects extension (EFX):
// one auxiliary effect slot holds an EAX reverb, and send 0 of every 3D
// source feeds it through a low-pass filter; the source's direct path has a
// low-pass filter of its own.
//
// Levels are in hundredths of a decibel (mB), gains 10^(mB / 2000); values
// past EFX's ranges are held to them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/DsDevice.h"

// The listener (environment) set and the buffer (source) set.
constexpr DsGuid kEaxListenerPropertySet = {0x0306a6a8, 0xb224, 0x11d2, {0x99, 0xe5, 0x00, 0x00, 0xe8, 0xd8, 0xc7, 0x22}};
constexpr DsGuid kEaxBufferPropertySet = {0x0306a6a7, 0xb224, 0x11d2, {0x99, 0xe5, 0x00, 0x00, 0xe8, 0xd8, 0xc7, 0x22}};

bool SameGuid(const DsGuid& a, const DsGuid& b);

// Property ids of the listener set; each value is 4 bytes (levels and the
// environment int32, the rest float), all parameters the 13 values in this
// order and the flags word.
enum EaxListenerProperty : uint32_t {
    kEaxListenerAllParameters = 1,
    kEaxListenerRoom,
    kEaxListenerRoomHF,
    kEaxListenerRoomRolloffFactor,
    kEaxListenerDecayTime,
    kEaxListenerDecayHFRatio,
    kEaxListenerReflections,
    kEaxListenerReflectionsDelay,
    kEaxListenerReverb,
    kEaxListenerReverbDelay,
    kEaxListenerEnvironment,
    kEaxListenerEnvironmentSize,
    kEaxListenerEnvironmentDiffusion,
    kEaxListenerAirAbsorptionHF,
    kEaxListenerFlags,
};

// Property ids of the buffer set; all parameters the 12 values in this
// order and the flags word.
enum EaxBufferProperty : uint32_t {
    kEaxBufferAllParameters = 1,
    kEaxBufferDirect,
    kEaxBufferDirectHF,
    kEaxBufferRoom,
    kEaxBufferRoomHF,
    kEaxBufferRoomRolloffFactor,
    kEaxBufferObstruction,
    kEaxBufferObstructionLFRatio,
    kEaxBufferOcclusion,
    kEaxBufferOcclusionLFRatio,
    kEaxBufferOcclusionRoomRatio,
    kEaxBufferOutsideVolumeHF,
    kEaxBufferAirAbsorptionFactor,
    kEaxBufferFlags,
};

// The environment presets: generic, padded cell, room, ... psychotic.
constexpr uint32_t kEaxEnvironmentCount = 26;

class EaxProperties {
public:
    virtual ~EaxProperties() = default;
    // Property `id` of a set from `size` bytes at `value`, for the AL source
    // `source` (buffer set; the listener set ignores it). 0 when taken,
    // nonzero for an unknown set, id or source, too few bytes, a value that
    // is no number, or a refusal of AL.
    virtual int32_t Set(const DsGuid& set, uint32_t id, uint32_t source, const void* value, uint32_t size) = 0;
};

// EAX 2.0 on EFX in the current context (the process's OpenAL output's).
class EfxEaxProperties : public EaxProperties {
public:
    // The held output's device has EFX with at least one send per source.
    static bool Supported();
    // The slot and its reverb, loaded with the generic environment; null
    // when EFX cannot make them.
    static std::unique_ptr<EfxEaxProperties> Create();
    ~EfxEaxProperties() override;
    EfxEaxProperties(const EfxEaxProperties&) = delete;
    EfxEaxProperties& operator=(const EfxEaxProperties&) = delete;

    // A 3D source: its send 0 feeds the reverb. RemoveSource before the
    // source is deleted.
    void AddSource(uint32_t source);
    void RemoveSource(uint32_t source);

    int32_t Set(const DsGuid& set, uint32_t id, uint32_t source, const void* value, uint32_t size) override;

    // The AL names behind the properties, for reading them back: the reverb
    // effect, and a source's direct and send filters (0 for none).
    uint32_t Effect() const;
    uint32_t DirectFilter(uint32_t source) const;
    uint32_t SendFilter(uint32_t source) const;

private:
    struct State;
    explicit EfxEaxProperties(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};
