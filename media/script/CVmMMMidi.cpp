/*
 * Registers CVmMMMidi on the shared multimedia base with the worker's MIDI command ids. The table
 * holds 0 for seek and Seek is not registered, so scripts get Load, Play, Stop, Pause, SetVolume
 * and IsPlaying, all inherited from the base.
 */
#include "CVmMMMidi.h"

namespace {

const multimedia::Device kSong = {kMmMidiOpen, kMmMidiPlay, kMmMidiStop, kMmMidiPause, 0, "MIDI",
                                  &MciPlayer::MidiPlaying};

}  // namespace

CVmMMMidi::CRegister::CRegister() : CMultimediaRegister(kSong) {}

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
