// Live sound from the system's capture devices (microphones, line inputs):
// a device gathers mono 16-bit samples at a fixed rate into a ring of its
// own, in the background, from its start on; its user takes them out in
// blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioCaptureDevice {
public:
    virtual ~AudioCaptureDevice() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Samples gathered and not yet taken.
    virtual int32_t Available() = 0;
    // Takes the oldest `samples` (at most Available()) into `out`.
    virtual void Take(int16_t* out, int32_t samples) = 0;
};

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // The names of the devices there are, and the default one's ("" when
    // there is none).
    virtual std::vector<std::string> DeviceNames() = 0;
    virtual std::string DefaultDeviceName() = 0;
    // The named device (null: the default one) gathering `rate` samples a
    // second into a ring of `ringSamples`; null when it cannot be opened.
    virtual std::unique_ptr<AudioCaptureDevice> Open(const char* name, uint32_t rate, int32_t ringSamples) = 0;
};

// The system's devices, through OpenAL's capture extension.
AudioCapture& SystemAudioCapture();
