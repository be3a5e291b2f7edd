// The OpenAL back end's process-wide state, shared by its source files.
#pragma once

#include <AL/al.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "media/OABackEnd.h"
#include "media/AudioSceneFiles.h"
#include "platform/AudioCapture.h"
#include "platform/EaxProperties.h"

struct OASlot {
    ALuint source = 0;
    ALuint buffer = 0;
    int32_t loaded = 0;  // 1 once a sample is attached
};

struct OAStreamingSlot {
    ALuint source = 0;
    ALuint buffers[2] = {0, 0};
    std::deque<ALuint> free;  // ready for new data, oldest first
    std::unique_ptr<AudioCaptureDevice> capture;
    int32_t started = 0;  // 1 once the source was played
};

struct OAState {
    bool holdsOutput = false;  // the OpenAL output is held: started
    std::vector<OASlot> slots;
    std::vector<OAStreamingSlot> streaming;
    uint8_t eaxActive = 0;
    // While EAX is active: what takes the property blocks (the EFX one, or
    // the one given for tests).
    EaxProperties* eax = nullptr;
    std::unique_ptr<EfxEaxProperties> efx;
    EaxProperties* givenEax = nullptr;
    OAFactors factors;
    AudioCapture* capture = nullptr;  // null: the system's
    AudioSceneTables scene;           // the EAX tables, kept across starts
};

OAState& OA();

inline bool OANamed(const char* name, const char* wanted) { return name && std::strcmp(name, wanted) == 0; }

// The error state is cleared before each call whose error is read: what an
// earlier call left there (one whose error goes unread, or another user's of
// the shared context) is no failure of the next one.
inline void OAClearError() { alGetError(); }
inline bool OAFailed() { return alGetError() != AL_NO_ERROR; }

// The four vectors of a source ("Position", "Velocity", "Orientation",
// "Cones"), for static and streaming slots alike.
int32_t OASetSourceVector(ALuint source, const char* name, const float* values);
