// Avatars: joints in world terms, the look-at with its limits and markers,
// breathing and muscle bulging, frame stepping, the skin's subsets and what
// the avatar exports, on skeletons written in the tests.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "SkeletonFixtures.h"
#include "characters/AvatarMath.h"
#include "characters/VRAvatar.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRIKChain.h"
#include "meshes/VRMaterial.h"
#include "support/BvhFiles.h"
#include "support/GlWindowFixture.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Hips (1, 1, 0) under the root, Spine (0, 2, 3) under Hips, LeftElbow (1,
// 0, 0) under Spine: identity rotations, unit scales.
SkelFile Chain() {
    SkelFile f;
    f.materials = "MatCount: 0\nENDMATERIALS\n";
    f.objects = {SegmentObject("Hips", -1, 1, 1, 0), SegmentObject("Spine", 0, 0, 2, 3),
                 SegmentObject("LeftElbow", 1, 1, 0, 0)};
    return f;
}

// An avatar holding the character of the file.
std::unique_ptr<VRAvatar> AvatarOf(const SkelFile& f) {
    auto a = std::make_unique<VRAvatar>();
    a->character = LoadSkeleton(f);
    EXPECT_TRUE(a->character->loaded);
    return a;
}

void ExpectVector(const float* actual, std::vector<float> expected, float tolerance = 1e-5f) {
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

float NodeScaleY(const VRAvatar& a, int32_t i) {
    float s[3];
    a.JointGetScale(i, s);
    return s[1];
}

}  // namespace

TEST(VRAvatar, JointPositionsInWorldTermsFollowTheChainAndTheRootScale) {
    auto a = AvatarOf(Chain());
    a->SetScale(2, 3, 4);
    a->SetPosition(100, 100, 100);  // not added
    float p[3];
    a->JointGetPositionABS(2, p);
    ExpectVector(p, {2 * 2, 3 * 3, 3 * 4});

    // Back through the parent frame: a world point set is the point read.
    a->JointSetPositionABS(2, 8, 9, 10);
    a->JointGetPositionABS(2, p);
    ExpectVector(p, {8, 9, 10});
    a->JointGetPosition(2, p);
    ExpectVector(p, {8 / 2.0f - 1, 9 / 3.0f - 3, 10 / 4.0f - 3});
}

// The full matrix is the root's T R S times each joint's local transform,
// as the character's own world matrix computes it; the rotation-only matrix
// multiplies the rotations alone.
TEST(VRAvatar, JointMatricesInWorldTerms) {
    auto a = AvatarOf(SkeletonFixture());  // Spine turned a quarter about z
    a->SetPosition(1, 2, 3);
    a->SetScale(2, 2, 2);
    a->SetRotation(90, 1, 0, 0);
    a->JointSetRotation(2, 90, 0, 1, 0);
    float m[16], expected[16];
    a->JointGetMatrixABS(2, m);
    ASSERT_EQ(a->character->GetBoneWorldMatrix(2, expected, 0), 0);
    ExpectVector(m, std::vector<float>(expected, expected + 16));

    a->JointGetRotationMatrixABS(2, m);
    float rx[16], rz[16], ry[16], product[16];
    a->character->rootBone->GetRotationMatrix(rx);
    a->JointGetRotationMatrix(1, rz);
    a->JointGetRotationMatrix(2, ry);
    MatrixProduct4(product, rx, rz);
    MatrixProduct4(product, product, ry);
    ExpectVector(m, std::vector<float>(product, product + 16));
    EXPECT_NEAR(m[12], 0.0f, 1e-6f);  // no translation
}

// Drawing avatars needs the GL context.
class VRAvatarGl : public GlWindowFixture {};

// The marker boxes draw on every call and leave the model-view matrix, the
// polygon mode and the lighting as the call found them (lighting on).
TEST_F(VRAvatarGl, LookAtTurnsTheJointWithinItsLimits) {
    struct Case {
        const char* what;
        float target[3];  // the joint sits at (2, 3, 3), its parent frame unturned
        int32_t turned;
        std::vector<float> columns;  // R, U, F
    };
    const Case cases[] = {
        {"ahead", {2, 3, 8}, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"behind", {2, 3, -2}, 1, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {"yaw -45", {-3, 3, 8}, 1, {}},
        {"yaw 45", {7, 3, 8}, 0, {}},
        {"pitch 80.5", {2, 3 + 5 * std::tan(80.5f / 57.29578f), 8}, 0, {}},
        {"straight above", {2, 9, 3}, 0, {}},
        {"at the joint", {2, 3, 3}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = AvatarOf(Chain());
        a->JointRotate(2, 20, 0, 0, 1);  // a rotation to keep or replace
        float before[16];
        a->JointGetRotationMatrix(2, before);

        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        float viewBefore[16], viewAfter[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, viewBefore);
        glEnable(GL_LIGHTING);
        EXPECT_EQ(a->LookAt(2, c.target), c.turned);
        glGetFloatv(GL_MODELVIEW_MATRIX, viewAfter);
        ExpectVector(viewAfter, std::vector<float>(viewBefore, viewBefore + 16), 0);
        GLint polygon[2];
        glGetIntegerv(GL_POLYGON_MODE, polygon);
        EXPECT_EQ(polygon[0], GL_FILL);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        float after[16];
        a->JointGetRotationMatrix(2, after);
        VRBone* bone = a->character->GetBone(2);
        EXPECT_EQ(bone->ikHold, c.turned);
        if (!c.turned) {
            ExpectVector(after, std::vector<float>(before, before + 16), 0);
        } else if (!c.columns.empty()) {
            const float columns[9] = {after[0], after[1], after[2], after[4], after[5],
                                      after[6], after[8], after[9], after[10]};
            ExpectVector(columns, c.columns);
        } else {
            // Yaw -45: the z axis looks along (-1, 0, 1).
            ExpectVector(after + 8, {-0.7071068f, 0, 0.7071068f});
        }
        glDisable(GL_LIGHTING);
        glLoadIdentity();
    }
}

TEST(VRAvatar, BreathingTakesSixDegreesPerCallAndComesRoundIn60) {
    VRAvatar::ResetSharedEffects();
    auto a = AvatarOf(Chain());
    const float s = float(std::sin(6 / 57.29577951308232) * 0.005);
    a->Breathing(0, 1, 2);
    float hips[3], spine[3], elbow[3];
    a->JointGetScale(0, hips);
    a->JointGetScale(1, spine);
    a->JointGetScale(2, elbow);
    const float g = float(1 + 0.6 * s);
    ExpectVector(hips, {1, 1 + s, 1 + s}, 0);
    ExpectVector(spine, {1, g, g}, 0);
    ExpectVector(elbow, {1, float(1 + 0.4 * s), g}, 0);

    // 59 more breaths that reach no bone bring the angle back to 0; the
    // next one is the first again, on fresh bones.
    for (int k = 0; k < 59; ++k) a->Breathing(-1, -1, -1);
    auto b = AvatarOf(Chain());
    b->Breathing(0, 0, 0);
    EXPECT_EQ(NodeScaleY(*b, 0), (1 + s) * g * float(1 + 0.4 * s));
    // Half-way round the sine is below 0: the chest shrinks.
    for (int k = 0; k < 29; ++k) a->Breathing(-1, -1, -1);
    auto c = AvatarOf(Chain());
    c->Breathing(0, 1, 2);
    EXPECT_LT(NodeScaleY(*c, 0), 1.0f);
    VRAvatar::ResetSharedEffects();
}

TEST(VRAvatar, MuscleBulgingFollowsTheElbowAngleFromTheReference) {
    VRAvatar::ResetSharedEffects();
    auto a = AvatarOf(Chain());
    a->JointSetScale(1, 1, 1.5f, 1);  // the reference, taken at the first call
    struct Step {
        float elbowAngle;
        float muscleY;
    };
    const Step steps[] = {
        {0, 1.5f},                 // straight
        {90, 1.5f + 0.2f * 0.5f},  // sin(90 - 60) = 0.5
        {150, 1.5f + 0.2f},        // sin 90
        {60, 1.5f},                // the range's bound
        {0, 1.5f},                 // straight again
    };
    for (const Step& s : steps) {
        a->JointSetRotation(2, s.elbowAngle, 0, 0, 1);
        a->MuscleBulging(1, 2);
        EXPECT_NEAR(NodeScaleY(*a, 1), s.muscleY, 1e-5f) << s.elbowAngle;
        float scale[3];
        a->JointGetScale(1, scale);
        EXPECT_NEAR(scale[2], s.muscleY / 1.5f, 1e-5f);  // z grows by the same factors
    }
    // The reference stays for the process, whatever the avatar.
    auto b = AvatarOf(Chain());
    b->MuscleBulging(1, 2);
    EXPECT_NEAR(NodeScaleY(*b, 1), 1.5f, 1e-5f);
    VRAvatar::ResetSharedEffects();
}

// Frame stepping poses frame after frame and comes back to 0; a character
// without frames stays at frame 0.
TEST_F(VRAvatarGl, AnimateAvatarStepsRoundTheFrames) {
    SkelFile f = Chain();
    f.frames = 3;
    f.objects[0].controller = "Y\nPsSam: 3\n0 10 0 0\n1 20 0 0\n2 30 0 0\n}";
    auto a = AvatarOf(f);
    a->character->drawOptions = 0;  // pose only
    std::vector<float> xs;
    for (int k = 0; k < 4; ++k) {
        a->AnimateAvatar(7);
        float p[3];
        a->JointGetPosition(0, p);
        xs.push_back(p[0]);
    }
    EXPECT_EQ(xs, (std::vector<float>{10, 20, 30, 10}));
    EXPECT_EQ(a->flags, 7);
    a->character->frameCount = 0;
    a->character->motionStep = 0;
    a->AnimateAvatar(0);
    EXPECT_EQ(a->character->motionStep, 0);
}

TEST(VRAvatar, TheEmptyAvatarHasNoBonesAndTakesEveryCall) {
    MessageRecorder messages;
    VRAvatar a;
    EXPECT_EQ(a.BoneCount(), 0);
    EXPECT_EQ(a.GetFrames(), 1);
    float p[16] = {9, 9, 9};
    a.GetPosition(p);
    ExpectVector(p, {0, 0, 0}, 0);
    a.JointGetMatrixABS(0, p);
    EXPECT_EQ(p[0], 0.0f);
    a.SetPosition(1, 2, 3);
    a.JointSetScale(0, 2, 2, 2);
    a.Breathing(0, 1, 2);
    a.MuscleBulging(0, 1);
    a.IKGoalSetPosition(0, p);
    a.IKGoalGetPosition(4, p);
    ExpectVector(p, {0, 0, 0}, 0);
    EXPECT_EQ(a.HideSkinSubsetByName("Body", 1), 0);
    VRAvatarSkinData skin;
    EXPECT_FALSE(a.GetSkinData(skin));
    EXPECT_TRUE(a.GetBoneData().empty());
    EXPECT_EQ(a.FindByName("Hips", true), -2);
    const float from[3] = {0, 0, 5}, to[3] = {0, 0, -5};
    EXPECT_FALSE(a.IsColliding(from, to, nullptr, nullptr, nullptr, nullptr, 1));
    // Goal moves on a chain that is not set up warn; reads do not.
    a.IKGoalTranslate(0, 1, 2);
    a.IKGoalRotate(4, 0, 2);
    EXPECT_EQ(messages.warnings(), (std::vector<std::string>{"findByName, cannot find bone:  Hips",
                                                             kUninitialisedChainWarning + std::string(" "),
                                                             kUninitialisedChainWarning + std::string(" ")}));
}

TEST(VRAvatar, AFileThatDoesNotLoadGivesTheWarningAndTheEmptyAvatar) {
    MessageRecorder messages;
    VRAvatar a("no/such/avatar.txt", 0x1000);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{"Cannot load the avatar: no/such/avatar.txt"});
    EXPECT_EQ(a.BoneCount(), 0);
    EXPECT_FALSE(a.character->rootBone);

    // A file the rules refuse says why.
    ScratchFolder scratch;
    SetBaseDirectory(scratch.Path().c_str());
    ASSERT_EQ(mkfifo(scratch.Make("pipe.skl").c_str(), 0600), 0);
    scratch.Make("folder.skl/");
    for (const auto& [name, reason] : {std::pair<std::string, std::string>{"pipe.skl", "is not a regular file"},
                                       {"folder.skl", "is a folder, not a file"}}) {
        MessageRecorder refused;
        VRAvatar b(name.c_str(), 0x1000);
        EXPECT_EQ(refused.warnings(),
                  std::vector<std::string>{"Cannot load the avatar: '" + scratch.Path() + name + "' " + reason});
        EXPECT_EQ(b.BoneCount(), 0);
    }
    SetBaseDirectory("");
}

// The skin's subsets are reached by index and by name; a forced material is
// seen as used until it is replaced or cleared; rigid bones are not skin.
TEST(VRAvatar, SkinSubsetsHideAndTakeForcedMaterials) {
    auto a = AvatarOf(SkeletonFixture());
    const VRBoneMesh& skin = a->character->boneMeshes[3];
    ASSERT_TRUE(skin.skin);
    ASSERT_EQ(skin.SubsetCount(), 2);
    EXPECT_EQ(a->HideSkinSubsetByName("Body", 1), 0);
    EXPECT_EQ(skin.IsHidden(0), 1);
    EXPECT_EQ(skin.IsHidden(1), 1);
    a->UnhideSkinSubset(0);
    EXPECT_EQ(skin.IsHidden(0), 0);
    EXPECT_EQ(a->HideSkinSubset(7), 0);  // out of range: the mesh's check

    VRMaterial red, blue;
    EXPECT_EQ(a->ForceSkinSubsetMaterial(1, &red), 0);
    EXPECT_TRUE(a->SkinUsesMaterial(&red));
    a->ForceSkinSubsetMaterial(1, &blue);
    EXPECT_FALSE(a->SkinUsesMaterial(&red));
    a->ForceSkinMaterial(&red);
    EXPECT_TRUE(a->SkinUsesMaterial(&red));
    a->ForceSkinMaterial(nullptr);
    a->ForceSkinSubsetMaterial(1, nullptr);
    EXPECT_FALSE(a->SkinUsesMaterial(&red));
    EXPECT_FALSE(a->SkinUsesMaterial(&blue));
    EXPECT_EQ(a->character->boneMeshes[0].IsHidden(0), 0);
}

// Positions, triangles, coordinates and normals of the skin; four (weight,
// bone) pairs per vertex padded with (0, 0); 17 floats per bone.
TEST(VRAvatar, ExportsTheSkinAndTheBones) {
    auto a = AvatarOf(SkeletonFixture());
    VRAvatarSkinData skin;
    ASSERT_TRUE(a->GetSkinData(skin));
    EXPECT_EQ(skin.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(skin.triangles.size(), 6u);
    EXPECT_EQ(skin.texCoords.size(), 6u);
    EXPECT_EQ(skin.normals.size(), 9u);
    ASSERT_EQ(skin.influences.size(), 24u);
    EXPECT_EQ(std::vector<float>(skin.influences.begin() + 16, skin.influences.end()),
              (std::vector<float>{1, 2, 0, 0, 0, 0, 0, 0}));

    const std::vector<float> bones = a->GetBoneData();
    ASSERT_EQ(bones.size(), 4u * kAvatarBoneDataFloats);
    // Spine: index 1, parent 0, joint (0, 1, 0), turned a quarter about z.
    EXPECT_EQ(std::vector<float>(bones.begin() + 17, bones.begin() + 34),
              (std::vector<float>{1, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 1, 1}));
}

// A hit reports the triangle of the bone's mesh and the bone's node; a miss
// writes nothing.
TEST(VRAvatar, SegmentHitsGiveTheTriangleAndTheBone) {
    SkelFile f = Chain();
    SkelObject& spine = f.objects[1];
    spine.vertices = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    spine.groups = {SkelGroup{0, {{0, 1, 2}, {0, 2, 3}}, {}}};
    auto a = AvatarOf(f);
    // Spine's frame starts at (1, 3, 3).
    const float from[3] = {0.5f, 3.5f, 10}, to[3] = {0.5f, 3.5f, -10};
    float point[3], normal[3];
    int32_t triangle = -7, id = -7;
    ASSERT_TRUE(a->IsColliding(from, to, point, normal, &triangle, &id, 1));
    ExpectVector(point, {0.5f, 3.5f, 3});
    ExpectVector(normal, {0, 0, 1});
    EXPECT_EQ(triangle, 1);
    EXPECT_EQ(id, 1);
    const float wide[3] = {9, 9, 10}, wideEnd[3] = {9, 9, -10};
    triangle = -7;
    EXPECT_FALSE(a->IsColliding(wide, wideEnd, point, normal, &triangle, &id, 1));
    EXPECT_EQ(triangle, -7);
}

// Goals are seen relative to the root (its position over its scale): what
// is set is what is read wherever the root stands. Moves and turns change
// the goal matrix; axis 3 turns nothing; a chain not set up, or chain 4,
// warns on moves and reads as the origin.
TEST(VRAvatar, IKGoalsMoveRelativeToTheRoot) {
    MessageRecorder messages;
    auto a = AvatarOf(LimbSkeletonFixture());
    float p[3];
    a->IKGoalGetPosition(0, p);
    ExpectVector(p, {0, 0, 0}, 0);
    a->IKGoalTranslate(0, 0, 1);
    EXPECT_EQ(messages.warnings().size(), 1u);

    a->IKApply(0);  // set up from the pose: the goal at the wrist
    a->IKGoalGetPosition(0, p);
    ExpectVector(p, {1 + 2 + 2 * 0.5f, 2, 2 * 0.8660254f});
    a->SetPosition(2, 4, 6);
    a->SetScale(2, 2, 2);
    const float wanted[3] = {3, 3, 1};
    a->IKGoalSetPosition(0, wanted);
    a->IKGoalGetPosition(0, p);
    ExpectVector(p, {3, 3, 1});
    const VRIKChain& chain = *a->character->ikChains[0];
    ExpectVector(chain.goal + 12, {3 - 1, 3 - 2, 1 - 3});

    a->IKGoalTranslate(0, 0, 1);
    a->IKGoalTranslate(0, 1, -2);
    a->IKGoalTranslate(0, 2, 0);
    a->IKGoalGetPosition(0, p);
    ExpectVector(p, {4, 1, 1});
    const std::vector<float> before(chain.goal, chain.goal + 16);
    a->IKGoalRotate(0, 3, 90);
    a->IKGoalRotate(0, 7, 90);
    ExpectVector(chain.goal, before, 0);
    a->IKGoalRotate(0, 2, 90);
    ExpectVector(chain.goal, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, -1, -2, 1});

    const float from[3] = {1, 2, 3}, to[3] = {5, 6, 7};
    a->IKGoalAnimate(0, from, to, 1, 4);
    a->IKGoalGetPosition(0, p);
    ExpectVector(p, {2, 3, 4});
    a->IKGoalAnimate(0, from, to, 1, 0);
    a->IKGoalGetPosition(0, p);
    ExpectVector(p, {5, 6, 7});

    messages.warnings().clear();
    a->IKGoalGetPosition(4, p);
    ExpectVector(p, {0, 0, 0}, 0);
    a->IKGoalSetPosition(4, wanted);
    a->IKGoalTranslate(4, 0, 1);
    a->IKGoalRotate(1, 0, 1);  // the right arm was never used
    a->IKGoalAnimate(-1, from, to, 1, 2);
    EXPECT_EQ(messages.warnings(), std::vector<std::string>(3, kUninitialisedChainWarning + std::string(" ")));

    // The debug value is set even when the chain is refused.
    a->IKStart(0, 0);
    a->IKStart(4, 1);
    EXPECT_EQ(a->character->currentIKChain, 0);
    EXPECT_EQ(a->character->ikDebug, 1);
    a->IKUpperReInit();
    EXPECT_TRUE(chain.initialised);
}

}  // namespace QEM_UNITY_ID
}  // namespace
