#include "HelperMain.h"

#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "HelperChannel.h"

namespace {

uint64_t AddressSpaceInUse() {
    unsigned long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t ProcessorSecondsUsed() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Rounded up: a limit set from it never falls short of what is given.
    return static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
}

// Sets the soft limit (held to the hard one); answers the soft limit it had.
rlim_t Limit(int resource, rlim_t value) {
    rlimit limit;
    if (getrlimit(resource, &limit) != 0) return RLIM_INFINITY;
    const rlim_t before = limit.rlim_cur;
    if (limit.rlim_max != RLIM_INFINITY && value > limit.rlim_max) value = limit.rlim_max;
    limit.rlim_cur = value;
    setrlimit(resource, &limit);
    return before;
}

// Ends the helper when the plug-in's end of the socket closes: the program
// ended (its descriptors closed with it) or let the helper go.
void EndWithTheInput() {
    std::thread([] {
        pollfd channel{kHelperChannel, 0, 0};
        for (;;) {
            // Only the hang-up is asked for: the requests are the main
            // thread's to read.
            const int ready = poll(&channel, 1, -1);
            if (ready > 0 && (channel.revents & (POLLHUP | POLLERR | POLLNVAL))) _exit(0);
            if (ready < 0 && errno != EINTR) _exit(0);
        }
    }).detach();
}

}  // namespace

void StartHelper(int argc, char** argv) {
    // Killed with the thread of the parent that started it; a parent that
    // ended before this was asked for is not waited for.
    if (argc > 1) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10))) _exit(0);
    }
    EndWithTheInput();
    Limit(RLIMIT_CORE, 0);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

void HoldAddressSpace(uint64_t most) {
    const rlim_t held = static_cast<rlim_t>(AddressSpaceInUse() + most);
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0) {
        if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > held) limit.rlim_max = held;
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_AS, &limit);
    }
    // A helper of a program run as root could raise the hard limit again:
    // it gives up every capability for good (the helper needs none), and
    // can gain none by starting a program.
    prctl(PR_CAPBSET_DROP, CAP_SYS_RESOURCE, 0, 0, 0);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    syscall(SYS_capset, &header, none);
}

size_t ReceiveHelperRequest(void* data, size_t capacity, int& fd) {
    const ssize_t n = ReceiveHelperMessage(kHelperChannel, data, capacity, fd);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool SendHelperReply(const void* data, size_t bytes, int fd) {
    return SendHelperMessage(kHelperChannel, data, bytes, fd);
}

HelperLimits::HelperLimits(uint64_t memory, uint64_t seconds)
    : m_memory(Limit(RLIMIT_AS, AddressSpaceInUse() + memory)),
      m_seconds(Limit(RLIMIT_CPU, ProcessorSecondsUsed() + seconds)) {}

void HelperLimits::SetSeconds(uint64_t seconds) { Limit(RLIMIT_CPU, ProcessorSecondsUsed() + seconds); }

HelperLimits::~HelperLimits() {
    Limit(RLIMIT_AS, m_memory);
    Limit(RLIMIT_CPU, m_seconds);
}
