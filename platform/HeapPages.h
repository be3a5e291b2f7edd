// The heap's free memory, handed back: the C library keeps freed memory for
// later allocations, so a process that once held much for a moment stays
// that large.
#pragma once

#include <cstdint>

// Asks for the heap's free pages to go back to the system (the memory stays
// free for the process to allocate again). Giving them back walks the whole
// heap, and every page given back costs a fault when it is taken again, so
// work that frees much over and over (a peer's packets, many a second)
// would pay both each time: the pages go back at most once a second. A
// request within a second of the last return waits for the next request or
// ReturnDueHeapPages call after that second.
void ReturnFreeHeapPagesSoon();

// Gives the free pages back when a request waits and its second has passed;
// cheap when none waits. For a loop that runs often (each frame).
void ReturnDueHeapPages();

// How many times the free pages went back in this process.
int64_t HeapPagesReturned();

// The pacing of the returns, on a clock given in nanoseconds.
class HeapReturnPace {
public:
    static constexpr int64_t kInterval = 1000000000;

    // A request at `now`: true when the pages go back now, false when the
    // request waits (Pending) for its second.
    bool Request(int64_t now);
    // Whether a waiting request is due at `now`; true takes it.
    bool Due(int64_t now);
    bool Pending() const { return m_pending; }

private:
    bool Returns(int64_t now);

    bool m_returnedOnce = false;
    bool m_pending = false;
    int64_t m_last = 0;
};
