/*
 * Runs the multimedia worker's commands against three Device records (video, MIDI, MP3), each
 * owning at most one platform MediaDevice with an id, a play state, a repeat flag and a volume.
 * Execute routes each command to Open, the play, stop, pause and seek methods, Volume or Notify.
 * Every failure goes through Fail, which stores a message for LastError under m_errorLock. Each
 * open takes a fresh id from m_nextId, which the device's end callback posts back, so Notify acts
 * only for the device still holding that id and still playing. The states are atomic because other
 * threads read them.
 */
#include "media/MciPlayer.h"

#include <algorithm>
#include <utility>

namespace {

// Error texts longer than this are cut to their first 255 characters.
constexpr size_t kErrorLength = 255;
constexpr int32_t kFullSynthVolume = 65535;
constexpr int32_t kFullDeviceVolume = 1000;

// Only these three spellings match, so a name such as "mIdI" counts as unknown.
bool NameIs(const std::string& name, const char* upper, const char* mixed, const char* lower) {
    return name == upper || name == mixed || name == lower;
}

}  // namespace

MciPlayer::MciPlayer(MediaDevices& devices, Poster poster, Refused refused)
    : m_devices(devices), m_post(std::move(poster)), m_refused(std::move(refused)) {}

MciPlayer::~MciPlayer() { CloseEverything(); }

std::string MciPlayer::LastError() const {
    std::lock_guard<std::mutex> guard(m_errorLock);
    return m_lastError;
}

void MciPlayer::VideoRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
    x = m_rect[0];
    y = m_rect[1];
    width = m_rect[2];
    height = m_rect[3];
}

// Returns the result unchanged, so callers can write `return Fail(code, text)`.
int32_t MciPlayer::Fail(int32_t result, const std::string& text) {
    std::lock_guard<std::mutex> guard(m_errorLock);
    m_lastError = text.substr(0, kErrorLength);
    return result;
}

int32_t MciPlayer::DeviceFailure(int32_t result, Device& d) {
    // Uses the device's own message, or "No file is open." when the record has no device.
    return Fail(result, d.device ? d.device->LastError() : std::string("No file is open."));
}

// Types not listed answer kMciOk. Close-and-end answers its own type code rather than kMciOk.
int32_t MciPlayer::Execute(CMMEvent& c) {
    switch (c.type) {
    case kMmSetUp:
        m_notifyWindow = static_cast<uintptr_t>(c.a3);
        return kMciOk;
    case kMmFinishedWindow:
        m_finishedWindow = static_cast<uintptr_t>(c.a1);
        return kMciOk;
    case kMmSetFolder:
        m_folder = c.text;
        return kMciOk;
    case kMmCloseAll:
        return CloseEverything();
    case kMmLastError:
        c.text = LastError();
        return kMciOk;
    case kMmSetVolume:
        return Volume(c.text, c.a2);
    case kMmNotify:
        return Notify(static_cast<uintptr_t>(c.a1), c.a2);
    case kMmMidiOpen:
        return Open(m_midi, MediaKind::Midi, c.text, 0);
    case kMmMidiPlay:
        return MidiPlay(c.a1 != 0);
    case kMmMidiStop:
        // A missing device still reaches Stop so that it reports kMciNoFile. A paused song is left
        // where it is.
        return m_midi.state == kPlaying || !m_midi.device ? Stop(m_midi) : kMciOk;
    case kMmMidiPause:
        return Pause(m_midi);
    case kMmVideoOpen:
        return VideoOpen(c.text, static_cast<uintptr_t>(c.a2));
    case kMmVideoPlay:
        return VideoPlay(c.a1 != 0);
    case kMmVideoStop:
        return Stop(m_video);
    case kMmVideoPause:
        return Pause(m_video);
    case kMmVideoSetRect:
        // Only records the rectangle. The next VideoOpen places it, and m_rectGiven keeps that
        // open from replacing it with the video's own size.
        m_rect[0] = static_cast<int32_t>(c.a1);
        m_rect[1] = static_cast<int32_t>(c.a2);
        m_rect[2] = static_cast<int32_t>(c.a3);
        m_rect[3] = static_cast<int32_t>(c.a4);
        m_rectGiven = true;
        return kMciOk;
    case kMmVideoQuery:
        c.a1 = m_rect[0];
        c.a2 = m_rect[1];
        c.a3 = m_rect[2];
        c.a4 = m_rect[3];
        return kMciOk;
    // Unlike SetRect, this leaves m_rectGiven unchanged but places an open video at once.
    case kMmVideoMove:
        m_rect[0] = static_cast<int32_t>(c.a1);
        m_rect[1] = static_cast<int32_t>(c.a2);
        m_rect[2] = static_cast<int32_t>(c.a3);
        m_rect[3] = static_cast<int32_t>(c.a4);
        if (m_video.device && !m_video.device->Place(m_rect[0], m_rect[1], m_rect[2], m_rect[3]))
            return DeviceFailure(kMciMoveFailed, m_video);
        return kMciOk;
    case kMmVideoNotBlocking:
        m_notBlocking = c.a1 != 0;
        return kMciOk;
    case kMmVideoSeek:
        return VideoSeek(c.a1, c.a2 != 0);
    case kMmMp3Open:
        return Open(m_mp3, MediaKind::Mp3, c.text, 0);
    case kMmMp3Play:
        return Mp3Play(c.a1 != 0);
    case kMmMp3Stop:
        return m_mp3.state == kPlaying || !m_mp3.device ? Stop(m_mp3) : kMciOk;
    case kMmMp3Pause:
        return Pause(m_mp3);
    case kMmMp3Seek:
        // Checked here because Seek dereferences the device without a check.
        if (!m_mp3.device) return Fail(kMciNoFile, "No file is open.");
        return Seek(m_mp3, c.a1, c.a2 != 0);
    case kMmCloseAndEnd:
        CloseEverything();
        return kMmCloseAndEnd;
    default:
        return kMciOk;
    }
}

int32_t MciPlayer::Open(Device& d, MediaKind kind, const std::string& name, uintptr_t parent) {
    // The output stays open from the file closed to the one opened: opening
    // it again takes longer than the file.
    const std::shared_ptr<void> output = d.device ? m_devices.HoldOutput() : nullptr;
    // Any earlier device is closed here, while `output` keeps the output held until this method
    // returns.
    Close(d);
    // The id is used up even when the open fails, so ids never repeat.
    const int32_t id = m_nextId++;
    // The callback captures a copy of the poster and the id, not `this`, so it depends on no
    // member of the player.
    Poster post = m_post;
    std::unique_ptr<MediaDevice> device =
        m_devices.Make(kind, [post, id] { if (post) post(kMciNotifyMessage, kMciNotifySuccessful, id); }, parent);
    if (!device) return Fail(kMciOpenFailed, "No device plays this kind of file.");
    // The folder is prefixed as given, with no separator added: folder "music/" and name "a.mid"
    // open "music/a.mid".
    if (!device->Open(m_folder + name)) {
        const int32_t result = Fail(kMciOpenFailed, device->LastError());
        // The refusal callback runs only when the device reports a refusal. The record was already
        // closed above, so a failed open leaves it empty.
        if (device->Refused() && m_refused) m_refused(name, device->LastError());
        device->Close();
        return result;
    }
    d.device = std::move(device);
    d.id = id;
    d.state = kStopped;
    d.repeat = false;
    // MIDI takes the volume stored by Volume, even one set before any song was open. Other kinds
    // only reset the recorded level to 1000 and do not call the device.
    if (kind == MediaKind::Midi) {
        d.device->SetVolume(static_cast<float>(m_synthVolume) / kFullSynthVolume);
    } else {
        d.volume = kFullDeviceVolume;
    }
    return kMciOk;
}

void MciPlayer::Close(Device& d) {
    if (d.device) {
        d.device->Close();
        d.device.reset();
    }
    d.id = -1;
    d.state = kStopped;
    d.repeat = false;
}

int32_t MciPlayer::Rewind(Device& d, int32_t haltFailure, int32_t rewindFailure) {
    // Requires an open device. Used by Stop and by Notify's MP3 end.
    if (!d.device->Halt()) return DeviceFailure(haltFailure, d);
    if (!d.device->Seek(0)) return DeviceFailure(rewindFailure, d);
    if (&d == &m_video) d.device->Show(false);
    d.state = kStopped;
    return kMciOk;
}

int32_t MciPlayer::Stop(Device& d) {
    if (!d.device) return Fail(kMciNoFile, "No file is open.");
    if (d.state == kStopped) return kMciOk;
    // The video reports kMciStopFailed for both a failed halt and a failed rewind.
    return Rewind(d, kMciStopFailed, &d == &m_video ? kMciStopFailed : kMciRewindFailed);
}

int32_t MciPlayer::Pause(Device& d) {
    if (!d.device) return Fail(kMciNoFile, "No file is open.");
    // Pausing something that is stopped or already paused does nothing and succeeds.
    if (d.state != kPlaying) return kMciOk;
    if (!d.device->Halt()) return DeviceFailure(kMciPauseFailed, d);
    d.state = kPaused;
    return kMciOk;
}

int32_t MciPlayer::Seek(Device& d, int64_t position, bool milliseconds) {
    // A negative length counts as 0.
    const int64_t length = std::max<int64_t>(d.device->LengthMs(), 0);
    position = std::max<int64_t>(position, 0);
    // Without milliseconds, the position is a percentage capped at 100. For a length of 8000 ms,
    // 50 gives 4000 and 150 gives 8000. With milliseconds it is capped at the length.
    const int64_t target = milliseconds ? std::min(position, length) : std::min<int64_t>(position, 100) * length / 100;
    if (!d.device->Seek(target)) return DeviceFailure(kMciSeekFailed, d);
    return kMciOk;
}

int32_t MciPlayer::VideoOpen(const std::string& name, uintptr_t parent) {
    const int32_t result = Open(m_video, MediaKind::Video, name, parent);
    if (result != kMciOk) return result;
    MediaDevice& device = *m_video.device;
    // The window stays hidden until VideoPlay shows it.
    device.Show(false);
    if (!m_rectGiven) {
        int32_t width = 0, height = 0;
        device.VideoSize(width, height);
        m_rect[0] = 0;
        m_rect[1] = 0;
        m_rect[2] = width;
        m_rect[3] = height;
    }
    device.Place(m_rect[0], m_rect[1], m_rect[2], m_rect[3]);
    return kMciOk;
}

int32_t MciPlayer::VideoPlay(bool repeat) {
    Device& d = m_video;
    if (!d.device) return Fail(kMciNoFile, "No file is open.");
    if (d.state == kPlaying) return kMciAlreadyPlaying;
    if (d.state == kPaused) {
        // A resume keeps the repeat flag of the first play and ignores the new argument.
        if (!d.device->Play(d.repeat)) return DeviceFailure(kMciResumeFailed, d);
    } else {
        d.device->Show(true);
        if (!d.device->Play(repeat)) return DeviceFailure(kMciPlayFailed, d);
        d.repeat = repeat;
    }
    d.state = kPlaying;
    return kMciOk;
}

int32_t MciPlayer::VideoSeek(intptr_t position, bool milliseconds) {
    Device& d = m_video;
    if (!d.device) return Fail(kMciNoFile, "No file is open.");
    const bool playing = d.state == kPlaying;
    // A playing video is halted before the seek and restarted afterwards without repeat, so
    // seeking ends a loop.
    if (playing && !d.device->Halt()) return DeviceFailure(kMciSeekFailed, d);
    const int32_t result = Seek(d, position, milliseconds);
    if (result != kMciOk) return result;
    if (playing) {
        if (!d.device->Play(false)) return DeviceFailure(kMciSeekFailed, d);
        d.repeat = false;
    }
    return kMciOk;
}

int32_t MciPlayer::MidiPlay(bool loop) {
    Device& d = m_midi;
    if (!d.device) return Fail(kMciNoFile, "No file is open.");
    if (d.state == kPlaying) return kMciAlreadyPlaying;
    if (d.state == kPaused) {
        // The MIDI device never loops by itself. Notify restarts the song when the repeat flag is
        // set.
        if (!d.device->Play(false)) return DeviceFailure(kMciResumeFailed, d);
    } else {
        d.repeat = loop;
        if (!d.device->Play(false)) return DeviceFailure(kMciPlayFailed, d);
    }
    d.state = kPlaying;
    return kMciOk;
}

int32_t MciPlayer::Mp3Play(bool repeat) {
    Device& d = m_mp3;
    if (!d.device) return Fail(kMciNoFile, "No file is open.");
    if (d.state == kPlaying) return kMciAlreadyPlaying;
    // A paused MP3 goes through Play as well, and the new repeat flag replaces the old one.
    if (!d.device->Play(repeat)) return DeviceFailure(kMciPlayFailed, d);
    d.repeat = repeat;
    d.state = kPlaying;
    return kMciOk;
}

int32_t MciPlayer::Volume(const std::string& name, intptr_t volume) {
    // Values above 100 fail. Negative values become 0.
    if (volume > 100) return Fail(kMciVolumeTooHigh, "The volume is above 100.");
    volume = std::max<intptr_t>(volume, 0);
    if (NameIs(name, "MIDI", "Midi", "midi")) {
        // For example, 50 gives 50*65535/100 = 32767. The value is kept when no song is open.
        m_synthVolume = static_cast<int32_t>(volume * kFullSynthVolume / 100);
        if (m_midi.device && !m_midi.device->SetVolume(static_cast<float>(m_synthVolume) / kFullSynthVolume))
            return DeviceFailure(kMciVolumeFailed, m_midi);
        return kMciOk;
    }
    Device* d = NameIs(name, "AVI", "Avi", "avi") ? &m_video : NameIs(name, "MP3", "Mp3", "mp3") ? &m_mp3 : nullptr;
    if (!d) return Fail(kMciUnknownDevice, "Unknown device: " + name);
    // The video and MP3 need an open file, unlike MIDI.
    if (!d->device) return Fail(kMciVolumeFailed, "No file is open.");
    // For example, 50 gives 500, which is passed to the device as 0.5.
    const int32_t level = static_cast<int32_t>(volume * 10);
    if (!d->device->SetVolume(static_cast<float>(level) / kFullDeviceVolume)) return DeviceFailure(kMciVolumeFailed, *d);
    d->volume = level;
    return kMciOk;
}

int32_t MciPlayer::Notify(uintptr_t flags, intptr_t id) {
    // An id from a closed or replaced file matches no record and falls through to the final
    // branch.
    if (m_midi.device && id == m_midi.id && m_midi.state == kPlaying) {
        // A looping song starts again from its beginning; it plays on
        // meanwhile, as IsPlaying sees it.
        if (m_midi.repeat && m_midi.device->Seek(0) && m_midi.device->Play(false)) return kMciOk;
        m_midi.state = kStopped;
    } else if (m_video.device && id == m_video.id && m_video.state == kPlaying) {
        // MIDI ends on any flags, but the video and MP3 end only on a successful notification.
        if (flags != kMciNotifySuccessful) return kMciOk;
        // Failures here are ignored, and the video still counts as stopped.
        m_video.device->Halt();
        m_video.device->Seek(0);
        m_video.device->Show(false);
        m_video.state = kStopped;
    } else if (m_mp3.device && id == m_mp3.id && m_mp3.state == kPlaying) {
        if (flags != kMciNotifySuccessful) return kMciOk;
        const int32_t result = Rewind(m_mp3, kMciStopFailed, kMciRewindFailed);
        // If the rewind fails, no finished message is posted.
        if (result != kMciOk) return result;
    } else {
        return kMciOk;
    }
    // A finished window must have been set, but the poster is given only the message and zeros,
    // not that window.
    if (m_finishedWindow && m_post) m_post(kMciFinishedMessage, 0, 0);
    return kMciOk;
}

int32_t MciPlayer::CloseEverything() {
    for (Device* d : {&m_midi, &m_mp3, &m_video}) {
        // Only playing devices are halted before each record is closed, in the order MIDI, MP3,
        // video.
        if (d->device && d->state == kPlaying) d->device->Halt();
        Close(*d);
    }
    return kMciOk;
}
