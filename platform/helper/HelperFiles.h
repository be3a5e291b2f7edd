// Memory files (memfd) that carry a helper's data both ways: the channel
// carries their descriptors, never the data themselves (HelperChannel.h).
#pragma once

#include <cstddef>

// A memory file (close-on-exec) holding data[0..size); -1 when it cannot be
// made.
int MemoryFileOf(const char* name, const void* data, size_t size);

// Exactly `size` bytes from the start of the file into `out`; false when it
// holds fewer.
bool ReadFileStart(int fd, void* out, size_t size);

// Writes data[0..size) at the start of the file; false when it cannot.
bool WriteFileStart(int fd, const void* data, size_t size);
