#include "ReaderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "ModelStream.h"
#include "ReaderProtocol.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The most room the buffer of the models' bytes keeps between documents.
constexpr size_t kKeptBufferBytes = size_t{16} << 20;

enum class Wait { kReady, kStopped, kTimedOut };

// Waits until the channel can be read, the stop descriptor can be read, or
// the deadline passes.
Wait WaitForChannel(int channel, int stop, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::kTimedOut;
        pollfd fds[2] = {{channel, POLLIN, 0}, {stop, POLLIN, 0}};
        const int ready = poll(fds, stop >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::kTimedOut;
        if (stop >= 0 && fds[1].revents) return Wait::kStopped;
        if (fds[0].revents) return Wait::kReady;
    }
}

// The reader's reply and the memory file it carries (-1 when none); false
// when the reader ended, the stop came or time ran out first.
bool ReceiveReply(int channel, int stop, Clock::time_point deadline, ScanReply& reply, int& model) {
    model = -1;
    for (;;) {
        if (WaitForChannel(channel, stop, deadline) != Wait::kReady) return false;
        iovec part{&reply, sizeof reply};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&message) : nullptr; c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
                std::memcpy(&model, CMSG_DATA(c), sizeof model);
        if (n == static_cast<ssize_t>(sizeof reply) && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return true;
        if (model >= 0) close(model);
        model = -1;
        return false;
    }
}

// The model of the first `bytes` bytes of the memory file, read into
// `buffer`; null when it holds no model, or one that would take more than
// `budget` bytes (then `overBudget`).
std::unique_ptr<ColladaModel> ReadModelFile(int fd, uint64_t bytes, int32_t upAxis, uint64_t budget,
                                            std::string& buffer, bool& overBudget) {
    overBudget = false;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size < 0 || bytes > static_cast<uint64_t>(info.st_size)) return nullptr;
    buffer.resize(static_cast<size_t>(bytes));
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        done += static_cast<size_t>(n);
    }
    return ReadModel(buffer, upAxis, budget, &overBudget);
}

bool SendDocument(int channel, int fd) {
    char tag = kReaderRequest;
    iovec part{&tag, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ssize_t n;
    while ((n = sendmsg(channel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

}  // namespace

ColladaReaderProcess::ColladaReaderProcess(std::string program) : m_program(std::move(program)) {}

ColladaReaderProcess::~ColladaReaderProcess() {
    // A child of a fork of the engine that ends through exit has no reader
    // of its own to end.
    std::unique_lock<std::mutex> lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || m_pid <= 0 || m_owner != getpid()) return;
    // Its input ends: the reader ends by itself, at once when idle.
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

bool ColladaReaderProcess::Start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The reader's input is its end of the socket; it writes nothing to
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
    // The reader ends with the thread that starts it when given this
    // process's pid: the main thread, which lasts as long as the process.
    // A thread that may end before the process leaves the reader to notice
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

void ColladaReaderProcess::End() {
    if (m_channel >= 0) close(m_channel);
    m_channel = -1;
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // A host that reaps every child itself leaves nothing to wait for.
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

std::unique_ptr<ColladaModel> ColladaReaderProcess::Read(int fd, uint64_t size, int stop) {
    const std::lock_guard<std::mutex> lock(m_lock);
    // A reader that ended since the last document (or belongs to the
    // process this one was forked from) is replaced.
    if (m_pid > 0 && (m_owner != getpid() || waitpid(m_pid, nullptr, WNOHANG) != 0)) {
        m_pid = -1;
        End();
    }
    if (m_pid <= 0 && !Start()) return EmptyColladaModel(DAE_UP_Y);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2 * ReaderSeconds(size));
    ScanReply reply;
    int fdModel = -1;
    // A reader that broke off, ran out of time or was stopped is ended; the
    // next document starts another.
    if (!SendDocument(m_channel, fd) || !ReceiveReply(m_channel, stop, deadline, reply, fdModel)) {
        End();
        return EmptyColladaModel(DAE_UP_Y);
    }
    if (reply.upAxis != DAE_UP_X && reply.upAxis != DAE_UP_Z) reply.upAxis = DAE_UP_Y;
    // Nothing is made of a model larger than the document allows, nor read
    // past what the reader could have held: the bytes the reply declares
    // are checked against the document's budget first, each count of the
    // model against what is left of it as it is read, the model's size once
    // read.
    const uint64_t largest = daeLargestModelSize(size);
    const uint64_t budget = ReplyBudget(size);
    bool tooLarge = reply.status == kReplyTooLarge;
    std::unique_ptr<ColladaModel> model;
    if (fdModel >= 0) {
        if (!tooLarge && (reply.modelBytes > budget || reply.modelBytes > ReaderMemory(size))) tooLarge = true;
        bool overBudget = false;
        if (!tooLarge) model = ReadModelFile(fdModel, reply.modelBytes, reply.upAxis, budget, m_buffer, overBudget);
        tooLarge = tooLarge || overBudget;
        close(fdModel);
        // The buffer keeps the room of small models for the next; a large
        // one's goes.
        if (m_buffer.capacity() > kKeptBufferBytes) std::string().swap(m_buffer);
    }
    if (model && model->Size() > largest) {
        model.reset();
        tooLarge = true;
    }
    if (reply.status != kReplyCollada && reply.status != kReplyTooLarge) return nullptr;
    return model ? std::move(model) : EmptyColladaModel(reply.upAxis, tooLarge);
}
