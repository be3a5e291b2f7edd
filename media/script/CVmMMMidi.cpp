#include "CVmMMMidi.h"

#include "media/CVmMM.h"
#include "media/script/MultimediaPosts.h"

bool CVmMMMidi::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("Load", &CRegister::Load);
    AddMethod("Play", &CRegister::Play);
    AddMethod("Stop", &CRegister::Stop);
    AddMethod("Pause", &CRegister::Pause);
    AddMethod("SetVolume", &CRegister::SetVolume);
    AddMethod("IsPlaying", &CRegister::IsPlaying);
    return true;
}

void CVmMMMidi::CRegister::Create(CVmClassBase*, int) { ReturnObject(new CVmMMMidi()); }

void CVmMMMidi::CRegister::Load(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::PostLoad(GetParamString(1, false), kMmMidiOpen);
}

void CVmMMMidi::CRegister::Play(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmMidiPlay, GetParamBool(1, false));
}

void CVmMMMidi::CRegister::Stop(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmMidiStop);
}

void CVmMMMidi::CRegister::Pause(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::Post(kMmMidiPause);
}

void CVmMMMidi::CRegister::SetVolume(CVmClassBase*, int mode) {
    if (RequireMethodCall(mode)) multimedia::PostVolume("MIDI", GetParamFloat(1, false));
}

void CVmMMMidi::CRegister::IsPlaying(CVmClassBase*, int mode) {
    if (!RequireMethodCall(mode)) return;
    const CVmMM* worker = multimedia::Worker();
    VmReturnBool(worker && worker->Player().MidiPlaying());
}
