// A TCP connection in memory for the packet reassembly: the test hands it
// bytes as they would arrive, and a receive with nothing there fails as one
// on a non-blocking socket does, until the test closes the stream (its end)
// or breaks it (a failed connection).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "functions/NetworkPacket.h"

namespace qemtest {

class ChunkedStream : public PacketStream {
public:
    void Arrive(const std::string& bytes) { m_bytes += bytes; }
    size_t Left() const { return m_bytes.size(); }

    void Close() { m_end = 0; }
    void Break() { m_end = kFailed; }

    bool Readable() override { return !m_bytes.empty() || m_end != kNothingYet; }
    long Peek(uint8_t* buffer, size_t size) override {
        if (m_bytes.empty()) return m_end;
        const size_t n = std::min(size, m_bytes.size());
        std::memcpy(buffer, m_bytes.data(), n);
        return static_cast<long>(n);
    }
    long Receive(uint8_t* buffer, size_t size) override {
        const long n = Peek(buffer, size);
        if (n > 0) m_bytes.erase(0, static_cast<size_t>(n));
        return n;
    }

private:
    std::string m_bytes;
    long m_end = kNothingYet;  // what a receive gives once the bytes are taken
};

}  // namespace qemtest
