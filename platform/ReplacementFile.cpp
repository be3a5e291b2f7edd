#include "platform/ReplacementFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

ReplacementFile::ReplacementFile(const std::string& path) : m_path(path) {
    // In the same folder, so that the rename never crosses file systems.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = folder + "." + base.substr(0, 64) + ".new-XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    // mkostemp creates with O_CREAT | O_EXCL and mode 0600: an existing
    // name, a link among them, only makes it try another.
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd >= 0) m_fresh = pattern.data();
}

ReplacementFile::~ReplacementFile() { Abandon(); }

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
    if (m_failed || !closed || rename(m_fresh.c_str(), m_path.c_str()) != 0) {
        unlink(m_fresh.c_str());
        m_fresh.clear();
        return false;
    }
    m_fresh.clear();
    return true;
}

void ReplacementFile::Abandon() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (!m_fresh.empty()) unlink(m_fresh.c_str());
    m_fresh.clear();
}

bool ReplacementFile::WriteAll(const std::string& path, const void* bytes, size_t size) {
    ReplacementFile file(path);
    return file.Write(bytes, size) && file.Commit();
}
