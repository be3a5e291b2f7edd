// The trace file a character reader leaves next to the files it reads: the
// text is gathered while the reader runs and written as the whole file when
// it is closed, so that every way out of the reader leaves a complete,
// closed file. Written under the rules of every file a script names (only a
// regular file is overwritten).
#pragma once

#include <string>

class EchoFile {
public:
    EchoFile() = default;
    EchoFile(const EchoFile&) = delete;
    EchoFile& operator=(const EchoFile&) = delete;
    ~EchoFile() { Close(); }

    // Makes the file `path` (empty) or empties it: false when it cannot be
    // written.
    bool Open(const std::string& path);
    // Appends the text of the printf format (nothing while closed).
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes what was gathered; nothing when not open.
    void Close();

private:
    std::string m_path;
    std::string m_text;
    bool m_open = false;
};
