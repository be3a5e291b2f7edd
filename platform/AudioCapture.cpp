/*
 * Implements AudioCapture over OpenAL's capture calls. AlCapture lists the capture devices and
 * opens one as mono 16-bit. It wraps the device in an AlCaptureDevice, which owns the handle and
 * forwards start, stop, the count of waiting samples and taking samples. SystemAudioCapture hands
 * out one instance, created on its first call.
 */
#include "platform/AudioCapture.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace {

class AlCaptureDevice : public AudioCaptureDevice {
public:
    explicit AlCaptureDevice(ALCdevice* device) : m_device(device) {}
    // The device is stopped before it is closed, so it is never closed while capturing.
    ~AlCaptureDevice() override {
        alcCaptureStop(m_device);
        alcCaptureCloseDevice(m_device);
    }
    // Copying is deleted so that only one object ever closes the device.
    AlCaptureDevice(const AlCaptureDevice&) = delete;
    AlCaptureDevice& operator=(const AlCaptureDevice&) = delete;

    void Start() override { alcCaptureStart(m_device); }
    void Stop() override { alcCaptureStop(m_device); }
    int32_t Available() override {
        ALCint samples = 0;
        alcGetIntegerv(m_device, ALC_CAPTURE_SAMPLES, 1, &samples);
        return samples;
    }
    void Take(int16_t* out, int32_t samples) override { alcCaptureSamples(m_device, out, samples); }

private:
    ALCdevice* m_device;
};

class AlCapture : public AudioCapture {
public:
    // The specifier is a list of names, each ended by a zero, the list by a
    // second one.
    std::vector<std::string> DeviceNames() override {
        std::vector<std::string> names;
        const ALCchar* at = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
        // For a list "a\0bc\0\0" the loop takes "a" and moves 2 bytes, takes "bc" and moves 3,
        // then stops on the final zero. A null list gives no names.
        while (at && *at) {
            names.emplace_back(at);
            at += names.back().size() + 1;
        }
        return names;
    }
    std::string DefaultDeviceName() override {
        const ALCchar* name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
        return name ? name : "";
    }
    std::unique_ptr<AudioCaptureDevice> Open(const char* name, uint32_t rate, int32_t ringSamples) override {
        // The format is fixed to mono 16-bit, and ringSamples sets the device's ring size in
        // samples.
        ALCdevice* device = alcCaptureOpenDevice(name, rate, AL_FORMAT_MONO16, ringSamples);
        if (!device) return nullptr;
        return std::make_unique<AlCaptureDevice>(device);
    }
};

}  // namespace

AudioCapture& SystemAudioCapture() {
    static AlCapture capture;
    return capture;
}
