// EAX 2.0 property blocks for tests: every Set is recorded with its set,
// id, source and bytes; one property id can be made to fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/EaxProperties.h"

namespace qemtest {

struct EaxCall {
    bool listener = false;  // the listener set, else the buffer set
    uint32_t id = 0;
    uint32_t source = 0;
    std::vector<uint8_t> bytes;

    int32_t Int(size_t k = 0) const { return Get<int32_t>(k); }
    float Float(size_t k = 0) const { return Get<float>(k); }

private:
    template <class T>
    T Get(size_t k) const {
        T v{};
        if (bytes.size() >= 4 * (k + 1)) std::memcpy(&v, bytes.data() + 4 * k, 4);
        return v;
    }
};

class RecordingEaxProperties : public EaxProperties {
public:
    std::vector<EaxCall> calls;
    // Sets of this property id are recorded and answer a failure.
    int64_t refuse = -1;

    int32_t Set(const DsGuid& set, uint32_t id, uint32_t source, const void* value, uint32_t size) override {
        EaxCall call;
        call.listener = SameGuid(set, kEaxListenerPropertySet);
        call.id = id;
        call.source = source;
        const auto* bytes = static_cast<const uint8_t*>(value);
        if (bytes) call.bytes.assign(bytes, bytes + size);
        calls.push_back(call);
        return static_cast<int64_t>(id) == refuse ? 1 : 0;
    }
};

}  // namespace qemtest
