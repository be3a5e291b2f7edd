// Reads arbitrary bytes as a character dump, from a stream that can tell its
// length and from one that cannot, into a character that holds one already.
// A dump that is taken must dump again to bytes that restore to the same
// dump, and the walks over the tree it built (matrices, boxes, the log,
// collisions) must survive it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "characters/VRCharacter.h"
#include "scene/EngineServices.h"
#include "support/CharacterDumps.h"

namespace {

int Quiet(const char*) { return 0; }

// A stream that cannot seek, as a pipe.
class OneWayBuffer : public std::streambuf {
public:
    OneWayBuffer(const uint8_t* data, size_t size) : m_bytes(reinterpret_cast<const char*>(data), size) {
        setg(&m_bytes[0], &m_bytes[0], &m_bytes[0] + m_bytes.size());
    }

private:
    std::string m_bytes;
};

void Exercise(VRCharacter& c) {
    const std::string dump = qemtest::CharacterDump(c);
    VRCharacter again;
    std::istringstream in(dump);
    if (!again.Restore(in) || qemtest::CharacterDump(again) != dump) __builtin_trap();

    std::ostringstream log;
    c.LogTree(log, *c.root, 0);
    float m[16], p[3], box[6];
    for (int32_t i = -1; i <= c.Components(); ++i) {
        c.ComponentGetAbsMatrix(i, m, 0);
        c.ComponentGetPositionABS(i, p);
        c.ComponentGetBBoxCenterABS(i, p);
        c.ComputeBoundingSphere(i);
    }
    c.GetBoundingBox(box);
    c.LinkFittingLods();
    c.UpdateOrientedBoxes();
    const float start[3] = {0, 0, 10}, end[3] = {0, 0, -10};
    float hit[3], normal[3];
    c.IsColliding(start, end, hit, normal, nullptr, nullptr, 1);
    int32_t counts[5];
    c.GetInformation(&counts[0], &counts[1], &counts[2], &counts[3], &counts[4]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetEngineErrorHandler(Quiet);
        SetEngineWarningHandler(Quiet);
        return true;
    }();
    (void)quiet;

    {
        auto c = qemtest::SampleCharacter();
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        if (c->Restore(in)) Exercise(*c);
    }
    {
        VRCharacter c;
        OneWayBuffer buffer(data, size);
        std::istream in(&buffer);
        if (c.Restore(in)) Exercise(c);
    }
    return 0;
}
