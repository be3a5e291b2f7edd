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

// Songs written to flood a synthesizer, by name: "tempo 0" and "tempo 1"
// (microseconds a beat: the whole song at once) of 20,000 short notes a
// tick apart (160 KB, 480 ticks a beat); "16 MiB at delta 0", note-on and
// note-off pairs in running status, all at the song's first tick (the
// largest song file a script may load); and "changes at delta 0", 64,000
// notes held on all 16 channels with changes that reach every voice of a
// channel (controllers, pitch bends, resets), all at the first tick.
struct NamedSong {
    std::string name;
    std::string bytes;
};
std::vector<NamedSong> HostileSongs();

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
