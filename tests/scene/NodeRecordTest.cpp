// The 288-byte node record of object dumps: where each field lands, the
// round trip, and records that are short or forged.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "scene/VRObj.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

// Copies sizeof(T) bytes starting at `offset` into a local with memcpy, so the read works at any
// alignment. Nothing checks that offset + sizeof(T) fits inside `bytes`; every caller passes an
// offset inside the 288-byte record.
template <class T>
T At(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A node whose every recorded value differs from the others.
void Fill(VRObj& node) {
    // Every slot gets its own value (thresholds 1 to 10, rotation 100 to 115, drawMatrix 200 to
    // 215 and so on), so a field written to a neighbour's offset shows up as a wrong value instead
    // of matching by chance.
    for (int k = 0; k < 10; ++k) node.lodThresholds[k] = 1.0f + float(k);
    node.lodCount = 3;
    node.currentLod = 2;
    node.reserved1 = 77;
    for (int k = 0; k < 16; ++k) {
        node.rotation[k] = 100.0f + float(k);
        node.drawMatrix[k] = 200.0f + float(k);
        node.worldMatrix[k] = 300.0f + float(k);
    }
    for (int k = 0; k < 3; ++k) {
        node.pivot[k] = 400.0f + float(k);
        node.position[k] = 500.0f + float(k);
        node.scale[k] = 600.0f + float(k);
    }
    node.reserved2 = 88;
    node.hidden = 1;
}

std::string DumpOf(const VRObj& node) {
    std::ostringstream out(std::ios::binary);
    EXPECT_TRUE(node.Dump(out));
    return out.str();
}

}  // namespace

TEST(NodeRecord, FieldsLandAtTheirOffsetsAndRestore) {
    VRObj node;
    Fill(node);
    const std::string bytes = DumpOf(node);
    // The offsets below follow from the field sizes. 10 floats of thresholds fill 0 to 39, then
    // three int32s sit at 40, 44 and 48. Three 16-float matrices start at 52, 116 and 180, three
    // 3-float vectors at 244, 256 and 268, then reserved2 at 280 and hidden at 284, which ends at
    // 288.
    ASSERT_EQ(size_t(kNodeRecordSize), bytes.size());
    EXPECT_EQ(1.0f, At<float>(bytes, 0));
    EXPECT_EQ(3, At<int32_t>(bytes, 40));
    EXPECT_EQ(2, At<int32_t>(bytes, 44));
    EXPECT_EQ(77, At<int32_t>(bytes, 48));
    EXPECT_EQ(100.0f, At<float>(bytes, 52));
    EXPECT_EQ(200.0f, At<float>(bytes, 116));
    EXPECT_EQ(300.0f, At<float>(bytes, 180));
    EXPECT_EQ(400.0f, At<float>(bytes, 244));
    EXPECT_EQ(500.0f, At<float>(bytes, 256));
    EXPECT_EQ(600.0f, At<float>(bytes, 268));
    EXPECT_EQ(88, At<int32_t>(bytes, 280));
    // hidden is compared as the little-endian int32 1, so this line assumes a little-endian host.
    EXPECT_EQ(std::string("\x01\0\0\0", 4), bytes.substr(284));

    // Links, children, ID and callbacks are not part of the record.
    VRObj back, child;
    // id and a child are set before Restore. The asserts below show that Restore resets them (id
    // -1, no children) and does not read them from the record.
    back.id = 5;
    back.AddChild(&child, 0, 0, 0);
    std::istringstream in(bytes, std::ios::binary);
    ASSERT_TRUE(back.Restore(in));
    EXPECT_EQ(-1, back.id);
    EXPECT_EQ(0, back.childCount);
    EXPECT_EQ(bytes, DumpOf(back));
}

TEST(NodeRecord, ShortOrForgedRecordsFailAndLeaveTheNodeReset) {
    VRObj source;
    Fill(source);
    const std::string bytes = DumpOf(source);
    std::string forged = bytes;
    // 11 levels is one more than the 10 lodThresholds slots. The forged record keeps its full 288
    // bytes and is wrong only in this count.
    const int32_t levels = 11;
    std::memcpy(&forged[40], &levels, sizeof levels);
    // The records tried are empty, cut off after reserved1 (52 bytes), one byte short (287), and
    // full length but forged. Every one must fail.
    for (const std::string& record : {bytes.substr(0, 0), bytes.substr(0, 52), bytes.substr(0, 287), forged}) {
        VRObj node;
        node.SetPosition(9, 9, 9);
        node.hidden = 1;
        std::istringstream in(record, std::ios::binary);
        EXPECT_FALSE(node.Restore(in)) << record.size();
        // After a failure the node is at its defaults: position 0, scale 1, not hidden, no levels.
        // The values set just before are gone.
        EXPECT_EQ(0.0f, node.position[0]);
        EXPECT_EQ(1.0f, node.scale[2]);
        EXPECT_EQ(0, node.hidden);
        EXPECT_EQ(0, node.lodCount);
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
