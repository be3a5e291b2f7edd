// Memory files (memfd) that carry a helper's data both ways: the channel
// carries their descriptors, never the data themselves (HelperChannel.h).
// What a plug-in hands its helper, the helper may read and never change:
// a helper that its input took over must not reach back into the program.
#pragma once

#include <cstddef>
#include <cstdint>

// A memory file (close-on-exec) holding data[0..size), sealed against any
// change of its bytes or size; -1 when it cannot be made.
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

// A memory file that carries one piece of data after another to a helper
// that may only read it. Its pages are written again from one piece to the
// next, through this side's own mapping of them, rather than made anew: the
// file is sealed, before it is first handed over, against writing through
// anything but that mapping and against any change of its size, and goes
// to the helper as a descriptor opened for reading. A piece larger than the
// file takes a new file; a file larger than `keptBytes` goes for a piece of
// less than half its size, or when Trim is asked.
class SealedMemoryFile {
public:
    SealedMemoryFile(const char* name, uint64_t keptBytes) : m_name(name), m_keptBytes(keptBytes) {}
    ~SealedMemoryFile() { Close(); }
    SealedMemoryFile(const SealedMemoryFile&) = delete;
    SealedMemoryFile& operator=(const SealedMemoryFile&) = delete;

    // The read-only descriptor of the file, holding data[0..size) from its
    // start (the file's, not the caller's to close); -1 when it cannot be
    // made. The bytes past `size` are left as they were.
    int Write(const void* data, size_t size);
    // Whether the file is larger than the bytes kept.
    bool Large() const { return m_capacity > m_keptBytes; }
    // Lets a file larger than the bytes kept go; the next piece makes
    // another.
    void Trim() {
        if (Large()) Close();
    }

private:
    // A new file holding data[0..size).
    bool Open(const void* data, size_t size);
    void Close();

    const char* m_name;
    uint64_t m_keptBytes;
    int m_fd = -1;
    uint8_t* m_bytes = nullptr;  // the file's pages, mapped for writing before it was sealed
    size_t m_capacity = 0;
};
