/*
 * Implements the posting shared by the multimedia classes. Each handler checks that it is called
 * as a method, reads its parameters and posts its device's command to the media worker. Post and
 * PostRect return true when there is no worker, so scripts go on without posting anything. A
 * nonzero answer from the worker raises the given error and returns false.
 */
#include "MultimediaPosts.h"

#include "media/CVmMM.h"
#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

namespace multimedia {

// Null before the engine state exists; callers treat that as nothing to post.
CVmMM* Worker() { return g_engineState ? g_engineState->Media().worker : nullptr; }

bool Post(int32_t type, intptr_t a1, intptr_t a2, const std::string& text, int32_t overflow) {
    CVmMM* worker = Worker();
    // Any nonzero answer from the worker counts as a full ring.
    if (!worker || worker->Post(type, a1, a2, text) == 0) return true;
    VmErrorMsg(overflow);
    return false;
}

bool PostRect(int32_t type, int32_t x, int32_t y, int32_t width, int32_t height) {
    CVmMM* worker = Worker();
    if (!worker) return true;
    // The command is built in place in the worker's staging event and then posted. The text is
    // cleared so that an earlier command's text does not ride along.
    CMMEvent& c = worker->Staging();
    c.type = type;
    c.a1 = x;
    c.a2 = y;
    c.a3 = width;
    c.a4 = height;
    c.text.clear();
    if (worker->PostCommand() == 0) return true;
    // PostRect always reports kOverflow; Post reports whatever message it is passed.
    VmErrorMsg(kOverflow);
    return false;
}

}  // namespace multimedia

void CMultimediaRegister::Load(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const char* name = GetParamString(1, false);
    if (!name) {
        VmErrorMsg(multimedia::kCannotLoad, "");
        return;
    }
    // ParentWindow is 0 unless a class overrides it.
    multimedia::Post(m_device.open, 0, ParentWindow(), name);
}

void CMultimediaRegister::Play(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(m_device.play, GetParamBool(1, false));
}

void CMultimediaRegister::Stop(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(m_device.stop);
}

void CMultimediaRegister::Pause(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(m_device.pause);
}

void CMultimediaRegister::SetVolume(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const float volume = GetParamFloat(1, false);
    // NaN fails the test volume >= 0 and becomes 0. For example, 0.456 posts 45 (truncated) and
    // 1.7 posts 100.
    const float held = !(volume >= 0) ? 0 : volume > 1 ? 1 : volume;
    multimedia::Post(kMmSetVolume, 0, static_cast<intptr_t>(held * 100), m_device.volumeName,
                     multimedia::kCannotSetVolume);
}

void CMultimediaRegister::IsPlaying(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const CVmMM* worker = multimedia::Worker();
    // Calls the device's player-state member through its pointer; without a worker the answer is
    // false.
    VmReturnBool(worker && (worker->Player().*m_device.playing)());
}

void CMultimediaRegister::Seek(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    // Unit is 1 when only the position is given.
    const int32_t position = GetParamInt(1, false), unit = ArgCount() >= 2 ? GetParamInt(2, false) : 1;
    // A full ring here reports kCannotSetVolume, because that is the message passed.
    multimedia::Post(m_device.seek, position, unit, std::string(), multimedia::kCannotSetVolume);
}
