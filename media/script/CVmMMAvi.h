// The script class CVmMMAvi: the multimedia worker's one video, shown in a
// window over the engine window. Every object drives the same video; the
// methods post commands to the worker and return at once (IsPlaying reads
// the video's state).
#pragma once

#include "vm/VmRegister.h"

class CVmMMAvi : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmMMAvi";
    const char* ClassName() override { return kClassName; }

    class CRegister : public CVmRegisterClass {
    public:
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

        // CVmMMAvi() and NewMMAvi().
        void Create(CVmClassBase* object, int mode);

    private:
        // (x, y, width, height) as fractions of the engine window's outer
        // size; with neither size above 0 the video keeps its size.
        void Move(CVmClassBase* object, int mode);
        void Load(CVmClassBase* object, int mode);
        void Play(CVmClassBase* object, int mode);
        void Stop(CVmClassBase* object, int mode);
        void Pause(CVmClassBase* object, int mode);
        void SetVolume(CVmClassBase* object, int mode);
        void IsPlaying(CVmClassBase* object, int mode);
        void SetMCINotBlocking(CVmClassBase* object, int mode);
        // (position, unit): milliseconds, or a percentage with unit 0.
        void Seek(CVmClassBase* object, int mode);
    };
};
