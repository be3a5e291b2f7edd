// A growable block of bytes taken straight from the system in whole pages
// and given back to it when it shrinks to nothing or goes, so that a large
// buffer that is let go leaves nothing behind in the process (the general
// heap keeps freed memory for later). Growing keeps the bytes and moves them
// without copying where the system can. Pages are backed only as they are
// first written.
#pragma once

#include <cstddef>
#include <cstdint>

class PageBlock {
public:
    PageBlock() = default;
    ~PageBlock() { Free(); }
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    // Grows the block to at least n bytes, keeping its bytes; false (the
    // block unchanged) when the system has no memory for it.
    bool Reserve(size_t n);
    // Gives the pages back; the block is empty.
    void Free();

    uint8_t* get() const { return m_data; }
    uint8_t& operator[](size_t i) const { return m_data[i]; }
    // Bytes usable (whole pages).
    size_t Capacity() const { return m_capacity; }

private:
    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
};
