/*
 * Reads a media file through libavformat from a descriptor the caller keeps, with pread at a
 * position of its own, so the library never gets a file name. Open builds an I/O context over Read
 * and Seek, attaches it to a format context opened with the one named demuxer and its whitelists,
 * and refuses every nested open. FindStreamInfo and OpenDecoder pass codec whitelists and a pixel
 * limit to each decode. Close frees the format context before the I/O buffer and context.
 */
#include "AvInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

// The size of the buffer handed to avio_alloc_context, which Read fills.
constexpr int kBufferSize = 32768;

// A demuxer asks this to open any file or URL its bytes name (a playlist's
// entries, a concat list's files): none is opened.
int OpenNothing(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

namespace AvCodecs {

const char* const kMpegAudio = "mp3float,mp3,mp2float,mp2,mp1float,mp1";
const char* const kVideoSound =
    "pcm_u8,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_alaw,pcm_mulaw,adpcm_ms,adpcm_ima_wav,gsm_ms,"
    "mp3float,mp3,mp2float,mp2,mp1float,mp1";
const char* const kVideoPictures =
    "rawvideo,msrle,msvideo1,cinepak,indeo3,indeo4,indeo5,mjpeg,mpeg1video,mpeg2video,mpeg4,msmpeg4v1,"
    "msmpeg4v2,msmpeg4,h263";

const char* ForDemuxer(const char* demuxer) {
    // Built once, on the first call: the AVI list is the sound list and the picture list joined,
    // and its c_str stays valid for the rest of the process.
    static const std::string video = std::string(kVideoSound) + "," + kVideoPictures;
    if (demuxer && std::strcmp(demuxer, "mp3") == 0) return kMpegAudio;
    if (demuxer && std::strcmp(demuxer, "avi") == 0) return video.c_str();
    return "";
}

}  // namespace AvCodecs

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void QuietLibav() {
    // A function-local static is initialised once even with concurrent callers, so the log level
    // is set a single time per process.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
}

void CopyError(const std::string& text, char* error, size_t size) {
    if (!error || size == 0) return;
    // One byte is kept for the terminator: with size 4 and text "abcdef", three bytes are copied
    // and error[3] becomes '\0'.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

int AvInput::Read(void* opaque, uint8_t* buffer, int size) {
    AvInput& in = *static_cast<AvInput*>(opaque);
    ssize_t n;
    // pread at the stored position never uses or moves the descriptor's own file offset; a read
    // interrupted by a signal is retried.
    do n = pread(in.m_fd, buffer, static_cast<size_t>(size), in.m_position);
    while (n < 0 && errno == EINTR);
    if (n < 0) return AVERROR(errno);
    // Zero bytes means the end of the file, which libavformat expects as AVERROR_EOF rather than
    // 0.
    if (n == 0) return AVERROR_EOF;
    in.m_position += n;
    return static_cast<int>(n);
}

int64_t AvInput::Seek(void* opaque, int64_t offset, int whence) {
    AvInput& in = *static_cast<AvInput*>(opaque);
    struct stat st;
    if (fstat(in.m_fd, &st) != 0) return -1;
    const int64_t size = st.st_size;
    // AVSEEK_FORCE is only a hint, so it is cleared before whence is compared.
    whence &= ~AVSEEK_FORCE;
    // AVSEEK_SIZE asks for the file's length only and leaves the position where it was.
    if (whence == AVSEEK_SIZE) return size;
    // Offsets come from the file's own fields: a sum past the range is
    // refused like a place before the start.
    int64_t at = 0;
    if (whence == SEEK_SET)
        at = offset;
    else if (whence == SEEK_CUR) {
        if (__builtin_add_overflow(in.m_position, offset, &at)) return -1;
    } else if (whence == SEEK_END) {
        if (__builtin_add_overflow(size, offset, &at)) return -1;
    } else
        return -1;
    // A position past the end is accepted: the next Read then gets 0 bytes and answers end of
    // file.
    if (at < 0) return -1;
    in.m_position = at;
    return at;
}

bool AvInput::Open(int fd, const char* demuxer, const std::string& name, std::string& error) {
    QuietLibav();
    // Frees whatever an earlier Open left, so one AvInput can be opened again.
    Close();
    m_fd = fd;
    m_position = 0;
    const AVInputFormat* format = demuxer ? av_find_input_format(demuxer) : nullptr;
    if (fd < 0 || !format) {
        error = std::string("No reader for ") + (demuxer ? demuxer : "these") + " files";
        return false;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    if (buffer) m_io = avio_alloc_context(buffer, kBufferSize, 0, this, Read, nullptr, Seek);
    // avio_alloc_context owns the buffer only when it succeeds; if it fails, the buffer is freed
    // here.
    if (!m_io) av_free(buffer);
    m_format = m_io ? avformat_alloc_context() : nullptr;
    if (!m_format) {
        error = "Out of memory";
        Close();
        return false;
    }
    m_format->pb = m_io;
    // With this flag, avformat_close_input leaves the I/O context alone, and Close frees it.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->io_open = OpenNothing;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", demuxer, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Whatever libavformat decodes itself (while it probes) is one of these.
    av_dict_set(&options, "codec_whitelist", AvCodecs::ForDemuxer(demuxer), 0);
    // The URL is null: libavformat reads only through the custom I/O, with the forced demuxer.
    const int code = avformat_open_input(&m_format, nullptr, format, &options);
    av_dict_free(&options);
    if (code < 0) {
        // A failed open frees the context (not our I/O).
        m_format = nullptr;
        error = "Cannot open " + name + ": " + AvErrorText(code);
        Close();
        return false;
    }
    return true;
}

int AvInput::FindStreamInfo(AVMediaType kind, const char* codecs, int64_t maxPixels) {
    if (!m_format) return AVERROR(EINVAL);
    // Probing decodes a stream's first packets, an attached picture whole:
    // only the streams the reader uses are decoded, and they within limits.
    std::vector<AVDictionary*> options(m_format->nb_streams, nullptr);
    // avformat_find_stream_info takes one options dictionary per stream, indexed like the streams.
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        if (stream->codecpar->codec_type != kind || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            stream->discard = AVDISCARD_ALL;
        av_dict_set(&options[i], "codec_whitelist", codecs, 0);
        av_dict_set_int(&options[i], "max_pixels", maxPixels, 0);
    }
    // A file with no streams gets a null options array rather than the data of an empty vector.
    const int code = avformat_find_stream_info(m_format, options.empty() ? nullptr : options.data());
    for (AVDictionary*& o : options) av_dict_free(&o);
    return code;
}

int AvInput::OpenDecoder(AVCodecContext* codec, const AVCodec* decoder, const char* codecs, int64_t maxPixels) {
    if (!codec || !decoder) return AVERROR(EINVAL);
    codec->max_pixels = maxPixels;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "codec_whitelist", codecs, 0);
    const int code = avcodec_open2(codec, decoder, &options);
    av_dict_free(&options);
    return code;
}

void AvInput::Close() {
    if (m_format) avformat_close_input(&m_format);
    if (m_io) {
        // The buffer is freed through the context, because libavformat may have replaced the one
        // allocated in Open.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    // The descriptor is only forgotten, not closed: it stays the caller's.
    m_fd = -1;
}
