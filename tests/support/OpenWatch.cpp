/*
 * Counts openings of files in the watched folders through a non-blocking inotify descriptor. Each
 * watch maps to its folder, and Take drains the queued events into per-path counts. If any folder
 * fails to be watched, watching stops altogether and Take answers nothing.
 */
#include "support/OpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace qemtest {

OpenWatch::OpenWatch(const std::vector<std::string>& folders) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return;
    for (std::string folder : folders) {
        // The trailing slash lets the folder and an event's name join into one path.
        if (!folder.empty() && folder.back() != '/') folder += '/';
        const int watch = inotify_add_watch(m_fd, folder.c_str(), IN_OPEN);
        if (watch < 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        m_folders[watch] = folder;
    }
}

OpenWatch::~OpenWatch() {
    if (m_fd >= 0) close(m_fd);
}

std::map<std::string, int> OpenWatch::Take() {
    std::map<std::string, int> opened;
    if (m_fd < 0) return opened;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        // Being non-blocking, read fails once the queue is empty, which ends the drain.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Openings of the folder itself (listing it) have no name.
            if (event->len > 0) ++opened[m_folders[event->wd] + event->name];
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opened;
}

}  // namespace qemtest
