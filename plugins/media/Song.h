// A MIDI song played by FluidSynth on the process's one synthesizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct _fluid_synth_t;
struct _fluid_player_t;

struct QemMediaSong {
public:
    QemMediaSong() = default;
    ~QemMediaSong();
    QemMediaSong(const QemMediaSong&) = delete;
    QemMediaSong& operator=(const QemMediaSong&) = delete;

    // Takes the song's bytes (a Standard MIDI File) and the synthesizer,
    // made at `rate` for the first song, halted at the song's start; false
    // with the reason.
    bool Open(std::vector<uint8_t> bytes, const std::string& name, int32_t rate, std::string& error);

    size_t Render(int16_t* out, size_t frames);
    // Back to the start.
    bool Restart();
    // 0 (silent) to 1 (the synthesizer's own level).
    void SetGain(float gain);

private:
    bool Ended();
    bool Restart(std::string& error);

    std::vector<uint8_t> m_bytes;
    std::string m_name;
    _fluid_synth_t* m_synth = nullptr;  // held while open
    _fluid_player_t* m_player = nullptr;
};
