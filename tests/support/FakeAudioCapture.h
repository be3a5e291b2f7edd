// Capture devices for tests of the streaming sound sources (no machine here
// has a real one): a listed set of names, and devices that have gathered
// exactly the samples a test hands them, counting up from 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/AudioCapture.h"

namespace qemtest {

class FakeAudioCapture : public AudioCapture {
public:
    struct Device {
        std::string name;  // "" for the default one
        uint32_t rate = 0;
        int32_t ring = 0;
        bool started = false;
        bool open = true;
        int32_t available = 0;
        int16_t next = 0;  // the value of the next sample taken
        int32_t taken = 0;
    };

    std::vector<std::string> names;
    std::string defaultName;
    // False: no device opens.
    bool opens = true;
    // Every device opened, in order; each stays listed after it closes.
    std::vector<std::shared_ptr<Device>> opened;

    std::vector<std::string> DeviceNames() override { return names; }
    std::string DefaultDeviceName() override { return defaultName; }
    std::unique_ptr<AudioCaptureDevice> Open(const char* name, uint32_t rate, int32_t ringSamples) override;
    // The last device opened (null when none was).
    Device* Last() { return opened.empty() ? nullptr : opened.back().get(); }
};

}  // namespace qemtest
