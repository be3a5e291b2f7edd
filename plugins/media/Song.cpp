// MIDI songs played by FluidSynth on the process's one synthesizer. The
// synthesizer and its General MIDI SoundFont are made for the first song and
// kept for the later ones: reading a large SoundFont takes long, and with
// dynamic sample loading only the samples of the instruments in use are in
// memory. One song holds the synthesizer at a time. The song's player follows
// the samples rendered, so the song moves only while its stream plays; it
// ends when its last event has played.
#include "Song.h"

#include <fluidsynth.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
// FluidSynth's own gain, at full synthesizer volume.
constexpr float kSynthGain = 0.4f;
// A Standard MIDI File starts with its header chunk.
constexpr char kHeaderId[] = "MThd";
constexpr size_t kHeaderBytes = 14;

// The process's synthesizer: made with its SoundFont for the first song,
// then lent to one song at a time.
class Synthesizer {
public:
    // Kept to the process's end: a stream's thread may still render while
    // the process ends.
    static Synthesizer& Process() {
        static Synthesizer* synthesizer = new Synthesizer;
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
    if (m_player) {
        fluid_player_stop(m_player);
        delete_fluid_player(m_player);
    }
    if (m_synth) Synthesizer::Process().Give();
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
    if (!m_player || Ended()) return 0;
    fluid_synth_write_s16(m_synth, static_cast<int>(frames), out, 0, 2, out, 1, 2);
    return frames;
}

bool QemMediaSong::Restart() {
    if (!m_synth) return false;
    std::string error;
    return Restart(error);
}

void QemMediaSong::SetGain(float gain) {
    if (m_synth) fluid_synth_set_gain(m_synth, kSynthGain * gain);
}

bool QemMediaSong::Ended() {
    const int total = fluid_player_get_total_ticks(m_player);
    return fluid_player_get_status(m_player) != FLUID_PLAYER_PLAYING ||
           (total > 0 && fluid_player_get_current_tick(m_player) >= total);
}

bool QemMediaSong::Restart(std::string& error) {
    if (m_player) {
        fluid_player_stop(m_player);
        delete_fluid_player(m_player);
        m_player = nullptr;
    }
    fluid_synth_system_reset(m_synth);
    // The player keeps a copy of the bytes: it never opens the file.
    m_player = new_fluid_player(m_synth);
    if (!m_player || fluid_player_add_mem(m_player, m_bytes.data(), m_bytes.size()) != FLUID_OK ||
        fluid_player_play(m_player) != FLUID_OK) {
        error = "Cannot play " + m_name;
        return false;
    }
    return true;
}
