// A helper process's side (HelperProcess.h): what every helper executable
// does to live only as long as the program that uses it, and to serve each
// request under limits of its own.
//
//   <helper> [parent pid]
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>

// The socket to the plug-in: the helper's standard input.
constexpr int kHelperChannel = 0;

// Given the pid of its parent (argv[1]), the helper is killed as the thread
// that started it ends, and ends at once when that parent has already
// gone. It ends as soon as its input (the plug-in's end of the socket)
// closes, even in the middle of a request. It leaves no core files, and an
// interrupt from the engine's terminal is the engine's to act on.
void StartHelper(int argc, char** argv);

// The next request (its bytes in data[0..capacity) and its descriptor, -1
// when none); its length, or 0 when the plug-in has gone or broke the
// protocol.
size_t ReceiveHelperRequest(void* data, size_t capacity, int& fd);
// The reply, with the descriptor `fd` when >= 0; false when the plug-in can
// no longer be answered.
bool SendHelperReply(const void* data, size_t bytes, int fd);

// Holds the helper's address space, for the rest of its life, to `most`
// bytes beyond what it holds now: its hard limit, which no code the helper
// runs can raise again (it gives up its capabilities, root's included).
// The limits of each request lie within it.
void HoldAddressSpace(uint64_t most);

// Limits on one request: the address space may grow by `memory` bytes
// beyond what is in use now, and the processor time by `seconds` (a
// process that passes it is killed by SIGXCPU). The limits before are
// restored when this ends.
class HelperLimits {
public:
    HelperLimits(uint64_t memory, uint64_t seconds);
    ~HelperLimits();
    // Gives the request `seconds` of processor time from now on instead.
    void SetSeconds(uint64_t seconds);
    HelperLimits(const HelperLimits&) = delete;
    HelperLimits& operator=(const HelperLimits&) = delete;

private:
    rlim_t m_memory, m_seconds;
};
