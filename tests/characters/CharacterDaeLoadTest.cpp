// COLLADA characters through the plug-in, over the tests' stand-in
// plug-in, which answers exactly the model each test describes: one
// component per node with its parent, name and matrix, meshes linked to
// their nodes, shared materials keeping their transparency, the root
// turned to Y up, and the failures with the file constructor's message.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "meshes/formats/DaeLoader.h"
#include "scene/EngineMath.h"
#include "support/StandInDaeFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using Floats = std::vector<float>;

StandInDaeNode Node(const std::string& name, int32_t parent, const std::array<float, 16>& rows) {
    StandInDaeNode n;
    n.name = name;
    n.parent = parent;
    n.matrix = rows;
    return n;
}

std::array<float, 16> Moved(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

class CharacterDaeLoadTest : public StandInDaeTest {};

}  // namespace

// Hips (turned a quarter about z, at (1, 2, 3)) holds Spine (4 up); a node
// whose parent is outside the model and one that is its own parent hang
// from the root. The position, rotation and scale the plug-in gives as
// well are superseded by the matrices.
TEST_F(CharacterDaeLoadTest, ComponentsFollowTheNodes) {
    StandInDaeModel model;
    model.nodes = {Node("Hips", -1, {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}),
                   Node("Spine", 0, Moved(0, 4, 0)), Node(std::string(300, 'x'), 7, Moved(5, 0, 0)),
                   Node("Loop", 3, Moved(0, 0, 6))};
    model.nodes[0].position = {9, 9, 9};
    model.nodes[0].scale = {2, 2, 2};
    model.nodes[0].rotationKind = DAE_ROTATION_THREE_AXES;
    model.nodes[0].rotation = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    model.nodes[1].rotation = {30, 1, 0, 0};
    StandInDaeMesh spine = StandInTriangles(2), hips = StandInTriangles(1);
    spine.node = 1;
    spine.triangleRanges = spine.texFaceRanges = {0, 1, 1, 1};
    spine.subsetNames = {"skin", "cloth"};
    spine.subsetMaterials = {1, -1};
    hips.node = 9;
    model.meshes = {spine, hips};
    model.materials.resize(2);
    model.materials[1].diffuse = {1, 0, 0};
    model.materials[1].transparency = 0.25f;

    VRCharacter c(Write(model, "figure.dae"), 0x1004);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(c.typeCode, kCharacterCollada);
    ASSERT_EQ(c.Components(), 4);
    ASSERT_EQ(c.meshCount, 2);
    EXPECT_EQ(c.parents, (std::vector<int32_t>{-1, 0, -1, -1}));
    EXPECT_EQ(c.Name(0), "Hips");
    EXPECT_EQ(c.Name(2), std::string(254, 'x'));
    EXPECT_EQ(c.Name(3), "Loop");

    // The track keeps the matrix in column order; the node takes its
    // rotation, translation and scale 1.
    const Floats hipsColumns = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    EXPECT_EQ(Floats(c.tracks[0].defaultTransform, c.tracks[0].defaultTransform + 16), hipsColumns);
    const VRObj& node = c.components[0];
    EXPECT_EQ(node.id, 0);
    EXPECT_EQ(Floats(node.position, node.position + 3), (Floats{1, 2, 3}));
    EXPECT_EQ(Floats(node.scale, node.scale + 3), (Floats{1, 1, 1}));
    EXPECT_EQ(Floats(node.rotation, node.rotation + 12), Floats(hipsColumns.begin(), hipsColumns.begin() + 12));
    ASSERT_EQ(node.childCount, 1);
    EXPECT_EQ(node.children[0], &c.components[1]);
    EXPECT_EQ(c.root->childCount, 3);
    float spineWorld[3];
    ASSERT_EQ(c.ComponentGetPositionABS(1, spineWorld), 0);
    EXPECT_EQ(Floats(spineWorld, spineWorld + 3), (Floats{-3, 2, 3}));

    // Meshes on their nodes; a node outside the model is node 0.
    EXPECT_EQ(c.LinkedMesh(1), &c.meshes[0]);
    EXPECT_EQ(c.LinkedMesh(0), &c.meshes[1]);
    EXPECT_EQ(c.LinkedMesh(2), nullptr);
    const VRNewMesh& mesh = c.meshes[0];
    EXPECT_EQ(mesh.materials, c.materials);
    ASSERT_EQ(mesh.SubsetCount(), 2);
    EXPECT_STREQ(mesh.subsets[1].Name(), "cloth");
    EXPECT_EQ(mesh.subsets[0].materialIndex, 1);
    EXPECT_EQ(mesh.subsets[1].materialIndex, 0);
    EXPECT_EQ(mesh.subsets[1].firstIndex, 3);

    // The character keeps the transparency: every colour's alpha 0.75.
    ASSERT_EQ(c.materialCount, 2);
    const VRMaterial& red = (*c.materials)[1];
    EXPECT_EQ(red.transparency, 0.25f);
    for (const float* colour : {red.ambient, red.diffuse, red.specular, red.emission}) EXPECT_EQ(colour[3], 0.75f);
    EXPECT_EQ(Floats(red.diffuse, red.diffuse + 3), (Floats{1, 0, 0}));
}

// The root turns the model to Y up: X up by +90 degrees about z, Z up by
// -90 degrees about x; Y up leaves it.
TEST_F(CharacterDaeLoadTest, RootIsTurnedToYUp) {
    const struct {
        int32_t upAxis;
        Floats up;  // what the model's up direction becomes
    } cases[] = {{DAE_UP_X, {0, 1, 0}}, {DAE_UP_Y, {0, 1, 0}}, {DAE_UP_Z, {0, 1, 0}}};
    const Floats modelUp[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upAxis);
        StandInDaeModel model;
        model.upAxis = c.upAxis;
        model.nodes = {Node("Only", -1, Moved(0, 0, 0))};
        model.meshes = {StandInTriangles(1)};
        VRCharacter character(Write(model, "up.dae"), 0x1004);
        ASSERT_EQ(character.Components(), 1);
        float turned[3];
        MatrixTransformPoint(character.root->rotation, modelUp[c.upAxis].data(), turned);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned[k], c.up[k], 1e-6) << k;
    }
}

// Nodes nested deeper than the scene graph draws start trees of their own.
TEST_F(CharacterDaeLoadTest, DeepNodeChainsAreCut) {
    StandInDaeModel model;
    for (int32_t i = 0; i < 1100; ++i) model.nodes.push_back(Node("n", i - 1, Moved(0, 1, 0)));
    model.meshes = {StandInTriangles(1)};
    VRCharacter c(Write(model, "chain.dae"), 0x1004);
    ASSERT_EQ(c.Components(), 1100);
    EXPECT_EQ(c.parents[kDaeMaxNodeDepth - 1], kDaeMaxNodeDepth - 2);
    EXPECT_EQ(c.parents[kDaeMaxNodeDepth], -1);
    EXPECT_EQ(c.parents[kDaeMaxNodeDepth + 1], kDaeMaxNodeDepth);
}

// The reader's error, then the file constructor's; the character is left
// empty with its root, and the model goes back to the plug-in.
TEST_F(CharacterDaeLoadTest, FailuresLeaveAnEmptyCharacter) {
    StandInDaeModel lines;
    lines.nodes = {Node("Camera", -1, Moved(0, 0, 0))};
    StandInDaeModel tooLarge = lines;
    tooLarge.meshes = {StandInTriangles(1)};
    tooLarge.tooLarge = true;
    // More parts than any character has, each small: a mesh's load would
    // take it, a character's would spend a couple of kilobytes on each.
    StandInDaeModel manyParts = tooLarge;
    manyParts.tooLarge = false;
    manyParts.nodes.assign(32769, Node("part", -1, Moved(0, 0, 0)));
    const struct {
        std::string name;
        std::string errors;
    } cases[] = {
        {"missing.dae", "VRCharacter - File not found:  missing.dae\nVRCharacter - File not found:  missing.dae\n"},
        {Write(lines, "lines.DAE"),
         "VRCharacter - Error while loading file:  lines.DAE\nVRCharacter - File not found:  lines.DAE\n"},
        {Write(tooLarge, "large.dae"),
         "VRCharacter - Model too large for its file:  large.dae\nVRCharacter - File not found:  large.dae\n"},
        {Write(manyParts, "parts.dae"),
         "VRCharacter - Model too large for its file:  parts.dae\nVRCharacter - File not found:  parts.dae\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Errors().clear();
        VRCharacter c(k.name, 0x1004);
        EXPECT_EQ(Errors(), k.errors);
        EXPECT_EQ(c.Components(), 0);
        ASSERT_NE(c.root, nullptr);
        EXPECT_EQ(c.typeCode, kCharacterAam);
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
