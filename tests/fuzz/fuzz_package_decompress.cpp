// Expands arbitrary bytes as a package stream. Input: a 2-byte
// little-endian limit, then the stream. The output grows as the stream
// expands; it must never pass the limit, and the sink must see exactly it.
#include <cstdlib>
#include <vector>

#include "engine/PackageDecompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t limit = data[0] | data[1] << 8;
    std::vector<uint8_t> out, fed;
    std::vector<uint8_t> stream(data + 2, data + size);  // exact size, so over-reads are caught too
    const int64_t n = PackageDecompress(stream.data(), stream.size(), out, limit,
                                        [&fed](const uint8_t* p, size_t k) { fed.insert(fed.end(), p, p + k); });
    if (n > static_cast<int64_t>(limit) || n < -1) std::abort();
    if (n >= 0 && (out.size() != static_cast<size_t>(n) || fed != out)) std::abort();
    if (n < 0 && !out.empty()) std::abort();
    return 0;
}
