// The script class CVmMMMp3: the multimedia worker's one MP3 file. Every
// object drives the same file; the methods post commands to the worker and
// return at once (IsPlaying reads the file's state).
#pragma once

#include "vm/VmRegister.h"

class CVmMMMp3 : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmMMMp3";
    const char* ClassName() override { return kClassName; }

    class CRegister : public CVmRegisterClass {
    public:
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

        // CVmMMMp3() and NewMMMp3().
        void Create(CVmClassBase* object, int mode);

    private:
        void Load(CVmClassBase* object, int mode);
        void Play(CVmClassBase* object, int mode);
        void Stop(CVmClassBase* object, int mode);
        void Pause(CVmClassBase* object, int mode);
        void SetVolume(CVmClassBase* object, int mode);
        // (position, unit): milliseconds, or a percentage with unit 0.
        void Seek(CVmClassBase* object, int mode);
        void IsPlaying(CVmClassBase* object, int mode);
    };
};
