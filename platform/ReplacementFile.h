// A file written whole under a fresh name in its folder and then renamed
// over the name it is meant for. The fresh file is made exclusively (mode
// 0600, never through a link), so a link planted under any name is never
// followed; and the old file is never rewritten in place, so a reader of it,
// or a library mapped from it, keeps the old bytes.
#pragma once

#include <string>

class ReplacementFile {
public:
    // Opens a fresh file beside `path`; IsOpen() tells whether that worked.
    explicit ReplacementFile(const std::string& path);
    // Abandons the file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // False once any write failed.
    bool Write(const void* bytes, size_t size);
    // Closes the file and renames it to the path; false (and nothing
    // changed at the path) when a write or the rename failed.
    bool Commit();
    // Removes the fresh file; the path keeps what it had.
    void Abandon();

    // Writes `size` bytes as the whole new content of `path`.
    static bool WriteAll(const std::string& path, const void* bytes, size_t size);

private:
    std::string m_path;
    std::string m_fresh;
    int m_fd = -1;
    bool m_failed = false;
};
