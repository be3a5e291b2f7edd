/*
 * Wraps one plug-in song handle as an AudioStream decoder. Open loads the plug-in and gives it the
 * song's bytes at the stream's rate. Render, Seek and SetGain pass through to the handle, and
 * while none is open they answer 0 or false, or do nothing.
 */
#include "platform/MidiSong.h"

#include "platform/MediaFile.h"

MidiSong::~MidiSong() {
    if (m_song) m_plugin->CloseSong(m_song);
}

bool MidiSong::Open(std::vector<uint8_t> bytes, const std::string& name, std::string& error) {
    // A second Open first closes the earlier song, because the synthesizer takes one song at a
    // time.
    if (m_song) m_plugin->CloseSong(m_song);
    m_song = nullptr;
    m_plugin = MediaPlugin();
    if (!m_plugin) {
        error = kNoMediaPlugin;
        return false;
    }
    char reason[512] = {};
    m_song = m_plugin->OpenSong(bytes.data(), bytes.size(), name.c_str(), AudioStream::kRate, reason, sizeof reason);
    if (!m_song) error = reason;
    return m_song != nullptr;
}

size_t MidiSong::Render(int16_t* out, size_t frames) { return m_song ? m_plugin->RenderSong(m_song, out, frames) : 0; }

// Only 0 restarts the song; any other time, or a missing song, answers false.
bool MidiSong::Seek(int64_t milliseconds) { return milliseconds == 0 && m_song && m_plugin->RestartSong(m_song); }

void MidiSong::SetGain(float gain) {
    if (m_song) m_plugin->SetSongGain(m_song, gain);
}
