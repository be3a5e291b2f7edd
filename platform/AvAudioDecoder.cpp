/*
 * Adapts the media plug-in's sound handle to AudioStream::Decoder. Open drops any earlier sound,
 * loads the plug-in and opens the file's first sound at AudioStream::kRate, keeping the file open
 * while the handle lives. Length, Render and Seek answer 0 or false when no sound is open.
 */
#include "platform/AvAudioDecoder.h"

#include <utility>

void AvAudioDecoder::Free() {
    // The handle is closed before the file is let go, because the plug-in reads that file's
    // descriptor.
    if (m_sound) m_plugin->CloseSound(m_sound);
    m_sound = nullptr;
    m_file.reset();
}

bool AvAudioDecoder::Open(std::shared_ptr<const MediaFile> file, const char* demuxer, std::string& error) {
    // The earlier sound is freed first, so a failed Open leaves the decoder empty.
    Free();
    m_plugin = MediaPlugin();
    if (!m_plugin) {
        error = kNoMediaPlugin;
        return false;
    }
    if (!file) {
        error = std::string("No reader for ") + demuxer + " files";
        return false;
    }
    // Zero-filled, so the error is an empty string if the plug-in writes no reason.
    char reason[512] = {};
    m_sound = m_plugin->OpenSound(file->Descriptor(), demuxer, file->Name().c_str(), AudioStream::kRate, reason,
                                  sizeof reason);
    if (!m_sound) {
        error = reason;
        return false;
    }
    m_file = std::move(file);
    return true;
}

int64_t AvAudioDecoder::LengthMs() const { return m_sound ? m_plugin->SoundLengthMs(m_sound) : 0; }

size_t AvAudioDecoder::Render(int16_t* out, size_t frames) {
    return m_sound ? m_plugin->RenderSound(m_sound, out, frames) : 0;
}

bool AvAudioDecoder::Seek(int64_t milliseconds) { return m_sound && m_plugin->SeekSound(m_sound, milliseconds); }
