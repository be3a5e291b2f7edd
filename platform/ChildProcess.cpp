/*
 * Runs programs with posix_spawnp, either waiting for them while collecting their standard output
 * through a pipe, or leaving them to run on with a detached thread that reaps them. Both paths
 * build the child's environment from ChildEnvironment, which reads g_own, the record
 * SetOwnEnvironment keeps of variables this process changed for itself, so children see the values
 * from before those changes. The waiting loop alternates a poll on the pipe, a non-blocking
 * waitpid, a stop check and the caller's whileWaiting hook, one tick at a time.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/BlockingWait.h"

extern char** environ;

namespace {

// The variables set for this process alone ("NAME="), with the entries
// ("NAME=value") they had before, none when they were not set.
std::mutex g_ownLock;
// Keys end in '=' so they match the prefix ChildEnvironment cuts from each environ entry. Only the
// first SetOwnEnvironment call for a name records its earlier value, so later calls never
// overwrite it.
std::map<std::string, std::optional<std::string>> g_own;

// This process's environment as its children get it: the variables set for
// this process alone as they were, then the changes applied.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    // For example, with g_own holding "TMPDIR=" → "TMPDIR=/a" and environ holding "TMPDIR=/b", the
    // first loop drops "TMPDIR=/b" and the second adds "TMPDIR=/a" back, unless a change starts
    // with "TMPDIR=", which is then appended instead.
    std::vector<std::string> env;
    std::lock_guard<std::mutex> guard(g_ownLock);
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so "PATH=" does not match "PATHX=...".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = g_own.count(name) != 0;
        for (const std::string& change : changes) replaced = replaced || change.compare(0, name.size(), name) == 0;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, before] : g_own) {
        bool changed = false;
        for (const std::string& change : changes) changed = changed || change.compare(0, name.size(), name) == 0;
        if (before && !changed) env.push_back(*before);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

// The pointers point into `texts`, so that vector must stay alive and unresized until the spawn
// returns; that is why Spawn takes its vectors by non-const reference.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program with its input from /dev/null, its output to
// `output` (-1: /dev/null) and its errors to /dev/null or ours, and nothing
// else of ours open; posix_spawnp's answer.
int Spawn(std::vector<std::string>& arguments, std::vector<std::string>& environment, int output, bool quiet,
          pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Sockets, the debugger's channels and open files stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask and default handling for every signal, so the child inherits neither blocked
    // nor ignored signals from this process.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    // Returns an error number rather than setting errno; pid is only written on success.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

// For example, a child killed by SIGTERM (15) gives 143; a status that is neither exit nor signal
// gives -1.
int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// One read from the pipe into the output (up to the limit, the rest
// dropped); read's answer.
ssize_t ReadInto(int fd, std::string& output, size_t limit) {
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        // For example, with a limit of 65536, 65000 bytes already kept and 4096 read, 536 are
        // appended and the rest are dropped. The raw count is still returned, so the caller keeps
        // draining the pipe and sees end of file.
        const size_t room = output.size() < limit ? limit - output.size() : 0;
        output.append(chunk, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
    return n;
}

}  // namespace

ChildProcessRun RunChildProcess(const std::vector<std::string>& arguments, const ChildProcessOptions& options) {
    ChildProcessRun run;
    if (arguments.empty()) {
        run.error = "no program";
        return run;
    }
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of any other program started meanwhile; the child gets the
    // write end only through its dup2 onto descriptor 1.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.error = std::strerror(errno);
        return run;
    }

    std::vector<std::string> argumentCopy = arguments;
    std::vector<std::string> environment = ChildEnvironment(options.environment);
    pid_t pid = -1;
    const int spawned = Spawn(argumentCopy, environment, pipeFds[1], true, pid);
    // Our copy of the write end must be closed, or the read end would never reach end of file.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        run.error = std::strerror(spawned);
        return run;
    }
    run.started = true;

    const int tick = options.tickMilliseconds > 0 ? options.tickMilliseconds : 20;
    bool reading = true;
    for (;;) {
        if (reading) {
            pollfd p{pipeFds[0], POLLIN, 0};
            const int ready = poll(&p, 1, tick);
            if (ready > 0) {
                const ssize_t n = ReadInto(pipeFds[0], run.output, options.outputLimit);
                // Zero is end of file and ends reading; an interrupted read keeps it going.
                reading = n > 0 || (n < 0 && errno == EINTR);
            } else if (ready < 0 && errno != EINTR)
                reading = false;
        } else {
            // Once the pipe is finished, this only sleeps one tick so the loop keeps pacing its
            // waitpid polls.
            poll(nullptr, 0, tick);
        }
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.exitCode = ExitCode(status);
            break;
        }
        if (done < 0 && errno != EINTR) break;  // reaped elsewhere: the code is unknown
        if (BlockingWaitStopped()) {
            kill(pid, SIGTERM);
            // Blocks until the terminated child is reaped, so it leaves no zombie.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            run.stopped = true;
            break;
        }
        if (options.whileWaiting) options.whileWaiting();
    }
    // What the child wrote just before it ended; a descendant that keeps the
    // pipe open is not waited for.
    if (reading) {
        // The child has ended, so the last bytes are read without blocking.
        fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
        while (ReadInto(pipeFds[0], run.output, options.outputLimit) > 0) {
        }
    }
    close(pipeFds[0]);
    return run;
}

StartedChild StartChildProcess(const std::vector<std::string>& arguments) {
    StartedChild child;
    if (arguments.empty()) {
        child.error = "no program";
        return child;
    }
    std::vector<std::string> argumentCopy = arguments;
    std::vector<std::string> environment = ChildEnvironment({});
    pid_t pid = -1;
    const int spawned = Spawn(argumentCopy, environment, -1, false, pid);
    if (spawned != 0) {
        child.error = std::strerror(spawned);
        return child;
    }
    child.pid = pid;
    child.ended = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own reference to the flag, so StartedChild can be dropped before the
    // child ends.
    std::thread([pid, ended = child.ended] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ended->store(true);
    }).detach();
    return child;
}

void SetOwnEnvironment(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> guard(g_ownLock);
    const std::string key = name + "=";
    if (!g_own.count(key)) {
        const char* before = std::getenv(name.c_str());
        // Stored as a full "NAME=value" entry, ready for ChildEnvironment to push.
        g_own[key] = before ? std::optional<std::string>(key + before) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
}
