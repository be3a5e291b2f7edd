/*
 * Builds fake sound device objects that all share one FakeDsControl: a device, buffers, listeners,
 * 3D buffers and property sets. Nearly every call first goes through Answer, which logs its name
 * (some with their arguments, as "Buffer.SetVolume -500") and returns the scripted result. Most
 * setters then store their value only when that answer is kDsOk, and some check their argument's
 * range after that. The factory's lambdas make devices, devices make buffers, and buffers make
 * listeners and 3D buffers, which make property sets. Each object holds the same control.
 */
#include "support/FakeDsDevice.h"

#include <algorithm>
#include <cstring>

namespace qemtest {

// Counts only exact matches, so calls logged with arguments must be counted with those arguments
// in the string.
int FakeDsControl::Count(const std::string& call) const {
    return static_cast<int>(std::count(log.begin(), log.end(), call));
}

namespace {

using Control = std::shared_ptr<FakeDsControl>;

class FakeListener : public DsListener {
public:
    explicit FakeListener(Control c) : m_c(std::move(c)) {}
    int32_t SetPosition(float x, float y, float z, uint32_t) override {
        const int32_t r = m_c->Answer("Listener.SetPosition");
        // The position is stored only on kDsOk, so after a scripted failure the test still sees
        // the previous listener position.
        if (r == kDsOk) m_c->listenerPosition[0] = x, m_c->listenerPosition[1] = y, m_c->listenerPosition[2] = z;
        return r;
    }
    int32_t SetVelocity(float, float, float, uint32_t) override { return m_c->Answer("Listener.SetVelocity"); }
    int32_t SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t) override {
        const int32_t r = m_c->Answer("Listener.SetOrientation");
        if (r != kDsOk) return r;
        const float v[6] = {fx, fy, fz, tx, ty, tz};
        std::copy(v, v + 6, m_c->listenerOrientation);
        return r;
    }
    int32_t SetRolloffFactor(float, uint32_t) override { return m_c->Answer("Listener.SetRolloffFactor"); }
    int32_t SetDopplerFactor(float, uint32_t) override { return m_c->Answer("Listener.SetDopplerFactor"); }
    int32_t SetDistanceFactor(float, uint32_t) override { return m_c->Answer("Listener.SetDistanceFactor"); }
    int32_t CommitDeferredSettings() override { return m_c->Answer("Listener.CommitDeferredSettings"); }

private:
    Control m_c;
};

class FakePropertySet : public DsPropertySet {
public:
    explicit FakePropertySet(Control c) : m_c(std::move(c)) {}
    int32_t QuerySupport(const DsGuid&, uint32_t, uint32_t* support) override {
        const int32_t r = m_c->Answer("PropertySet.QuerySupport");
        // On a failing answer `support` is left as the caller had it.
        if (r == kDsOk) *support = m_c->eaxSupport;
        return r;
    }
    int32_t Set(const DsGuid& set, uint32_t id, const void* value, uint32_t size) override {
        const int32_t r = m_c->Answer("PropertySet.Set");
        if (r != kDsOk) return r;
        // After a successful answer the block goes to the shared recording. Any nonzero result
        // from it becomes kDsFail.
        return m_c->eax.Set(set, id, 0, value, size) == 0 ? kDsOk : kDsFail;
    }

private:
    Control m_c;
};

class Fake3DBuffer : public Ds3DBuffer {
public:
    explicit Fake3DBuffer(Control c) : m_c(std::move(c)) {}
    int32_t SetPosition(float x, float y, float z, uint32_t) override {
        const int32_t r = m_c->Answer("Buffer3D.SetPosition");
        if (r == kDsOk) m_c->sourcePosition[0] = x, m_c->sourcePosition[1] = y, m_c->sourcePosition[2] = z;
        return r;
    }
    int32_t SetVelocity(float, float, float, uint32_t) override { return m_c->Answer("Buffer3D.SetVelocity"); }
    int32_t SetConeAngles(uint32_t inside, uint32_t outside, uint32_t) override {
        // The angles are part of the logged name, so scripting this call's answer needs the key
        // with the same numbers, as "Buffer3D.SetConeAngles 90 180".
        return m_c->Answer("Buffer3D.SetConeAngles " + std::to_string(inside) + " " + std::to_string(outside));
    }
    int32_t SetConeOutsideVolume(int32_t volume, uint32_t) override {
        return m_c->Answer("Buffer3D.SetConeOutsideVolume " + std::to_string(volume));
    }
    int32_t SetConeOrientation(float, float, float, uint32_t) override {
        return m_c->Answer("Buffer3D.SetConeOrientation");
    }
    int32_t QueryPropertySet(std::shared_ptr<DsPropertySet>& out) override {
        const int32_t r = m_c->Answer("Buffer3D.QueryPropertySet");
        // Each successful query returns a new property set over the same control, so every
        // buffer's EAX blocks land in the one `eax`.
        if (r == kDsOk) out = std::make_shared<FakePropertySet>(m_c);
        return r;
    }

private:
    Control m_c;
};

class FakeBuffer : public DsBuffer {
public:
    // `lose` is read only here: setting it later affects only buffers made afterwards.
    FakeBuffer(Control c, const DsBufferDesc& desc) : m_c(std::move(c)), m_lost(m_c->lose) {
        if (desc.format) m_format = *desc.format;
        // The byte store's size is the description's bufferBytes; Lock and SetCurrentPosition are
        // checked against it.
        m_bytes.resize(desc.bufferBytes);
        ++m_c->buffersAlive;
    }
    ~FakeBuffer() override { --m_c->buffersAlive; }

    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes, uint32_t) override {
        const int32_t r = m_c->Answer("Buffer.Lock");
        if (r != kDsOk) return r;
        // The range check comes after the answer, so an out-of-range lock is still logged. For a
        // 1000-byte buffer, offset 900 with 200 bytes gives kDsInvalidArg. A lock never wraps: the
        // second part is always null with 0 bytes.
        if (offset + bytes > m_bytes.size()) return kDsInvalidArg;
        *first = m_bytes.data() + offset;
        *firstBytes = bytes;
        *second = nullptr;
        *secondBytes = 0;
        return r;
    }
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return m_c->Answer("Buffer.Unlock"); }
    int32_t Play(uint32_t, uint32_t, uint32_t flags) override {
        const int32_t r = m_c->Answer(flags & kDsbplayLooping ? "Buffer.Play looping" : "Buffer.Play");
        if (r == kDsOk) m_status = kDsbstatusPlaying | (flags & kDsbplayLooping ? kDsbstatusLooping : 0);
        return r;
    }
    int32_t Stop() override {
        const int32_t r = m_c->Answer("Buffer.Stop");
        if (r == kDsOk) m_status = 0;
        return r;
    }
    int32_t SetCurrentPosition(uint32_t position) override {
        const int32_t r = m_c->Answer("Buffer.SetCurrentPosition " + std::to_string(position));
        if (r != kDsOk) return r;
        // The position must be below the buffer's size. A rejected position is logged but leaves
        // the cursor as it was.
        if (position >= m_bytes.size()) return kDsInvalidArg;
        m_cursor = position;
        return r;
    }
    int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        *play = *write = m_cursor;
        return m_c->Answer("Buffer.GetCurrentPosition");
    }
    int32_t GetStatus(uint32_t* status) override {
        const int32_t r = m_c->Answer("Buffer.GetStatus");
        *status = m_status | (m_lost ? kDsbstatusBufferLost : 0);
        return r;
    }
    int32_t Restore() override {
        const int32_t r = m_c->Answer("Buffer.Restore");
        if (r == kDsOk) m_lost = false;
        return r;
    }
    int32_t SetVolume(int32_t volume) override {
        const int32_t r = m_c->Answer("Buffer.SetVolume " + std::to_string(volume));
        if (r != kDsOk) return r;
        // Only -10000..0 is kept. An out-of-range volume is logged, returns kDsInvalidArg and
        // leaves the old volume.
        if (volume < -10000 || volume > 0) return kDsInvalidArg;
        m_volume = volume;
        return r;
    }
    int32_t GetVolume(int32_t* volume) override {
        *volume = m_volume;
        return m_c->Answer("Buffer.GetVolume");
    }
    int32_t SetPan(int32_t pan) override { return m_c->Answer("Buffer.SetPan " + std::to_string(pan)); }
    int32_t SetFrequency(uint32_t frequency) override {
        const int32_t r = m_c->Answer("Buffer.SetFrequency " + std::to_string(frequency));
        if (r != kDsOk) return r;
        // 0 is accepted and makes GetFrequency report the format's samplesPerSec again. Other
        // values must lie in 100..100000, so 50 is rejected while 100 and 100000 pass.
        if (frequency != 0 && (frequency < 100 || frequency > 100000)) return kDsInvalidArg;
        m_frequency = frequency;
        return r;
    }
    int32_t GetFrequency(uint32_t* frequency) override {
        *frequency = m_frequency ? m_frequency : m_format.samplesPerSec;
        return m_c->Answer("Buffer.GetFrequency");
    }
    int32_t SetFormat(const WaveFormat& format) override {
        // Any buffer answers SetFormat and GetFormat, but they are logged under "Primary." names.
        const int32_t r = m_c->Answer("Primary.SetFormat");
        if (r == kDsOk) m_format = format;
        return r;
    }
    int32_t GetFormat(WaveFormat* format) override {
        *format = m_format;
        return m_c->Answer("Primary.GetFormat");
    }
    int32_t QueryListener(std::shared_ptr<DsListener>& out) override {
        const int32_t r = m_c->Answer("Primary.QueryListener");
        if (r == kDsOk) out = std::make_shared<FakeListener>(m_c);
        return r;
    }
    int32_t Query3DBuffer(std::shared_ptr<Ds3DBuffer>& out) override {
        const int32_t r = m_c->Answer("Buffer.Query3DBuffer");
        if (r == kDsOk) out = std::make_shared<Fake3DBuffer>(m_c);
        return r;
    }

private:
    Control m_c;
    bool m_lost;
    WaveFormat m_format;
    std::vector<uint8_t> m_bytes;
    uint32_t m_cursor = 0;
    uint32_t m_status = 0;
    int32_t m_volume = 0;
    uint32_t m_frequency = 0;
};

class FakeDevice : public DsDevice {
public:
    explicit FakeDevice(Control c) : m_c(std::move(c)) {
        // devicesMade only grows, while devicesAlive drops when a device is destroyed. Tests can
        // tell how many were made and how many are still held.
        ++m_c->devicesMade;
        ++m_c->devicesAlive;
    }
    ~FakeDevice() override { --m_c->devicesAlive; }
    int32_t GetCaps(DsCaps* caps) override {
        *caps = m_c->caps;
        return m_c->Answer("Device.GetCaps");
    }
    int32_t SetCooperativeLevel(intptr_t, uint32_t) override { return m_c->Answer("Device.SetCooperativeLevel"); }
    int32_t CreateSoundBuffer(const DsBufferDesc& desc, std::shared_ptr<DsBuffer>& out) override {
        // The description is recorded before the answer, so failed creations are listed too. The
        // primary-buffer flag picks which name is logged and answered.
        m_c->descriptions.push_back(desc);
        const int32_t r = m_c->Answer(desc.flags & kDsbcapsPrimaryBuffer ? "Device.CreatePrimaryBuffer"
                                                                          : "Device.CreateSoundBuffer");
        if (r == kDsOk) out = std::make_shared<FakeBuffer>(m_c, desc);
        return r;
    }

private:
    Control m_c;
};

}  // namespace

DsDeviceFactory FakeDsDeviceFactory(const std::shared_ptr<FakeDsControl>& control) {
    DsDeviceFactory factory;
    factory.create = [control](std::shared_ptr<DsDevice>& out) -> int32_t {
        // Plain creation is scripted through the "Create" answer.
        const int32_t r = control->Answer("Create");
        if (r == kDsOk) out = std::make_shared<FakeDevice>(control);
        return r;
    };
    factory.createEax = [control](std::shared_ptr<DsDevice>& out) -> DsEaxCreateResult {
        // This call is logged but not scripted through `answers`. Its result is eaxCreateResult,
        // and a device is made only for kDsEaxCreated, so with the default kDsEaxLibraryMissing no
        // device comes back.
        control->log.push_back("CreateEax");
        if (control->eaxCreateResult == kDsEaxCreated) out = std::make_shared<FakeDevice>(control);
        return control->eaxCreateResult;
    };
    return factory;
}

}  // namespace qemtest
