// The script class CVmMMMidi: the multimedia worker's one MIDI song. Every
// object drives the same song; the methods post commands to the worker and
// return at once (IsPlaying reads the song's state).
#pragma once

#include "vm/VmRegister.h"

class CVmMMMidi : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmMMMidi";
    const char* ClassName() override { return kClassName; }

    class CRegister : public CVmRegisterClass {
    public:
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

        // CVmMMMidi() and NewMMMidi().
        void Create(CVmClassBase* object, int mode);

    private:
        void Load(CVmClassBase* object, int mode);
        void Play(CVmClassBase* object, int mode);
        void Stop(CVmClassBase* object, int mode);
        void Pause(CVmClassBase* object, int mode);
        void SetVolume(CVmClassBase* object, int mode);
        void IsPlaying(CVmClassBase* object, int mode);
    };
};
