// The platform's media devices: songs through FluidSynth, MP3 files through
// libav, each into an AudioStream.
#include "platform/MediaDevice.h"

#include <fluidsynth.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/AudioStream.h"
#include "platform/AvAudioDecoder.h"
#include "platform/ScriptFile.h"
#include "platform/VideoDevice.h"

namespace {

constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
// FluidSynth's own gain, at full synthesizer volume.
constexpr float kSynthGain = 0.4f;
// FluidSynth reads a song's file whole; an MP3 file is streamed.
constexpr uint64_t kMaxSongFileBytes = uint64_t{16} << 20;

// A MIDI song on a synthesizer of its own. Its player follows the samples
// rendered, so the song moves only while the stream plays; the song ends
// when its last event has played.
class MidiSong : public AudioStream::Decoder {
public:
    ~MidiSong() override {
        if (m_player) delete_fluid_player(m_player);
        if (m_synth) delete_fluid_synth(m_synth);
        if (m_settings) delete_fluid_settings(m_settings);
    }

    bool Open(const std::string& path, std::string& error) {
        if (!fluid_is_midifile(path.c_str())) {
            error = "Not a MIDI file: " + path;
            return false;
        }
        m_path = path;
        m_settings = new_fluid_settings();
        if (!m_settings) return Failed(error, "Cannot start the synthesizer");
        fluid_settings_setnum(m_settings, "synth.sample-rate", AudioStream::kRate);
        fluid_settings_setstr(m_settings, "player.timing-source", "sample");
        fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        fluid_settings_setnum(m_settings, "synth.gain", kSynthGain);
        m_synth = new_fluid_synth(m_settings);
        if (!m_synth) return Failed(error, "Cannot start the synthesizer");
        char* font = nullptr;
        std::string soundFont = kDefaultSoundFont;
        if (fluid_settings_dupstr(m_settings, "synth.default-soundfont", &font) == FLUID_OK && font && *font)
            soundFont = font;
        fluid_free(font);
        if (fluid_synth_sfload(m_synth, soundFont.c_str(), 1) == FLUID_FAILED)
            return Failed(error, "Cannot load the SoundFont " + soundFont);
        return Restart(error);
    }

    size_t Render(int16_t* out, size_t frames) override {
        if (!m_player || Ended()) return 0;
        fluid_synth_write_s16(m_synth, static_cast<int>(frames), out, 0, 2, out, 1, 2);
        return frames;
    }

    // Only the start: a song is played again from its beginning.
    bool Seek(int64_t milliseconds) override {
        if (milliseconds != 0) return false;
        std::string error;
        return Restart(error);
    }

    void SetGain(float gain) { fluid_synth_set_gain(m_synth, kSynthGain * gain); }

private:
    bool Failed(std::string& error, const std::string& text) {
        error = text;
        return false;
    }

    bool Ended() {
        const int total = fluid_player_get_total_ticks(m_player);
        return fluid_player_get_status(m_player) != FLUID_PLAYER_PLAYING ||
               (total > 0 && fluid_player_get_current_tick(m_player) >= total);
    }

    bool Restart(std::string& error) {
        if (m_player) {
            fluid_player_stop(m_player);
            delete_fluid_player(m_player);
            m_player = nullptr;
        }
        fluid_synth_system_reset(m_synth);
        m_player = new_fluid_player(m_synth);
        if (!m_player || fluid_player_add(m_player, m_path.c_str()) != FLUID_OK ||
            fluid_player_play(m_player) != FLUID_OK)
            return Failed(error, "Cannot play " + m_path);
        return true;
    }

    std::string m_path;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    fluid_player_t* m_player = nullptr;
};

// A device whose file is sound only: decoder D into an AudioStream.
template <class D>
class SoundDevice : public MediaDevice {
public:
    explicit SoundDevice(std::function<void()> ended) : m_stream(m_decoder, std::move(ended)) {}
    ~SoundDevice() override { Close(); }

    bool Open(const std::string& path) override {
        if (!NamedFileOpens(path, MaxFileBytes(m_decoder)) || !m_decoder.Open(path, m_error)) return false;
        if (!m_stream.Open()) return Fail("No sound output opens.");
        return true;
    }
    bool Play(bool repeat) override {
        m_stream.Play(repeat);
        return true;
    }
    bool Halt() override {
        m_stream.Halt();
        return true;
    }
    bool Seek(int64_t milliseconds) override {
        return m_stream.Seek(std::min(milliseconds, std::max<int64_t>(LengthMs(), 0))) || Fail("Cannot seek.");
    }
    int64_t LengthMs() override { return Length(m_decoder); }
    int64_t PositionMs() override { return m_stream.PositionMs(); }
    bool SetVolume(float gain) override {
        Gain(gain);
        return true;
    }
    void Close() override { m_stream.Close(); }

private:
    static int64_t Length(AvAudioDecoder& d) { return d.LengthMs(); }
    static int64_t Length(MidiSong&) { return 0; }
    static uint64_t MaxFileBytes(const AvAudioDecoder&) { return UINT64_MAX; }
    static uint64_t MaxFileBytes(const MidiSong&) { return kMaxSongFileBytes; }
    void Gain(float gain);

    D m_decoder;
    AudioStream m_stream;
};

template <>
void SoundDevice<MidiSong>::Gain(float gain) {
    m_decoder.SetGain(gain);
}
template <>
void SoundDevice<AvAudioDecoder>::Gain(float gain) {
    m_stream.SetGain(gain);
}

// A song's length is not known without playing it: Seek goes only to the
// start.
template <>
bool SoundDevice<MidiSong>::Seek(int64_t milliseconds) {
    return m_stream.Seek(milliseconds) || Fail("A song seeks only to its start.");
}

class SystemDevices : public MediaDevices {
public:
    std::unique_ptr<MediaDevice> Make(MediaKind kind, std::function<void()> ended, uintptr_t parent) override {
        switch (kind) {
        case MediaKind::Midi:
            return std::make_unique<SoundDevice<MidiSong>>(std::move(ended));
        case MediaKind::Mp3:
            return std::make_unique<SoundDevice<AvAudioDecoder>>(std::move(ended));
        case MediaKind::Video:
            return MakeVideoDevice(std::move(ended), parent);
        }
        return nullptr;
    }
};

}  // namespace

bool MediaDevice::NamedFileOpens(const std::string& path, uint64_t maxBytes) {
    const ScriptFile file = ScriptFile::Open(path, maxBytes);
    return file.IsOpen() || Fail(file.Reason());
}

MediaDevices& SystemMediaDevices() {
    static SystemDevices devices;
    return devices;
}
