#include "CVmMMMp3.h"

#include <string>

#include "media/CVmMM.h"
#include "media/script/MultimediaPosts.h"

bool CVmMMMp3::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("Load", &CRegister::Load);
    AddMethod("Play", &CRegister::Play);
    AddMethod("Stop", &CRegister::Stop);
    AddMethod("Pause", &CRegister::Pause);
    AddMethod("SetVolume", &CRegister::SetVolume);
    AddMethod("Seek", &CRegister::Seek);
    AddMethod("IsPlaying", &CRegister::IsPlaying);
    return true;
}

void CVmMMMp3::CRegister::Create(CVmClassBase*, int) { ReturnObject(new CVmMMMp3()); }

void CVmMMMp3::CRegister::Load(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::PostLoad(GetParamString(1, false), kMmMp3Open);
}

void CVmMMMp3::CRegister::Play(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmMp3Play, GetParamBool(1, false));
}

void CVmMMMp3::CRegister::Stop(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmMp3Stop);
}

void CVmMMMp3::CRegister::Pause(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmMp3Pause);
}

void CVmMMMp3::CRegister::SetVolume(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::PostVolume("MP3", GetParamFloat(1, false));
}

void CVmMMMp3::CRegister::Seek(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const int32_t position = GetParamInt(1, false), unit = ArgCount() >= 2 ? GetParamInt(2, false) : 1;
    multimedia::Post(kMmMp3Seek, position, unit, std::string(), multimedia::kCannotSetVolume);
}

void CVmMMMp3::CRegister::IsPlaying(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const CVmMM* worker = multimedia::Worker();
    VmReturnBool(worker && worker->Player().Mp3Playing());
}
