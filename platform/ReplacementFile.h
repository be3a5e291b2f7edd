// A file written whole under a fresh name in its folder and then renamed
// over the name it is meant for. The folder is reached as FolderWalk walks
// (level by level, no link or folder of another user on the way) and every
// name is then taken in the folder so opened. The fresh file is made
// exclusively (never through a link), so a link planted under any name is
// never followed; and the old file is never rewritten in place, so a reader
// of it, or a library mapped from it, keeps the old bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/FolderWalk.h"

class ReplacementFile {
public:
    // What lay under the name when the file was begun, looked at without
    // following a link.
    enum Entry { Missing, OwnFile, Link, NotFile, ForeignFile };

    // Opens a fresh file beside `path`, made with `mode` (less the umask);
    // IsOpen() tells whether that worked. With `ownFileOnly`, only a name
    // that is missing or holds a regular file of the user's is replaced,
    // and a file replaced keeps its permission bits (`mode` is for a new
    // one). Without `openNow` the folder is only reached: Open begins the
    // file once the caller has looked at where it goes.
    explicit ReplacementFile(const std::string& path, mode_t mode = 0600, bool ownFileOnly = false,
                             bool openNow = true);
    // The same for `name` ('/' separated, relative) inside the held folder
    // `folder`: no link is followed on the way, and folders that are missing
    // are made (0700).
    ReplacementFile(int folder, const std::string& name, mode_t mode = 0600, bool openNow = true);
    // Abandons the file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Begins the fresh file of one made without `openNow`, once the folder
    // was reached; whether it is open.
    bool Open();
    bool IsOpen() const { return m_fd >= 0; }
    // The folder reached (-1 when none) and the name the file takes there.
    int FolderFd() const { return m_folder.Fd(); }
    const std::string& Name() const { return m_name; }
    // How the walk to the folder ended (Opened when the folder was reached).
    WalkResult Walked() const { return m_walked; }
    // What lay under the name (Missing when the folder was not reached).
    Entry Existing() const { return m_existing; }
    // The bytes of the regular file that lay under the name (0 for none).
    uint64_t ExistingBytes() const { return m_existingBytes; }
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

private:
    // Looks at what the name holds and begins the fresh file.
    void Begin();

    std::string m_name;   // the last component of the path
    std::string m_fresh;  // the fresh file's name in the folder
    HeldFolder m_folder;  // every name is taken in it
    mode_t m_mode;
    bool m_ownFileOnly;
    bool m_begun = false;
    int m_fd = -1;
    bool m_failed = false;
    WalkResult m_walked = WalkResult::Failed;
    Entry m_existing = Missing;
    uint64_t m_existingBytes = 0;
};
