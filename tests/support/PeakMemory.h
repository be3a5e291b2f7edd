// How far the process's resident memory rose while a piece of code ran: the
// peak (VmHWM) is brought down to what is resident now, and read later.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace qemtest {

class PeakMemory {
public:
    // Starts counting from what is resident now.
    PeakMemory();
    // Whether the system lets the peak be reset (else Growth is -1).
    bool Available() const { return m_start >= 0; }
    // Bytes the peak rose above what was resident at the start.
    int64_t Growth() const;

private:
    int64_t m_start = -1;
};

// The peak resident memory (VmHWM) of another process, in bytes; -1 when
// it cannot be read.
int64_t PeakBytesOf(pid_t pid);

// Whether a program's peak tells what it took: the sanitizers' builds keep
// memory that was freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakCounted = false;
#else
constexpr bool kPeakCounted = true;
#endif

}  // namespace qemtest
