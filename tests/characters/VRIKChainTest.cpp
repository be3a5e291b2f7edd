// The skeleton's limb IK chains on a character with an arm and a leg: the
// set-up from the pose, goals reached within the joint ranges, goals the
// limb cannot take, the chain solved every frame, chains whose bones are
// missing, and the indexes that name no chain.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "BoneFixtures.h"
#include "SkeletonFixtures.h"
#include "characters/VRIKChain.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "scene/EngineMath.h"
#include "scene/MatrixStack.h"
#include "support/BvhFiles.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

enum LimbBone { kHips, kSpine, kCollar, kShoulder, kElbow, kWrist, kHip, kKnee, kAnkle, kFoot };
enum LimbChain { kLeftArm, kRightArm, kLeftLeg, kRightLeg };

const char kMissingBones[] = "Not all the bones of the requested IK chain are present. ";
const char kNoChain[] = "The requested IK chain does not exist. ";

// A joint's place in the goals' frame (the root turned, not moved).
std::vector<float> Joint(const VRBone* b) {
    float origin[3] = {0, 0, 0}, p[3] = {0, 0, 0};
    b->LocalToWorld(origin, p);
    return {p[0], p[1], p[2]};
}

float Length(const std::vector<float>& a, const std::vector<float>& b) { return Distance(a.data(), b.data()); }

class VRIKChainTest : public ::testing::Test {
protected:
    void SetUp() override { Load(LimbSkeletonFixture()); }
    void Load(const SkelFile& f) {
        c = LoadSkeleton(f);
        ASSERT_TRUE(c->loaded);
        c->drawOptions = 0;  // nothing drawn: no GL here
    }
    VRBone* Bone(int i) { return c->GetBone(i); }
    VRIKChain& Chain(int k) { return *c->ikChains[size_t(k)]; }
    // The chain set up, then aimed at p and solved.
    void Reach(int k, std::vector<float> p) {
        c->ApplyIKChain(k);
        ASSERT_TRUE(Chain(k).initialised);
        Chain(k).SetGoalPosition(p.data());
        c->ApplyIKChain(k);
    }

    MessageRecorder messages;
    std::unique_ptr<VRVarnCharacter> c;
};

TEST_F(VRIKChainTest, SetUpReadsTheLimbAndLeavesThePose) {
    EXPECT_EQ(Chain(kLeftArm).initialised, 0);
    const std::vector<float> elbow = Joint(Bone(kElbow)), wrist = Joint(Bone(kWrist));
    c->ApplyIKChain(kLeftArm);
    const VRIKChain& arm = Chain(kLeftArm);
    ASSERT_EQ(arm.initialised, 1);
    EXPECT_EQ(arm.upperJoint, int(kShoulder));
    EXPECT_EQ(arm.middleJoint, int(kElbow));
    EXPECT_EQ(arm.endJoint, int(kWrist));
    EXPECT_EQ(arm.baseBone, int(kCollar));
    EXPECT_FLOAT_EQ(arm.reach, 4.0f);
    EXPECT_EQ(arm.bendSign, -1);
    float goal[3];
    arm.GetGoalPosition(goal);
    ExpectPointNear(wrist[0], wrist[1], wrist[2], goal);
    for (int i : {kShoulder, kElbow, kWrist}) EXPECT_EQ(Bone(i)->ikHold, 1) << i;
    // The goal where the wrist is: nothing moves.
    ExpectPointNear(wrist[0], wrist[1], wrist[2], Joint(Bone(kWrist)).data(), 1e-4f);
    ExpectPointNear(elbow[0], elbow[1], elbow[2], Joint(Bone(kElbow)).data(), 1e-4f);
    EXPECT_TRUE(messages.warnings().empty());
}

TEST_F(VRIKChainTest, ReachableGoalsAreReachedWithTheSegmentsKept) {
    const std::vector<std::vector<float>> goals = {{3, 3, 1}, {2.5f, 1, 2}, {4.5f, 2, 0.5f}, {0, 2, 2}, {1, 5, 0}};
    for (const auto& g : goals) {
        SCOPED_TRACE(::testing::Message() << g[0] << " " << g[1] << " " << g[2]);
        Load(LimbSkeletonFixture());
        Reach(kLeftArm, g);
        ExpectPointNear(g[0], g[1], g[2], Joint(Bone(kWrist)).data(), 1e-3f);
        EXPECT_NEAR(Length(Joint(Bone(kShoulder)), Joint(Bone(kElbow))), 2.0f, 1e-4f);
        EXPECT_NEAR(Length(Joint(Bone(kElbow)), Joint(Bone(kWrist))), 2.0f, 1e-4f);
    }
}

TEST_F(VRIKChainTest, GoalsTheArmCannotTakeLeaveItOrArePulledIn) {
    const std::vector<float> shoulder = {1, 2, 0};
    // Beyond reach: the wrist stops at reach / 1.01 on the goal's line.
    Reach(kLeftArm, {1, 12, 0});
    ExpectPointNear(1, 2 + 4 / 1.01f, 0, Joint(Bone(kWrist)).data(), 1e-3f);

    struct Case {
        const char* what;
        std::vector<float> goal;
    };
    const Case cases[] = {
        {"the elbow would fold past its range", {1.22f, 2, 0}},
        {"at the shoulder", shoulder},
        {"behind the body, outside the shoulder's ranges", {3, 1, -1}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Load(LimbSkeletonFixture());
        const std::vector<float> elbow = Joint(Bone(kElbow)), wrist = Joint(Bone(kWrist));
        Reach(kLeftArm, t.goal);
        ExpectPointNear(elbow[0], elbow[1], elbow[2], Joint(Bone(kElbow)).data(), 1e-4f);
        ExpectPointNear(wrist[0], wrist[1], wrist[2], Joint(Bone(kWrist)).data(), 1e-4f);
    }
    EXPECT_TRUE(messages.warnings().empty());
}

// Poses a limb as the chain does: the upper joint Ry Rx Rz, the middle one
// turned about y by the bend sign.
void PoseLimb(VRBone* upper, VRBone* middle, const float* degrees, float middleDegrees, float bend) {
    float r[16], m[16];
    RotationMatrix(degrees[0], 0, 1, 0, r);
    RotationMatrix(degrees[1], 1, 0, 0, m);
    MatrixMultiply4(r, m, r);
    RotationMatrix(degrees[2], 0, 0, 1, m);
    MatrixMultiply4(r, m, r);
    upper->SetRotationMatrix(r);
    middle->SetRotation(middleDegrees, 0, bend, 0);
}

TEST_F(VRIKChainTest, TheLegReachesWithItsOwnAxisBendAndRanges) {
    // A pose inside the leg's ranges gives a goal the leg can take.
    const float hip[3] = {200, 180, 20};
    PoseLimb(Bone(kHip), Bone(kKnee), hip, 60, 1);
    const std::vector<float> goal = Joint(Bone(kAnkle));
    Load(LimbSkeletonFixture());
    Reach(kLeftLeg, goal);
    EXPECT_EQ(Chain(kLeftLeg).bendSign, 1);
    ExpectPointNear(goal[0], goal[1], goal[2], Joint(Bone(kAnkle)).data(), 1e-3f);
}

TEST_F(VRIKChainTest, TheGoalFollowsATurnedRootAndAMovedBase) {
    // The root turned a quarter round y: set-up leaves the pose, and goals
    // are reached in the turned frame.
    c->SetRotation(90, 0, 1, 0);
    const std::vector<float> wrist = Joint(Bone(kWrist));
    c->ApplyIKChain(kLeftArm);
    ExpectPointNear(wrist[0], wrist[1], wrist[2], Joint(Bone(kWrist)).data(), 1e-4f);
    float goal[3];
    Chain(kLeftArm).GetGoalPosition(goal);
    ExpectPointNear(wrist[0], wrist[1], wrist[2], goal);
    Reach(kLeftArm, {1, 3, -3});
    ExpectPointNear(1, 3, -3, Joint(Bone(kWrist)).data(), 1e-3f);

    // The spine moved and the matrices updated: the goal is still reached.
    Bone(kSpine)->SetPosition(0, 1.5f, 0);
    ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
    c->ApplyIKChain(kLeftArm);
    ExpectPointNear(1, 3, -3, Joint(Bone(kWrist)).data(), 1e-3f);
}

TEST_F(VRIKChainTest, AnUpperJointOnTheRootHasTheRootForBase) {
    SkelFile f = LimbSkeletonFixture();
    f.objects[kShoulder].parent = -1;
    f.objects[kShoulder].tm[9] = 1;
    f.objects[kShoulder].tm[10] = 2;
    Load(f);
    Reach(kLeftArm, {3, 3, 1});
    EXPECT_EQ(Chain(kLeftArm).baseBone, -1);
    ExpectPointNear(3, 3, 1, Joint(Bone(kWrist)).data(), 1e-3f);
}

TEST_F(VRIKChainTest, TheCurrentChainIsSolvedEveryFrameWhileAutoApplyIsOn) {
    c->SelectIKChain(kLeftArm);
    ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);  // sets the chain up
    ASSERT_TRUE(Chain(kLeftArm).initialised);
    const float goal[3] = {3, 3, 1};
    Chain(kLeftArm).SetGoalPosition(goal);
    c->ikAutoApply = 0;
    ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
    EXPECT_GT(Distance(goal, Joint(Bone(kWrist)).data()), 1.0f);
    c->ikAutoApply = 1;
    c->Skin()->groupListValid.assign(c->Skin()->groupListValid.size(), 1);
    ASSERT_EQ(c->UpdateAndDraw(0, 0), 0);
    ExpectPointNear(3, 3, 1, Joint(Bone(kWrist)).data(), 1e-3f);
    for (uint8_t valid : c->Skin()->groupListValid) EXPECT_EQ(valid, 0);
}

TEST_F(VRIKChainTest, TheUpperSegmentCanBeReadAgain) {
    Chain(kRightArm).ReInitUpper();  // never set up: nothing to read
    EXPECT_FALSE(Chain(kRightArm).initialised);
    c->ApplyIKChain(kLeftArm);
    // The elbow a unit further out: a goal 4.5 away is out of the old reach.
    Bone(kElbow)->SetPosition(3, 0, 0);
    Chain(kLeftArm).ReInitUpper();
    EXPECT_FLOAT_EQ(Chain(kLeftArm).limb.UpperLength(), 3.0f);
    Reach(kLeftArm, {1, 2, 4.5f});
    ExpectPointNear(1, 2, 4.5f, Joint(Bone(kWrist)).data(), 1e-3f);
}

TEST_F(VRIKChainTest, AnimatedGoalsRunFromAToB) {
    c->ApplyIKChain(kLeftArm);
    VRIKChain& arm = Chain(kLeftArm);
    const float a[3] = {1, 2, 3}, b[3] = {5, -2, 7};
    struct Case {
        int32_t i, n;
        float expected[3];
    };
    const Case cases[] = {{0, 4, {1, 2, 3}}, {1, 4, {2, 1, 4}}, {4, 4, {5, -2, 7}}, {3, 0, {5, -2, 7}}, {2, -5, {5, -2, 7}}};
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.i << " of " << t.n);
        arm.AnimateGoal(a, b, t.i, t.n);
        float p[3];
        arm.GetGoalPosition(p);
        ExpectPointNear(t.expected[0], t.expected[1], t.expected[2], p);
    }
}

TEST_F(VRIKChainTest, AMotionSetsTheChainsUpAgainFromItsPose) {
    ScratchFolder scratch;
    SetBaseDirectory(scratch.Path().c_str());
    c->ApplyIKChain(kLeftArm);
    Chain(kLeftArm).enabled = 0;
    std::ofstream(scratch.Make("walk.bvh"), std::ios::binary) << BvhText(LimbMotion());
    ASSERT_TRUE(c->LoadAnimation("walk.bvh"));
    SetBaseDirectory("");
    for (int k = 0; k < kIKChainCount; ++k) {
        EXPECT_EQ(Chain(k).initialised, 0) << k;
        EXPECT_EQ(Chain(k).enabled, 1) << k;
    }
    // The motion's pose: turns cleared, the collar gone.
    c->ApplyIKChain(kLeftArm);
    ASSERT_EQ(Chain(kLeftArm).initialised, 1);
    EXPECT_EQ(Chain(kLeftArm).baseBone, int(kSpine));
    float goal[3];
    Chain(kLeftArm).GetGoalPosition(goal);
    ExpectPointNear(5, 2, 0, goal);
}

// --- Chains that cannot be used ---------------------------------------------------------

TEST_F(VRIKChainTest, MissingBonesAreWarnedAboutAtEveryUse) {
    const std::vector<std::string> once = {"findByName, cannot find bone:  RightShoulder",
                                           "findByName, cannot find bone:  RightElbow",
                                           "findByName, cannot find bone:  RightWrist", kMissingBones};
    c->ApplyIKChain(kRightArm);
    c->ApplyIKChain(kRightArm);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(messages.warnings(), twice);
    EXPECT_FALSE(Chain(kRightArm).initialised);

    // A joint at its parent's origin: no segment to turn.
    SkelFile f = LimbSkeletonFixture();
    f.objects[kWrist].tm[9] = 0;
    Load(f);
    messages.warnings().clear();
    c->ApplyIKChain(kLeftArm);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{kMissingBones});
    EXPECT_FALSE(Chain(kLeftArm).initialised);
}

TEST_F(VRIKChainTest, OnlyChainsZeroToThreeExist) {
    c->SelectIKChain(kRightLeg);
    for (int32_t k : {4, 5, -2, 1000}) c->SelectIKChain(k);
    EXPECT_EQ(c->currentIKChain, int(kRightLeg));
    c->SelectIKChain(-1);
    EXPECT_EQ(c->currentIKChain, -1);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>(4, kNoChain));

    messages.warnings().clear();
    const std::vector<float> wrist = Joint(Bone(kWrist));
    for (int32_t k : {7, 4, -1}) c->ApplyIKChain(k);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>(3, kNoChain));
    ExpectPointNear(wrist[0], wrist[1], wrist[2], Joint(Bone(kWrist)).data());
    EXPECT_EQ(Bone(kShoulder)->ikHold, 0);
}

TEST_F(VRIKChainTest, HAnimSkeletonsFindTheirLimbsByTheForwardMap) {
    Load(LimbSkeletonFixture(true));
    Reach(kLeftArm, {3, 3, 1});
    EXPECT_EQ(Chain(kLeftArm).upperJoint, int(kShoulder));
    ExpectPointNear(3, 3, 1, Joint(Bone(kWrist)).data(), 1e-3f);
    EXPECT_TRUE(messages.warnings().empty());
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
