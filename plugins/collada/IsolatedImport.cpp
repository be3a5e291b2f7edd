#include "IsolatedImport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "ModelStream.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEM_COLLADA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QEM_COLLADA_SANITIZED 1
#endif
#ifdef QEM_COLLADA_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// What the child may take beyond the address space it starts with: a
// generous multiple of the document, since assimp keeps the whole XML
// tree and the model's arrays at once.
constexpr uint64_t kBaseMemory = 1ull << 30;
constexpr uint64_t kMemoryPerDocumentByte = 32;
// Seconds of processor time (assimp reads tens of megabytes a second),
// and twice that of waiting.
constexpr uint64_t kBaseSeconds = 10;
constexpr uint64_t kBytesPerExtraSecond = 1 << 20;

uint64_t AddressSpaceInUse() {
    unsigned long long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void Limit(int resource, uint64_t value) {
    rlimit limit;
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY && value > limit.rlim_max) value = limit.rlim_max;
    limit.rlim_cur = value;
    setrlimit(resource, &limit);
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The child: nothing of the parent's is run on the way out (no atexit
// handlers, no flushing of its buffers), and a crash ends only the child,
// quietly.
[[noreturn]] void RunChild(int fd, const ColladaDocument& document, uint64_t addressSpace, uint64_t seconds) {
    for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE, SIGXCPU}) signal(sig, SIG_DFL);
    // The parent's files, sockets and display connection are not the
    // child's to hold.
    if (fd > 3) close_range(3, static_cast<unsigned>(fd) - 1, 0);
    close_range(static_cast<unsigned>(fd) + 1, ~0u, 0);
#ifdef QEM_COLLADA_SANITIZED
    // A sanitizer report of the child goes to its standard error, never to
    // a file of its own beside the parent's (nor through the parent's
    // death callback).
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<uintptr_t>(2)));
    __sanitizer_set_death_callback(nullptr);
#endif
    Limit(RLIMIT_CORE, 0);
    Limit(RLIMIT_AS, addressSpace);
    Limit(RLIMIT_CPU, seconds);
    bool ok = false;
    try {
        ok = WriteAll(fd, WriteModel(*ImportColladaModel(document)));
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
}

// Reads the child's bytes to their end, or until the deadline.
bool ReadAll(int fd, std::string& bytes, std::chrono::steady_clock::time_point deadline) {
    char buffer[1 << 16];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

std::unique_ptr<ColladaModel> EmptyModel(int32_t upAxis) {
    auto model = std::make_unique<ColladaModel>();
    model->Publish(upAxis);
    return model;
}

}  // namespace

std::unique_ptr<ColladaModel> ImportInChildProcess(const ColladaDocument& document) {
    if (!document.readable) return EmptyModel(document.upAxis);
    const uint64_t size = document.bytes.size();
    const uint64_t seconds = kBaseSeconds + size / kBytesPerExtraSecond;
    const uint64_t addressSpace = AddressSpaceInUse() + kBaseMemory + kMemoryPerDocumentByte * size;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return EmptyModel(document.upAxis);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        RunChild(fds[1], document, addressSpace, seconds);
    }
    close(fds[1]);
    std::string bytes;
    const bool complete =
        child > 0 && ReadAll(fds[0], bytes, std::chrono::steady_clock::now() + std::chrono::seconds(2 * seconds));
    close(fds[0]);
    if (child > 0) {
        if (!complete) kill(child, SIGKILL);
        // A host that reaps every child itself leaves nothing to wait for;
        // the bytes' end marker tells whether the model came whole.
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    std::unique_ptr<ColladaModel> model = complete ? ReadModel(bytes, document.upAxis) : nullptr;
    return model ? std::move(model) : EmptyModel(document.upAxis);
}
