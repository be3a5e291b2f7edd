/*
 * Registers CVmMMMp3 on the shared multimedia base with the worker's MP3 command ids, including
 * one for seek. Every registered method, Seek among them, is inherited from the base. Create
 * returns a new object that drives the same worker file as every other.
 */
#include "CVmMMMp3.h"

namespace {

const multimedia::Device kFile = {kMmMp3Open, kMmMp3Play, kMmMp3Stop, kMmMp3Pause, kMmMp3Seek, "MP3",
                                  &MciPlayer::Mp3Playing};

}  // namespace

CVmMMMp3::CRegister::CRegister() : CMultimediaRegister(kFile) {}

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
