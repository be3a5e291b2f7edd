// The sound track of a media file (MP3, or a video's audio) as 16-bit stereo
// at AudioStream's rate, decoded by the media plug-in (MediaPlugin.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/AudioStream.h"
#include "platform/MediaFile.h"

class AvAudioDecoder : public AudioStream::Decoder {
public:
    AvAudioDecoder() = default;
    ~AvAudioDecoder() override { Free(); }
    AvAudioDecoder(const AvAudioDecoder&) = delete;
    AvAudioDecoder& operator=(const AvAudioDecoder&) = delete;

    // Reads the file with the demuxer ("mp3", "avi") and decodes its first
    // sound; false with the reason when it has no sound that decodes, or the
    // plug-in cannot be loaded.
    bool Open(std::shared_ptr<const MediaFile> file, const char* demuxer, std::string& error);
    int64_t LengthMs() const;

    size_t Render(int16_t* out, size_t frames) override;
    bool Seek(int64_t milliseconds) override;

private:
    void Free();

    const QemMediaPlugin* m_plugin = nullptr;
    QemMediaSound* m_sound = nullptr;
    // Kept open while the plug-in reads it.
    std::shared_ptr<const MediaFile> m_file;
};
