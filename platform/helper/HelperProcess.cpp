#include "HelperProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "HelperChannel.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { kReady, kStopped, kTimedOut };

// How often a wait asks the stop question.
constexpr int64_t kStopQuestionMs = 10;

// The time the process's main thread has spent ready to run but waiting
// for a processor; zero when the system does not tell.
std::chrono::nanoseconds StarvedTime(pid_t pid) {
    unsigned long long running = 0, waiting = 0;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r")) {
        if (std::fscanf(f, "%llu %llu", &running, &waiting) != 2) waiting = 0;
        std::fclose(f);
    }
    return std::chrono::nanoseconds(static_cast<int64_t>(waiting));
}

// Waits until the channel can be read, the stop descriptor can be read or
// the question says stop, or the deadline passes, moved on by the time the
// helper `pid` waited for a processor meanwhile (up to stop.starved).
Wait WaitForChannel(int channel, pid_t pid, const HelperProcess::Stop& stop, Clock::time_point deadline) {
    const bool patient = stop.starved.count() > 0;
    const std::chrono::nanoseconds starvedBefore = patient ? StarvedTime(pid) : std::chrono::nanoseconds(0);
    const Clock::time_point given = deadline;
    for (;;) {
        if (stop.asked && stop.asked(stop.context)) return Wait::kStopped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 && patient) {
            const auto starved = std::min<std::chrono::nanoseconds>(StarvedTime(pid) - starvedBefore, stop.starved);
            deadline = std::max(deadline, given + std::chrono::duration_cast<Clock::duration>(starved));
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        }
        if (left <= 0) return Wait::kTimedOut;
        const int64_t slice = stop.asked ? std::min(left, kStopQuestionMs) : left;
        pollfd fds[2] = {{channel, POLLIN, 0}, {stop.fd, POLLIN, 0}};
        const int ready = poll(fds, stop.fd >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(slice, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::kTimedOut;
        if (stop.fd >= 0 && fds[1].revents) return Wait::kStopped;
        if (fds[0].revents) return Wait::kReady;
    }
}

}  // namespace

HelperProcess::HelperProcess(std::string program) : m_program(std::move(program)) {}

HelperProcess::~HelperProcess() {
    // A child of a fork of the engine that ends through exit has no helper
    // of its own to end.
    std::unique_lock<std::mutex> lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || m_pid <= 0 || m_owner != getpid()) return;
    // Its input ends: the helper ends by itself, at once when idle.
    close(m_channel);
    m_channel = -1;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < deadline) {
        // Reaped (or reaped by the host already): nothing is left to end.
        if (waitpid(m_pid, nullptr, WNOHANG) != 0) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    End();
}

std::string HelperProcess::Beside(const void* address, const char* file) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return file;
    std::string module = info.dli_fname;
    if (char* real = realpath(info.dli_fname, nullptr)) {
        module = real;
        std::free(real);
    }
    const size_t slash = module.rfind('/');
    return (slash == std::string::npos ? std::string() : module.substr(0, slash + 1)) + file;
}

bool HelperProcess::Start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The helper's input is its end of the socket; it writes nothing to
    // standard output; it holds no other file of the engine's.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Signals as a new program has them, in a process group of its own: an
    // interrupt from the engine's terminal is the engine's to act on.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // The helper ends with the thread that starts it when given this
    // process's pid: the main thread, which lasts as long as the process.
    // A thread that may end before the process leaves the helper to notice
    // the end of its input alone.
    std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(m_program.c_str()), gettid() == getpid() ? parent.data() : nullptr, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, m_program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        return false;
    }
    m_pid = pid;
    m_owner = getpid();
    m_channel = pair[0];
    return true;
}

void HelperProcess::End() {
    if (m_channel >= 0) close(m_channel);
    m_channel = -1;
    m_endingSignal = 0;
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // A host that reaps every child itself leaves nothing to wait for.
        int status = 0;
        pid_t reaped;
        while ((reaped = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // A helper that ended by itself keeps the signal that ended it.
        if (reaped == m_pid && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) m_endingSignal = WTERMSIG(status);
    }
    m_pid = -1;
}

void HelperProcess::Kill() {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_pid > 0 && m_owner != getpid()) m_pid = -1;
    End();
}

HelperProcess::Outcome HelperProcess::Call(const void* request, size_t requestBytes, int fd, void* reply,
                                           size_t replyBytes, int& replyFd, std::chrono::milliseconds timeout,
                                           int stop) {
    Stop until;
    until.fd = stop;
    return Exchange(true, request, requestBytes, fd, reply, replyBytes, replyFd, timeout, until);
}

HelperProcess::Outcome HelperProcess::Call(const void* request, size_t requestBytes, int fd, void* reply,
                                           size_t replyBytes, int& replyFd, std::chrono::milliseconds timeout,
                                           const Stop& stop) {
    return Exchange(true, request, requestBytes, fd, reply, replyBytes, replyFd, timeout, stop);
}

HelperProcess::Outcome HelperProcess::Continue(const void* request, size_t requestBytes, int fd, void* reply,
                                               size_t replyBytes, int& replyFd, std::chrono::milliseconds timeout,
                                               const Stop& stop) {
    return Exchange(false, request, requestBytes, fd, reply, replyBytes, replyFd, timeout, stop);
}

HelperProcess::Outcome HelperProcess::Exchange(bool start, const void* request, size_t requestBytes, int fd,
                                               void* reply, size_t replyBytes, int& replyFd,
                                               std::chrono::milliseconds timeout, const Stop& stop) {
    replyFd = -1;
    const std::lock_guard<std::mutex> lock(m_lock);
    // A helper that ended since the last request (or belongs to the process
    // this one was forked from) is replaced; one in the middle of a
    // conversation is not, the conversation failed with it.
    if (m_pid > 0) {
        int status = 0;
        const bool forked = m_owner != getpid();
        if (forked || waitpid(m_pid, &status, WNOHANG) != 0) {
            m_pid = -1;
            End();
            if (!forked && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) m_endingSignal = WTERMSIG(status);
        }
    }
    if (m_pid <= 0 && !start) return Outcome::kFailed;
    if (m_pid <= 0 && !Start()) return Outcome::kNotStarted;
    const Clock::time_point deadline = Clock::now() + timeout;
    if (!SendHelperMessage(m_channel, request, requestBytes, fd)) {
        End();
        return Outcome::kFailed;
    }
    for (;;) {
        const Wait waited = WaitForChannel(m_channel, m_pid, stop, deadline);
        if (waited != Wait::kReady) {
            End();
            return waited == Wait::kStopped ? Outcome::kStopped : Outcome::kTimedOut;
        }
        const ssize_t n = ReceiveHelperMessage(m_channel, reply, replyBytes, replyFd, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == static_cast<ssize_t>(replyBytes)) return Outcome::kAnswered;
        // A helper that broke off is ended; the next request starts another.
        if (replyFd >= 0) close(replyFd);
        replyFd = -1;
        End();
        return Outcome::kFailed;
    }
}
