// One command to the multimedia worker (CVmMM.h): its type and four
// arguments, which are numbers or window ids at full width, and the text
// (a file name, a folder or a device name) the command carries.
#pragma once

#include <cstdint>
#include <string>

class CMMEvent {
public:
    virtual ~CMMEvent() = default;

    int32_t type = 0;
    intptr_t a1 = 0;
    intptr_t a2 = 0;
    intptr_t a3 = 0;
    intptr_t a4 = 0;
    std::string text;
};

// The command types.
enum MultimediaCommandType : int32_t {
    kMmSetUp = 1,
    kMmFinishedWindow = 2,
    kMmSetFolder = 3,
    kMmCloseAll = 4,
    kMmLastError = 5,
    kMmSetVolume = 6,
    kMmNotify = 7,
    kMmMidiOpen = 11,
    kMmMidiPlay = 12,
    kMmMidiStop = 13,
    kMmMidiPause = 14,
    kMmVideoOpen = 21,
    kMmVideoPlay = 22,
    kMmVideoStop = 23,
    kMmVideoPause = 24,
    kMmVideoSetRect = 25,
    kMmVideoQuery = 26,
    kMmVideoMove = 27,
    kMmVideoNotBlocking = 28,
    kMmVideoSeek = 29,
    kMmMp3Open = 31,
    kMmMp3Play = 32,
    kMmMp3Stop = 33,
    kMmMp3Pause = 34,
    kMmMp3Seek = 35,
    kMmCloseAndEnd = 41,
};
