/*
 * Registers the script class CVmMMAvi on the shared multimedia register base. The device table
 * below gives that base the worker's video command ids, and this file adds only the factory, the
 * engine window as parent, Move and SetMCINotBlocking. Move turns fractions of the window's outer
 * size into pixels and posts one rectangle to the worker. SetMCINotBlocking posts a single flag.
 */
#include "CVmMMAvi.h"

#include "media/CVmMM.h"
#include "platform/VideoDevice.h"
#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

namespace {

// Positional fields read by the shared base methods: the worker's video command ids for open,
// play, stop, pause and seek, the name "AVI", and the player query that tells whether the video
// plays.
const multimedia::Device kVideo = {kMmVideoOpen, kMmVideoPlay, kMmVideoStop, kMmVideoPause, kMmVideoSeek, "AVI",
                                   &MciPlayer::VideoPlaying};

}  // namespace

CVmMMAvi::CRegister::CRegister() : CMultimediaRegister(kVideo) {}

bool CVmMMAvi::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("Move", &CRegister::Move);
    AddMethod("Load", &CRegister::Load);
    AddMethod("Play", &CRegister::Play);
    AddMethod("Stop", &CRegister::Stop);
    AddMethod("Pause", &CRegister::Pause);
    AddMethod("SetVolume", &CRegister::SetVolume);
    AddMethod("IsPlaying", &CRegister::IsPlaying);
    AddMethod("SetMCINotBlocking", &CRegister::SetMCINotBlocking);
    AddMethod("Seek", &CRegister::Seek);
    return true;
}

void CVmMMAvi::CRegister::Create(CVmClassBase*, int) { ReturnObject(new CVmMMAvi()); }

intptr_t CVmMMAvi::CRegister::ParentWindow() {
    // 0 when there is no engine state, so the video then has no parent window.
    return g_engineState ? static_cast<intptr_t>(g_engineState->Display().nativeWindow) : 0;
}

void CVmMMAvi::CRegister::Move(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const float fx = GetParamFloat(1, false), fy = GetParamFloat(2, false), fw = GetParamFloat(3, false),
                fh = GetParamFloat(4, false);
    int32_t outerWidth = 0, outerHeight = 0;
    // If the outer size cannot be read and engine state exists, the display's client size is used
    // instead. With neither, both stay 0 and every posted value is 0.
    if (!WindowOuterSize(static_cast<uintptr_t>(ParentWindow()), outerWidth, outerHeight) && g_engineState) {
        outerWidth = g_engineState->Display().clientWidth;
        outerHeight = g_engineState->Display().clientHeight;
    }
    const float w = static_cast<float>(outerWidth), h = static_cast<float>(outerHeight);
    int32_t width = 0, height = 0;
    // Example: with an 800 by 600 outer size, (0.25, 0.5, 0.5, 0.5) posts x 200, y 300, width 400
    // and height 300. The casts truncate toward zero.
    if (fw > 0 || fh > 0) {
        width = static_cast<int32_t>(w * fw);
        height = static_cast<int32_t>(h * fh);
    } else if (CVmMM* worker = multimedia::Worker()) {
        // The video keeps its size: the worker's answer, or no answer in time.
        int32_t x, y;
        // A nonzero answer warns with the overflow message and posts nothing. Without a worker,
        // width and height stay 0.
        if (worker->Query(x, y, width, height) != 0) {
            VmErrorMsg(multimedia::kOverflow);
            return;
        }
    }
    multimedia::PostRect(kMmVideoMove, static_cast<int32_t>(w * fx), static_cast<int32_t>(h * fy), width, height);
}

void CVmMMAvi::CRegister::SetMCINotBlocking(CVmClassBase*, int mode) {
    // With no argument the flag is true. A given argument is read as a bool.
    if (RequireMethodCall(mode)) multimedia::Post(kMmVideoNotBlocking, ArgCount() >= 1 ? GetParamBool(1, false) : true);
}
