// A media file played by the platform: a MIDI song, an MP3 file or a video
// in a window of its own. One device plays one file at a time; its calls come
// from one thread (the multimedia worker), and its own threads only call the
// end callback, once per play that reaches the end of the file without
// repeating.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MediaFile;

class MediaDevice {
public:
    virtual ~MediaDevice() = default;

    // Opens the file, halted at its start; false with the reason in
    // LastError. A device opens one file in its life.
    virtual bool Open(const std::string& path) = 0;
    // Plays from the current position; with repeat, the file starts again at
    // its end without the end callback.
    virtual bool Play(bool repeat) = 0;
    // Holds the position (playing stops at once, nothing is called).
    virtual bool Halt() = 0;
    // Moves to the position (held to the length); a playing device goes on
    // playing from there.
    virtual bool Seek(int64_t milliseconds) = 0;
    virtual int64_t LengthMs() = 0;
    virtual int64_t PositionMs() = 0;
    // 0 (silent) to 1 (the file's own level).
    virtual bool SetVolume(float gain) = 0;
    // Stops everything the device runs; the device opens nothing afterwards.
    virtual void Close() = 0;

    // A video's window: shown or hidden, and placed in its parent's client
    // area. Devices without a window accept and ignore them.
    virtual bool Show(bool) { return true; }
    virtual bool Place(int32_t, int32_t, int32_t, int32_t) { return true; }
    // The video's own size; false without a picture.
    virtual bool VideoSize(int32_t&, int32_t&) { return false; }

    const std::string& LastError() const { return m_error; }
    // Whether Open failed because the file rules refused a file that is there
    // (a FIFO, a device, a folder, one outside a web script's folder, one
    // too large); LastError says why.
    bool Refused() const { return m_refused; }

protected:
    bool Fail(const std::string& text) {
        m_error = text;
        return false;
    }
    // The named file, opened once under the file rules (ScriptFile.h) for a
    // reader that streams it: a regular file, inside the folder script files
    // are kept to (a FIFO would hold the device's thread for ever and a
    // device never end). Null with the reason in LastError otherwise.
    std::shared_ptr<const MediaFile> OpenFile(const std::string& path);
    // The whole named file under the same rules, at most maxBytes; false
    // with the reason in LastError.
    bool ReadFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes);

    std::string m_error;
    bool m_refused = false;
};

enum class MediaKind { Video, Midi, Mp3 };

// Makes the devices of each kind. `ended` is called (from a thread of the
// device) when a play reaches the end of the file; `parent` is the window a
// video's window goes in.
class MediaDevices {
public:
    virtual ~MediaDevices() = default;
    virtual std::unique_ptr<MediaDevice> Make(MediaKind kind, std::function<void()> ended, uintptr_t parent) = 0;
    // Holds what the devices play through (the sound output) while the
    // holder lives, so that a file replacing another does not close it and
    // open it again between them; null when there is nothing to hold.
    virtual std::shared_ptr<void> HoldOutput() { return nullptr; }
};

// The platform's devices: FluidSynth for songs, libav for MP3 files and
// videos, sound through the process's OpenAL output.
MediaDevices& SystemMediaDevices();
