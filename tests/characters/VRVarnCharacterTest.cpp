// Skeleton characters once loaded: bones by name in both naming schemes,
// keyframe posing, matrices through the parent indexes, the world box and
// size, segment tests, the loaded pose, and the empty character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BoneFixtures.h"
#include "SkeletonFixtures.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "scene/EngineServices.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The fixture with its third bone named "Spine-c": Hips 0, Spine 1,
// Spine-c 2, the skin Body 3.
SkelFile SpineFixture() {
    SkelFile f = SkeletonFixture();
    f.objects[2].name = "Spine-c";
    return f;
}

struct NameCase {
    int32_t type;
    const char* name;
    uint8_t map;
    int32_t found;
    const char* textAfter;  // the caller's text afterwards
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << "type " << c.type << " \"" << c.name << "\" map " << int(c.map);
}

class FindByName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FindByName, MapsBetweenTheSchemes) {
    const NameCase& t = GetParam();
    MessageRecorder messages;
    auto c = LoadSkeleton(t.type == kSkeletonHAnim ? HAnimFixture() : SpineFixture());
    ASSERT_TRUE(c->loaded);
    ASSERT_EQ(c->skeletonType, t.type);
    char text[64];
    std::strcpy(text, t.name);
    EXPECT_EQ(c->findByName(text, t.map), t.found);
    EXPECT_STREQ(text, t.textAfter);
    EXPECT_EQ(messages.warnings().size(), t.found == -2 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindByName,
    ::testing::Values(NameCase{0, "Hips", 1, 0, "Hips"},
                      // "Chest" is the caller's text: overwritten in place.
                      NameCase{0, "Chest", 1, 1, "Spine"}, NameCase{0, "Chest", 0, 1, "Spine"},
                      NameCase{0, "Chest2", 1, 2, "Chest2"}, NameCase{0, "HumanoidRoot", 0, 0, "HumanoidRoot"},
                      // Reverse map row 2, then the spine rewrite.
                      NameCase{0, "vt1", 0, 2, "vt1"},
                      // Reverse map row 1 gives "Chest": the copy is rewritten.
                      NameCase{0, "sacroiliac", 0, 1, "sacroiliac"}, NameCase{0, "HumanoidRoot", 1, -2, "HumanoidRoot"},
                      NameCase{0, "hips", 0, -2, "hips"},
                      // The skin object is no bone.
                      NameCase{0, "Body", 0, -2, "Body"}, NameCase{1, "Hips", 1, 0, "Hips"},
                      NameCase{1, "LeftElbow", 1, 2, "LeftElbow"}, NameCase{1, "Chest", 1, 1, "Chest"},
                      NameCase{1, "vt1", 0, 1, "vt1"}, NameCase{1, "Hips", 0, -2, "Hips"},
                      NameCase{1, "Chest", 0, -2, "Chest"}));

TEST(VRVarnCharacter, MissingBonesWarnWithTheNameUnlessSilent) {
    MessageRecorder messages;
    auto c = LoadSkeleton(SpineFixture());
    EXPECT_EQ(c->findByName(std::string("Body"), 1), -2);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{"findByName, cannot find bone:  Body"});
    SilentFlag = 1;
    EXPECT_EQ(c->findByName(std::string("Nobody"), 0), -2);
    SilentFlag = 0;
    EXPECT_EQ(messages.warnings().size(), 1u);
}

// --- Posing ----------------------------------------------------------------------

class VRVarnCharacterPose : public ::testing::Test {
protected:
    void SetUp() override {
        SkelFile f = SkeletonFixture();
        // One Bezier position key at frame 0: (7, 8, 9) in the file's axes.
        f.objects[2].controller = "Y\nPsBez: 1\n0 7 8 9 0 0 0 0 0 0 0\n}";
        c = LoadSkeleton(f);
        ASSERT_TRUE(c->loaded);
        c->drawOptions = 0;  // nothing drawn: no GL here
        hips = c->GetBone(0);
        spine = c->GetBone(1);
        shoulder = c->GetBone(2);
    }
    MessageRecorder messages;
    std::unique_ptr<VRVarnCharacter> c;
    VRBone *hips = nullptr, *spine = nullptr, *shoulder = nullptr;
};

TEST_F(VRVarnCharacterPose, FramesPlayTheSampledAndBezierKeys) {
    ASSERT_EQ(c->UpdateAndDraw(1, 0), 0);
    ExpectPointNear(4, 5, 6, hips->position);  // as written
    // -angle about the axis: -90 degrees about z.
    EXPECT_NEAR(spine->rotation[0], 0.0f, 1e-6f);
    EXPECT_NEAR(spine->rotation[1], -1.0f, 1e-6f);
    EXPECT_NEAR(spine->rotation[4], 1.0f, 1e-6f);
    EXPECT_TRUE(spine->skinMatrixChanged);

    ASSERT_EQ(c->UpdateAndDraw(0, 0), 0);
    ExpectPointNear(1, 2, 3, hips->position);
    EXPECT_NEAR(spine->rotation[0], 1.0f, 1e-6f);
    ExpectPointNear(7, 8, 9, shoulder->position);

    // The frame count passes; the sampled keys hold no key for it.
    ASSERT_EQ(c->UpdateAndDraw(2, 0), 0);
    ExpectPointNear(1, 2, 3, hips->position);
    EXPECT_TRUE(messages.errors().empty());
}

TEST_F(VRVarnCharacterPose, FramesOutsideTheCountAreRefusedWithNothingDone) {
    for (int32_t frame : {3, -2, 1000}) {
        SCOPED_TRACE(frame);
        hips->SetPosition(9, 9, 9);
        EXPECT_EQ(c->UpdateAndDraw(frame, 0), -1);
        ExpectPointNear(9, 9, 9, hips->position);
        // Not even the skin matrices: the move is not seen yet.
        EXPECT_NEAR(hips->skinMatrix[12], 0.0f, 1e-6f);
    }
    EXPECT_EQ(messages.errors(), std::vector<std::string>(3, "N. di frame maggiore del massimo "));
}

TEST_F(VRVarnCharacterPose, FrameMinusOneMovesNoBoneButUpdatesTheMatrices) {
    hips->SetPosition(9, 1, 0);
    ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
    ExpectPointNear(9, 1, 0, hips->position);
    EXPECT_NEAR(hips->skinMatrix[12], 9.0f, 1e-5f);
    EXPECT_TRUE(hips->skinMatrixChanged);
}

TEST_F(VRVarnCharacterPose, BonesHeldByIKAndDisabledBonesKeepTheirPose) {
    hips->ikHold = 1;
    spine->enabled = 0;
    ASSERT_EQ(c->UpdateAndDraw(1, 0), 0);
    ExpectPointNear(0, 1, 0, hips->position);
    EXPECT_NEAR(spine->rotation[1], 1.0f, 1e-6f);  // the loaded quarter turn
}

// --- Matrices, box and size ----------------------------------------------------------

TEST(VRVarnCharacter, MatricesFollowTheParentIndexesWithoutBoneScales) {
    auto c = LoadSkeleton(SkeletonFixture());
    ASSERT_TRUE(c->loaded);
    c->SetPosition(10, 0, 0);
    c->SetScale(2, 2, 2);
    c->GetBone(1)->SetScale(3, 3, 3);
    c->GetBone(2)->SetScale(4, 4, 4);
    for (float& s : c->GetBone(2)->boneScale) s = 5;  // plays no part here

    float chain[16], world[16], bare[16];
    ASSERT_EQ(c->GetParentChainMatrix(2, chain), 0);
    ASSERT_EQ(c->GetBoneWorldMatrix(2, world, 0), 0);
    ASSERT_EQ(c->GetBoneWorldMatrix(2, bare, 1), 0);
    // The shoulder's joint, 1 along Spine's x (the world's y), scaled by
    // Spine's 3 and the root's 2.
    ExpectPointNear(10, 10, 0, &world[12]);
    ExpectPointNear(10, 4, 0, &chain[12]);
    const float length = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
    const float bareLength = std::sqrt(bare[0] * bare[0] + bare[1] * bare[1] + bare[2] * bare[2]);
    EXPECT_NEAR(length, 24.0f, 1e-4f);
    EXPECT_NEAR(bareLength, 6.0f, 1e-4f);

    float untouched[16];
    std::fill(untouched, untouched + 16, 7.0f);
    for (int32_t i : {-1, 4, 1000}) {
        EXPECT_EQ(c->GetParentChainMatrix(i, untouched), -1);
        EXPECT_EQ(c->GetBoneWorldMatrix(i, untouched, 0), -1);
    }
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST(VRVarnCharacter, NormalizeScalesTheRootToTheBoxSize) {
    MessageRecorder messages;
    auto c = LoadSkeleton(SkeletonFixture());
    ASSERT_TRUE(c->loaded);
    float box[6];
    c->ComputeBoundingBox(box);
    // The hips box (4 wide), the turned segments up to y 4, the skin from 0.
    const float want[6] = {-2, 0, -1, 2, 4, 1};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(box[k], want[k], 1e-5f) << k;

    EXPECT_FLOAT_EQ(c->Normalize(2), 0.5f);
    ExpectPointNear(0.5f, 0.5f, 0.5f, c->rootBone->scale);
    ExpectPointNear(0, 0.5f, 0, c->rootBone->pivot);
    float world[16];
    c->GetBoneWorldMatrix(2, world, 0);
    ExpectPointNear(0, 1.5f, 0, &world[12]);  // was 3
    EXPECT_TRUE(messages.errors().empty());
}

TEST(VRVarnCharacter, NormalizeRefusesAFlatCharacter) {
    MessageRecorder messages;
    SkelFile f = HAnimFixture();
    f.objects.resize(1);
    f.objects[0].vertices = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    auto c = LoadSkeleton(f);
    ASSERT_TRUE(c->loaded);
    EXPECT_FLOAT_EQ(c->Normalize(2), -1.0f);
    ExpectPointNear(1, 1, 1, c->rootBone->scale);
    VRVarnCharacter empty;
    EXPECT_FLOAT_EQ(empty.Normalize(2), -1.0f);
    EXPECT_EQ(messages.errors(), std::vector<std::string>(2, "Cannot normalize character "));
}

TEST(VRVarnCharacter, SegmentsHitTheBoneTree) {
    auto c = LoadSkeleton(SkeletonFixture());
    ASSERT_TRUE(c->loaded);
    // Spine's triangle lies in the plane z = 0, from its joint (0, 2, 0)
    // turned a quarter turn.
    float hit[3] = {0, 0, 0}, normal[3] = {0, 0, 0}, best = 0.0f;
    int32_t id = -5;
    ASSERT_TRUE(c->IsColliding(-0.2f, 2.2f, 5, -0.2f, 2.2f, -5, hit, normal, &best, &id, 0));
    ExpectPointNear(-0.2f, 2.2f, 0, hit);
    EXPECT_EQ(id, 1);
    EXPECT_NEAR(std::fabs(normal[2]), 1.0f, 1e-5f);
    EXPECT_FALSE(c->IsColliding(5, 5, 5, 5, 5, -5, hit, normal, nullptr, nullptr, 0));
}

TEST(VRVarnCharacter, RestoreInitialPoseUndoesMovesAndParentChanges) {
    auto c = LoadSkeleton(SkeletonFixture());
    ASSERT_TRUE(c->loaded);
    VRBone* spine = c->GetBone(1);
    spine->SetPosition(5, 5, 5);
    spine->SetScale(2, 2, 2);
    c->parents[1] = -1;
    c->Skin()->rebuild = 0;
    c->RestoreInitialPose();
    ExpectPointNear(0, 1, 0, spine->position);
    ExpectPointNear(1, 1, 1, spine->scale);
    EXPECT_EQ(c->parents[1], 0);
    EXPECT_EQ(c->Skin()->rebuild, 1);
}

TEST(VRVarnCharacter, TheEmptyCharacterHasNothingToTouch) {
    MessageRecorder messages;
    VRVarnCharacter c;
    EXPECT_EQ(c.GetBoneCount(), 0);
    EXPECT_EQ(c.GetBone(0), nullptr);
    EXPECT_EQ(c.Skin(), nullptr);
    EXPECT_EQ(c.frameCount, 1);
    EXPECT_EQ(c.sampledRotationMode, 1);
    EXPECT_EQ(c.ikAutoApply, 1);
    EXPECT_EQ(c.currentIKChain, -1);
    c.SetPosition(1, 2, 3);
    c.SetScale(2, 2, 2);
    c.SetRotation(30, 0, 1, 0);
    c.SetRootPivot(1, 1, 1);
    c.SaveInitialPose();
    c.RestoreInitialPose();
    EXPECT_EQ(c.UpdateAndDraw(0, 0), 0);
    EXPECT_EQ(c.findByName(std::string("Hips"), 1), -2);
    float m[16];
    EXPECT_EQ(c.GetBoneWorldMatrix(0, m, 0), -1);
    EXPECT_FALSE(c.IsColliding(0, 0, 1, 0, 0, -1, m, m, nullptr, nullptr, 0));
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
