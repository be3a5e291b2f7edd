// Media files for tests of the multimedia players, made on the spot: a
// one-note MIDI song written byte by byte, a tone encoded as MP3 and a video
// of one colour (libavformat and libavcodec).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

// A format-0 song: one note (middle C, piano) held for `seconds`.
std::string OneNoteSongBytes(double seconds = 0.5);

// A format-1 song as sequencers write it (480 ticks a beat): a tempo track
// (its name, 4/4, 120 beats a minute, then 60 from the third beat on) and
// a piano track (its name, running status, note-offs as note-ons of
// velocity 0) of three quarter notes: two seconds in all.
std::string SequencerSongBytes();

// A stereo 44.1 kHz sine of `hz` as 16-bit PCM in a wave file, as FFmpeg
// writes it (an INFO list naming the software before the data); false when
// the file could not be written.
bool WriteWaveTone(const std::string& path, double seconds, double hz = 440);

// A playlist (HLS) naming the files as its segments: bytes that a reader
// guessing the format by content would take for a list of other files to
// open.
std::string PlaylistBytes(const std::vector<std::string>& files);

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
