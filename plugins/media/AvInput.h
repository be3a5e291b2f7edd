// A media file as libavformat reads it: a descriptor the caller keeps open,
// read through I/O of our own with the one demuxer the caller names ("mp3",
// "avi"). libavformat is never given a name, so whatever the bytes say (a
// playlist naming other files, a concat list, a URL) it opens no other file
// and tries no other demuxer. Each reader decodes only the codecs its kind of
// file plays (the lists below), and no picture larger than it asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/avutil.h>
}

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;

// The decoders each kind of stream plays, by libavcodec's names.
namespace AvCodecs {
// An MP3 file's sound: MPEG audio, layers 1 to 3.
extern const char* const kMpegAudio;
// A video's sound track: PCM, the ADPCM and GSM kinds and MPEG audio.
extern const char* const kVideoSound;
// A video's pictures: uncompressed, the run-length, palette and vector
// kinds, Motion JPEG, and MPEG-1, MPEG-2 and MPEG-4 part 2 with their
// H.263 and Microsoft kin.
extern const char* const kVideoPictures;
// Every decoder any stream of the demuxer's files plays (for the format's
// own list).
const char* ForDemuxer(const char* demuxer);
}  // namespace AvCodecs

// Sound that a stream plays: the rates real files use, 1 kHz to 384 kHz,
// and 1 to 8 channels. A file claiming more would have the resampler sized
// for it; one claiming a rate far below would have each of its samples
// become thousands at the output's rate.
constexpr int kMinSoundRate = 1000;
constexpr int kMaxSoundRate = 384000;
constexpr int kMaxSoundChannels = 8;
inline bool PlayableSound(int rate, int channels) {
    return rate >= kMinSoundRate && rate <= kMaxSoundRate && channels >= 1 && channels <= kMaxSoundChannels;
}

class AvInput {
public:
    AvInput() = default;
    ~AvInput() { Close(); }
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;

    // Reads the header of the file open on `fd` with the demuxer; false with
    // the reason. `name` is what the reason calls the file.
    bool Open(int fd, const char* demuxer, const std::string& name, std::string& error);
    void Close();
    // Reads the parameters of the streams of `kind`: every other stream and
    // every attached picture (an MP3 file's cover) is discarded first, so
    // that no decoder but those of `codecs` runs and no picture above
    // `maxPixels` is decoded. A libav error code (negative) or 0.
    int FindStreamInfo(AVMediaType kind, const char* codecs, int64_t maxPixels);
    // Opens the decoder on `codec` when it is one of `codecs`, its pictures
    // at most `maxPixels`; a libav error code or 0.
    static int OpenDecoder(AVCodecContext* codec, const AVCodec* decoder, const char* codecs, int64_t maxPixels);
    // The demuxer's context (null unless open).
    AVFormatContext* Format() const { return m_format; }

private:
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int m_fd = -1;
    int64_t m_position = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
};

// Keeps libav's own log quiet: a file that does not play is answered by the
// opening's error.
void QuietLibav();
// libav's text for an error code.
std::string AvErrorText(int code);
// The text into error[0..size), cut short to fit, when error is given.
void CopyError(const std::string& text, char* error, size_t size);
