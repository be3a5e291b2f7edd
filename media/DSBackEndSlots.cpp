// The default back end's slot and listener operations.
#include <algorithm>
#include <cstring>

#include "media/DSBackEnd.h"
#include "media/DSBackEndState.h"
#include "media/WaveFileReader.h"

namespace {

// The fixed volume, in hundredths of a decibel above silence, at MINRPM.
constexpr int64_t kRpmFloorVolume = 7400;

// Buffer flags: 3D with EAX (mute at max distance, volume, frequency, 3D,
// hardware, static), 3D without (the placement added), plain (position
// notify, volume, pan, frequency, static); every buffer plays unfocused too.
constexpr uint32_t k3DEaxFlags = 0x200B6;
// Unlike k3DEaxFlags, this set is combined with ds.placement in DSSetSample, so 3D buffers made
// without EAX take the placement held in the back end's state.
constexpr uint32_t k3DFlags = 0x200B2;
constexpr uint32_t kPlainFlags = 0x1E2;

// A null name never matches, so every name check below also refuses a missing name; matching is
// exact and case-sensitive.
bool Named(const char* name, const char* wanted) { return name && std::strcmp(name, wanted) == 0; }

// The vectors of a source.
bool SlotVector(const char* name) {
    // Shared by the 3D path and the plain path of DSSetVector: plain slots accept exactly these
    // four names and ignore them.
    return Named(name, "Position") || Named(name, "Velocity") || Named(name, "Orientation") || Named(name, "Cones");
}

// Null for a negative index or one past the table; while the back end is stopped the table is
// empty, so every index gives null.
DSSlot* Slot(int32_t index) {
    std::vector<DSSlot>& slots = DS().slots;
    return index >= 0 && index < static_cast<int32_t>(slots.size()) ? &slots[static_cast<size_t>(index)] : nullptr;
}

// Read from the settings on each call, so a change of useImmediateMode takes effect on the next
// vector set.
uint32_t ApplyMode() { return DS().settings.useImmediateMode ? kDs3dImmediate : kDs3dDeferred; }

// Deferred changes are committed after each successful call.
int32_t Commit(int32_t result) {
    // A failed call leaves nothing to commit, and immediate mode has already applied the change;
    // only a successful deferred change reaches the listener's commit, which turns a refused
    // commit into kAudioCommit.
    if (result < 0 || ApplyMode() == kDs3dImmediate) return result;
    return DS().listener->CommitDeferredSettings() == kDsOk ? result : kAudioCommit;
}

// Reads the data into the buffer, then the buffer's frequency and volume.
int32_t Fill(DsBuffer& buffer, uint32_t size, WaveFileReader& reader, int32_t& frequency, int32_t& volume) {
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // The whole data size is locked from offset 0, and the reader is asked for exactly the
    // firstBytes the lock gave.
    if (buffer.Lock(0, size, &first, &firstBytes, &second, &secondBytes, 0) != kDsOk) return kAudioLock;
    const bool read = reader.Read(first, firstBytes);
    // Unlock runs even after a failed read so the buffer never stays locked; a read failure is
    // reported ahead of an unlock failure.
    const bool unlocked = buffer.Unlock(first, firstBytes, second, secondBytes) == kDsOk;
    if (!read) return kAudioReadData;
    if (!unlocked) return kAudioUnlock;
    // Rate and volume are read back from the buffer, not the file, and become the slot's base
    // values for the Rpm rules.
    uint32_t rate = 0;
    if (buffer.GetFrequency(&rate) != kDsOk) return kAudioGetFrequency;
    if (buffer.GetVolume(&volume) != kDsOk) return kAudioGetVolume;
    frequency = static_cast<int32_t>(rate);
    return kAudioOk;
}

// A lost buffer gets its bytes again from its file.
bool RestoreBuffer(DSSlot& slot) {
    uint32_t status = 0;
    // A missing buffer or an unreadable status counts as failure, which DSPlay reports as
    // kAudioRestore.
    if (!slot.buffer || slot.buffer->GetStatus(&status) != kDsOk) return false;
    // A buffer that was not lost needs nothing, and play goes on.
    if (!(status & kDsbstatusBufferLost)) return true;
    if (slot.buffer->Restore() != kDsOk) return false;
    WaveFileReader reader;
    // The refill opens the stored path again and also rewrites the slot's base frequency and
    // volume from the restored buffer.
    return reader.Open(slot.path.c_str()) && Fill(*slot.buffer, slot.size, reader, slot.frequency, slot.volume) == 0;
}

// The device's answers that make an Rpm rule fail.
bool RpmFailure(int32_t result) {
    // Only these four answers count as failure; any other result, success codes included, lets the
    // Rpm rule pass.
    return result == kDsFail || result == kDsInvalidArg || result == kDsPrioLevelNeeded ||
           result == kDsControlUnavail;
}

// Frequency = factor x loaded frequency x Rpm / SAMPLERPM; a SAMPLERPM of 0
// keeps the rate.
bool SetFrequencyByRpm(DSSlot& slot) {
    const DSSettings& s = DS().settings;
    // With SAMPLERPM 0 the division is skipped and the buffer keeps its current rate.
    if (s.sampleRpm == 0) return true;
    // The product is taken in 64 bits before the float conversion. Worked: frequency 22050, Rpm
    // 3000, SAMPLERPM 6000, factor 1.0 gives 66150000 / 6000 = 11025.
    const float product = static_cast<float>(static_cast<int64_t>(slot.frequency) * slot.rpm);
    const int32_t frequency = DSTruncate(s.freqFactor * product / static_cast<float>(s.sampleRpm));
    return !RpmFailure(slot.buffer->SetFrequency(static_cast<uint32_t>(frequency)));
}

// Volume from -2600 at MINRPM up to 0 at MAXRPM; MAXRPM = MINRPM keeps it.
bool SetVolumeByRpm(DSSlot& slot) {
    const DSSettings& s = DS().settings;
    const int64_t span = static_cast<int64_t>(s.maxRpm) - s.minRpm;
    // Equal limits would divide by zero, so the volume is left as it is.
    if (span == 0) return true;
    // Worked: MINRPM 1000, MAXRPM 5000, Rpm 3000 gives 2000 x 2600 / 4000 + 7400 - 10000 = 1300 -
    // 2600 = -1300; Rpm 1000 gives -2600 and Rpm 5000 gives 0. The division truncates toward zero.
    const int64_t volume =
        (static_cast<int64_t>(slot.rpm) - s.minRpm) * (10000 - kRpmFloorVolume) / span + kRpmFloorVolume - 10000;
    // The 64-bit result is clamped into the int32 range before it reaches SetVolume.
    const int32_t held = static_cast<int32_t>(std::clamp<int64_t>(volume, INT32_MIN, INT32_MAX));
    return !RpmFailure(slot.buffer->SetVolume(held));
}

int32_t SetListenerVector(const char* name, const float* v) {
    DsListener* listener = DS().listener.get();
    // Without a listener object this fails before v is read.
    if (!listener) return kAudioNoListener;
    const uint32_t apply = ApplyMode();
    int32_t result;
    // Position and Velocity read v[0..2], Orientation reads v[0..5], so the caller's array must be
    // that long.
    if (Named(name, "Position"))
        result = listener->SetPosition(v[0], v[1], v[2], apply);
    else if (Named(name, "Velocity"))
        result = listener->SetVelocity(v[0], v[1], v[2], apply);
    else if (Named(name, "Orientation"))
        result = listener->SetOrientation(v[0], v[1], v[2], v[3], v[4], v[5], apply);
    else
        return kAudioBadProperty;
    return Commit(result == kDsOk ? kAudioOk : kAudioListenerProperty);
}

int32_t Set3DVector(DSSlot& slot, const char* name, const float* v) {
    Ds3DBuffer* b = slot.buffer3D.get();
    const uint32_t apply = ApplyMode();
    // The name is checked before the buffers, so an unknown name gives kAudioBadProperty even on
    // an empty slot.
    if (!SlotVector(name)) return kAudioBadProperty;
    // A buffer made plain (its type changed after the load) has no 3D side.
    if (!slot.buffer || !b) return kAudioNoBuffer;
    int32_t result;
    if (Named(name, "Position"))
        result = b->SetPosition(v[0], v[1], v[2], apply);
    else if (Named(name, "Velocity"))
        result = b->SetVelocity(v[0], v[1], v[2], apply);
    else if (Named(name, "Orientation"))
        result = b->SetConeOrientation(v[0], v[1], v[2], apply);
    else {
        // Cones reads three floats: v[0] and v[1] are truncated to whole degrees, 60.7 and 120.2
        // becoming 60 and 120, and v[2] is the outside volume, sent only when the angles were
        // taken.
        result = b->SetConeAngles(static_cast<uint32_t>(DSTruncate(v[0])), static_cast<uint32_t>(DSTruncate(v[1])),
                                  apply);
        if (result == kDsOk) result = b->SetConeOutsideVolume(DSTruncate(v[2]), apply);
    }
    return Commit(result == kDsOk ? kAudioOk : kAudioSourceProperty);
}

}  // namespace

int32_t DSSetSample(int32_t index, const char* name, const char* path) {
    // The name is checked before the index, so a wrong name gives kAudioBadProperty even for a bad
    // index.
    if (!Named(name, "Sample")) return kAudioBadProperty;
    DSSlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    DSState& ds = DS();
    WaveFileReader reader;
    WaveFormat format;
    // A script names the file: read a piece at a time, whatever its size.
    if (!reader.Open(AudioOpenSampleFile(path, UINT64_MAX)) || !reader.GetFormat(&format)) return kAudioOpenFile;

    DsBufferDesc desc;
    // The slot's Type set before the load picks the flags; with EAX active no placement is added.
    if (slot->is3D)
        desc.flags = ds.eaxActive ? k3DEaxFlags : ds.placement | k3DFlags;
    else
        desc.flags = kPlainFlags;
    desc.flags |= kDsbcapsGlobalFocus;
    // The buffer is sized for the whole data, which Fill writes in one lock.
    desc.bufferBytes = reader.DataSize();
    desc.format = &format;
    // The new buffer is made and filled aside: a load that fails leaves the
    // slot's sample as it was.
    std::shared_ptr<DsBuffer> buffer;
    std::shared_ptr<Ds3DBuffer> buffer3D;
    std::shared_ptr<DsPropertySet> propertySet;
    if (ds.device->CreateSoundBuffer(desc, buffer) != kDsOk || !buffer) return kAudioCreateBuffer;
    if (slot->is3D) {
        // With EAX active a 3D buffer must also give a property set; without EAX it stays null,
        // and the EAX operations then have nothing to send through for this slot.
        if (buffer->Query3DBuffer(buffer3D) != kDsOk || !buffer3D) return kAudioSourceProperty;
        if (ds.eaxActive && (buffer3D->QueryPropertySet(propertySet) != kDsOk || !propertySet))
            return kAudioSourceProperty;
    }
    int32_t frequency = 0, volume = 0;
    // Any failure returns before the slot is touched, and the local buffers are released on
    // return.
    if (const int32_t filled = Fill(*buffer, desc.bufferBytes, reader, frequency, volume); filled < 0) return filled;
    // Only now does the slot take the new buffers, dropping its old ones, along with the path,
    // size, frequency and volume that RestoreBuffer and the Rpm rules use.
    slot->propertySet = std::move(propertySet);
    slot->buffer3D = std::move(buffer3D);
    slot->buffer = std::move(buffer);
    slot->size = desc.bufferBytes;
    slot->path = path;
    slot->frequency = frequency;
    slot->volume = volume;
    return kAudioOk;
}

// The flag is only stored; a buffer already playing keeps its looping until the next DSPlay.
int32_t DSSetLoop(int32_t index, const char* name, uint8_t loop) {
    if (!Named(name, "Loop")) return kAudioBadProperty;
    DSSlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    slot->loop = loop;
    return kAudioOk;
}

int32_t DSSetScalar(int32_t index, const char* name, int32_t value) {
    DSSlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    const DSSettings& s = DS().settings;
    // Type needs no buffer and rebuilds none: a loaded buffer keeps its plain or 3D kind until the
    // next Sample.
    if (Named(name, "Type")) {
        if (value < 0 || value > 2) return kAudioOutOfRange;
        slot->type = value;
        slot->is3D = value == 2;
        return kAudioOk;
    }
    // Unknown names are refused before the buffer check, so they give kAudioBadProperty on an
    // empty slot too.
    const bool known = Named(name, "Rpm") || Named(name, "Volume") || Named(name, "Pan") || Named(name, "Frequency");
    if (!known) return kAudioBadProperty;
    if (!slot->buffer) return kAudioNoBuffer;
    if (Named(name, "Rpm")) {
        // Rpm applies only to typed slots and must lie in MINRPM..MAXRPM inclusive; it is stored
        // before the buffer changes, so a failed rule still leaves the new Rpm in the slot.
        if (slot->type != 1 && slot->type != 2) return kAudioBadProperty;
        if (value < s.minRpm || value > s.maxRpm) return kAudioOutOfRange;
        slot->rpm = value;
        if (!SetFrequencyByRpm(*slot)) return kAudioSetFrequency;
        // The volume rule runs only when the settings allow it and after the frequency rule, so a
        // frequency failure skips it.
        if (s.allowRpmVolumeShift && !SetVolumeByRpm(*slot)) return kAudioSetVolume;
        return kAudioOk;
    }
    if (Named(name, "Volume")) {
        if (value < 0 || value > 10000) return kAudioOutOfRange;
        // The 0..10000 scale maps to value - 10000: 10000 gives 0, 7500 gives -2500, 0 gives
        // -10000.
        return slot->buffer->SetVolume(value - 10000) == kDsOk ? kAudioOk : kAudioSetVolume;
    }
    if (Named(name, "Pan")) {
        // A slot typed 3D refuses Pan even when its loaded buffer is plain.
        if (slot->is3D) return kAudioBadProperty;
        if (value < -10000 || value > 10000) return kAudioOutOfRange;
        return slot->buffer->SetPan(value) == kDsOk ? kAudioOk : kAudioSetPan;
    }
    // 0 passes the range check and goes to the buffer as is; any other value must lie in
    // 100..100000.
    if (value != 0 && (value < 100 || value > 100000)) return kAudioOutOfRange;
    return slot->buffer->SetFrequency(static_cast<uint32_t>(value)) == kDsOk ? kAudioOk : kAudioSetFrequency;
}

int32_t DSGetScalar(int32_t index, const char* name, int32_t* value) {
    int32_t ignored;
    // A null out pointer is redirected to a local, so callers may pass null and still get the
    // result code.
    if (!value) value = &ignored;
    *value = -1;
    DSSlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    // Type is read from the slot, not the buffer, so it answers on an empty slot too.
    if (Named(name, "Type")) {
        *value = slot->type;
        return kAudioOk;
    }
    if (Named(name, "Frequency")) {
        if (!slot->buffer) return kAudioNoBuffer;
        uint32_t rate = 0;
        if (slot->buffer->GetFrequency(&rate) != kDsOk) return kAudioGetFrequency;
        *value = static_cast<int32_t>(rate);
        return kAudioOk;
    }
    if (Named(name, "Volume")) {
        if (!slot->buffer) return kAudioNoBuffer;
        int32_t volume = 0;
        // The buffer's volume is shifted back by 10000 to DSSetScalar's 0..10000 scale, so -2500
        // reads as 7500.
        if (slot->buffer->GetVolume(&volume) != kDsOk) return kAudioGetVolume;
        *value = volume + 10000;
        return kAudioOk;
    }
    return kAudioBadProperty;
}

int32_t DSSetVector(int32_t index, const char* name, const float* values) {
    if (!values) return kAudioOutOfRange;
    // kAudioListener is checked first, so it never reaches the slot table.
    if (index == kAudioListener) return SetListenerVector(name, values);
    DSSlot* slot = Slot(index);
    // A slot with no type is out of range; a plain slot accepts and ignores the source vector
    // names.
    if (!slot || (slot->type != 1 && slot->type != 2)) return kAudioOutOfRange;
    if (slot->type == 2) return Set3DVector(*slot, name, values);
    return SlotVector(name) ? kAudioOk : kAudioBadProperty;
}

int32_t DSGetStatus(int32_t index, const char* name, uint8_t* playing) {
    uint8_t ignored;
    if (!playing) playing = &ignored;
    *playing = 0;
    DSSlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    // Only the name Status is known; the playing flag stays 0 on every failure.
    if (!Named(name, "Status")) return kAudioBadProperty;
    if (!slot->buffer) return kAudioNoBuffer;
    uint32_t status = 0;
    if (slot->buffer->GetStatus(&status) != kDsOk) return kAudioGetStatus;
    *playing = status & kDsbstatusPlaying ? 1 : 0;
    return kAudioOk;
}

int32_t DSPlay(int32_t index) {
    DSSlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    if (!slot->buffer) return kAudioNoBuffer;
    if (!RestoreBuffer(*slot)) return kAudioRestore;
    // Play starts at the buffer's current position, so a slot stopped with pause resumes; the loop
    // flag stored by DSSetLoop is read here.
    slot->buffer->Play(0, 0, slot->loop ? kDsbplayLooping : 0);
    return kAudioOk;
}

int32_t DSStop(int32_t index, int32_t pause) {
    DSSlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    if (!slot->buffer) return kAudioNoBuffer;
    if (slot->buffer->Stop() != kDsOk) return kAudioStop;
    // With pause nonzero the position is kept for the next DSPlay; otherwise it goes back to 0.
    if (!pause && slot->buffer->SetCurrentPosition(0) != kDsOk) return kAudioStop;
    return kAudioOk;
}

int32_t DSSeek(int32_t index, float fraction) {
    DSSlot* slot = Slot(index);
    // The negated test also rejects NaN. Worked: size 88200, fraction 0.5 gives byte offset 44100;
    // 1.0 gives the size itself.
    if (!slot || !(fraction >= 0.0f && fraction <= 1.0f)) return kAudioOutOfRange;
    if (!slot->buffer) return kAudioNoBuffer;
    slot->buffer->SetCurrentPosition(static_cast<uint32_t>(fraction * static_cast<float>(slot->size)));
    return kAudioOk;
}

int32_t DSGetSeekPosition(int32_t index, float* fraction) {
    float ignored;
    if (!fraction) fraction = &ignored;
    *fraction = 0.0f;
    DSSlot* slot = Slot(index);
    if (!slot) return kAudioOutOfRange;
    if (!slot->buffer) return kAudioNoBuffer;
    uint32_t play = 0, write = 0;
    slot->buffer->GetCurrentPosition(&play, &write);
    // The play cursor over the loaded size; a size of 0 leaves the fraction at 0 instead of
    // dividing by zero.
    if (slot->size) *fraction = static_cast<float>(play) / static_cast<float>(slot->size);
    return kAudioOk;
}
