// The platform's media devices: songs through FluidSynth, MP3 files through
// libav, each into an AudioStream.
#include "platform/MediaDevice.h"

#include <algorithm>
#include <utility>

#include "platform/AudioStream.h"
#include "platform/AvAudioDecoder.h"
#include "platform/MediaFile.h"
#include "platform/MidiSong.h"
#include "platform/OpenAlOutput.h"
#include "platform/ScriptFile.h"
#include "platform/VideoDevice.h"

namespace {

// A device whose file is sound only: decoder D into an AudioStream.
template <class D>
class SoundDevice : public MediaDevice {
public:
    // The stream is given a reference to the decoder. m_decoder is declared before m_stream, so it
    // is built first.
    explicit SoundDevice(std::function<void()> ended) : m_stream(m_decoder, std::move(ended)) {}
    // Stops the stream while the decoder it reads from still exists.
    ~SoundDevice() override { Close(); }

    bool Open(const std::string& path) override {
        // The file is checked and opened before any sound output is. A refused or unreadable file
        // leaves its reason in m_error.
        if (!OpenDecoder(path)) return false;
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
        // Held to the length. With LengthMs 90000, Seek(120000) goes to 90000; a length of 0 or
        // below sends every seek to the start.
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
    // A song's length is not known before it plays, so it counts as 0.
    static int64_t Length(MidiSong&) { return 0; }
    // The file, opened once, to the decoder.
    bool OpenDecoder(const std::string& path);
    void Gain(float gain);

    D m_decoder;
    AudioStream m_stream;
};

// An MP3 file is streamed, read by the MP3 reader alone.
template <>
bool SoundDevice<AvAudioDecoder>::OpenDecoder(const std::string& path) {
    std::shared_ptr<const MediaFile> file = OpenFile(path);
    // A null file already has its reason and refusal flag from OpenFile; the decoder reads the
    // file with the MP3 demuxer only.
    return file && m_decoder.Open(std::move(file), "mp3", m_error);
}
// FluidSynth reads a song's file whole, from memory.
template <>
bool SoundDevice<MidiSong>::OpenDecoder(const std::string& path) {
    std::vector<uint8_t> bytes;
    // The read is capped at kMaxFileBytes, and whichever step fails leaves its reason in m_error.
    return ReadFile(path, MidiSong::kMaxFileBytes, bytes) && m_decoder.Open(std::move(bytes), path, m_error);
}

template <>
void SoundDevice<MidiSong>::Gain(float gain) {
    // A song's level is set in the synthesizer, an MP3's on the stream.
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
    // Not clamped like the general Seek: with a length of 0 that clamp would turn Seek(5000) into
    // a restart, while here MidiSong refuses any time but 0.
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
    std::shared_ptr<void> HoldOutput() override {
        if (!OpenAlOutput::Acquire()) return nullptr;
        // The null pointer carries only the deleter, which releases the output when the last copy
        // is dropped. A failed Acquire returns null, so nothing is released.
        return std::shared_ptr<void>(nullptr, [](void*) { OpenAlOutput::Release(); });
    }
};

}  // namespace

std::shared_ptr<const MediaFile> MediaDevice::OpenFile(const std::string& path) {
    return MediaFile::Open(path, m_error, m_refused);
}

bool MediaDevice::ReadFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes) {
    ScriptFile file = ScriptFile::Open(path, maxBytes);
    const std::string refusal = file.Refusal();
    // The flag is set whenever the rules gave a refusal, and that refusal wins over the open
    // failure as the reason.
    m_refused = !refusal.empty();
    if (!file.IsOpen()) return Fail(m_refused ? refusal : file.Reason());
    return file.ReadAll(bytes) || Fail("'" + path + "' cannot be read");
}

MediaDevices& SystemMediaDevices() {
    static SystemDevices devices;
    return devices;
}
