/*
 * Keeps the library's process-wide configuration and slot-use flags, and routes every operation to
 * the selected back end. Acquire and Release track which static and streaming slots are held. The
 * first acquisition starts the back end through AudioStart, and releasing the last held slot calls
 * its shutdown; g.running records which side of that boundary the library is on. Selected returns
 * the default table while directSound holds, else the registered OpenAL table. directSound is only
 * ever cleared, so OpenAL stays selected until VRAlibReset. The scene-vector wrappers flip z for
 * left-handed back ends before dispatching.
 */
#include "media/VRAlib.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/DSBackEnd.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"

namespace {

// The library state, replaced wholesale by VRAlibReset.
struct VRAlibState {
    // True until OpenAL is selected by AudioSetModes or AudioStart.
    bool directSound = true;
    // N, the total slot count, held to 1..kAudioMaxSources by AudioSetSourceCount.
    int32_t total = kAudioDefaultSources;
    // S, the streaming slot count, held to 0..N by HoldStreamingCount when the tables are sized.
    int32_t streaming = 0;
    // One flag per static slot, 1 while held. It starts as 32 free slots before any sizing call.
    std::vector<uint8_t> staticInUse = std::vector<uint8_t>(kAudioDefaultSources, 0);
    std::vector<uint8_t> streamingInUse;
    intptr_t window = 0;
    int32_t mode = 1;
    int32_t eax = 0;
    int32_t openAL = 0;
    // True from the first successful start until the last held slot is released.
    bool running = false;
};

VRAlibState g;
// Null until registered. Selected then gives null: operations answer kAudioNotSupported and
// AudioStart answers kAudioLoadOpenAl.
const AudioBackEnd* g_openAL = nullptr;
void (*g_warningWriter)(const char*) = nullptr;
// Why the file rules refused the last sample's file (script thread).
std::string g_sampleRefusal;

const AudioBackEnd* Selected() { return g.directSound ? &DirectSoundBackEnd() : g_openAL; }

void Warn(const char* text) {
    if (g_warningWriter)
        g_warningWriter(text);
    else
        ReportWarning(text, nullptr);
}

// S within 0..N, said when it had to move.
void HoldStreamingCount() {
    // For example, S = 40 with N = 32 is held to 32 with a warning, and S = -3 becomes 0.
    const int32_t held = std::clamp(g.streaming, 0, g.total);
    if (held == g.streaming) return;
    ReportWarning(("VRAlib: AUDIO_STREAMING_BUFFERS " + std::to_string(g.streaming) + " held to " +
                   std::to_string(held)).c_str(),
                  nullptr);
    g.streaming = held;
}

// Resizes a flag table, keeping the flags of the slots that remain.
void Size(std::vector<uint8_t>& flags, int32_t count) { flags.resize(static_cast<size_t>(std::max(count, 0)), 0); }

bool AnyHeld(const std::vector<uint8_t>& flags) {
    return std::any_of(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; });
}

int32_t Acquire(std::vector<uint8_t>& flags) {
    // The lowest free index is taken, so slots are handed out from 0 upward.
    const auto free = std::find(flags.begin(), flags.end(), 0);
    if (free == flags.end()) return kAudioNoDevice;
    if (!g.running) {
        // The back end is started only when none runs. A failed start sets no flag and leaves
        // running false, so the next acquisition tries again.
        const int32_t started = AudioStart();
        if (started < 0) return started;
        g.running = true;
    }
    *free = 1;
    return static_cast<int32_t>(free - flags.begin());
}

int32_t Release(std::vector<uint8_t>& flags, int32_t slot) {
    if (slot < 0 || slot >= static_cast<int32_t>(flags.size())) return kAudioOutOfRange;
    // Releasing a slot that is already free is accepted.
    flags[static_cast<size_t>(slot)] = 0;
    // Shutdown happens only when no flag of either kind is still held.
    if (!g.running || AnyHeld(g.staticInUse) || AnyHeld(g.streamingInUse)) return kAudioOk;
    g.running = false;
    const AudioBackEnd* backEnd = Selected();
    return backEnd && backEnd->shutdown ? backEnd->shutdown() : kAudioOk;
}

}  // namespace

void AudioSetOpenAlBackEnd(const AudioBackEnd* backEnd) { g_openAL = backEnd; }

void AudioSetModes(int32_t mode, int32_t eax, int32_t openAL) {
    g.mode = mode;
    g.eax = eax;
    g.openAL = openAL;
    // The running back end is the one its last slot shuts down.
    if (openAL == 1 && !g.running) g.directSound = false;
}

int32_t AudioMode() { return g.mode; }

void AudioSetStreamingCount(int32_t count) { g.streaming = count; }

void AudioAllocSlots() {
    // N returns to the default of 32 even after an earlier AudioSetSourceCount.
    g.total = kAudioDefaultSources;
    HoldStreamingCount();
    Size(g.staticInUse, g.total - g.streaming);
    Size(g.streamingInUse, g.streaming);
}

void AudioSetSourceCount(int32_t n) {
    // For example, n = 0 becomes 1 and n = 300 becomes 255, each with a warning.
    const int32_t held = std::clamp(n, 1, kAudioMaxSources);
    if (held != n)
        ReportWarning(("VRAlib: AUDIO_BUFFERS " + std::to_string(n) + " held to " + std::to_string(held)).c_str(),
                      nullptr);
    g.total = held;
    HoldStreamingCount();
    Size(g.staticInUse, g.total - g.streaming);
    Size(g.streamingInUse, g.streaming);
}

int32_t AudioSourceCount() { return g.total; }
int32_t AudioStreamingCount() { return g.streaming; }

int32_t VRAlibSetWindow(intptr_t window) {
    g.window = window;
    return kAudioOk;
}

intptr_t VRAlibWindow() { return g.window; }

void VRAlibSetWarningWriter(void (*writer)(const char*)) { g_warningWriter = writer; }

void VRAlibWarn(const char* text) { Warn(text); }

int32_t AudioAcquireSource() { return Acquire(g.staticInUse); }

int32_t AudioReleaseSource(int32_t slot) { return Release(g.staticInUse, slot); }

int32_t AudioAcquireStreamingSource() {
    if (g.streaming == 0) return 0;
    return Acquire(g.streamingInUse);
}

int32_t AudioReleaseStreamingSource(int32_t slot) {
    if (g.streaming == 0) return 0;
    return Release(g.streamingInUse, slot);
}

int32_t AudioStart() {
    // OpenAL chosen by AUDIO_OPENAL 1 takes effect here even if AudioSetModes deferred it while
    // the other back end ran.
    if (g.openAL == 1) g.directSound = false;
    const AudioBackEnd* backEnd = Selected();
    if (!backEnd || !backEnd->start) return kAudioLoadOpenAl;
    // The plain start is used when EAX isn't asked for or the back end has no EAX start.
    if (g.eax != 1 || !backEnd->startEAX) return backEnd->start(g.mode);
    const int32_t eax = backEnd->startEAX(g.mode);
    // A nonnegative EAX result is the start's answer; a failure warns and falls back to the plain
    // start.
    if (eax >= 0) return eax;
    Warn("Cannot start EAX.");
    return backEnd->start(g.mode);
}

bool AudioUsesDirectSound() { return g.directSound; }
bool AudioRunning() { return g.running; }

// Each operation goes to the selected back end, or answers that it has none.
#define QEM_AUDIO_DISPATCH(op, ...)                         \
    const AudioBackEnd* backEnd = Selected();               \
    if (!backEnd || !backEnd->op) return kAudioNotSupported; \
    return backEnd->op(__VA_ARGS__)

int32_t AudioSetSample(int32_t index, const char* name, const char* path) {
    // Cleared before the load, so AudioSampleRefusal describes only this load.
    g_sampleRefusal.clear();
    QEM_AUDIO_DISPATCH(setSample, index, name, path);
}

FILE* AudioOpenSampleFile(const char* path, uint64_t maxBytes) {
    if (!path) return nullptr;
    // The path goes through the shared resolver, then is opened under the script file rules with
    // the byte limit.
    ScriptFile file = ScriptFile::Open(PathResolver::Shared().Resolve(path), maxBytes);
    // Recorded on every open, replacing any earlier reason.
    g_sampleRefusal = file.Refusal();
    // The stdio handle passes to the caller.
    return file.TakeStdio();
}

const std::string& AudioSampleRefusal() { return g_sampleRefusal; }
int32_t AudioSetLoop(int32_t index, const char* name, uint8_t loop) { QEM_AUDIO_DISPATCH(setLoop, index, name, loop); }
int32_t AudioSetScalar(int32_t index, const char* name, int32_t value) {
    QEM_AUDIO_DISPATCH(setScalar, index, name, value);
}
int32_t AudioGetScalar(int32_t index, const char* name, int32_t* value) {
    QEM_AUDIO_DISPATCH(getScalar, index, name, value);
}
int32_t AudioSetVector(int32_t index, const char* name, const float* values) {
    QEM_AUDIO_DISPATCH(setVector, index, name, values);
}
int32_t AudioGetStatus(int32_t index, const char* name, uint8_t* playing) {
    QEM_AUDIO_DISPATCH(getStatus, index, name, playing);
}
int32_t AudioPlay(int32_t index) { QEM_AUDIO_DISPATCH(play, index); }
int32_t AudioStop(int32_t index, int32_t pause) { QEM_AUDIO_DISPATCH(stop, index, pause); }
int32_t AudioSeek(int32_t index, float fraction) { QEM_AUDIO_DISPATCH(seek, index, fraction); }
int32_t AudioGetSeekPosition(int32_t index, float* fraction) { QEM_AUDIO_DISPATCH(getSeekPosition, index, fraction); }
int32_t AudioSet3DParam(const char* name, float value) { QEM_AUDIO_DISPATCH(set3DParam, name, value); }
int32_t AudioOpenCaptureSource(int32_t slot, int32_t device) {
    QEM_AUDIO_DISPATCH(openCaptureSource, slot, device);
}
int32_t AudioUpdateStreamingSource(int32_t slot) { QEM_AUDIO_DISPATCH(updateStreamingSource, slot); }
int32_t AudioPlayStreamingSource(int32_t slot) { QEM_AUDIO_DISPATCH(playStreamingSource, slot); }
int32_t AudioStopStreamingSource(int32_t slot) { QEM_AUDIO_DISPATCH(stopStreamingSource, slot); }
int32_t AudioSetStreamingVector(int32_t slot, const char* name, const float* values) {
    QEM_AUDIO_DISPATCH(setStreamingVector, slot, name, values);
}

namespace {

bool Named(const char* name, const char* wanted) { return name && std::strcmp(name, wanted) == 0; }

// A scene vector in a left-handed frame: z the other way. Positions and
// velocities are one 3-vector, an orientation one or two (a source's
// direction; the listener's front and top); "Cones" holds no direction.
const float* ToBackEndFrame(const AudioBackEnd* backEnd, int32_t index, const char* name, const float* values,
                            float (&out)[6]) {
    // Values are passed on unchanged for a right-handed back end, a missing table or null values.
    if (!backEnd || !backEnd->leftHanded || !values) return values;
    int32_t count = 3;
    // The listener's orientation is six floats (front and top), and both vectors are flipped.
    if (Named(name, "Orientation"))
        count = index == kAudioListener ? 6 : 3;
    else if (!Named(name, "Position") && !Named(name, "Velocity"))
        return values;
    // Every third component, z, is negated: (1, 2, 3) becomes (1, 2, -3), and a listener
    // orientation (0, 0, -1, 0, 1, 0) becomes (0, 0, 1, 0, 1, 0).
    for (int32_t i = 0; i < count; ++i) out[i] = i % 3 == 2 ? -values[i] : values[i];
    return out;
}

}  // namespace

int32_t AudioSetSceneVector(int32_t index, const char* name, const float* values) {
    // The converted vector lives on this frame until AudioSetVector returns.
    float converted[6];
    return AudioSetVector(index, name, ToBackEndFrame(Selected(), index, name, values, converted));
}

int32_t AudioSetStreamingSceneVector(int32_t slot, const char* name, const float* values) {
    float converted[6];
    // Passing -1, which is never kAudioListener, makes a streaming slot's Orientation convert
    // three floats.
    return AudioSetStreamingVector(slot, name, ToBackEndFrame(Selected(), -1, name, values, converted));
}

// As QEM_AUDIO_DISPATCH, but a missing operation answers kAudioEaxInactive.
#define QEM_AUDIO_EAX_DISPATCH(op, ...)                    \
    const AudioBackEnd* backEnd = Selected();               \
    if (!backEnd || !backEnd->op) return kAudioEaxInactive; \
    return backEnd->op(__VA_ARGS__)

int32_t AudioEAXSetEnvironment(int32_t slot, int32_t preset) { QEM_AUDIO_EAX_DISPATCH(eaxSetEnvironment, slot, preset); }
int32_t AudioEAXSetOcclusion(int32_t slot, int32_t level, float lfRatio, float roomRatio) {
    QEM_AUDIO_EAX_DISPATCH(eaxSetOcclusion, slot, level, lfRatio, roomRatio);
}
int32_t AudioEAXSetObstruction(int32_t slot, int32_t level, float lfRatio) {
    QEM_AUDIO_EAX_DISPATCH(eaxSetObstruction, slot, level, lfRatio);
}
int32_t AudioEAXApplyEnvironment(int32_t slot, int32_t record) {
    QEM_AUDIO_EAX_DISPATCH(eaxApplyEnvironment, slot, record);
}
int32_t AudioEAXApplySource(int32_t slot, int32_t record) { QEM_AUDIO_EAX_DISPATCH(eaxApplySource, slot, record); }
int32_t AudioEAXSetSourceProperty(int32_t slot, const char* name, float value) {
    QEM_AUDIO_EAX_DISPATCH(eaxSetSourceProperty, slot, name, value);
}
int32_t AudioEAXSetEnvironmentProperty(int32_t slot, const char* name, float value) {
    QEM_AUDIO_EAX_DISPATCH(eaxSetEnvironmentProperty, slot, name, value);
}
int32_t AudioEAXLoadEnvironments(const char* path) { QEM_AUDIO_EAX_DISPATCH(eaxLoadEnvironments, path); }
int32_t AudioEAXLoadMaterials(const char* path) { QEM_AUDIO_EAX_DISPATCH(eaxLoadMaterials, path); }
int32_t AudioEAXLoadSources(const char* path) { QEM_AUDIO_EAX_DISPATCH(eaxLoadSources, path); }
int32_t AudioEAXLoadListener(const char* path) { QEM_AUDIO_EAX_DISPATCH(eaxLoadListener, path); }
int32_t AudioEAXLoadAll(const char* environments, const char* materials, const char* sources, const char* listener) {
    QEM_AUDIO_EAX_DISPATCH(eaxLoadAll, environments, materials, sources, listener);
}

#undef QEM_AUDIO_DISPATCH
#undef QEM_AUDIO_EAX_DISPATCH

uint8_t AudioIsEAXActive() {
    const AudioBackEnd* backEnd = Selected();
    // 0 when there is no back end or it has no EAX query.
    return backEnd && backEnd->isEAXActive ? backEnd->isEAXActive() : 0;
}

void VRAlibReset() {
    if (g.running) {
        const AudioBackEnd* backEnd = Selected();
        // The shutdown result is not reported.
        if (backEnd && backEnd->shutdown) backEnd->shutdown();
    }
    // The registered OpenAL table and the last sample refusal are not part of g and are kept.
    g = VRAlibState();
    g_warningWriter = nullptr;
}
