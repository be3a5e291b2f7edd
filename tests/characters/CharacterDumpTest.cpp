// The character dump: its size and layout, what restoring rebuilds, damaged
// dumps refused whole, and the XML text of the node tree.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "support/CharacterDumps.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

bool RestoreFrom(VRCharacter& c, const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    return c.Restore(in);
}

// A stream that cannot tell its length, as a pipe.
class OneWayBuffer : public std::streambuf {
public:
    explicit OneWayBuffer(std::string bytes) : m_bytes(std::move(bytes)) {
        setg(&m_bytes[0], &m_bytes[0], &m_bytes[0] + m_bytes.size());
    }

private:
    std::string m_bytes;
};

std::string LogText(const VRCharacter& c, const VRObj& node) {
    std::ostringstream out;
    c.LogTree(out, node, 0);
    return out.str();
}

}  // namespace

// Items 1 to 5 and 9 to 32 take 16 + 72 k + 64 n + 28 bytes; the node,
// track and mesh blocks come on top.
TEST(CharacterDump, SizeIsTheFixedPartsAndTheBlocks) {
    const auto c = SampleCharacter();
    size_t blocks = 4 * 288;  // three component nodes and the root
    for (int32_t i = 0; i < 3; ++i) {
        std::ostringstream track, mesh;
        c->tracks[size_t(i)].Dump(track);
        c->meshes[size_t(i)].Dump(mesh, 0);
        blocks += track.str().size() + mesh.str().size();
    }
    // The kind-2 position channel writes its count and no values.
    std::ostringstream kindTwo;
    c->tracks[1].Dump(kindTwo);
    EXPECT_EQ(160u, kindTwo.str().size());
    EXPECT_EQ(16 + 72 * 1 + 64 * 3 + 28 + blocks, CharacterDump(*c).size());

    // An empty character: the counts, a root block and the trailer.
    VRCharacter empty;
    const std::string bytes = CharacterDump(empty);
    EXPECT_EQ(332u, bytes.size());
    VRCharacter back;
    ASSERT_TRUE(RestoreFrom(back, bytes));
    EXPECT_EQ(0, back.Components());
    EXPECT_EQ(bytes.substr(0, 16 + 288), CharacterDump(back).substr(0, 16 + 288));
}

TEST(CharacterDump, RestoreRebuildsTheTreeAtTheRestPositions) {
    auto original = SampleCharacter();
    original->SetName(0, "body");
    // The node blocks carry positions the tree then replaces by the rest
    // positions.
    original->components[1].SetPosition(7, 7, 7);
    const std::string bytes = CharacterDump(*original);

    for (bool seekable : {true, false}) {
        VRCharacter c;
        if (seekable) {
            ASSERT_TRUE(RestoreFrom(c, bytes));
        } else {
            OneWayBuffer buffer(bytes);
            std::istream in(&buffer);
            ASSERT_TRUE(c.Restore(in));
        }
        ASSERT_EQ(3, c.Components());
        EXPECT_EQ(10, c.frameCount);
        EXPECT_EQ(1, c.root->pivotScale);
        const float rest[3][3] = {{1, 2, 3}, {0, 1, 0}, {0, 0, 0.5f}};
        const VRObj* parents[3] = {c.root.get(), &c.components[0], &c.components[1]};
        for (int32_t i = 0; i < 3; ++i) {
            const VRObj& node = c.components[size_t(i)];
            EXPECT_EQ("Unknown", c.Name(i));
            EXPECT_EQ(i, node.id);
            EXPECT_EQ(&c.meshes[size_t(i)], node.newMesh);
            ASSERT_EQ(1, parents[i]->childCount);
            EXPECT_EQ(&node, parents[i]->children[0]);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(rest[i][k], node.position[k]);
        }
        // Meshes without their own materials use the character's.
        EXPECT_EQ(c.materials, c.meshes[0].materials);
        EXPECT_EQ(0.5f, (*c.materials)[0].diffuse[1]);
        EXPECT_EQ(4, c.tracks[1].positionCount);
        EXPECT_TRUE(c.tracks[1].positionKeys.empty());
        // Restored, then dumped: the same bytes but the positions.
        original->components[1].SetPosition(0, 1, 0);
        original->SetName(0, "Unknown");
        EXPECT_EQ(CharacterDump(*original), CharacterDump(c));
        original->components[1].SetPosition(7, 7, 7);
    }
}

// A dump that breaks off anywhere, names a parent that is not there, makes
// a cycle, or counts more than it holds is refused; the character keeps
// what it held.
TEST(CharacterDump, DamagedDumpsLeaveTheCharacterAsItWas) {
    const std::string good = CharacterDump(*SampleCharacter());
    const size_t parents = ParentsOffset(good);
    std::vector<std::pair<const char*, std::string>> damaged;
    for (size_t cut : {size_t(3), size_t(16), size_t(200), parents, good.size() - 1})
        damaged.push_back({"short", good.substr(0, cut)});
    auto with = [&](size_t offset, int32_t value) {
        std::string bytes = good;
        SetWordAt(bytes, offset, value);
        return bytes;
    };
    damaged.push_back({"parent 3", with(parents + 8, 3)});
    damaged.push_back({"parent -2", with(parents, -2)});
    damaged.push_back({"cycle 0-1", with(parents, 1)});
    damaged.push_back({"own parent", with(parents + 8, 2)});
    damaged.push_back({"huge n", with(8, 0x40000000)});
    damaged.push_back({"negative k", with(4, -1)});
    damaged.push_back({"huge m", with(12, 1000000)});
    // Component 0's track block follows its node block: a key count past
    // the end.
    damaged.push_back({"huge keys", with(16 + 72 + 288 + 12, 0x7FFFFFFF)});
    damaged.push_back({"negative keys", with(16 + 72 + 288 + 12, -1)});

    VRCharacter c;
    ASSERT_TRUE(RestoreFrom(c, good));
    c.SetPosition(5, 6, 7);
    const std::string held = CharacterDump(c);
    for (const auto& [what, bytes] : damaged) {
        EXPECT_FALSE(RestoreFrom(c, bytes)) << what;
        EXPECT_EQ(held, CharacterDump(c)) << what;
    }
}

TEST(CharacterDump, LogTreeWritesTheNodeTree) {
    VRCharacter one;
    ASSERT_TRUE(RestoreFrom(one, CharacterDump(*SampleCharacter())));
    one.SetName(2, "hand \"R\"");
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<tree lang=\"en\">\n"
        "<item label=\"ROOT\" data=\"-1\">\n"
        "\t<item label=\"Unknown\" data=\"0\">\n"
        "\t\t<item label=\"Unknown\" data=\"1\">\n"
        "\t\t\t<item label=\"hand \"R\"\" data=\"2\" />\n"
        "\t\t</item>\n"
        "\t</item>\n"
        "</item>\n"
        "</tree>",
        LogText(one, *one.root));
    // A node whose id names no component.
    VRObj stranger;
    stranger.id = 7;
    one.components[2].AddChild(&stranger, 0, 0, 0);
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<tree lang=\"en\">\n"
        "<item label=\"hand \"R\"\" data=\"2\">\n"
        "\t<item label=\"NOT AVAILABLE\" data=\"7\" />\n"
        "</item>\n"
        "</tree>",
        LogText(one, one.components[2]));
    one.components[2].RemoveChild(&stranger);
}

}  // namespace QEM_UNITY_ID
}  // namespace
