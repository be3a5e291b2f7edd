// What the multimedia script classes (CVmMMAvi, CVmMMMidi, CVmMMMp3) share:
// the machine's worker, their posts to it, and the handlers of the methods
// the three have in common, each posting its own device's commands. A full
// ring stops the script with the given message; without a worker nothing is
// posted.
#pragma once

#include <cstdint>
#include <string>

#include "media/MciPlayer.h"
#include "vm/VmRegister.h"

class CVmMM;

namespace multimedia {

enum : int32_t {
    kCannotLoad = 2032,       // "Cannot load the '%s' file."
    kOverflow = 2033,         // "Multimedia Overflow."
    kCannotSetVolume = 2034,  // "Cannot set volume."
};

CVmMM* Worker();
// The command with its arguments; false after the error when the ring is
// full.
bool Post(int32_t type, intptr_t a1 = 0, intptr_t a2 = 0, const std::string& text = std::string(),
          int32_t overflow = kOverflow);
// A command with four arguments.
bool PostRect(int32_t type, int32_t x, int32_t y, int32_t width, int32_t height);

// One device's commands and state.
struct Device {
    int32_t open, play, stop, pause, seek;
    const char* volumeName;
    bool (MciPlayer::*playing)() const;
};

}  // namespace multimedia

// The registration of a multimedia class: its methods post the device's
// commands.
class CMultimediaRegister : public CVmRegisterClass {
protected:
    explicit CMultimediaRegister(const multimedia::Device& device) : m_device(device) {}

    // (file): the name with the open command; a parameter that is no String
    // stops the script with 2032 and posts nothing.
    void Load(CVmClassBase* object, int mode);
    // (repeat or loop)
    void Play(CVmClassBase* object, int mode);
    void Stop(CVmClassBase* object, int mode);
    void Pause(CVmClassBase* object, int mode);
    // (volume): held to 0..1, posted in hundredths.
    void SetVolume(CVmClassBase* object, int mode);
    void IsPlaying(CVmClassBase* object, int mode);
    // (position, unit): milliseconds (unit nonzero, the default), or a
    // percentage with unit 0.
    void Seek(CVmClassBase* object, int mode);

    // The window a file opens in (none but the video's).
    virtual intptr_t ParentWindow() { return 0; }

private:
    const multimedia::Device& m_device;
};
