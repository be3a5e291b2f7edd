#include "platform/SharedMemoryView.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SharedMemoryView::~SharedMemoryView() { Close(); }

bool SharedMemoryView::OpenExisting(const std::string& name, size_t size) {
    Close();
    // Without waiting: anyone may have made a FIFO under the name.
    const int fd = shm_open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    // Only the user's own object that no one else may write: anyone can
    // leave an object under a name that is known in advance, and one that
    // others can write they can also cut short, after which touching the
    // mapping faults.
    struct stat st;
    void* data = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size >= static_cast<off_t>(size))
        data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);  // the mapping keeps the object
    if (data == MAP_FAILED) return false;
    m_data = data;
    m_size = size;
    return true;
}

void SharedMemoryView::Close() {
    if (m_data) munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}
