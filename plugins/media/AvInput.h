// A media file as libavformat reads it: a descriptor the caller keeps open,
// read through I/O of our own with the one demuxer the caller names ("mp3",
// "avi"). libavformat is never given a name, so whatever the bytes say (a
// playlist naming other files, a concat list, a URL) it opens no other file
// and tries no other demuxer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVIOContext;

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
