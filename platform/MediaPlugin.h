/* The media plug-in (QemMedia.so): sound tracks, videos' pictures and
 * frames decoded by libavformat and libavcodec (converted by libswresample
 * and libswscale), and MIDI songs played by FluidSynth, in a shared object
 * the engine loads the first time a media file, a song or a video texture
 * is opened (platform/Plugins.h). This header is the plain C interface both
 * sides compile from.
 *
 * Files are handed over as open descriptors, read with pread from positions
 * of the plug-in's own (never closed by it, nor moved): libavformat reads
 * them with the one demuxer named ("mp3", "avi") and opens no other file or
 * URL whatever the bytes say. Functions that fail write the reason into
 * error[0..errorSize) when given. A handle is used from one thread at a
 * time. */
#ifndef QEM_MEDIA_PLUGIN_H
#define QEM_MEDIA_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_MEDIA_PLUGIN_FILE_NAME "QemMedia.so"
/* Raised whenever the struct below or a function's meaning changes. */
#define QEM_MEDIA_PLUGIN_ABI_VERSION 2

/* A file's first sound, as 16-bit interleaved stereo at a rate asked for. */
typedef struct QemMediaSound QemMediaSound;
/* A MIDI song on the process's one synthesizer. */
typedef struct QemMediaSong QemMediaSong;
/* A video's pictures in order of time, for a player. */
typedef struct QemMediaPictures QemMediaPictures;
/* A video's frames by their number, for a texture. */
typedef struct QemMediaFrames QemMediaFrames;

/* What OpenFrames answers. */
#define QEM_MEDIA_FRAMES_OPENED 0
#define QEM_MEDIA_FRAMES_NO_STREAM 1  /* not an AVI file, no video stream, or one without frames */
#define QEM_MEDIA_FRAMES_NO_DECODER 2 /* no decoder for its compression, or no picture size */
#define QEM_MEDIA_FRAMES_TOO_LARGE 3  /* a side past maxSide, or a picture `fits` refuses */

typedef struct QemMediaFramesInfo {
    int32_t frameWidth; /* the picture's width rounded up to even */
    int32_t height;
    int32_t count;
    uint32_t periodMs; /* the stream's duration over its frame count, at least 1 */
} QemMediaFramesInfo;

typedef struct QemMediaPlugin {
    /* The file's first sound that decodes, at `rate` frames a second; null
     * when it has none. `name` is what the reasons call the file. */
    QemMediaSound* (*OpenSound)(int32_t fd, const char* demuxer, const char* name, int32_t rate, char* error,
                                size_t errorSize);
    /* Milliseconds, 0 when the file does not say. */
    int64_t (*SoundLengthMs)(const QemMediaSound* sound);
    /* Up to `frames` stereo frames into out; fewer only at the end. */
    size_t (*RenderSound)(QemMediaSound* sound, int16_t* out, size_t frames);
    /* To the position (at least 0); 0 when the file cannot seek. */
    int32_t (*SeekSound)(QemMediaSound* sound, int64_t milliseconds);
    void (*CloseSound)(QemMediaSound* sound);

    /* The song in bytes[0..size) (a Standard MIDI File, copied), on the
     * synthesizer, at its start; null when it is none, or the synthesizer
     * cannot start or another song holds it. */
    QemMediaSong* (*OpenSong)(const uint8_t* bytes, size_t size, const char* name, int32_t rate, char* error,
                              size_t errorSize);
    /* `frames` stereo frames into out; 0 once the song has ended. */
    size_t (*RenderSong)(QemMediaSong* song, int16_t* out, size_t frames);
    /* Back to the start; 0 when the song cannot play again. */
    int32_t (*RestartSong)(QemMediaSong* song);
    /* 0 (silent) to 1 (the synthesizer's own level). */
    void (*SetSongGain)(QemMediaSong* song, float gain);
    void (*CloseSong)(QemMediaSong* song);

    /* The file's first video stream that decodes, its pictures at most
     * maxSide on either side; null when there is none. */
    QemMediaPictures* (*OpenPictures)(int32_t fd, const char* demuxer, const char* name, int32_t maxSide,
                                      int32_t* width, int32_t* height, int64_t* lengthMs, char* error,
                                      size_t errorSize);
    /* Decodes the next picture and holds it (in place of the one held):
     * 1 with its time in milliseconds from the stream's start (-1 when it
     * has none); 0 at the end. */
    int32_t (*NextPicture)(QemMediaPictures* pictures, int64_t* milliseconds);
    /* Moves to the key frame at or before the time (the held picture
     * dropped); the next pictures follow from there. */
    void (*SeekPictures)(QemMediaPictures* pictures, int64_t milliseconds);
    /* The held picture scaled into width x height pixels of 32-bit B, G,
     * R, x words, rows `stride` bytes apart, and dropped; 0 when none is
     * held or it cannot be scaled. */
    int32_t (*PutPicture)(QemMediaPictures* pictures, uint8_t* pixels, int32_t width, int32_t height, int32_t stride);
    void (*ClosePictures)(QemMediaPictures* pictures);

    /* The first video stream of an AVI file (every other stream passed
     * over), its pictures at most maxSide on either side and as `fits`
     * allows (asked with width, height, bytes a texel and the copies one
     * frame takes); *frames set when QEM_MEDIA_FRAMES_OPENED. */
    int32_t (*OpenFrames)(int32_t fd, int32_t maxSide, int32_t (*fits)(int32_t, int32_t, int32_t, int32_t),
                          QemMediaFrames** frames, QemMediaFramesInfo* info);
    /* Frame `index` as frameWidth x height texels of blue, green and red
     * bytes, the bottom row first (the added column black), valid until
     * the next call; null when it cannot be decoded. In order they decode
     * on; any other frame is reached from the key frame before it. */
    const uint8_t* (*DecodeFrame)(QemMediaFrames* frames, int32_t index);
    void (*CloseFrames)(QemMediaFrames* frames);

    /* Where the messages of the plug-in's libraries go, one line a call
     * (its end included), a flood of them cut to a few lines and a count;
     * standard error until set. */
    void (*SetLog)(void (*write)(const char* text));
} QemMediaPlugin;

#ifdef __cplusplus
}
#endif

#endif
