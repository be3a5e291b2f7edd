// The trace file a character reader leaves next to the files it reads,
// written under the rules of every file a script names (only a regular file
// of the user's is replaced, never one behind a link). The text goes to a
// new file as it is made, a piece at a time, and the file takes the trace's
// name when it is closed. It stops at kMostBytes: past that a last line
// says the trace was cut, and further lines are neither made nor kept, so
// that no input makes the trace (or the memory for it) larger than that.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class ScriptFile;

class EchoFile {
public:
    // The largest trace written.
    static constexpr size_t kMostBytes = size_t{32} << 20;

    EchoFile();
    EchoFile(const EchoFile&) = delete;
    EchoFile& operator=(const EchoFile&) = delete;
    ~EchoFile();

    // Begins the new file for `path`: false when it cannot be written.
    bool Open(const std::string& path);
    // Appends the text of the printf format (nothing while closed).
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes what is still waiting, closes the file and puts it in place of
    // `path`; nothing when not open.
    void Close();

private:
    void Flush();

    std::unique_ptr<ScriptFile> m_file;
    std::string m_waiting;
    size_t m_bytes = 0;  // written and waiting
    bool m_cut = false;
};
