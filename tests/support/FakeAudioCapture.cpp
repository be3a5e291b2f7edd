/*
 * Opens fake capture devices. Each Open stores a new shared Device in `opened` and returns a
 * device object that reads and writes that same state. A test can therefore set how many samples
 * are available and see what the code under test started, took and closed.
 */
#include "support/FakeAudioCapture.h"

#include <algorithm>

namespace qemtest {

namespace {

class FakeDevice : public AudioCaptureDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeAudioCapture::Device> state) : m_state(std::move(state)) {}
    // Only the flag changes on destruction; the state stays listed in `opened`, so a test can
    // check that the device was closed.
    ~FakeDevice() override { m_state->open = false; }
    void Start() override { m_state->started = true; }
    void Stop() override { m_state->started = false; }
    int32_t Available() override { return m_state->available; }
    void Take(int16_t* out, int32_t samples) override {
        // Asking for more than is available gives only what is available. With 4 available and
        // next at 0, asking for 10 writes 0..3, leaves 0 available and adds 4 to taken.
        samples = std::min(samples, m_state->available);
        for (int32_t i = 0; i < samples; ++i) out[i] = m_state->next++;
        m_state->available -= samples;
        m_state->taken += samples;
    }

private:
    std::shared_ptr<FakeAudioCapture::Device> m_state;
};

}  // namespace

std::unique_ptr<AudioCaptureDevice> FakeAudioCapture::Open(const char* name, uint32_t rate, int32_t ringSamples) {
    if (!opens) return nullptr;
    auto state = std::make_shared<Device>();
    state->name = name ? name : "";
    state->rate = rate;
    state->ring = ringSamples;
    opened.push_back(state);
    return std::make_unique<FakeDevice>(state);
}

}  // namespace qemtest
