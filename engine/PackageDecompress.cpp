#include "PackageDecompress.h"

#include <algorithm>

namespace {

// The source as the steps read it: whole bytes, and tag bits from tag
// bytes taken when the last one is used up. Every read is bounded.
class PackageStream {
public:
    PackageStream(const uint8_t* source, size_t size) : m_source(source), m_size(size) {}

    bool Byte(uint8_t& b) {
        if (m_pos >= m_size) return false;
        b = m_source[m_pos++];
        return true;
    }

    bool Bit(int& bit) {
        if (m_bitsLeft == 0) {
            if (!Byte(m_tag)) return false;
            m_bitsLeft = 8;
        }
        bit = m_tag >> 7;
        m_tag = static_cast<uint8_t>(m_tag << 1);
        --m_bitsLeft;
        return true;
    }

    // A gamma number. Values above `limit` can only lead to a refusal, so
    // they stop the read before they could grow further.
    bool PackageGammaDecode(uint64_t& value, uint64_t limit) {
        value = 1;
        int more = 0;
        do {
            int bit = 0;
            if (!Bit(bit)) return false;
            value = value * 2 + static_cast<uint64_t>(bit);
            if (value > limit || !Bit(more)) return false;
        } while (more);
        return true;
    }

private:
    const uint8_t* m_source;
    size_t m_size;
    size_t m_pos = 0;
    uint8_t m_tag = 0;
    int m_bitsLeft = 0;
};

// The output as it grows: filled a step ahead of what is written, never
// past the limit, and handed to the sink in blocks once final (later steps
// only read what lies behind them).
class PackageOutput {
public:
    PackageOutput(std::vector<uint8_t>& out, size_t limit, const PackageOutputSink& sink)
        : m_out(out), m_limit(limit), m_sink(sink) {
        m_out.clear();
    }

    size_t Written() const { return m_written; }

    // Makes room for n more bytes; false when they would pass the limit.
    bool Room(uint64_t n) {
        if (n > m_limit - m_written) return false;
        const size_t need = m_written + static_cast<size_t>(n);
        if (need > m_out.size()) {
            Feed(kStep);
            m_out.resize(std::min(m_limit, std::max(need, m_out.size() + kStep)));
        }
        return true;
    }

    bool Put(uint8_t b) {
        if (!Room(1)) return false;
        m_out[m_written++] = b;
        return true;
    }

    // Copies `length` bytes from `offset` back, byte by byte so that an
    // overlap repeats what the copy itself wrote.
    bool CopyBack(uint64_t offset, uint64_t length) {
        if (offset == 0 || offset > m_written || !Room(length)) return false;
        uint8_t* p = m_out.data();
        for (uint64_t i = 0; i < length; ++i, ++m_written) p[m_written] = p[m_written - offset];
        return true;
    }

    // The byte `offset` back (offset <= Written()).
    uint8_t Back(size_t offset) const { return m_out[m_written - offset]; }

    int64_t Finish() {
        Feed(1);
        m_out.resize(m_written);
        return static_cast<int64_t>(m_written);
    }

private:
    static constexpr size_t kStep = size_t{1} << 16;

    // Hands the sink what was written since, once there are `atLeast` bytes.
    void Feed(size_t atLeast) {
        if (!m_sink || m_written - m_fed < atLeast) return;
        m_sink(m_out.data() + m_fed, m_written - m_fed);
        m_fed = m_written;
    }

    std::vector<uint8_t>& m_out;
    size_t m_limit;
    const PackageOutputSink& m_sink;
    size_t m_written = 0;
    size_t m_fed = 0;
};

int64_t Expand(const uint8_t* source, size_t sourceSize, PackageOutput& output, size_t limit) {
    if (!source) return -1;
    PackageStream in(source, sourceSize);
    uint8_t b = 0;
    if (!in.Byte(b) || !output.Put(b)) return -1;

    // No legal offset or length exceeds the limit; this also keeps the
    // gamma arithmetic far from overflow.
    const uint64_t gammaLimit = static_cast<uint64_t>(limit) + 256;
    uint64_t lastOffset = 0;  // 0: none yet
    bool lastWasMatch = false;
    for (;;) {
        int bit = 0;
        if (!in.Bit(bit)) return -1;
        if (bit == 0) {  // 0: literal
            if (!in.Byte(b) || !output.Put(b)) return -1;
            lastWasMatch = false;
            continue;
        }
        if (!in.Bit(bit)) return -1;
        if (bit == 0) {  // 10: match, or the last offset again
            uint64_t g = 0, length = 0, offset = 0;
            if (!in.PackageGammaDecode(g, gammaLimit)) return -1;
            if (!lastWasMatch && g == 2) {
                if (!in.PackageGammaDecode(length, gammaLimit) || lastOffset == 0) return -1;
                offset = lastOffset;
            } else {
                if (!in.Byte(b)) return -1;
                offset = (g - (lastWasMatch ? 2 : 3)) * 256 + b;
                if (!in.PackageGammaDecode(length, gammaLimit)) return -1;
                if (offset >= 32000)
                    length += 2;
                else if (offset >= 1280)
                    length += 1;
                else if (offset < 128)
                    length += 2;
                lastOffset = offset;
            }
            if (!output.CopyBack(offset, length)) return -1;
            lastWasMatch = true;
            continue;
        }
        if (!in.Bit(bit)) return -1;
        if (bit == 0) {  // 110: short match or the end
            if (!in.Byte(b)) return -1;
            const uint64_t offset = b >> 1;
            if (offset == 0) return output.Finish();
            if (!output.CopyBack(offset, 2 + (b & 1))) return -1;
            lastOffset = offset;
            lastWasMatch = true;
            continue;
        }
        // 111: a byte from up to 15 back, or 0
        size_t offset = 0;
        for (int i = 0; i < 4; ++i) {
            if (!in.Bit(bit)) return -1;
            offset = offset * 2 + static_cast<size_t>(bit);
        }
        if (offset > output.Written() || !output.Put(offset ? output.Back(offset) : 0)) return -1;
        lastWasMatch = false;
    }
}

}  // namespace

int64_t PackageDecompress(const uint8_t* source, size_t sourceSize, std::vector<uint8_t>& out, size_t limit,
                          const PackageOutputSink& produced) {
    PackageOutput output(out, limit, produced);
    const int64_t n = Expand(source, sourceSize, output, limit);
    if (n < 0) out.clear();
    return n;
}
