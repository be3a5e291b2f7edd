// The skin deformer without drawing: linear blend skinning from the bones'
// skin matrices, what it leaves alone (unweighted vertices, disabled
// bones, the skin's own entry), rebinding into a new rest shape, and the
// spherify bulge with its bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "BoneFixtures.h"
#include "SkeletonFixtures.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

constexpr int32_t kShoulder = 1, kElbow = 2, kSkinObject = 3;

struct Arm {
    std::unique_ptr<VRVarnCharacter> c;
    VRVarnNewMeshSkin* skin = nullptr;
    VRBoneMesh* mesh = nullptr;

    explicit Arm(const SkelFile& f = ArmSkinFixture(), int32_t flags = 0x1000) : c(LoadSkeleton(f, flags)) {
        if (!c->loaded) return;
        skin = c->Skin();
        if (skin) mesh = skin->skinMesh;
    }
    const float* Position(int32_t v) const { return &mesh->positions[size_t(v) * 3]; }
    const float* Normal(int32_t v) const { return &mesh->vertexNormals[size_t(v) * 3]; }
    const float* Rest(int32_t v) const { return &skin->restPositions[size_t(v) * 3]; }
    // What a frame does before drawing the skin, without the drawing.
    void Pose() {
        c->rootBone->UpdateSkinMatrices();
        if (skin->rebuild) skin->RebuildGroupBones();
        skin->DeformAll();
    }
};

TEST(VRVarnNewMeshSkin, ATurnedBoneBlendsPositionsAndNormalsByWeight) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    ExpectPointNear(0, 0, 1, arm.Normal(4));

    // A quarter turn of the elbow about z: vertex 4, half on the shoulder and
    // half on the elbow, lands half-way between its two placements.
    arm.c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    arm.Pose();
    ExpectPointNear(0, -0.5f, 0, arm.Position(0));
    ExpectPointNear(2.25f, -0.25f, 0, arm.Position(4));
    ExpectPointNear(1.75f, 0.25f, 0, arm.Position(5));
    ExpectPointNear(2.5f, 2, 0, arm.Position(6));
    ExpectPointNear(1.5f, 2, 0, arm.Position(7));
    // The rest shape stays.
    ExpectPointNear(4, -0.5f, 0, arm.Rest(6));

    // About x the normals turn too, and the blend of two normals is left
    // unnormalised for the drawing to normalise.
    arm.c->GetBone(kElbow)->SetRotation(90, 1, 0, 0);
    arm.Pose();
    ExpectPointNear(4, 0, -0.5f, arm.Position(6));
    ExpectPointNear(0, -1, 0, arm.Normal(6));
    ExpectPointNear(0, -0.5f, 0.5f, arm.Normal(4));
    ExpectPointNear(0, 0, 1, arm.Normal(0));

    // Turned back, the arm is as it was.
    arm.c->GetBone(kElbow)->SetRotation(0, 0, 0, 1);
    arm.Pose();
    for (int32_t v = 0; v < 8; ++v) ExpectPointNear(arm.Rest(v)[0], arm.Rest(v)[1], arm.Rest(v)[2], arm.Position(v));
}

TEST(VRVarnNewMeshSkin, OnlyGroupsAndVerticesOfMovedBonesAreRecomputed) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    arm.c->rootBone->UpdateSkinMatrices();
    arm.c->rootBone->UpdateSkinMatrices();
    arm.skin->RebuildGroupBones();
    EXPECT_EQ(arm.skin->groupBones[0], (std::vector<int32_t>{kShoulder, kElbow}));
    EXPECT_EQ(arm.skin->groupBones[1], (std::vector<int32_t>{kShoulder, kElbow}));
    EXPECT_EQ(arm.skin->DeformGroup(0), 2);

    // A vertex the moved bone does not weigh on is left as it stands, even
    // when it is out of step with the rest shape.
    arm.mesh->positions[0] = 9;
    arm.c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    arm.c->rootBone->UpdateSkinMatrices();
    EXPECT_EQ(arm.skin->DeformGroup(0), 1);
    EXPECT_EQ(arm.Position(0)[0], 9);
    ExpectPointNear(2.25f, -0.25f, 0, arm.Position(4));
    arm.c->rootBone->UpdateSkinMatrices();
    EXPECT_EQ(arm.skin->DeformGroup(1), 2);

    // Forced, every vertex is recomputed whatever moved.
    arm.skin->force = 1;
    EXPECT_EQ(arm.skin->DeformGroup(0), 1);
    EXPECT_NEAR(arm.Position(0)[0], 0, 1e-6f);
}

// Influences that move nothing: all weights zero, the skin's own entry, a
// vertex without influences. Vertex 6 is weighed as given and the elbow
// turns.
struct StillCase {
    const char* what;
    std::vector<std::pair<int32_t, float>> influences;
};

void PrintTo(const StillCase& c, std::ostream* os) { *os << c.what; }

class SkinStillVertex : public ::testing::TestWithParam<StillCase> {};

TEST_P(SkinStillVertex, KeepsItsPlaceAndNormal) {
    SkelFile f = ArmSkinFixture();
    const std::pair<int32_t, float> s{kShoulder, 1.0f}, e{kElbow, 1.0f};
    std::vector<std::vector<std::pair<int32_t, float>>> weights = {{s}, {s}, {s}, {s}, {s}, {s}, GetParam().influences, {e}};
    f.objects[kSkinObject].skin = SkinRecords(weights);
    Arm arm(f);
    ASSERT_TRUE(arm.skin);
    arm.skin->force = 1;  // every vertex considered
    arm.c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    arm.Pose();
    ExpectPointNear(4, -0.5f, 0, arm.Position(6));
    ExpectPointNear(0, 0, 1, arm.Normal(6));
    ExpectPointNear(1.5f, 2, 0, arm.Position(7));
}

INSTANTIATE_TEST_SUITE_P(Table, SkinStillVertex,
                         ::testing::Values(StillCase{"zero weights", {{kElbow, 0.0f}, {kShoulder, 0.0f}}},
                                           StillCase{"negative weight", {{kElbow, -1.0f}}},
                                           StillCase{"the skin itself", {{kSkinObject, 1.0f}}},
                                           StillCase{"no influences", {}}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// The deformer reads no bone past its tables: influences naming a bone
// outside the character (the reader drops them; here they are put in after
// loading) count for nothing, the vertex's other influences as usual.
TEST(VRVarnNewMeshSkin, InfluencesNamingNoBoneAreSkipped) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    VertexInfluences& v = arm.skin->influences[6];
    v.count = 3;
    v.entries[0] = {99, 0.5f};
    v.entries[1] = {-3, 0.25f};
    v.entries[2] = {kElbow, 1.0f};
    arm.skin->rebuild = 1;
    arm.skin->force = 1;
    arm.c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    arm.Pose();
    ExpectPointNear(2.5f, 2, 0, arm.Position(6));
    ExpectPointNear(0, 0, 1, arm.Normal(6));
    for (const auto& bones : arm.skin->groupBones)
        for (int32_t b : bones) EXPECT_TRUE(b >= 0 && b < arm.c->GetBoneCount()) << b;
}

TEST(VRVarnNewMeshSkin, ADisabledBoneFreezesTheVerticesItWeighs) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    arm.skin->boneEnabled[kElbow] = 0;
    arm.c->GetBone(kShoulder)->SetRotation(90, 0, 0, 1);
    arm.Pose();
    ExpectPointNear(0.5f, 1, 0, arm.Position(2));
    ExpectPointNear(2, -0.5f, 0, arm.Position(4));
    ExpectPointNear(4, 0.5f, 0, arm.Position(7));
}

TEST(VRVarnNewMeshSkin, ABoneCollapsedIntoItsParentMovesItsVerticesWithIt) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    arm.c->GetBone(kElbow)->Collapse();
    arm.c->GetBone(kShoulder)->SetRotation(90, 0, 0, 1);
    arm.Pose();
    ExpectPointNear(0.5f, 4, 0, arm.Position(6));
}

TEST(VRVarnNewMeshSkin, RebindingMakesThePosedSkinTheRestShape) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    // Posed without a draw: the rebind deforms it all the same.
    arm.c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    arm.c->RebindSkin();
    ExpectPointNear(2.5f, 2, 0, arm.Rest(6));
    ExpectPointNear(2.5f, 2, 0, arm.Position(6));
    EXPECT_EQ(arm.skin->rebuild, 1);
    // The pose is the bind pose now: another frame leaves the skin.
    arm.Pose();
    ExpectPointNear(2.5f, 2, 0, arm.Position(6));
}

TEST(VRVarnNewMeshSkin, ObjectScalesOfTheFileShapeTheSkinWithLoadFlag0x80) {
    SkelFile f = ArmSkinFixture();
    f.objects[kElbow].tm[13] = 2;  // y scale of the elbow
    Arm scaled(f, 0x1000 | kVarnLoadObjectScale);
    ASSERT_TRUE(scaled.skin);
    ExpectPointNear(4, 1, 0, scaled.Rest(7));
    ExpectPointNear(2, 0.75f, 0, scaled.Rest(5));
    ExpectPointNear(0, 0.5f, 0, scaled.Rest(1));
    Arm plain(f);
    ExpectPointNear(4, 0.5f, 0, plain.Rest(7));
}

struct SpherifyVertexCase {
    float p[3];
    float dmax;
    float expected[3];
};

void PrintTo(const SpherifyVertexCase& c, std::ostream* os) {
    *os << "(" << c.p[0] << ", " << c.p[1] << ", " << c.p[2] << ") dmax " << c.dmax;
}

class SpherifyVertex : public ::testing::TestWithParam<SpherifyVertexCase> {};

TEST_P(SpherifyVertex, MovesATenthTowardTheSphere) {
    const SpherifyVertexCase& t = GetParam();
    const float centre[3] = {1, 2, 3};
    float p[3] = {centre[0] + t.p[0], centre[1] + t.p[1], centre[2] + t.p[2]};
    VRVarnNewMeshSkin::SpherifyVertex(p, centre, 20, t.dmax);
    ExpectPointNear(centre[0] + t.expected[0], centre[1] + t.expected[1], centre[2] + t.expected[2], p, 1e-5f);
}

// R = 20 throughout.
constexpr float kAtCentre = 1 + 0.1f * (20 / 1.7320508f - 1);
INSTANTIATE_TEST_SUITE_P(Table, SpherifyVertex,
                         ::testing::Values(SpherifyVertexCase{{10, 0, 0}, 15, {11, 0, 0}},
                                           SpherifyVertexCase{{10, 0, 0}, 5, {10, 0, 0}},
                                           SpherifyVertexCase{{-6, 0, -8}, 10, {-6.6f, 0, -8.8f}},
                                           SpherifyVertexCase{{0, 30, 0}, 40, {0, 29, 0}},
                                           // The centre itself moves out along (1, 1, 1).
                                           SpherifyVertexCase{{0, 0, 0}, 2, {kAtCentre, kAtCentre, kAtCentre}}));

TEST(VRVarnNewMeshSkin, SpherifyBulgesTheSkinNearTheBoneIntoTheRestShape) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    MessageRecorder messages;
    // The elbow's box runs x 0..2 in its frame: the middle is (3, 0, 0).
    arm.c->InitialSpherifySetting(kElbow, 0.5f, 1.5f, 3);
    const float k = 0.9f + 0.1f * 3 / std::sqrt(1.25f);  // |d| = sqrt(1.25) for 4..7
    for (int32_t v : {4, 5, 6, 7}) {
        const float x = v < 6 ? 2.0f : 4.0f, y = v % 2 ? 0.5f : -0.5f;
        ExpectPointNear(3 + (x - 3) * k, y * k, 0, arm.Rest(v));
        ExpectPointNear(3 + (x - 3) * k, y * k, 0, arm.Position(v));
    }
    // Farther than 1.5 (vertices 2 and 3 in triangles the elbow weighs on).
    for (int32_t v : {0, 1, 2, 3}) ExpectPointNear(float(v / 2), v % 2 ? 0.5f : -0.5f, 0, arm.Rest(v));
    ExpectPointNear(0, 0, 1, arm.Normal(6));
    ExpectPointNear(0, 0, 1, &arm.skin->restNormals[6 * 3]);
    EXPECT_TRUE(messages.warnings().empty());

    // The bulge then follows the bone.
    arm.c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    arm.Pose();
    ExpectPointNear(2 + 0.5f * k, 1 + k, 0, arm.Position(6), 1e-4f);
}

TEST(VRVarnNewMeshSkin, SpherifyOnAPosedSkinBulgesItOnce) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    arm.c->GetBone(kElbow)->SetRotation(90, 0, 0, 1);
    arm.Pose();
    arm.c->InitialSpherifySetting(kElbow, 0.5f, 0.1f, 3);  // within no vertex
    arm.skin->force = 1;
    arm.Pose();
    ExpectPointNear(2.5f, 2, 0, arm.Position(6));
    // Turned back, the arm is straight again.
    arm.c->GetBone(kElbow)->SetRotation(0, 0, 0, 1);
    arm.Pose();
    ExpectPointNear(4, -0.5f, 0, arm.Position(6), 1e-4f);
}

struct SpherifyRefusal {
    int32_t bone;
    float t;
    const char* warning;
};

void PrintTo(const SpherifyRefusal& c, std::ostream* os) { *os << "bone " << c.bone << " t " << c.t; }

class SpherifyBadInput : public ::testing::TestWithParam<SpherifyRefusal> {};

TEST_P(SpherifyBadInput, WarnsAndChangesNothing) {
    Arm arm;
    ASSERT_TRUE(arm.skin);
    const std::vector<float> rest = arm.skin->restPositions, positions = arm.mesh->positions;
    MessageRecorder messages;
    arm.c->InitialSpherifySetting(GetParam().bone, GetParam().t, 100, 3);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{std::string(GetParam().warning) + " "});
    EXPECT_EQ(arm.skin->restPositions, rest);
    EXPECT_EQ(arm.mesh->positions, positions);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpherifyBadInput,
    ::testing::Values(SpherifyRefusal{kSkinObject, 0.5f, kSpherifySkinWarning},
                      SpherifyRefusal{4, 0.5f, kSpherifyRangeWarning}, SpherifyRefusal{-1, 0.5f, kSpherifyRangeWarning},
                      SpherifyRefusal{kElbow, std::numeric_limits<float>::quiet_NaN(), kSpherifyValueWarning}));

TEST(VRVarnNewMeshSkin, AZeroNormalWarnsAndStays) {
    MessageRecorder messages;
    float n[3] = {0, 0, 0};
    VRVarnNewMeshSkin::Normalize(n);
    ExpectPointNear(0, 0, 0, n);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{"VRVarnNewMeshSkin->Normalize : Vettore nullo. "});
    EXPECT_TRUE(messages.errors().empty());
    float m[3] = {0, 3, 4};
    VRVarnNewMeshSkin::Normalize(m);
    ExpectPointNear(0, 0.6f, 0.8f, m);
}

TEST(VRVarnNewMeshSkin, AFlatTriangleInASpherifiedSkinOnlyWarns) {
    SkelFile f = ArmSkinFixture();
    // The forearm folded flat onto x = 2: its triangles have no area, and
    // vertices 6 and 7 no normal.
    f.objects[kSkinObject].vertices[6 * 3] = 2;
    f.objects[kSkinObject].vertices[6 * 3 + 1] = -0.25f;
    f.objects[kSkinObject].vertices[7 * 3] = 2;
    f.objects[kSkinObject].vertices[7 * 3 + 1] = 0.25f;
    Arm arm(f);
    ASSERT_TRUE(arm.skin);
    MessageRecorder messages;
    arm.c->InitialSpherifySetting(kElbow, 0.5f, 0, 3);
    EXPECT_TRUE(messages.errors().empty());
    ASSERT_FALSE(messages.warnings().empty());
    EXPECT_EQ(messages.warnings()[0], std::string(kSkinZeroNormalWarning) + " ");
    ExpectPointNear(0, 0, 0, arm.Normal(6));
    ExpectPointNear(0, 0, 1, arm.Normal(4));
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
