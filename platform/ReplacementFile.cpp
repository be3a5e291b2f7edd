#include "platform/ReplacementFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/FileSystem.h"

namespace {

// Tries before a folder whose fresh names are all taken is given up.
constexpr int kFreshNameTries = 100;

// Six letters or digits nobody can foresee (a counter mixed with the clock
// when the system has no randomness to give).
std::string FreshSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        bits = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ (static_cast<uint64_t>(getpid()) << 40) ^ ++counter;
    }
    std::string suffix(6, 'A');
    for (char& c : suffix) {
        c = kLetters[bits % (sizeof kLetters - 1)];
        bits /= sizeof kLetters - 1;
    }
    return suffix;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& path, mode_t mode) {
    // In the same folder, so that the rename never crosses file systems.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (m_name.empty() || m_name == "." || m_name == "..") return;
    // Opened once and asked whose it is; every name below is taken in the
    // folder so opened, whatever the path's other levels become meanwhile.
    m_folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) return;
    struct stat st;
    if (fstat(m_folder, &st) != 0 || (st.st_uid != geteuid() && st.st_uid != 0)) {
        m_foreignFolder = true;
        close(m_folder);
        m_folder = -1;
        return;
    }
    // O_EXCL: an existing name, a link among them, only makes it try
    // another.
    const std::string stem = "." + m_name.substr(0, 64) + ".new-";
    for (int i = 0; i < kFreshNameTries && m_fd < 0; ++i) {
        const std::string fresh = stem + FreshSuffix();
        m_fd = openat(m_folder, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_fd >= 0)
            m_fresh = fresh;
        else if (errno != EEXIST)
            break;
    }
}

ReplacementFile::~ReplacementFile() {
    Abandon();
    if (m_folder >= 0) close(m_folder);
}

bool ReplacementFile::Write(const void* bytes, size_t size) {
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
    m_fd = -1;
    if (m_failed || !closed || renameat(m_folder, m_fresh.c_str(), m_folder, m_name.c_str()) != 0) {
        unlinkat(m_folder, m_fresh.c_str(), 0);
        m_fresh.clear();
        return false;
    }
    m_fresh.clear();
    return true;
}

void ReplacementFile::Abandon() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (!m_fresh.empty()) unlinkat(m_folder, m_fresh.c_str(), 0);
    m_fresh.clear();
}

bool ReplacementFile::WriteAll(const std::string& path, const void* bytes, size_t size) {
    ReplacementFile file(path);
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
    ReplacementFile out(path, (st.st_mode & 0700) | 0600);
    bool copied = out.IsOpen();
    char chunk[65536];
    while (copied) {
        const ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        copied = out.Write(chunk, static_cast<size_t>(n));
    }
    close(in);
    return copied && out.Commit();
}

ReplacementFile::Entry ReplacementFile::EntryAt(const std::string& path, mode_t* mode) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return Missing;
    if (S_ISLNK(st.st_mode)) return Link;
    if (!S_ISREG(st.st_mode)) return NotFile;
    if (st.st_uid != geteuid()) return ForeignFile;
    if (mode) *mode = st.st_mode & 0777;
    return OwnFile;
}
