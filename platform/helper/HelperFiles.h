// Memory files (memfd) that carry a helper's data both ways: the channel
// carries their descriptors, never the data themselves (HelperChannel.h).
#pragma once

#include <cstddef>
#include <cstdint>

// A memory file (close-on-exec) holding data[0..size); -1 when it cannot be
// made.
int MemoryFileOf(const char* name, const void* data, size_t size);

// Exactly `size` bytes of the file from `offset` on into `out`; false when
// it holds fewer.
bool ReadFileBytes(int fd, void* out, size_t size, uint64_t offset = 0);

// Writes data[0..size) at the start of the file; false when it cannot.
bool WriteFileBytes(int fd, const void* data, size_t size);

// A memory file that carries one piece of data after another, its pages
// written again rather than made anew; one left larger than `keptBytes` by
// a large piece is cut down for a piece of less than half its size.
class KeptMemoryFile {
public:
    KeptMemoryFile(const char* name, uint64_t keptBytes) : m_name(name), m_keptBytes(keptBytes) {}
    ~KeptMemoryFile();
    KeptMemoryFile(const KeptMemoryFile&) = delete;
    KeptMemoryFile& operator=(const KeptMemoryFile&) = delete;

    // The file holding data[0..size) from its start (the file's, not the
    // caller's to close); -1 when it cannot be written.
    int Write(const void* data, size_t size);

private:
    const char* m_name;
    uint64_t m_keptBytes;
    int m_fd = -1;
    uint64_t m_size = 0;
};
