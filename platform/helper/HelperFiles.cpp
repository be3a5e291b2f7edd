#include "HelperFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int MemoryFileOf(const char* name, const void* data, size_t size) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (!WriteFileBytes(fd, data, size)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadFileBytes(int fd, void* out, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, static_cast<uint8_t*>(out) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteFileBytes(int fd, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, static_cast<const uint8_t*>(data) + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

KeptMemoryFile::~KeptMemoryFile() {
    if (m_fd >= 0) close(m_fd);
}

int KeptMemoryFile::Write(const void* data, size_t size) {
    if (m_fd < 0) m_fd = memfd_create(m_name, MFD_CLOEXEC);
    if (m_fd < 0) return -1;
    if (m_size > m_keptBytes && m_size / 2 > size) {
        if (ftruncate(m_fd, static_cast<off_t>(size)) != 0) return -1;
        m_size = size;
    }
    if (!WriteFileBytes(m_fd, data, size)) return -1;
    m_size = std::max<uint64_t>(m_size, size);
    return m_fd;
}
