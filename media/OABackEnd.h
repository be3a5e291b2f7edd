// The OpenAL back end of the sound library (VRAlib.h), selected with
// AUDIO_OPENAL 1. Static slots are sources with one buffer each, loaded from
// WAV files; streaming slots play live sound from a capture device through
// two queued buffers. Every slot is placed in 3D, in OpenAL's own
// right-handed frame. It plays through the process's OpenAL output
// (OpenAlOutput), held while the back end runs.
//
// Every operation answers a VRAlibResult; slot operations answer -23 while
// the back end is stopped (it has no slot tables then).
#pragma once

#include <cstdint>

#include "media/AudioSceneFiles.h"
#include "media/VRAlib.h"

class AudioCapture;
class EaxProperties;

// The factors that only SetAudio3DParam sets; they keep their values across
// starts.
struct OAFactors {
    float freqFactor = 1.0f;      // OA_FREQ_FACTOR: scales the "Frequency" pitch
    float dopplerFactor = 2.0f;   // OA_DOPPLER_FACTOR
    float rolloffFactor = 1.0f;   // OA_ROLLOFF_FACTOR
    float distanceFactor = 1.0f;  // OA_DISTANCE_FACTOR: kept only
};

// Streaming: 2048 samples of 22050 Hz mono 16-bit per block.
constexpr uint32_t kOACaptureRate = 22050;
constexpr int32_t kOACaptureRing = 11025;
constexpr int32_t kOABlockSamples = 2048;

int32_t OAStart(int32_t mode);
// The plain start, then EAX 2.0 (OpenAL Soft's effects extension with a
// send per source): -51 (and nothing held) without it.
int32_t OAStartEAX(int32_t mode);
int32_t OAShutdown();
uint8_t OAIsEAXActive();

// "Sample": the WAV file into a new buffer of the slot.
int32_t OASetSample(int32_t index, const char* name, const char* path);
// "Loop".
int32_t OASetLoop(int32_t index, const char* name, uint8_t loop);
// "Volume" (0..10000), "Frequency" (0: the sample's rate, or 100..100000);
// "Rpm", "Type" and "Pan" are not supported (-34).
int32_t OASetScalar(int32_t index, const char* name, int32_t value);
// "Type" (always 2) and "Frequency" (the sample's rate); the value is -1
// unless the read succeeds.
int32_t OAGetScalar(int32_t index, const char* name, int32_t* value);
// The listener (kAudioListener): "Position", "Velocity", "Orientation" (at,
// then up); a slot: "Position", "Velocity", "Orientation" (its direction),
// "Cones" (inside and outside angles in degrees, outside level in hundredths
// of a decibel).
int32_t OASetVector(int32_t index, const char* name, const float* values);
// "Status": playing or paused.
int32_t OAGetStatus(int32_t index, const char* name, uint8_t* playing);
int32_t OAPlay(int32_t index);
// Pauses, or stops and rewinds.
int32_t OAStop(int32_t index, int32_t pause);
// "OA_FREQ_FACTOR", "OA_DOPPLER_FACTOR", "OA_ROLLOFF_FACTOR",
// "OA_DISTANCE_FACTOR"; other names are ignored. Always 0.
int32_t OASet3DParam(const char* name, float value);

// Streaming slots. Opening lists the capture devices on standard output and
// opens device `device` (-1: the default one; another negative number: the
// first listed; past the list: none) for the slot.
int32_t OAOpenCaptureSource(int32_t slot, int32_t device);
// Moves what the device gathered to the slot's source, one block when more
// than a block waits and a buffer is free (else the block is dropped).
int32_t OAUpdateStreamingSource(int32_t slot);
int32_t OAPlayStreamingSource(int32_t slot);
// -10 until the source was played.
int32_t OAStopStreamingSource(int32_t slot);
int32_t OASetStreamingVector(int32_t slot, const char* name, const float* values);

// EAX 2.0 (EaxOperations.h) for a static slot's source (the environment
// preset for no source): the back end table's EAX entries.
void OAFillEaxOperations(AudioBackEnd& table);
// The back end's EAX tables.
AudioSceneTables& OASceneTables();
// What the EAX start uses instead of OpenAL Soft's effects (null: those).
void OASetEaxProperties(EaxProperties* properties);

// The factors in force.
OAFactors& OACurrentFactors();
// Where the capture devices come from (null: the system's).
void OASetCapture(AudioCapture* capture);
// The AL source of a static or streaming slot, 0 when there is none; for
// tests that read the source back.
uint32_t OASourceOf(int32_t index);
uint32_t OAStreamingSourceOf(int32_t slot);

const AudioBackEnd& OpenAlBackEnd();
