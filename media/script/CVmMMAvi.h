// The script class CVmMMAvi: the multimedia worker's one video, shown in a
// window over the engine window. Every object drives the same video; the
// methods post commands to the worker and return at once (IsPlaying reads
// the video's state).
#pragma once

#include "media/script/MultimediaPosts.h"

class CVmMMAvi : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmMMAvi";
    const char* ClassName() override { return kClassName; }

    class CRegister : public CMultimediaRegister {
    public:
        CRegister();
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        // Move, Load, Play, Stop, Pause, SetVolume, IsPlaying,
        // SetMCINotBlocking, Seek.
        bool RegisterMethods(int32_t n) override;

        // CVmMMAvi() and NewMMAvi().
        void Create(CVmClassBase* object, int mode);

    protected:
        // The engine window.
        intptr_t ParentWindow() override;

    private:
        // (x, y, width, height) as fractions of the engine window's outer
        // size; with neither size above 0 the video keeps its size.
        void Move(CVmClassBase* object, int mode);
        // (flag), true when not given.
        void SetMCINotBlocking(CVmClassBase* object, int mode);
    };
};
