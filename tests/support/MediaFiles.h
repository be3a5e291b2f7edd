// Media files for tests of the multimedia players, made on the spot: a
// one-note MIDI song written byte by byte, a tone encoded as MP3 and a video
// of one colour (libavformat and libavcodec).
#pragma once

#include <cstdint>
#include <string>

namespace qemtest {

// A format-0 song: one note (middle C, piano) held for `seconds`.
std::string OneNoteSongBytes(double seconds = 0.5);

// A stereo 44.1 kHz sine of `hz` encoded as MP3; false when the file could
// not be written.
bool WriteMp3Tone(const std::string& path, double seconds, double hz = 440);

// A video of one colour, in an AVI container: `codec` "rawvideo" (BGR24,
// uncompressed) or another libavcodec encoder (YUV 4:2:0); with sound, a
// 440 Hz tone as PCM.
struct VideoSpec {
    int width = 64, height = 48, fps = 25;
    double seconds = 2;
    uint8_t r = 255, g = 0, b = 0;
    const char* codec = "rawvideo";
    bool sound = false;
    // Encoded pictures: a pattern that moves from frame to frame in place of
    // the colour.
    bool moving = false;
};
bool WriteVideo(const std::string& path, const VideoSpec& spec);

}  // namespace qemtest
