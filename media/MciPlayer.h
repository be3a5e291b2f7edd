// The media player behind the multimedia worker: one video (in a window of
// the engine window), one MIDI song and one MP3 file at a time, each on a
// device of the platform (MediaDevice.h), and their volumes. Every command
// runs on the worker's thread; the playing states are read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/CMMEvent.h"
#include "platform/MediaDevice.h"

// Result codes of the commands (0: success).
enum MciResult : int32_t {
    kMciOk = 0,
    kMciCloseFailed = -1,
    kMciCloseMidiFailed = -4,
    kMciVolumeFailed = -6,
    kMciVolumeTooHigh = -7,
    kMciUnknownDevice = -8,
    kMciOpenFailed = -11,
    kMciReplaceFailed = -12,
    kMciPlayFailed = -13,
    kMciAlreadyPlaying = -14,
    kMciNoFile = -15,
    kMciResumeFailed = -16,
    kMciStopFailed = -17,
    kMciRewindFailed = -18,
    kMciPauseFailed = -19,
    kMciSeekFailed = -20,
    kMciMoveFailed = -21,
};

// The message a device's end of play posts to the notification window, with
// the flags (wParam) and the device id (lParam).
constexpr uint32_t kMciNotifyMessage = 953;
constexpr uintptr_t kMciNotifySuccessful = 1;
// The message the player posts to the finished-message window after a play
// ended.
constexpr uint32_t kMciFinishedMessage = 0x8000;
// The message the worker posts to the engine window when the file rules
// refused a file: its refusals wait in the worker (CVmMM::TakeRefusals).
constexpr uint32_t kMciRefusedMessage = 1041;

class MciPlayer {
public:
    enum State : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };

    // Posts a window message (message, wParam, lParam); called from the
    // devices' threads and the worker.
    using Poster = std::function<void(uint32_t, uintptr_t, intptr_t)>;
    // Told, on the worker's thread, the name of a file whose opening the
    // file rules refused (a FIFO, a device, a folder, one outside a web
    // script's folder) and why.
    using Refused = std::function<void(const std::string& name, const std::string& reason)>;

    MciPlayer(MediaDevices& devices, Poster poster, Refused refused = nullptr);
    ~MciPlayer();
    MciPlayer(const MciPlayer&) = delete;
    MciPlayer& operator=(const MciPlayer&) = delete;

    // Runs the command; its result code. Query (26) writes the video
    // rectangle into the command's a1..a4, command 5 the last error into its
    // text. Close-and-end (41) closes everything and answers 41.
    int32_t Execute(CMMEvent& command);

    // The playing states (any thread).
    bool VideoPlaying() const { return m_video.state == kPlaying; }
    bool MidiPlaying() const { return m_midi.state == kPlaying; }
    bool Mp3Playing() const { return m_mp3.state == kPlaying; }

    // For tests: the synthesizer's volume (0..65535), a device's volume
    // (0..1000), the last error, the video rectangle.
    int32_t SynthesizerVolume() const { return m_synthVolume; }
    int32_t VideoVolume() const { return m_video.volume; }
    int32_t Mp3Volume() const { return m_mp3.volume; }
    std::string LastError() const;
    void VideoRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;

private:
    struct Device {
        std::unique_ptr<MediaDevice> device;
        int32_t id = -1;
        std::atomic<int32_t> state{kStopped};
        bool repeat = false;
        int32_t volume = 1000;
    };

    int32_t Fail(int32_t result, const std::string& text);
    int32_t DeviceFailure(int32_t result, Device& d);
    // Opens the file on a new device of the kind, after closing what the
    // device had.
    int32_t Open(Device& d, MediaKind kind, const std::string& name, uintptr_t parent);
    // Halts and rewinds (the video's window hidden too).
    int32_t Rewind(Device& d, int32_t haltFailure, int32_t rewindFailure);
    void Close(Device& d);
    int32_t Seek(Device& d, int64_t position, bool milliseconds);
    int32_t Volume(const std::string& name, intptr_t volume);
    int32_t Notify(uintptr_t flags, intptr_t id);
    int32_t CloseEverything();

    int32_t VideoOpen(const std::string& name, uintptr_t parent);
    int32_t VideoPlay(bool repeat);
    int32_t VideoSeek(intptr_t position, bool milliseconds);
    int32_t MidiPlay(bool loop);
    int32_t Mp3Play(bool repeat);
    int32_t Stop(Device& d);
    int32_t Pause(Device& d);

    MediaDevices& m_devices;
    Poster m_post;
    Refused m_refused;
    uintptr_t m_notifyWindow = 0;
    uintptr_t m_finishedWindow = 0;
    std::string m_folder;
    int32_t m_nextId = 1;

    Device m_video;
    Device m_midi;
    Device m_mp3;
    int32_t m_rect[4] = {0, 0, 0, 0};
    bool m_rectGiven = false;
    bool m_notBlocking = false;
    int32_t m_synthVolume = 65535;

    mutable std::mutex m_errorLock;
    std::string m_lastError;
};
