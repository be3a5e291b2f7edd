/*
 * Writes a file's new content under a fresh hidden name in the target's own folder and renames it
 * over the target on Commit. Abandon, which the destructor also calls, closes and removes the
 * fresh file. The constructors walk to the parent folder once. Open runs Begin, which records what
 * exists at the name and creates the fresh file. Write latches any failure, so Commit removes a
 * partial file instead of installing it. The calls go constructor, Open unless openNow, any
 * Writes, then Commit. WriteAll and Copy follow that order.
 */
#include "platform/ReplacementFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"

namespace {

// Tries before a folder whose fresh names are all taken is given up.
constexpr int kFreshNameTries = 100;

}  // namespace

// The walk result is kept; Open makes nothing unless it is Opened.
ReplacementFile::ReplacementFile(const std::string& path, mode_t mode, bool ownFileOnly, bool openNow)
    : m_mode(mode), m_ownFileOnly(ownFileOnly) {
    // In the same folder, so that the rename never crosses file systems.
    m_walked = WalkToParent(path, m_folder, m_name);
    if (openNow) Open();
}

// Relative to the given folder's descriptor: links are not followed, missing levels are made, and
// there is no own-file restriction.
ReplacementFile::ReplacementFile(int folder, const std::string& name, mode_t mode, bool openNow)
    : m_mode(mode), m_ownFileOnly(false) {
    WalkRules rules;
    rules.followLinks = false;
    rules.makeMissing = true;
    m_walked = WalkToParent(name, m_folder, m_name, rules, folder);
    if (openNow) Open();
}

// m_begun is set even when the walk failed, so Begin runs at most once; a later Open only reports
// the state.
bool ReplacementFile::Open() {
    if (m_walked == WalkResult::Opened && !m_begun) Begin();
    m_begun = true;
    return IsOpen();
}

void ReplacementFile::Begin() {
    mode_t mode = m_mode;
    const bool ownFileOnly = m_ownFileOnly;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW: a link at the name is recorded as Link, not as what it points to.
    if (fstatat(m_folder.Fd(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            m_existing = Link;
        else if (!S_ISREG(st.st_mode))
            m_existing = NotFile;
        else
            m_existing = st.st_uid == geteuid() ? OwnFile : ForeignFile;
        if (S_ISREG(st.st_mode)) m_existingBytes = static_cast<uint64_t>(st.st_size);
    }
    if (ownFileOnly) {
        // With ownFileOnly, a link, a non-regular entry or another user's file leaves no fresh
        // file open, so Open fails.
        if (m_existing != Missing && m_existing != OwnFile) return;
        // Reading st here is sound: OwnFile is only set when fstatat succeeded. The existing
        // file's permission bits are kept.
        if (m_existing == OwnFile) mode = st.st_mode & 0777;
    }
    // O_EXCL: an existing name, a link among them, only makes it try
    // another.
    const std::string stem = "." + m_name.substr(0, 64) + ".new-";
    // Any error other than EEXIST ends the tries at once.
    for (int i = 0; i < kFreshNameTries && m_fd < 0; ++i) {
        const std::string fresh = stem + FreshSuffix();
        m_fd = openat(m_folder.Fd(), fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_fd >= 0)
            m_fresh = fresh;
        else if (errno != EEXIST)
            break;
    }
}

ReplacementFile::~ReplacementFile() { Abandon(); }

bool ReplacementFile::Write(const void* bytes, size_t size) {
    // Once a write has failed, every later Write answers false and Commit discards the file.
    if (m_fd < 0 || m_failed) return false;
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = write(m_fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReplacementFile::Commit() {
    if (m_fd < 0) return false;
    const bool closed = close(m_fd) == 0;
    // Reset so the destructor's Abandon does not close the descriptor again.
    m_fd = -1;
    if (m_failed || !closed || renameat(m_folder.Fd(), m_fresh.c_str(), m_folder.Fd(), m_name.c_str()) != 0) {
        unlinkat(m_folder.Fd(), m_fresh.c_str(), 0);
        m_fresh.clear();
        return false;
    }
    // Cleared after the rename, so Abandon never unlinks whatever later takes the fresh name.
    m_fresh.clear();
    return true;
}

// After Commit both the descriptor and the fresh name are cleared, so this then does nothing.
void ReplacementFile::Abandon() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (!m_fresh.empty()) unlinkat(m_folder.Fd(), m_fresh.c_str(), 0);
    m_fresh.clear();
}

bool ReplacementFile::WriteAll(const std::string& path, const void* bytes, size_t size) {
    ReplacementFile file(path);
    // Commit runs only when every byte was written; otherwise the destructor removes the fresh
    // file.
    return file.Write(bytes, size) && file.Commit();
}

bool ReplacementFile::Copy(const std::string& source, const std::string& path) {
    const int in = OpenRegularFile(source);
    if (in < 0) return false;
    struct stat st;
    if (fstat(in, &st) != 0) {
        close(in);
        return false;
    }
    // Keeps the source's owner bits plus owner read and write, and drops group and other. For
    // example, 0755 gives 0700 and 0444 gives 0600.
    ReplacementFile out(path, (st.st_mode & 0700) | 0600);
    bool copied = out.IsOpen();
    char chunk[65536];
    while (copied) {
        const ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the end of the source and counts as success; a read error makes the copy
            // fail.
            copied = n == 0;
            break;
        }
        copied = out.Write(chunk, static_cast<size_t>(n));
    }
    close(in);
    return copied && out.Commit();
}
