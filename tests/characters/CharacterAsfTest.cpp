// Characters from ASF scenes, their triangle mesh files and the camera file
// they write. Files are written by the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "scene/EngineServices.h"
#include "scene/VRCameraAnimation.h"
#include "support/CharacterModelFiles.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

std::string g_messages;
int Capture(const char* text) {
    g_messages += std::string(text) + "\n";
    return 0;
}

class CharacterAsfTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_messages.clear();
        SetEngineErrorHandler(Capture);
        SetEngineWarningHandler(Capture);
        SetBaseDirectory(scratch.Path().c_str());
        WriteAsfMeshes(scratch.Path());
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
    ScratchFolder scratch;
};

TEST_F(CharacterAsfTest, NestedObjectsBecomeComponentsWithTheirMeshes) {
    Write("scene.ASF", kAsfScene);
    ::testing::internal::CaptureStderr();
    VRCharacter c("scene.ASF", 0);
    // The readers' trace lines go to standard error, not to the engine's
    // messages.
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("currentID: 1 parentID: 0: FILE: arm.msh\n"), std::string::npos) << trace;
    EXPECT_EQ(g_messages, "");
    EXPECT_EQ(c.typeCode, kCharacterAsf);
    ASSERT_EQ(c.Components(), 2);  // the scene level is none
    EXPECT_EQ(c.parents[0], -1);
    EXPECT_EQ(c.parents[1], 0);
    EXPECT_EQ(c.Name(0), "Body");
    EXPECT_EQ(c.Name(1), "Arm");
    const float body[3] = {1, 2, 3}, arm[3] = {4, 5, 6};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(c.components[0].position[k], body[k]);
        EXPECT_FLOAT_EQ(c.components[1].position[k], arm[k]);
    }
    EXPECT_NEAR(c.components[0].rotation[1], 1.0f, 1e-6);  // 90 degrees about z
    ASSERT_EQ(c.components[0].childCount, 1);
    EXPECT_EQ(c.components[0].children[0], &c.components[1]);

    // One vertex per corner, one subset "PROVA" per block, centred.
    const VRNewMesh& b = c.meshes[0];
    EXPECT_EQ(b.vertexCount, 6);
    EXPECT_EQ(b.triangleCount, 2);
    ASSERT_EQ(b.SubsetCount(), 1);
    EXPECT_STREQ(b.subsets[0].Name(), "PROVA");
    EXPECT_FLOAT_EQ(b.box.min[0], -1.0f);
    const VRMaterial* red = b.Material(b.subsets[0].materialIndex);
    EXPECT_FLOAT_EQ(red->diffuse[0], 1.0f);  // the COLOR with -1 changed nothing
    EXPECT_FLOAT_EQ(red->specular[2], 1.0f);
    EXPECT_FLOAT_EQ(red->shininess, 127.0f);

    // A strip of five entries: three triangles, every other one turned.
    const VRNewMesh& a = c.meshes[1];
    ASSERT_EQ(a.triangleCount, 3);
    EXPECT_EQ(a.vertexCount, 9);
    const float expected[3][3] = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}};  // the file's x of each corner
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(a.positions[size_t(a.triangles[size_t(t * 3 + k)]) * 3] + 2.0f, expected[t][k]) << t;
    EXPECT_FLOAT_EQ(a.vertexNormals[size_t(a.triangles[2]) * 3 + 1], 1.0f);  // entry 2's normal
    EXPECT_FLOAT_EQ(a.Material(0)->diffuse[1], 1.0f);                         // COLOR 0 1 0
}

TEST_F(CharacterAsfTest, PathsBecomeKeysAndTheViewpointsACameraFile) {
    Write("scene.ASF", kAsfScene);
    VRCharacter c("scene.ASF", 0);
    ASSERT_EQ(c.Components(), 2);
    EXPECT_EQ(c.frameCount, 10);

    // Arm runs path 8 backwards: values from the last frame, times rising.
    const VRAnimTrack& t = c.tracks[1];
    EXPECT_EQ(t.positionKind, kKeysBezier);
    EXPECT_EQ(t.rotationKind, kKeysEuler);
    ASSERT_EQ(t.positionCount, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(t.positionKeys[size_t(k) * 11], float(k * 5));
        EXPECT_FLOAT_EQ(t.positionKeys[size_t(k) * 11 + 1], float(3 - k));
        int32_t last = 0;
        std::memcpy(&last, &t.positionKeys[size_t(k) * 11 + 10], sizeof last);
        EXPECT_EQ(last, 1);
    }
    // Visibility: the shown flag first, then one per frame; opacity 1 - 0.5
    // kept by the frames that gave none.
    ASSERT_EQ(t.visibilityCount, 4);
    EXPECT_FLOAT_EQ(t.visibilityKeys[1], 1.0f);
    EXPECT_EQ(t.opacityKeys, (std::vector<float>{0, 0.5f, 5, 0.5f, 10, 0.5f}));
    EXPECT_EQ(c.transparencyClasses[1], 1);
    EXPECT_EQ(c.tracks[0].positionCount, 0);  // no entry names Body
    EXPECT_EQ(c.shownFlags[0], 1);

    // The camera file, once, beside the model; read back it has 10 frames
    // and the path's positions.
    const std::string path = scratch.Path() + "scene.cam";
    EXPECT_EQ(Read("scene.cam"), "IDASF " + path + "\n" + kAsfCamera);
    VRCameraAnimation camera;
    EXPECT_EQ(camera.Read(path.c_str()), 1);
    EXPECT_EQ(camera.Frames(0), 10);
    float position[3], rotation[16];
    bool turned = false;
    camera.Sample(0, 0, position, rotation, &turned);
    EXPECT_FLOAT_EQ(position[0], 0.0f);
    EXPECT_FLOAT_EQ(position[1], -10.0f);
    EXPECT_FLOAT_EQ(position[2], 2.0f);
    camera.Sample(0, 10, position, rotation, &turned);
    EXPECT_FLOAT_EQ(position[0], 5.0f);
    EXPECT_FLOAT_EQ(position[1], -10.0f);

    // An existing camera file is left as it is.
    Write("scene.cam", "mine\n");
    VRCharacter again("scene.ASF", 0);
    EXPECT_EQ(again.Components(), 2);
    EXPECT_EQ(Read("scene.cam"), "mine\n");
}

TEST_F(CharacterAsfTest, TheCameraFileReplacesOnlyTheFileNamesExtension) {
    // A dot in a folder's name is no extension: ".cam" is added.
    const std::string scene = "SCENE VIEWPOINT a b c d e f g 3 ; LOCATION = 1 2 3 ; ORIENTATION = 0 0 0 ;\n";
    Write("v1.2/sceneasf", scene);
    VRCharacter plain("v1.2/sceneasf", 0);
    EXPECT_EQ(plain.typeCode, kCharacterAsf);
    const std::string text = Read("v1.2/sceneasf.cam");
    // Without a path, the viewpoint's place is the camera's one key.
    EXPECT_EQ(text.substr(0, text.find("\tRotCam")), "IDASF " + scratch.Path() +
                                                        "v1.2/sceneasf.cam\nCAMERA\nCamCount: 1\nCam# 0\n{\n"
                                                        "\tName: Camera01\n\tType: Free\n"
                                                        "\tPosCam: 1.000000 -3.000000 2.000000\n");
    EXPECT_NE(text.find("\t\tPsBez: 1\n"), std::string::npos);
}

TEST_F(CharacterAsfTest, ObjectsNestedPastTheTreesDepthEndTheReading) {
    std::string scene;
    for (int i = 0; i < 300; ++i) scene += "OBJECT NAME = \"O" + std::to_string(i) + "\" ;\n";
    Write("deep.asf", scene);
    VRCharacter c("deep.asf", 0);
    ASSERT_EQ(c.Components(), kMostTreeDepth);
    EXPECT_EQ(c.parents[size_t(kMostTreeDepth) - 1], kMostTreeDepth - 2);
    EXPECT_EQ(c.Name(kMostTreeDepth - 1), "O255");
}

TEST_F(CharacterAsfTest, MissingFilesAndShortTables) {
    // A missing mesh file: that component has no triangles, nothing is
    // reported. A scene without a viewpoint writes no camera file.
    Write("lost.asf",
          "OBJECT NAME = \"A\" ; FILE = \"none.msh\" ; LOCATION = 1 0 0 ; ; A\n"
          "OBJECT NAME = \"B\" ; FILE = \"body.msh\" ; ; B\n");
    VRCharacter lost("lost.asf", 0);
    EXPECT_EQ(g_messages, "");
    ASSERT_EQ(lost.Components(), 2);
    EXPECT_EQ(lost.parents[1], -1);
    EXPECT_EQ(lost.meshes[0].triangleCount, 0);
    EXPECT_EQ(lost.meshes[1].triangleCount, 2);
    EXPECT_EQ(Read("lost.cam"), "");

    // Pairs naming vertices or normals the file lacks skip their triangle;
    // a strip of two entries gives none; counts past the file are cut.
    Write("bad.msh", AsfMeshFile("3\n0 0 0\n1 0 0\n0 1 0", "1\n0 0 1",
                              "TRIANGLES 1 1 1 9\n0 0 1 0 2 0 0 0 1 0 7 0 0 0 1 5 2 0\n"
                              "TRIANGLE_STRIP 1 1 1 2\n0 0 1 0\nTRIANGLES 1 1 1 2000000000\n0 0 1 0 2 0\n"));
    Write("bad.asf", "OBJECT NAME = \"A\" ; FILE = \"bad.msh\" ; ; A\n");
    VRCharacter bad("bad.asf", 0);
    ASSERT_EQ(bad.Components(), 1);
    EXPECT_EQ(bad.meshes[0].triangleCount, 2);
    for (int32_t index : bad.meshes[0].triangles) EXPECT_LT(index, bad.meshes[0].vertexCount);

    // A missing scene.
    VRCharacter none("none.asf", 0);
    EXPECT_EQ(none.Components(), 0);
    EXPECT_EQ(g_messages, "VRCharacter - File not found:  none.asf\n");
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
