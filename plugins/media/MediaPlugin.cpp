// QemMedia.so: media files' sound and pictures, video textures' frames and
// MIDI songs (platform/MediaPlugin.h).
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "AvInput.h"
#include "Frames.h"
#include "LibraryLog.h"
#include "Pictures.h"
#include "Song.h"
#include "Sound.h"
#include "platform/MediaPlugin.h"
#include "platform/PluginAbi.h"

namespace {

// A null name becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string Name(const char* name) { return name ? name : ""; }

QemMediaSound* OpenSound(int32_t fd, const char* demuxer, const char* name, int32_t rate, char* error,
                         size_t errorSize) {
    // The nothrow allocation can return null instead of throwing across the plug-in boundary. The
    // preset reason then reports the out-of-memory case, and Open replaces it with its own reason.
    std::unique_ptr<QemMediaSound> sound(new (std::nothrow) QemMediaSound);
    std::string reason = "Out of memory";
    // The unique_ptr deletes the object on any failure. On success, ownership passes to the
    // caller, who gives it back through CloseSound.
    if (sound && sound->Open(fd, demuxer, Name(name), rate, reason)) return sound.release();
    CopyError(reason, error, errorSize);
    return nullptr;
}

int64_t SoundLengthMs(const QemMediaSound* sound) { return sound->LengthMs(); }
size_t RenderSound(QemMediaSound* sound, int16_t* out, size_t frames) { return sound->Render(out, frames); }
int32_t SeekSound(QemMediaSound* sound, int64_t milliseconds) { return sound->Seek(milliseconds); }
void CloseSound(QemMediaSound* sound) { delete sound; }

QemMediaSong* OpenSong(const uint8_t* bytes, size_t size, const char* name, int32_t rate, char* error,
                       size_t errorSize) {
    std::unique_ptr<QemMediaSong> song(new (std::nothrow) QemMediaSong);
    std::string reason = "Out of memory";
    // The song receives its own copy of the bytes, so the caller's buffer need only last for this
    // call.
    if (song && song->Open(std::vector<uint8_t>(bytes, bytes + size), Name(name), rate, reason))
        return song.release();
    CopyError(reason, error, errorSize);
    return nullptr;
}

size_t RenderSong(QemMediaSong* song, int16_t* out, size_t frames) { return song->Render(out, frames); }
int32_t RestartSong(QemMediaSong* song) { return song->Restart(); }
void SetSongGain(QemMediaSong* song, float gain) { song->SetGain(gain); }
void CloseSong(QemMediaSong* song) { delete song; }

QemMediaPictures* OpenPictures(int32_t fd, const char* demuxer, const char* name, int32_t maxSide, int32_t* width,
                               int32_t* height, int64_t* lengthMs, char* error, size_t errorSize) {
    std::unique_ptr<QemMediaPictures> pictures(new (std::nothrow) QemMediaPictures);
    std::string reason = "Out of memory";
    // The size and length are written only on success. On failure the caller's variables are left
    // as they were.
    if (pictures && pictures->Open(fd, demuxer, Name(name), maxSide, reason)) {
        *width = pictures->Width();
        *height = pictures->Height();
        *lengthMs = pictures->LengthMs();
        return pictures.release();
    }
    CopyError(reason, error, errorSize);
    return nullptr;
}

// The bool result becomes 1 or 0. The time is written even at the end of the pictures, where it is
// -1.
int32_t NextPicture(QemMediaPictures* pictures, int64_t* milliseconds) { return pictures->Next(*milliseconds); }
void SeekPictures(QemMediaPictures* pictures, int64_t milliseconds) { pictures->Seek(milliseconds); }
int32_t PutPicture(QemMediaPictures* pictures, uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    return pictures->Put(pixels, width, height, stride);
}
void ClosePictures(QemMediaPictures* pictures) { delete pictures; }

int32_t OpenFrames(int32_t fd, int32_t maxSide, int32_t (*fits)(int32_t, int32_t, int32_t, int32_t),
                   QemMediaFrames** frames, QemMediaFramesInfo* info) {
    *frames = nullptr;
    std::unique_ptr<QemMediaFrames> opened(new (std::nothrow) QemMediaFrames);
    // A failed allocation is reported with the same code as a missing decoder.
    if (!opened) return QEM_MEDIA_FRAMES_NO_DECODER;
    const int32_t result = opened->Open(fd, maxSide, fits, *info);
    // The object is kept only when the result is QEM_MEDIA_FRAMES_OPENED. Any other result leaves
    // *frames null, as set above.
    if (result == QEM_MEDIA_FRAMES_OPENED) *frames = opened.release();
    return result;
}

const uint8_t* DecodeFrame(QemMediaFrames* frames, int32_t index) { return frames->Decode(index); }
void CloseFrames(QemMediaFrames* frames) { delete frames; }

// The writer goes to the process-wide log, so it applies to every object the plug-in has open. A
// null writer means standard error.
void SetLog(void (*write)(const char* text)) { LibraryLog::Process().SetWriter(write); }

// Aggregate initialization is by position, so this order must match the order of the members in
// QemMediaPlugin.
const QemMediaPlugin kInterface = {OpenSound,    SoundLengthMs, RenderSound, SeekSound,   CloseSound,
                                   OpenSong,     RenderSong,    RestartSong, SetSongGain, CloseSong,
                                   OpenPictures, NextPicture,   SeekPictures, PutPicture, ClosePictures,
                                   OpenFrames,   DecodeFrame,   CloseFrames, SetLog};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_MEDIA_PLUGIN_ABI_VERSION; }

// The table has static storage, so this pointer stays valid while the library is loaded.
const void* qemPluginInterface(void) { return &kInterface; }
