// AAM objects read in character mode: one object per component mesh, with
// its parent index, mirror value, transform line, faces in counted groups
// and keyframe controller. Files are written by the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "meshes/VRNewMesh.h"
#include "meshes/formats/AAMData.h"
#include "scene/VRAnimTrack.h"
#include "support/AamWriter.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

constexpr int32_t kFlags = 0x1004;

// Two components: "Body" (one face, a position controller) and "Arm"
// (mirrored, rotated a quarter turn, two groups), then a face-less "Tip".
std::string CharacterFile() {
    return "Animation_mode: Keyframe\n" + AamModel().materials +
           "GEOMETRY SmGEnabled\nNObj: 3\nNFrames: 4\n"
           "Obj: 0 Body\nPar: -1\nTM: 1 0 0 0 1 0 0 0 1 5 6 7 1 1 1\nMatID: 0\n"
           "V_List: 3\n1 2 3\n4 5 6\n7 8 9\nTV_List: 3\n0 0 1 0 1 1\n"
           "I_List: 1 1\nNEWGROUP: 0\nI: 0 1 2 1\nTI: 0 1 2\nENDGROUP\n"
           "Anim_Ctrl: Y\nPsSam: 2\n0 1 2 3\n1 4 5 6\n}\n}\n"
           "Obj: 1 Arm\nPar: 0\nMir: 1\nTM: 0 1 0 -1 0 0 0 0 1 1 2 3 2 3 4\nMatID: -1\nUserProp: side=left\n"
           "V_List: 4\n0 0 0 1 0 0 1 1 0 0 1 0\nTV_List: 0\n"
           "I_List: 3 2\nNEWGROUP: 0 4\nI: 0 1 2 1\nI: 2 2 3 1\nENDGROUP\nNEWGROUP: 0\nI: 0 2 3 1\nENDGROUP\n}\n"
           "Obj: 2 Tip\nPar: 7\nTM: 1 0 0 0 1 0 0 0 1 0 0 0 1 1 1\nMatID: 0\nV_List: 1\n0 0 0\nTV_List: 0\nI_List: 0 0\n}\n"
           "ENDGEOMETRY\n";
}

class AAMCharacterTest : public ::testing::Test {
protected:
    // Reads the header and materials of `bytes`, leaving the file at the
    // first object.
    void Open(const std::string& bytes) {
        const std::string path = scratch.Make("figure.aam");
        std::ofstream(path, std::ios::binary) << bytes;
        file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        reader.ScanHeader(file);
        materials = VRMaterialArray(static_cast<size_t>(reader.materialEntryCount) + 1);
        int32_t count = 0;
        reader.ReadMaterials(materials, &count, kFlags);
    }
    int32_t ReadOne(VRNewMesh& mesh, VRAnimTrack& track) {
        int32_t parent = -99;
        reader.ReadObjects(mesh, 1, 1, 1, &track, &parent, kFlags);
        return parent;
    }
    void TearDown() override {
        if (file) std::fclose(file);
    }
    ScratchFolder scratch;
    FILE* file = nullptr;
    AAMData reader;
    VRMaterialArray materials;
};

TEST_F(AAMCharacterTest, ComponentsKeepTheirVerticesTransformsGroupsAndKeys) {
    Open(CharacterFile());
    EXPECT_EQ(reader.animationMode, 1);
    EXPECT_EQ(reader.objectCount, 3);
    EXPECT_EQ(reader.frameCount, 4);

    VRNewMesh body, arm, tip;
    VRAnimTrack bodyTrack, armTrack, tipTrack;
    EXPECT_EQ(ReadOne(body, bodyTrack), -1);
    ASSERT_EQ(body.vertexCount, 3);
    EXPECT_FLOAT_EQ(body.positions[0], 1.0f);  // (x, y, z) as written
    EXPECT_FLOAT_EQ(body.positions[1], 2.0f);
    EXPECT_FLOAT_EQ(body.positions[2], 3.0f);
    EXPECT_EQ(body.triangleCount, 1);
    ASSERT_EQ(body.subsets.size(), 1u);
    EXPECT_EQ(*body.subsets[0].description, "Body");
    EXPECT_EQ(body.subsets[0].materialIndex, 0);
    EXPECT_EQ(body.textureIndexCount, 1);
    EXPECT_EQ(body.texCoordCount, 3);
    EXPECT_EQ(body.mirrored, 0);
    const float* m = bodyTrack.defaultTransform;
    EXPECT_FLOAT_EQ(m[12], 5.0f);
    EXPECT_FLOAT_EQ(m[13], 6.0f);
    EXPECT_FLOAT_EQ(m[14], 7.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    EXPECT_EQ(bodyTrack.positionCount, 2);

    // The controller between the objects does not disturb the next one.
    EXPECT_EQ(ReadOne(arm, armTrack), 0);
    EXPECT_EQ(arm.vertexCount, 4);
    EXPECT_EQ(arm.triangleCount, 2);  // "I: 2 2 3" dropped
    ASSERT_EQ(arm.subsets.size(), 2u);
    EXPECT_EQ(arm.subsets[1].firstIndex, 3);
    EXPECT_EQ(arm.subsets[0].shaderIndex, -1);  // no table to name
    EXPECT_EQ(arm.subsets[0].materialIndex, reader.materialEntryCount);
    EXPECT_EQ(arm.subsets[0].userProperties, "side=left");
    EXPECT_EQ(arm.mirrored, 1);
    EXPECT_EQ(armTrack.mirror, 1);
    const float* a = armTrack.defaultTransform;
    const float axes[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a[i], axes[i]) << i;
    EXPECT_FLOAT_EQ(armTrack.defaultScale[0], 2.0f);
    EXPECT_FLOAT_EQ(armTrack.defaultScale[2], 4.0f);
    EXPECT_EQ(armTrack.positionCount, 0);

    EXPECT_EQ(ReadOne(tip, tipTrack), 7);  // checked by the character, not here
    EXPECT_EQ(tip.vertexCount, 1);
    EXPECT_EQ(tip.triangleCount, 0);
    EXPECT_TRUE(tip.subsets.empty());
}

TEST_F(AAMCharacterTest, CountsBeyondTheFileAndMissingObjectsReadNothingMadeUp) {
    // Huge counts are cut to what the file holds; a missing object leaves
    // an empty mesh and the parent -1.
    Open("GEOMETRY\nNObj: 2\nNFrames: 1\nObj: 0 Big\nPar: 0\nTM: 1\nMatID: 0\nV_List: 2000000000\n1 2 3\n"
         "TV_List: -5\nI_List: 2000000000 2000000000\nNEWGROUP: 0\nI: 0 0 0 1\nENDGROUP\n");
    VRNewMesh big, missing;
    VRAnimTrack track, other;
    EXPECT_EQ(ReadOne(big, track), 0);
    EXPECT_EQ(big.vertexCount, 1);
    EXPECT_EQ(big.triangleCount, 0);
    EXPECT_LE(big.subsets.size(), 1u);
    EXPECT_EQ(ReadOne(missing, other), -1);
    EXPECT_EQ(missing.vertexCount, 0);
    EXPECT_TRUE(missing.subsets.empty());
}

TEST_F(AAMCharacterTest, ModeZeroIsTheMeshReader) {
    Open(AamFile(AamQuad(), false));
    VRNewMesh mesh;
    mesh.vertexCount = reader.vertexTotal;
    reader.ReadObjects(mesh, 1, 1, 0, nullptr, nullptr, kFlags);
    ASSERT_EQ(mesh.vertexCount, 4);
    EXPECT_FLOAT_EQ(mesh.positions[1], 3.0f);  // (1, 2, 3) stored (1, 3, -2)
    EXPECT_FLOAT_EQ(mesh.positions[2], -2.0f);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
