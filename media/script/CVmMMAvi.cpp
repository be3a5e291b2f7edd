#include "CVmMMAvi.h"

#include <string>

#include "media/CVmMM.h"
#include "media/script/MultimediaPosts.h"
#include "platform/VideoDevice.h"
#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

namespace {

// The engine window's id on the display (0 without one).
uintptr_t EngineWindow() { return g_engineState ? g_engineState->Display().nativeWindow : 0; }

}  // namespace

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

void CVmMMAvi::CRegister::Move(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const float fx = GetParamFloat(1, false), fy = GetParamFloat(2, false), fw = GetParamFloat(3, false),
                fh = GetParamFloat(4, false);
    int32_t outerWidth = 0, outerHeight = 0;
    if (!WindowOuterSize(EngineWindow(), outerWidth, outerHeight) && g_engineState) {
        outerWidth = g_engineState->Display().clientWidth;
        outerHeight = g_engineState->Display().clientHeight;
    }
    const float w = static_cast<float>(outerWidth), h = static_cast<float>(outerHeight);
    int32_t width, height;
    if (fw > 0 || fh > 0) {
        width = static_cast<int32_t>(w * fw);
        height = static_cast<int32_t>(h * fh);
    } else {
        int32_t x, y;
        CVmMM* worker = multimedia::Worker();
        if (worker && worker->Query(x, y, width, height) != 0) {
            VmErrorMsg(multimedia::kOverflow);
            return;
        }
        if (!worker) width = height = 0;
    }
    multimedia::PostRect(kMmVideoMove, static_cast<int32_t>(w * fx), static_cast<int32_t>(h * fy), width, height);
}

void CVmMMAvi::CRegister::Load(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode))
        multimedia::PostLoad(GetParamString(1, false), kMmVideoOpen, static_cast<intptr_t>(EngineWindow()));
}

void CVmMMAvi::CRegister::Play(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmVideoPlay, GetParamBool(1, false));
}

void CVmMMAvi::CRegister::Stop(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmVideoStop);
}

void CVmMMAvi::CRegister::Pause(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmVideoPause);
}

void CVmMMAvi::CRegister::SetVolume(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::PostVolume("AVI", GetParamFloat(1, false));
}

void CVmMMAvi::CRegister::IsPlaying(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const CVmMM* worker = multimedia::Worker();
    VmReturnBool(worker && worker->Player().VideoPlaying());
}

void CVmMMAvi::CRegister::SetMCINotBlocking(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmVideoNotBlocking, ArgCount() >= 1 ? GetParamBool(1, false) : true);
}

void CVmMMAvi::CRegister::Seek(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const int32_t position = GetParamInt(1, false), unit = ArgCount() >= 2 ? GetParamInt(2, false) : 1;
    multimedia::Post(kMmVideoSeek, position, unit, std::string(), multimedia::kCannotSetVolume);
}
