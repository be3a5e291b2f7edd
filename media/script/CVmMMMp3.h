// The script class CVmMMMp3: the multimedia worker's one MP3 file. Every
// object drives the same file; the methods post commands to the worker and
// return at once (IsPlaying reads the file's state).
#pragma once

#include "media/script/MultimediaPosts.h"

class CVmMMMp3 : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmMMMp3";
    const char* ClassName() override { return kClassName; }

    class CRegister : public CMultimediaRegister {
    public:
        CRegister();
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        // Load, Play, Stop, Pause, SetVolume, Seek, IsPlaying.
        bool RegisterMethods(int32_t n) override;

        // CVmMMMp3() and NewMMMp3().
        void Create(CVmClassBase* object, int mode);
    };
};
