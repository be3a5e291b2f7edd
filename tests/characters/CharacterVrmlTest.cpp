// Characters from CAD assemblies exported as VRML, with their count file:
// files written by the tests in the exporter's shape (version 2: a
// "Model_Info" whose "proe_type_s" word has "A" or "P" as its sixth
// character, "Member_Info" blocks with a transform and an Inline url;
// version 1: a "Header_Info" assembly with members, LODs and coarser
// "_pr" files).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "scene/EngineServices.h"
#include "support/CharacterModelFiles.h"
#include "support/ScratchFolder.h"
#include "support/VrmlFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

constexpr int32_t kFlags = 0x1004;

std::string g_messages;
int CaptureError(const char* text) {
    g_messages += std::string("error: ") + text + "\n";
    return 0;
}
int CaptureWarning(const char* text) {
    g_messages += std::string("warning: ") + text + "\n";
    return 0;
}

class CharacterVrmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_messages.clear();
        SetEngineErrorHandler(CaptureError);
        SetEngineWarningHandler(CaptureWarning);
        SetBaseDirectory(scratch.Path().c_str());
    }
    void TearDown() override {
        SetBaseDirectory("");
        SetEngineErrorHandler(nullptr);
        SetEngineWarningHandler(nullptr);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(scratch.Make(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(scratch.Path() + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteTwoParts() const { WriteVrmlTwoParts(scratch.Path()); }
    static std::vector<int32_t> Parents(const VRCharacter& c) {
        return std::vector<int32_t>(c.parents.begin(), c.parents.begin() + c.Components());
    }
    ScratchFolder scratch;
};

TEST_F(CharacterVrmlTest, AnAssemblyOfTwoPartsGivesThreeComponentsAndItsCountFile) {
    WriteTwoParts();
    VRCharacter c("asm.wrl", kFlags);
    EXPECT_EQ(g_messages, "");
    EXPECT_EQ(c.typeCode, kCharacterVrml);  // 3 only while a version-2 file is read
    ASSERT_EQ(c.Components(), 3);
    EXPECT_EQ(Parents(c), (std::vector<int32_t>{-1, 0, 0}));
    EXPECT_EQ(c.Name(0), "asm.wrl");
    EXPECT_EQ(c.Name(1), "part1.wrl");
    EXPECT_EQ(Read("asm.aai"), "3 2\n");

    // The assembly has no mesh; each part its face set, at its member's
    // place: translation x scale x rotation.
    EXPECT_EQ(c.firstLevels[0], -1);
    EXPECT_EQ(c.LinkedMesh(0), nullptr);
    const VRNewMesh* part1 = c.LinkedMesh(1);
    ASSERT_NE(part1, nullptr);
    EXPECT_EQ(part1->vertexCount, 4);
    EXPECT_EQ(part1->triangleCount, 2);  // eight comma-ended indexes
    ASSERT_EQ(part1->SubsetCount(), 1);
    EXPECT_EQ(std::string(part1->subsets[0].Name()), "part1.wrl");
    EXPECT_FLOAT_EQ((*c.materials)[1].diffuse[0], 1.0f);  // each part's own material
    EXPECT_FLOAT_EQ((*c.materials)[2].diffuse[2], 1.0f);
    const float p1[3] = {1, 2, 3}, p2[3] = {-4, 0, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(c.components[1].position[k], p1[k]);
        EXPECT_FLOAT_EQ(c.components[2].position[k], p2[k]);
    }
    // A quarter turn about z: x goes to y.
    EXPECT_NEAR(c.components[1].rotation[1], 1.0f, 1e-6);
    EXPECT_NEAR(c.components[1].rotation[0], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(c.components[2].rotation[0], 2.0f);  // the scale, in the transform
    EXPECT_FLOAT_EQ(c.tracks[1].defaultTransform[12], 1.0f);
    // Root pivot at component 0's translation; the nodes in their tree.
    EXPECT_FLOAT_EQ(c.root->pivot[0], 0.0f);
    ASSERT_EQ(c.root->childCount, 1);
    EXPECT_EQ(c.components[0].childCount, 2);
    EXPECT_EQ(c.loadedObjectCount, 3);
}

TEST_F(CharacterVrmlTest, TheCountFileIsUsedWhenLargeEnoughAndRewrittenWhenStale) {
    WriteTwoParts();
    // Large enough: used as it stands (five meshes made) and kept.
    Write("asm.aai", "3 5\n");
    {
        VRCharacter c("asm.wrl", kFlags);
        EXPECT_EQ(c.Components(), 3);
        EXPECT_EQ(c.meshCount, 5);
        EXPECT_EQ(c.LinkedMesh(2)->triangleCount, 1);
    }
    EXPECT_EQ(Read("asm.aai"), "3 5\n");

    // Stale: the load starts over with fresh counts and writes them back.
    for (const char* stale : {"2 1\n", "1 0\n", "-3 9999999\n", "junk"}) {
        Write("asm.aai", stale);
        VRCharacter c("asm.wrl", kFlags);
        EXPECT_EQ(c.Components(), 3) << stale;
        EXPECT_EQ(c.LinkedMesh(1)->triangleCount, 2) << stale;
        EXPECT_EQ(c.LinkedMesh(2)->triangleCount, 1) << stale;
        EXPECT_EQ(Read("asm.aai"), "3 2\n") << stale;
    }
    EXPECT_EQ(g_messages, "");
}

TEST_F(CharacterVrmlTest, EachComponentShowsTheLevelThatFitsItsSize) {
    // Version 1: "big" has one level; its member "small" (half its size)
    // four: three coarser "_pr" files and its own face set.
    const std::string header = "#VRML V1.0 ascii\nHeader_Info { }\n";
    auto geometry = [](float size) {
        const std::string s = std::to_string(size);
        return "Coordinate3 { point [ 0 0 0, " + s + " 0 0, 0 " + s + " 0, ] }\n"
               "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, ] }\n";
    };
    Write("big.wrl", header +
                         "Member { matrix 1 0 0 0 0 1 0 0 0 0 1 0 9 0 0 1 x x WWWInline { name \"small.wrl\" } }\n"
                         "LOD { a { } b { } c { } }\nDEF Poly_Geom_Data Separator {\n" +
                         geometry(4));
    std::string small = header + "LOD { a { } b { } c { } }\n";
    for (int k = 1; k <= 3; ++k) {
        const std::string coarse = "small_pr" + std::to_string(k) + ".wrl";
        small += "WWWInline { name \"" + coarse + "\" }\n";
        Write(coarse, header + "DEF Poly_Geom_Data Separator {\n" + geometry(2));
    }
    Write("small.wrl", small + "DEF Poly_Geom_Data Separator {\n" + geometry(2));

    // A stale count file saying "one component, no mesh" (a single file)
    // gives the same character.
    for (const char* counts : {"", "1 0\n"}) {
        if (*counts) Write("big.aai", counts);
        VRCharacter c("big.wrl", kFlags);
        ASSERT_EQ(c.Components(), 2) << counts;
        EXPECT_EQ(Parents(c), (std::vector<int32_t>{-1, 0})) << counts;
        EXPECT_EQ(c.levelCounts[1], 4) << counts;
    }
    VRCharacter c("big.wrl", kFlags);
    ASSERT_EQ(c.Components(), 2);
    EXPECT_EQ(Read("big.aai"), "2 5\n");
    EXPECT_FLOAT_EQ(c.components[1].position[0], 9.0f);
    EXPECT_EQ(c.levelCounts[0], 1);
    EXPECT_EQ(c.levelCounts[1], 4);
    EXPECT_FLOAT_EQ(c.sizes[1] * 2, c.sizes[0]);
    // Size R: the first level; R/2 with four levels: the third.
    EXPECT_EQ(c.currentLevels[0], c.firstLevels[0]);
    EXPECT_EQ(c.currentLevels[1], c.firstLevels[1] + 2);
    EXPECT_EQ(c.LinkedMesh(1), &c.meshes[size_t(c.firstLevels[1] + 2)]);
    EXPECT_EQ(c.typeCode, kCharacterVrml);
}

TEST_F(CharacterVrmlTest, Version1InlineFilesAreComponentsWithTheirSeparatorGeometry) {
    // Points and faces counted by their tokens; one subset per index list,
    // in the list's own material.
    Write("top.wrl",
          "#VRML V1.0 ascii\nWWWInline { name \"leaf.wrl\" }\n"
          "Separator { Coordinate3 { point [ 0 0 0, 2 0 0, 0 2 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }\n");
    Write("leaf.wrl",
          "#VRML V1.0 ascii\nSeparator { Coordinate3 { point [ 0 0 0 1 0 0 1 1 0 0 1 0 ] }\n"
          "Material { diffuseColor [ 1 0 0, 0 1 0 ] }\nIndexedFaceSet { coordIndex [ 0 1 2 -1 0 2 3 -1 ] } }\n");
    VRCharacter c("top.wrl", kFlags);
    EXPECT_EQ(g_messages, "");
    ASSERT_EQ(c.Components(), 2);
    EXPECT_EQ(Parents(c), (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(c.Name(1), "leaf.wrl");
    const VRNewMesh* leaf = c.LinkedMesh(1);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->vertexCount, 4);
    EXPECT_EQ(leaf->triangleCount, 2);
    ASSERT_EQ(leaf->SubsetCount(), 1);
    EXPECT_EQ(std::string(leaf->subsets[0].Name()), "leaf.wrl_0");
    EXPECT_FLOAT_EQ(leaf->Material(0)->diffuse[1], 1.0f);  // the last colour of the list
    EXPECT_EQ(c.LinkedMesh(0)->triangleCount, 1);
    // The counts made from the files were short: the file holds what was read.
    EXPECT_EQ(Read("top.aai"), "2 2\n");
}

TEST_F(CharacterVrmlTest, BadFilesFailWithTheDispatchersError) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string messages;
    };
    const Case cases[] = {
        {"v3.wrl", "#VRML V3.0 utf8\nShape { }\n", "warning: VRML version unknown \n"},
        // A generic export: no assembly, no part of the CAD exporter.
        {"generic.wrl",
         "#VRML V2.0 utf8\nTransform { children [ Shape {\n"
         "  appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
         "  geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
         "  coordIndex [ 0, 1, 2, -1 ] } } ] }\n",
         ""},
        // A generic export of a mesh tool.
        {"cube.wrl", kConverterCubeWrl, ""},
        {"empty.wrl", "", "warning: VRML version unknown \n"},
        {"thinkdesign.wrl", "#VRML V1.0 ascii\n#thinkdesign\n", ""},
    };
    for (const Case& k : cases) {
        g_messages.clear();
        Write(k.name, k.bytes);
        VRCharacter c(k.name, kFlags);
        EXPECT_EQ(c.Components(), 0) << k.name;
        EXPECT_EQ(g_messages, k.messages + "error: VRCharacter - File not found:  " + k.name + "\n") << k.name;
    }
}

TEST_F(CharacterVrmlTest, ReferencesThatLoopOrGoMissingEndTheirBranch) {
    // The assembly names itself, a missing file and a part whose indexes
    // name points it does not have.
    Write("loop.wrl", VrmlAssembly({VrmlMember("loop.wrl", "translation 1 0 0"), VrmlMember("none.wrl", "translation 2 0 0"),
                                VrmlMember("bad.wrl", "translation 3 0 0")}));
    Write("bad.wrl", VrmlPart(kVrmlSquare, "0, 1, 2, -1, 0, 9, 3, -1, -1, 2, 3, -1, 0, 2, 3, -1, 1, 2,"));
    VRCharacter c("loop.wrl", kFlags);
    ASSERT_EQ(c.Components(), 2);
    EXPECT_EQ(c.Name(1), "bad.wrl");
    // Two faces kept: those naming point 9 or -1 are skipped; the last,
    // unfinished group is not a face.
    EXPECT_EQ(c.LinkedMesh(1)->triangleCount, 2);
    EXPECT_EQ(c.LinkedMesh(1)->triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
