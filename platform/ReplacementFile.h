// A file written whole under a fresh name in its folder and then renamed
// over the name it is meant for. The fresh file is made exclusively (never
// through a link), so a link planted under any name is never followed; and
// the old file is never rewritten in place, so a reader of it, or a library
// mapped from it, keeps the old bytes. Nothing is written into a folder that
// is neither the user's nor root's: another user could swap what lies there.
#pragma once

#include <sys/types.h>

#include <string>

class ReplacementFile {
public:
    // Opens a fresh file beside `path`, made with `mode` (less the umask);
    // IsOpen() tells whether that worked.
    explicit ReplacementFile(const std::string& path, mode_t mode = 0600);
    // Abandons the file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The folder is there but belongs to another user (nothing was made).
    bool InForeignFolder() const { return m_foreignFolder; }
    // The fresh file's descriptor (-1 when none).
    int Descriptor() const { return m_fd; }
    // False once any write failed.
    bool Write(const void* bytes, size_t size);
    // Closes the file and renames it to the path; false (and nothing
    // changed at the path) when a write or the rename failed.
    bool Commit();
    // Removes the fresh file; the path keeps what it had.
    void Abandon();

    // Writes `size` bytes as the whole new content of `path`.
    static bool WriteAll(const std::string& path, const void* bytes, size_t size);
    // Copies the regular file at `source` (opened without waiting, so a
    // FIFO is refused at once) as the whole new content of `path`, mode
    // 0600 with the source's owner bits added.
    static bool Copy(const std::string& source, const std::string& path);

    // What lies under a name before it is replaced, looked at without
    // following a link.
    enum Entry { Missing, OwnFile, Link, NotFile, ForeignFile };
    // `mode` (when given) gets an own file's permission bits.
    static Entry EntryAt(const std::string& path, mode_t* mode = nullptr);

private:
    std::string m_name;   // the last component of the path
    std::string m_fresh;  // the fresh file's name in the folder
    int m_folder = -1;    // the folder, opened once: every name is taken in it
    int m_fd = -1;
    bool m_failed = false;
    bool m_foreignFolder = false;
};
