// A plug-in's side of its helper process: the helper executable is started
// on the first request, with its end of a socket as its standard input
// (HelperChannel.h), and kept for the requests after it; a helper that
// ended, broke off or ran out of time is killed, and the next request
// starts another. The helper never outlives the program (HelperMain.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class HelperProcess {
public:
    // The helper executable at `program`.
    explicit HelperProcess(std::string program);
    // Closes the helper's input, so that it ends, and reaps it.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    enum class Outcome {
        kAnswered,
        kNotStarted,  // the helper could not be started
        kFailed,      // it ended (crashed, aborted, hit a limit) or broke off
        kTimedOut,    // no answer within the time given
        kStopped,     // the stop descriptor became readable first
    };

    // What ends a wait besides the reply and the time given: a descriptor
    // that becomes readable (when >= 0), and a question asked every few
    // milliseconds (when given) that answers non-zero. Up to `starved` of
    // the time the helper spends ready to run but waiting for a processor
    // is not counted against the time given: a loaded machine slows the
    // helper, not its limit.
    struct Stop {
        int fd = -1;
        int32_t (*asked)(void* context) = nullptr;
        void* context = nullptr;
        std::chrono::milliseconds starved{0};
    };

    // Sends the request (its bytes, and `fd` when >= 0) and waits at most
    // `timeout` for a reply of exactly `replyBytes` bytes, with the
    // descriptor it carries in `replyFd` (-1 when none; the caller closes
    // it). Any outcome but an answer ends the helper. One request at a time.
    Outcome Call(const void* request, size_t requestBytes, int fd, void* reply, size_t replyBytes, int& replyFd,
                 std::chrono::milliseconds timeout, int stop = -1);
    Outcome Call(const void* request, size_t requestBytes, int fd, void* reply, size_t replyBytes, int& replyFd,
                 std::chrono::milliseconds timeout, const Stop& stop);
    // The same, for the next message of a conversation that an answered
    // call began: it goes to the helper that answered, never to a new one
    // (kFailed when that helper has ended). The caller keeps other calls
    // from coming between.
    Outcome Continue(const void* request, size_t requestBytes, int fd, void* reply, size_t replyBytes,
                     int& replyFd, std::chrono::milliseconds timeout, const Stop& stop);

    // Ends the helper (one whose replies cannot be trusted); the next call
    // starts another.
    void Kill();

    // The signal that ended the last helper this object ended, when one
    // other than SIGKILL did (SIGXCPU for a helper past its processor
    // time, SIGSEGV for a crash); 0 otherwise.
    int LastEndingSignal() const { return m_endingSignal; }

    // The executable named `file` in the folder of the shared object that
    // holds `address` (a plug-in's own code), as that file really lies: a
    // plug-in loaded through a link finds its helper beside the file linked
    // to.
    static std::string Beside(const void* address, const char* file);

private:
    bool Start();
    // Kills the helper (when it runs) and reaps it.
    void End();
    Outcome Exchange(bool start, const void* request, size_t requestBytes, int fd, void* reply, size_t replyBytes,
                     int& replyFd, std::chrono::milliseconds timeout, const Stop& stop);

    const std::string m_program;
    std::mutex m_lock;
    pid_t m_pid = -1;
    pid_t m_owner = -1;  // the process that started the helper
    int m_channel = -1;
    int m_endingSignal = 0;
};
