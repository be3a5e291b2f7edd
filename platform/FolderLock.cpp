#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FolderWalk.h"

bool FolderLock::Acquire(const std::string& lockFile) {
    HeldFolder folder;
    std::string name;
    if (WalkToParent(lockFile, folder, name) != WalkResult::Opened) {
        Release();
        return false;
    }
    return Acquire(folder.Fd(), name);
}

bool FolderLock::Acquire(int folder, const std::string& name) {
    Release();
    // O_NOFOLLOW: a link planted under the lock file's name must not make us
    // create or truncate a file somewhere else. O_NONBLOCK: a FIFO there
    // would hold the open for ever; only a regular file is a lock file.
    int fd = openat(folder, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void FolderLock::Release() {
    if (m_fd < 0) return;
    close(m_fd);  // closing the last descriptor drops the flock
    m_fd = -1;
}
