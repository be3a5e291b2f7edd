// Reads arbitrary bytes as one datagram, and as a TCP stream that arrives
// in pieces (the first byte sets their size): the reassembly must take at
// least one byte for every packet or bad-data report it gives, never grow
// past the longest packet, and give names no longer than a packet carries.
// A datagram's value must hold only types a script uses, and take no more
// memory than a packet's budget allows.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "functions/NetworkPacket.h"
#include "media/VRNetManager.h"
#include "support/ChunkedStream.h"
#include "support/TestObjects.h"
#include "vm/ByteStream.h"
#include "vm/VmValue.h"

namespace {

// The memory of a decoded value beyond its own slot, as the decoder counts
// it; -1 for a type that exists only inside the machine.
int64_t Footprint(const CVmValue& v) {
    switch (v.type) {
    case VmValueType::Void:
    case VmValueType::Integer:
    case VmValueType::Real:
    case VmValueType::Bool:
        return 0;
    case VmValueType::String:
        return CVmValue::PayloadFootprint(v.type, v.asString->Length());
    case VmValueType::Vector:
        return CVmValue::PayloadFootprint(v.type, v.asVector->count);
    case VmValueType::Object:
        return CVmValue::PayloadFootprint(v.type, 0);
    case VmValueType::Array: {
        int64_t total = CVmValue::PayloadFootprint(v.type, v.asArray->count);
        for (int32_t i = 0; i < v.asArray->count; ++i) {
            const int64_t item = Footprint(v.asArray->items[i]);
            if (item < 0) return -1;
            total += item;
        }
        return total;
    }
    default:
        return -1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qemtest::CountingObjectFactory factory;
    CVmValue value;
    std::string name;
    if (ReadNetworkPacket(data, size, &factory, value, name)) {
        const int64_t footprint = Footprint(value);
        if (name.size() > 255 || footprint < 0 ||
            static_cast<uint64_t>(footprint) > kPacketMemoryPerByte * size + DecodeBudget::kFloor)
            std::abort();
    }
    if (size == 0) return 0;

    static std::vector<uint8_t> scratch(262144);
    const size_t piece = 1 + data[0] % 64;
    qemtest::ChunkedStream stream;
    NetSocketNode node;
    node.value = data[0] & kNetNonBlocking;
    size_t at = 1;
    size_t taken = 0;
    for (;;) {
        if (at < size) {
            const size_t n = std::min(piece, size - at);
            stream.Arrive(std::string(reinterpret_cast<const char*>(data + at), n));
            at += n;
        }
        const size_t before = stream.Left();
        const StreamPacket result = ReceiveStreamPacket(node, stream, scratch, &factory, value, name);
        // The buffer holds about what came, never what a length announced.
        if (node.Capacity() > 2 * std::max<int64_t>(NetSocketNode::kKeptCapacity, node.received) ||
            name.size() > 255)
            std::abort();
        taken += before - stream.Left();
        if (result != StreamPacket::None && stream.Left() == before) std::abort();
        if (result == StreamPacket::None && at >= size && stream.Left() == before) break;
    }
    if (taken + stream.Left() != size - 1) std::abort();
    return 0;
}
