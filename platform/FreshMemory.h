// Fresh memory about to be written in full: its pages are backed in one
// request instead of one fault at a time as the writes first reach them. A
// fault costs far more than the write it interrupts, most of all on virtual
// machines, so a large block filled right after it is allocated or grown
// gains much.
#pragma once

#include <cstddef>

// Backs the whole pages inside [start, start + bytes) for writing, where the
// system can; nothing changes where it cannot. What they hold is unchanged.
void BackPagesForWriting(void* start, size_t bytes);
