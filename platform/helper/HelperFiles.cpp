#include "HelperFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// No one may write the file or change its size, nor take a seal away.
constexpr int kReadOnlySeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Sealed files are made a whole number of these bytes: a piece a little
// larger than the last fits the same file.
constexpr size_t kSealedFileGrain = size_t{1} << 20;

}  // namespace

int MemoryFileOf(const char* name, const void* data, size_t size) {
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (!WriteFileBytes(fd, data, size) || fcntl(fd, F_ADD_SEALS, kReadOnlySeals) != 0) {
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

int SealedMemoryFile::Write(const void* data, size_t size) {
    if (m_fd >= 0 && (size > m_capacity || (Large() && size < m_capacity / 2))) Close();
    if (m_fd < 0) return Open(data, size) ? m_fd : -1;
    if (size) std::memcpy(m_bytes, data, size);
    return m_fd;
}

bool SealedMemoryFile::Open(const void* data, size_t size) {
    const size_t capacity = std::max<size_t>((size + kSealedFileGrain - 1) / kSealedFileGrain, 1) * kSealedFileGrain;
    const int fd = memfd_create(m_name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    // A new file's pages are made as the first piece is written: through
    // the descriptor, which makes them faster than faults of a mapping do.
    void* bytes = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(capacity)) == 0 && WriteFileBytes(fd, data, size))
        bytes = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Sealed once mapped: the mapping made before writes on; no other
    // mapping, descriptor or process can write at all, or change the size.
    if (bytes == MAP_FAILED ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0) {
        if (bytes != MAP_FAILED) munmap(bytes, capacity);
        close(fd);
        return false;
    }
    // The descriptor handed over is opened for reading alone (the seals
    // hold where the file's own is not at hand).
    const int readOnly = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (readOnly >= 0) close(fd);
    m_fd = readOnly >= 0 ? readOnly : fd;
    m_bytes = static_cast<uint8_t*>(bytes);
    m_capacity = capacity;
    return true;
}

void SealedMemoryFile::Close() {
    if (m_bytes) munmap(m_bytes, m_capacity);
    if (m_fd >= 0) close(m_fd);
    m_bytes = nullptr;
    m_fd = -1;
    m_capacity = 0;
}
