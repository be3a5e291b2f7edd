#include "platform/FifoWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// Blocks SIGPIPE on the calling thread while it lives; a SIGPIPE raised
// meanwhile for this thread is taken off before the old mask returns, so
// writing to a pipe whose reader left never ends the process.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&m_old, SIGPIPE)) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now = {0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_old;
};

}  // namespace

bool WriteToFifo(const std::string& path, const void* data, size_t length) {
    // Only the user's own FIFO: never one behind a link, another user's, or
    // a device or file of that name. Asked before opening (opening a device
    // may act on it) and again of what was opened.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) return false;
    // Without a reader a non-blocking open fails with ENXIO at once.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    // The descriptor stays non-blocking: a reader that holds the pipe open
    // but does not read it never holds up the writing thread; what the pipe
    // has no room for is dropped.
    bool ok = true;
    {
        SigpipeBlock block;
        const char* p = static_cast<const char*>(data);
        while (length > 0) {
            const ssize_t n = write(fd, p, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            p += n;
            length -= static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok;
}
