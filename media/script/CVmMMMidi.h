// The script class CVmMMMidi: the multimedia worker's one MIDI song. Every
// object drives the same song; the methods post commands to the worker and
// return at once (IsPlaying reads the song's state).
#pragma once

#include "media/script/MultimediaPosts.h"

class CVmMMMidi : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmMMMidi";
    const char* ClassName() override { return kClassName; }

    class CRegister : public CMultimediaRegister {
    public:
        CRegister();
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        // Load, Play, Stop, Pause, SetVolume, IsPlaying.
        bool RegisterMethods(int32_t n) override;

        // CVmMMMidi() and NewMMMidi().
        void Create(CVmClassBase* object, int mode);
    };
};
