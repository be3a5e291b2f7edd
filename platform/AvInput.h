// A media file as libavformat reads it. The file is opened once, under the
// file rules (ScriptFile.h), and libavformat reads that descriptor through
// I/O of our own with the one demuxer the caller names ("mp3", "avi"): it is
// never given a name, so whatever the bytes say (a playlist naming other
// files, a concat list, a URL) it opens no other file and tries no other
// demuxer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVIOContext;

// An opened media file, shared by the readers of it (a video's pictures and
// its sound track), each at a position of its own.
class MediaFile {
public:
    // Takes the descriptor; `name` is what messages call the file.
    MediaFile(int descriptor, std::string name);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    // Opens the file under the file rules, for a reader that streams it (no
    // cap on its size): null with the reason, and `refused` set when the
    // rules refused a file that is there (not a regular file, a folder,
    // outside a web script's folder).
    static std::shared_ptr<const MediaFile> Open(const std::string& path, std::string& reason, bool& refused);

    int Descriptor() const { return m_fd; }
    const std::string& Name() const { return m_name; }

private:
    int m_fd;
    std::string m_name;
};

class AvInput {
public:
    AvInput() = default;
    ~AvInput() { Close(); }
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;

    // Reads the file's header with the demuxer; false with the reason.
    bool Open(std::shared_ptr<const MediaFile> file, const char* demuxer, std::string& error);
    void Close();
    // The demuxer's context (null unless open).
    AVFormatContext* Format() const { return m_format; }

private:
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    std::shared_ptr<const MediaFile> m_file;
    int64_t m_position = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
};

// Keeps libav's own log quiet: a file that does not play is answered by the
// opening's error.
void QuietLibav();
// libav's text for an error code.
std::string AvErrorText(int code);
