// The heap's free memory, handed back: the C library keeps freed memory for
// later allocations, so a process that once held much for a moment stays
// that large.
#pragma once

// Gives the heap's free pages back to the system (the memory stays free for
// the process to allocate again). It walks the whole heap: for use after
// work that freed much, not in a loop.
void ReturnFreeHeapPages();
