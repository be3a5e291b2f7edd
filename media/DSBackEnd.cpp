// The default back end's start, shut-down, capability report and settings;
// its slot operations are in DSBackEndSlots.cpp.
#include "media/DSBackEnd.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "media/DSBackEndState.h"
#include "platform/EaxProperties.h"
#include "platform/ReplacementFile.h"

// One function-local state, built on first use and shared by every back end operation for the life
// of the process.
DSState& DS() {
    static DSState state;
    return state;
}

namespace {

DsDeviceFactory& Factory() {
    // Starts as the system factory; DSSetDeviceFactory can replace it.
    static DsDeviceFactory factory = SystemDsDeviceFactory();
    return factory;
}

// The format the primary buffer is asked for: 22050 Hz, 8 bits, stereo.
WaveFormat PrimaryFormat() { return MakePcmFormat(2, 22050, 8); }

// Lets go of everything the back end holds (the settings stay).
void ReleaseAll() {
    DSState& ds = DS();
    // Slots go first. Each interface is then released before the one it was obtained from: the
    // probe set from the 3D probe, that from the probe buffer, the listener from the primary, and
    // all of them from the device, which goes last.
    ds.slots.clear();
    ds.probeSet.reset();
    ds.probe3D.reset();
    ds.probeBuffer.reset();
    ds.listener.reset();
    ds.primary.reset();
    ds.device.reset();
    // Cleared so DSIsEAXActive answers 0 after a shutdown or a failed start.
    ds.eaxActive = 0;
}

// The EAX library's buffer that asks the device for the EAX 2.0 listener
// properties.
int32_t ProbeEax() {
    DSState& ds = DS();
    DsBufferDesc desc;
    // A 4-byte static 3D buffer in the primary's format, made only to reach the property set.
    desc.flags = kDsbcapsCtrl3D | kDsbcapsStatic;
    desc.bufferBytes = 4;
    desc.format = &ds.format;
    if (ds.device->CreateSoundBuffer(desc, ds.probeBuffer) != kDsOk || !ds.probeBuffer) return kAudioCreateBuffer;
    if (ds.probeBuffer->Query3DBuffer(ds.probe3D) != kDsOk || !ds.probe3D) return kAudioSourceProperty;
    if (ds.probe3D->QueryPropertySet(ds.probeSet) != kDsOk || !ds.probeSet) return kAudioSourceProperty;
    uint32_t support = 0;
    // Get and set must both be supported; a device that only allows get gives kAudioNoEaxListener.
    const uint32_t both = kKsPropertySupportGet | kKsPropertySupportSet;
    if (ds.probeSet->QuerySupport(kEaxListenerPropertySet, kEaxListenerAllParameters, &support) != kDsOk ||
        (support & both) != both)
        return kAudioNoEaxListener;
    // Set only after every step has passed, so any failure leaves EAX reported as off.
    ds.eaxActive = 1;
    return kAudioOk;
}

int32_t MakeDevice(bool eax) {
    DSState& ds = DS();
    // Creation must succeed and also yield a device.
    if (!eax) return Factory().create(ds.device) == kDsOk && ds.device ? kAudioOk : kAudioNoDevice;
    switch (Factory().createEax(ds.device)) {
    case kDsEaxCreated:
        return ds.device ? kAudioOk : kAudioNoDevice;
    case kDsEaxLibraryMissing:
        return kAudioNoEaxLibrary;
    case kDsEaxEntryMissing:
        return kAudioNoEaxEntry;
    default:
        return kAudioNoDevice;
    }
}

int32_t StartListener() {
    DSState& ds = DS();
    const DSSettings& s = ds.settings;
    DsListener& listener = *ds.listener;
    // Every setter is deferred and applied by the single commit at the end. The || chain stops at
    // the first failure, so the rest and the commit are skipped. Orientation is front (0, 0, 1)
    // and top (0, 1, 0).
    const uint32_t apply = kDs3dDeferred;
    const bool failed = listener.SetPosition(0, 0, 0, apply) != kDsOk ||
                        listener.SetOrientation(0, 0, 1, 0, 1, 0, apply) != kDsOk ||
                        listener.SetRolloffFactor(s.rolloffFactor, apply) != kDsOk ||
                        listener.SetDopplerFactor(s.dopplerFactor, apply) != kDsOk ||
                        listener.SetDistanceFactor(s.distanceFactor, apply) != kDsOk ||
                        listener.CommitDeferredSettings() != kDsOk;
    return failed ? kAudioListenerProperty : kAudioOk;
}

int32_t Start(int32_t mode, bool eax) {
    DSState& ds = DS();
    // The settings file is read again at each start; a missing file keeps the earlier values.
    DSReadSettings();
    // The window is only the device's cooperative binding, which means
    // nothing here: no stand-in window is made when none was given.
    ReleaseAll();
    // One empty slot for each audio source, resized at every start.
    ds.slots.assign(static_cast<size_t>(AudioSourceCount()), DSSlot());
    ds.format = PrimaryFormat();
    if (const int32_t made = MakeDevice(eax); made < 0) return made;

    ds.placement = kDsbcapsLocHardware;
    // Mode 0 forces software buffers, mode 2 logs capabilities and may switch to software when no
    // free hardware memory is reported, and any other mode keeps hardware.
    if (mode == 0)
        ds.placement = kDsbcapsLocSoftware;
    else if (mode == 2)
        DSLogCaps(ds.logFlag);
    if (ds.device->SetCooperativeLevel(VRAlibWindow(), kDssclPriority) != kDsOk) return kAudioCooperativeLevel;

    DsBufferDesc primary;
    primary.flags = kDsbcapsPrimaryBuffer | kDsbcapsCtrl3D | ds.placement;
    if (ds.device->CreateSoundBuffer(primary, ds.primary) != kDsOk || !ds.primary) return kAudioPrimaryBuffer;
    // The play result is not checked.
    ds.primary->Play(0, 0, kDsbplayLooping);
    int32_t result = kAudioOk;
    // When the format is refused, the buffer's actual format is read back into ds.format, so the
    // EAX probe buffer uses it. The refusal is only returned if the listener and probe steps
    // succeed, since their failures return at once.
    if (ds.primary->SetFormat(ds.format) != kDsOk) {
        ds.primary->GetFormat(&ds.format);
        result = kAudioPrimaryFormat;
    }
    if (ds.primary->QueryListener(ds.listener) != kDsOk || !ds.listener) return kAudioNoListenerInterface;
    if (const int32_t listener = StartListener(); listener < 0) return listener;
    // The EAX probe runs only for an EAX start.
    if (eax)
        if (const int32_t probe = ProbeEax(); probe < 0) return probe;
    return result;
}

}  // namespace

// A start that fails lets go of what it made, a refused primary format
// included (the slot acquisition counts it as a failure).
int32_t DSStart(int32_t mode) {
    const int32_t result = Start(mode, false);
    // Any negative result releases everything the start made, so no half-built device is left.
    if (result < 0) ReleaseAll();
    return result;
}

int32_t DSStartEAX(int32_t mode) {
    const int32_t result = Start(mode, true);
    if (result < 0) ReleaseAll();
    return result;
}

int32_t DSShutdown() {
    // Settings stay, so the next start sees any values changed by DSSet3DParam.
    ReleaseAll();
    return kAudioOk;
}

int32_t DSReadSettings() {
    std::string refusal;
    const int32_t read = ReadAudioSettingsFile(kAudioSettingsFile, DS().settings, &refusal);
    // The warning is given only when the file rules refused the file; a file that cannot be opened
    // just returns -1.
    if (!refusal.empty()) VRAlibWarn(("VRAlib: Settings file refused: " + refusal).c_str());
    return read;
}

DSSettings& DSCurrentSettings() { return DS().settings; }

void DSSetDeviceFactory(const DsDeviceFactory& factory) {
    // A factory without a create function puts the system factory back.
    Factory() = factory.create ? factory : SystemDsDeviceFactory();
}

namespace {

struct CapsLine {
    uint32_t flag;
    const char* text;
};

// Each capability flag that is set adds its line, in table order.
constexpr CapsLine kCapsLines[] = {
    {kDscapsCertified, "This driver has been tested and certified by Microsoft.\n"},
    {kDscapsContinuousRate,
     "The device supports all sample rates between the dwMinSecondarySampleRate and dwMaxSecondarySampleRate "
     "member values. Typically, this means that the actual output rate will be within +/- 10 hertz (Hz) of the "
     "requested frequency.\n"},
    {kDscapsEmulDriver,
     "The device does not have a DirectSound driver installed, so it is being emulated through the waveform-audio "
     "functions. Performance degradation should be expected.\n"},
    {kDscapsPrimary16Bit, "The device supports primary sound buffers with 16-bit samples.  \n"},
    {kDscapsPrimary8Bit, "The device supports primary buffers with 8-bit samples.  \n"},
    {kDscapsPrimaryMono, "The device supports monophonic primary buffers.  \n"},
    {kDscapsPrimaryStereo, "The device supports stereo primary buffers.  \n"},
    {kDscapsSecondary16Bit, "The device supports hardware-mixed secondary sound buffers with 16-bit samples.  \n"},
    {kDscapsSecondary8Bit, "The device supports hardware-mixed secondary buffers with 8-bit samples.  \n"},
    {kDscapsSecondaryMono, "The device supports hardware-mixed monophonic secondary buffers.  \n"},
    {kDscapsSecondaryStereo, "The device supports hardware-mixed stereo secondary buffers  \n"},
};

struct CountLine {
    const char* name;
    uint32_t DsCaps::*field;
};

// The counters in the report's order, repeats included.
constexpr CountLine kCountLines[] = {
    {"FreeHw3DAllBuffers", &DsCaps::freeHw3DAllBuffers},
    {"FreeHw3DStaticBuffers", &DsCaps::freeHw3DStaticBuffers},
    {"FreeHw3DStreamingBuffers", &DsCaps::freeHw3DStreamingBuffers},
    {"FreeHwMemBytes", &DsCaps::freeHwMemBytes},
    {"FreeHwMixingAllBuffers", &DsCaps::freeHwMixingAllBuffers},
    {"FreeHwMixingStaticBuffers", &DsCaps::freeHwMixingStaticBuffers},
    {"FreeHwMixingStreamingBuffers", &DsCaps::freeHwMixingStreamingBuffers},
    {"MaxContigFreeHwMemBytes", &DsCaps::maxContigFreeHwMemBytes},
    {"MaxHw3DAllBuffers", &DsCaps::maxHw3DAllBuffers},
    {"MaxHw3DStaticBuffers", &DsCaps::maxHw3DStaticBuffers},
    {"MaxHw3DStreamingBuffers", &DsCaps::maxHw3DStreamingBuffers},
    {"FreeHw3DAllBuffers", &DsCaps::freeHw3DAllBuffers},
    {"FreeHw3DStaticBuffers", &DsCaps::freeHw3DStaticBuffers},
    {"FreeHw3DStreamingBuffers", &DsCaps::freeHw3DStreamingBuffers},
    {"TotalHwMemBytes", &DsCaps::totalHwMemBytes},
    {"FreeHwMemBytes", &DsCaps::freeHwMemBytes},
    {"MaxContigFreeHwMemBytes", &DsCaps::maxContigFreeHwMemBytes},
};

}  // namespace

void DSLogCaps(int32_t logFlag) {
    DSState& ds = DS();
    DsCaps caps;
    // When caps cannot be read, they are all zero. freeHwMemBytes is then 0, so placement turns to
    // software even when no report is written.
    const bool read = ds.device && ds.device->GetCaps(&caps) == kDsOk;
    if (!read) caps = DsCaps();
    if (caps.freeHwMemBytes == 0) ds.placement = kDsbcapsLocSoftware;
    // With the flag off, only the placement change happens.
    if (!logFlag) return;
    // The current folder may be one every user can write: the report
    // replaces only a file of the user's (never one behind a link, nor in a
    // folder reached through another user's) and is skipped otherwise.
    ReplacementFile log(kDSLogFile, 0666, true);
    if (!log.IsOpen()) return;
    // std::to_string writes as "%d" and "%f" do.
    std::string text;
    if (!read) {
        text = "Error in getting DirectSound capabilities\n";
    } else {
        for (const CapsLine& line : kCapsLines)
            if (caps.flags & line.flag) text += line.text;
        for (const CountLine& line : kCountLines)
            text += "There are " + std::to_string(static_cast<int32_t>(caps.*line.field)) + " " + line.name + "\n";
        // std::to_string of a double prints six decimals: a rate of 12 is written as "12.000000".
        text += "The UnlockTransferRate to HwBuffers is " +
                std::to_string(static_cast<double>(caps.unlockTransferRateHwBuffers)) + " kbps\n";
        text += "The Overhead of the CPU in mixing SW buffers is " +
                std::to_string(static_cast<double>(caps.playCpuOverheadSwBuffers)) + " percent\n";
    }
    // The file is committed only when the whole text was written.
    if (log.Write(text.data(), text.size())) log.Commit();
}

int32_t DSSet3DParam(const char* name, float value) {
    DSSettings& s = DS().settings;
    // A null name or an unknown name is ignored, and the answer is always kAudioOk.
    if (!name) return kAudioOk;
    if (std::strcmp(name, "DS_FREQ_FACTOR") == 0)
        s.freqFactor = value;
    else if (std::strcmp(name, "DS_DOPPLER_FACTOR") == 0)
        s.dopplerFactor = value;
    else if (std::strcmp(name, "DS_ROLLOFF_FACTOR") == 0)
        s.rolloffFactor = value;
    else if (std::strcmp(name, "DS_DISTANCE_FACTOR") == 0)
        s.distanceFactor = value;
    else if (std::strcmp(name, "UseImmediateMode") == 0)
        s.useImmediateMode = DSTruncate(value);
    return kAudioOk;
}

uint8_t DSIsEAXActive() { return DS().eaxActive; }

const AudioBackEnd& DirectSoundBackEnd() {
    // No streaming slots.
    static const AudioBackEnd table = [] {
        AudioBackEnd t{};
        t.start = DSStart;
        t.startEAX = DSStartEAX;
        t.shutdown = DSShutdown;
        t.setSample = DSSetSample;
        t.setLoop = DSSetLoop;
        t.setScalar = DSSetScalar;
        t.getScalar = DSGetScalar;
        t.setVector = DSSetVector;
        t.getStatus = DSGetStatus;
        t.play = DSPlay;
        t.stop = DSStop;
        t.seek = DSSeek;
        t.getSeekPosition = DSGetSeekPosition;
        t.set3DParam = DSSet3DParam;
        t.isEAXActive = DSIsEAXActive;
        DSFillEaxOperations(t);
        t.leftHanded = 1;
        return t;
    }();
    return table;
}
