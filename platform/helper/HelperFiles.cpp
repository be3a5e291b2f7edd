#include "HelperFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

int MemoryFileOf(const char* name, const void* data, size_t size) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (!WriteFileStart(fd, data, size)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadFileStart(int fd, void* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, static_cast<uint8_t*>(out) + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteFileStart(int fd, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, static_cast<const uint8_t*>(data) + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
