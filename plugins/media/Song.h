// A MIDI song played by FluidSynth on the process's one synthesizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct _fluid_synth_t;
struct _fluid_player_t;
struct _fluid_midi_event_t;

struct QemMediaSong {
public:
    // The fastest tempo a song plays at, in microseconds a beat (3,000 beats
    // a minute, three times what sequencers offer): a tempo of 0 or 1 would
    // play the whole song in one instant.
    static constexpr int kMinMicrosecondsPerBeat = 20000;
    // The events a rendered block (64 frames) sends the synthesizer at most;
    // the rest wait for the next blocks.
    static constexpr int kEventsPerBlock = 64;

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
    // The player's events as they fall due, in order.
    static int Arrived(void* song, _fluid_midi_event_t* event);
    // Sends the waiting events one block may take.
    void SendWaiting();
    bool Ended();
    bool Restart(std::string& error);

    std::vector<uint8_t> m_bytes;
    std::string m_name;
    _fluid_synth_t* m_synth = nullptr;  // held while open
    _fluid_player_t* m_player = nullptr;
    // Events due but not yet sent: the player's own, which live as long as
    // the player.
    std::deque<_fluid_midi_event_t*> m_waiting;
    bool m_tempoFloored = false;
};
