// MIDI songs played by FluidSynth on the process's one synthesizer. The
// synthesizer and its General MIDI SoundFont are made for the first song and
// kept for the later ones: reading a large SoundFont takes long, and with
// dynamic sample loading only the samples of the instruments in use are in
// memory. One song holds the synthesizer at a time. The song's player follows
// the samples rendered, so the song moves only while its stream plays; it
// ends when its last event has played.
//
// A song cannot ask more of the synthesizer than it can take: its tempo has
// a floor, and the events that fall due wait in the song's own queue, from
// which each block of 64 frames sends what the synthesizer's queue of voice
// changes holds for that block (FluidSynth drops, and complains about, any
// change past its queue's end).
#include "Song.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "LibraryLog.h"

namespace {

constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
// FluidSynth's own gain, at full synthesizer volume.
constexpr float kSynthGain = 0.4f;
// A Standard MIDI File starts with its header chunk.
constexpr char kHeaderId[] = "MThd";
constexpr size_t kHeaderBytes = 14;
// FluidSynth renders in blocks of this many frames, and plays the events
// due at each block's start.
constexpr size_t kBlockFrames = 64;
// The player hands over meta events too (tempo, texts: types below the
// channel messages' status bytes); the synthesizer has no use for them.
constexpr int kFirstChannelMessage = 0x80;
constexpr int kSetTempo = 0x51;
constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
// FluidSynth's queue of voice changes holds this many entries a voice of its
// polyphony and is emptied at each block. What an event adds to it is
// guessed high: a note-on may start two voices, each taking up to about 50
// entries when it takes over a sounding one; a note-off reaches the few
// voices of its key; anything else (controllers, pitch bends, resets) may
// change every sounding voice in a few places. One block sends at most
// half the queue's worth.
constexpr int kQueueEntriesPerVoice = 64;
constexpr int kNoteOnEntries = 128;
constexpr int kNoteOffEntries = 32;
constexpr int kEntriesPerSoundingVoice = 16;

// FluidSynth's messages go to the engine's log through the rate limit, but
// for its debugging chatter (a line for every instrument chosen), which its
// own release builds do not print either.
void ToLibraryLog(int level, const char* message, void*) {
    static const char* const kLevels[] = {"panic", "error", "warning", "info"};
    if (level < FLUID_PANIC || level > FLUID_INFO) return;
    LibraryLog::Process().Line("FluidSynth", std::string(kLevels[level]) + ": " + (message ? message : ""));
}

bool StartsNote(fluid_midi_event_t* event) {
    return fluid_midi_event_get_type(event) == kNoteOn && fluid_midi_event_get_velocity(event) > 0;
}

// The most entries an event may add to the synthesizer's queue, with
// `voices` sounding.
int QueueEntries(fluid_midi_event_t* event, int voices) {
    const int type = fluid_midi_event_get_type(event);
    if (StartsNote(event)) return kNoteOnEntries;
    if (type == kNoteOn || type == kNoteOff) return kNoteOffEntries;
    return kEntriesPerSoundingVoice * (voices + 1);
}

// The process's synthesizer: made with its SoundFont for the first song,
// then lent to one song at a time.
class Synthesizer {
public:
    // Kept to the process's end: a stream's thread may still render while
    // the process ends.
    static Synthesizer& Process() {
        static Synthesizer* synthesizer = [] {
            for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
                fluid_set_log_function(level, ToLibraryLog, nullptr);
            return new Synthesizer;
        }();
        return *synthesizer;
    }

    // The synthesizer, reset, at full gain; null with the reason when it
    // cannot start or another song holds it.
    fluid_synth_t* Take(int32_t rate, std::string& error) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_held) {
            error = "Another song holds the synthesizer";
            return nullptr;
        }
        if (!m_synth && !Make(rate, error)) return nullptr;
        m_held = true;
        fluid_synth_system_reset(m_synth);
        fluid_synth_set_gain(m_synth, kSynthGain);
        return m_synth;
    }

    // Every note off and every channel back on its first instrument, so
    // that only those instruments' samples stay loaded.
    void Give() {
        std::lock_guard<std::mutex> guard(m_lock);
        fluid_synth_system_reset(m_synth);
        m_held = false;
    }

private:
    bool Make(int32_t rate, std::string& error) {
        m_settings = new_fluid_settings();
        if (!m_settings) {
            error = "Cannot start the synthesizer";
            return false;
        }
        fluid_settings_setnum(m_settings, "synth.sample-rate", rate > 0 ? rate : 44100);
        fluid_settings_setstr(m_settings, "player.timing-source", "sample");
        // The player's end must not reset the synthesizer under the song's
        // last events, which may still wait to be sent; the song resets it.
        fluid_settings_setint(m_settings, "player.reset-synth", 0);
        fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        fluid_settings_setnum(m_settings, "synth.gain", kSynthGain);
        // Samples are read as instruments are chosen, not the whole font.
        fluid_settings_setint(m_settings, "synth.dynamic-sample-loading", 1);
        m_synth = new_fluid_synth(m_settings);
        std::string soundFont = kDefaultSoundFont;
        char* font = nullptr;
        if (fluid_settings_dupstr(m_settings, "synth.default-soundfont", &font) == FLUID_OK && font && *font)
            soundFont = font;
        fluid_free(font);
        if (!m_synth) {
            error = "Cannot start the synthesizer";
        } else if (fluid_synth_sfload(m_synth, soundFont.c_str(), 1) == FLUID_FAILED) {
            error = "Cannot load the SoundFont " + soundFont;
        } else {
            return true;
        }
        if (m_synth) delete_fluid_synth(m_synth);
        delete_fluid_settings(m_settings);
        m_synth = nullptr;
        m_settings = nullptr;
        return false;
    }

    std::mutex m_lock;
    bool m_held = false;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
};

}  // namespace

QemMediaSong::~QemMediaSong() {
    m_waiting.clear();
    if (m_player) {
        fluid_player_stop(m_player);
        delete_fluid_player(m_player);
    }
    if (m_synth) Synthesizer::Process().Give();
    LibraryLog::Process().Flush();
}

bool QemMediaSong::Open(std::vector<uint8_t> bytes, const std::string& name, int32_t rate, std::string& error) {
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kHeaderId, 4) != 0) {
        error = "Not a MIDI file: " + name;
        return false;
    }
    m_bytes = std::move(bytes);
    m_name = name;
    m_synth = Synthesizer::Process().Take(rate, error);
    return m_synth && Restart(error);
}

size_t QemMediaSong::Render(int16_t* out, size_t frames) {
    size_t done = 0;
    // One block at a time, so that the events sent before a block are the
    // only ones its start hands to the voices.
    while (m_player && done < frames && !Ended()) {
        SendWaiting();
        const size_t n = std::min(kBlockFrames, frames - done);
        fluid_synth_write_s16(m_synth, static_cast<int>(n), out + 2 * done, 0, 2, out + 2 * done, 1, 2);
        done += n;
    }
    return done;
}

bool QemMediaSong::Restart() {
    if (!m_synth) return false;
    std::string error;
    return Restart(error);
}

void QemMediaSong::SetGain(float gain) {
    if (m_synth) fluid_synth_set_gain(m_synth, kSynthGain * gain);
}

int QemMediaSong::Arrived(void* data, fluid_midi_event_t* event) {
    QemMediaSong& song = *static_cast<QemMediaSong*>(data);
    const int type = fluid_midi_event_get_type(event);
    if (type >= kFirstChannelMessage) {
        song.m_waiting.push_back(event);
    } else if (type == kSetTempo) {
        // The player takes the tempo from the event once this returns; below
        // the floor, the floor stands in for it (the event keeps its
        // microseconds a beat where a note keeps its key).
        const bool floored = fluid_midi_event_get_key(event) < kMinMicrosecondsPerBeat;
        if (floored)
            fluid_player_set_tempo(song.m_player, FLUID_PLAYER_TEMPO_EXTERNAL_MIDI, kMinMicrosecondsPerBeat);
        else if (song.m_tempoFloored)
            fluid_player_set_tempo(song.m_player, FLUID_PLAYER_TEMPO_INTERNAL, 1.0);
        song.m_tempoFloored = floored;
    }
    return FLUID_OK;
}

void QemMediaSong::SendWaiting() {
    if (m_waiting.empty()) return;
    const int polyphony = fluid_synth_get_polyphony(m_synth);
    int voices = fluid_synth_get_active_voice_count(m_synth);
    int room = polyphony * kQueueEntriesPerVoice / 2;
    for (int sent = 0; sent < kEventsPerBlock && !m_waiting.empty(); ++sent) {
        fluid_midi_event_t* event = m_waiting.front();
        const int entries = QueueEntries(event, voices);
        if (entries > room && sent > 0) break;
        room -= entries;
        if (StartsNote(event)) voices = std::min(polyphony, voices + 2);
        fluid_synth_handle_midi_event(m_synth, event);
        m_waiting.pop_front();
    }
}

bool QemMediaSong::Ended() {
    if (!m_waiting.empty()) return false;
    const int total = fluid_player_get_total_ticks(m_player);
    return fluid_player_get_status(m_player) != FLUID_PLAYER_PLAYING ||
           (total > 0 && fluid_player_get_current_tick(m_player) >= total);
}

bool QemMediaSong::Restart(std::string& error) {
    m_waiting.clear();
    m_tempoFloored = false;
    if (m_player) {
        fluid_player_stop(m_player);
        delete_fluid_player(m_player);
        m_player = nullptr;
    }
    fluid_synth_system_reset(m_synth);
    // The player keeps a copy of the bytes: it never opens the file.
    m_player = new_fluid_player(m_synth);
    if (!m_player || fluid_player_set_playback_callback(m_player, Arrived, this) != FLUID_OK ||
        fluid_player_add_mem(m_player, m_bytes.data(), m_bytes.size()) != FLUID_OK ||
        fluid_player_play(m_player) != FLUID_OK) {
        error = "Cannot play " + m_name;
        return false;
    }
    // A silent first block (nothing has been sent) makes the player read the
    // song and hand over its first events here, not in the stream's first
    // Render: a large song takes seconds to read, which would hold the
    // stream's thread (and whoever waits for it) that long.
    int16_t silent[kBlockFrames * 2];
    fluid_synth_write_s16(m_synth, static_cast<int>(kBlockFrames), silent, 0, 2, silent, 1, 2);
    return true;
}
