// A MIDI song played by FluidSynth on the process's one synthesizer, in the
// media plug-in (MediaPlugin.h): the synthesizer and its General MIDI
// SoundFont are made for the first song and kept for the later ones, and
// one song holds it at a time. The song moves only while its stream plays;
// it ends when its last event has played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AudioStream.h"
#include "platform/MediaPlugin.h"

class MidiSong : public AudioStream::Decoder {
public:
    // FluidSynth reads a song's file whole.
    static constexpr uint64_t kMaxFileBytes = uint64_t{16} << 20;

    MidiSong() = default;
    ~MidiSong() override;
    MidiSong(const MidiSong&) = delete;
    MidiSong& operator=(const MidiSong&) = delete;

    // Takes the song's bytes (a Standard MIDI File) and the synthesizer,
    // halted at the song's start; false with the reason.
    bool Open(std::vector<uint8_t> bytes, const std::string& name, std::string& error);

    size_t Render(int16_t* out, size_t frames) override;
    // Only the start: a song is played again from its beginning.
    bool Seek(int64_t milliseconds) override;
    // 0 (silent) to 1 (the synthesizer's own level).
    void SetGain(float gain);

private:
    const QemMediaPlugin* m_plugin = nullptr;
    QemMediaSong* m_song = nullptr;
};
