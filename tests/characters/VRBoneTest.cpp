/*
 * Exercises the bone hierarchy on skeletons built by the test fixtures: a test poses or edits
 * bones through setters, scaling, collapsing or state save and restore, then checks the outcome
 * through global positions, matrices and the bones' fields. Joint scaling writes the node scale of
 * the bone it is called on and the bone scale of its children, so a child's shape survives its
 * parent's scaling; the collapse and restore tests rest on that split. Skin matrices are only
 * meaningful after ComputeInverseBindMatrices has captured a bind pose, so those tests call it
 * before UpdateSkinMatrices. Warnings are read back through WarningRecorder in the order they were
 * raised.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "BoneFixtures.h"
#include "characters/AvatarMath.h"
#include "characters/VRBone.h"
#include "scene/EngineMath.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using qemtest::ArmChain;
using qemtest::Distance;
using qemtest::ExpectMatricesNear;
using qemtest::ExpectPointNear;
using qemtest::TestSkeleton;
using qemtest::WarningRecorder;

// Global positions leave out the root's own position and rotation, so these checks read the chain
// alone.
void Global(const VRBone* b, float* out) { b->GetGlobalPosition(out); }

TEST(VRBone, StartsWithTheRecordDefaults) {
    VRBone b;
    EXPECT_STREQ("UnNamed", b.name);
    EXPECT_EQ(-2, b.index);
    EXPECT_EQ(-1, b.kind);
    EXPECT_EQ(-2, b.carrierIndex);
    EXPECT_EQ(1, b.enabled);
    float identity[16];
    MatrixIdentity4(identity);
    EXPECT_EQ(0, std::memcmp(identity, b.skinMatrix, sizeof identity));
    const float ones[3] = {1, 1, 1};
    EXPECT_EQ(0, std::memcmp(ones, b.boneScale, sizeof ones));
    EXPECT_EQ(0, std::memcmp(ones, b.objectScale, sizeof ones));
    EXPECT_EQ(0, b.ChildCount());
    // Names are cut to the record's size.
    const std::string longName(400, 'n');
    // A 400-character name reads back as exactly 255 characters.
    b.SetName(longName.c_str());
    EXPECT_EQ(255u, std::strlen(b.name));
}

TEST(VRBone, LocalTransformPutsTheBoneScaleBetweenTranslationAndRotation) {
    VRBone b;
    b.SetPosition(1, 2, 3);
    b.boneScale[0] = 2;
    b.boneScale[1] = 3;
    b.boneScale[2] = 4;
    b.SetRotation(90, 0, 0, 1);
    b.SetScale(5, 6, 7);
    // x goes through S(node) 5, then R to +y, then S(bone) 3, then T.
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float p[3];
    b.LocalToParent(x, p);
    // Worked: x becomes (5, 0, 0), turns to (0, 5, 0), takes bone scale y = 3 to (0, 15, 0), then
    // the translation adds (1, 2, 3).
    ExpectPointNear(1, 2 + 15, 3, p);
    b.LocalToParent(y, p);
    // Worked: y becomes (0, 6, 0), turns to (-6, 0, 0), takes bone scale x = 2 to (-12, 0, 0),
    // then the translation gives (-11, 2, 3).
    ExpectPointNear(1 - 12, 2, 3, p);
}

TEST(VRBone, AddChildGrowsWithoutLimitAndRefusesCycles) {
    TestSkeleton s;
    VRBone* hub = s.Add("hub", nullptr, 0, 0, 0);
    // AddChild returns the new child count and stores the given offset as the child's position.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(k + 1, hub->AddChild(s.Add("leaf", nullptr, 0, 0, 0), 1, 2, 3));
    EXPECT_EQ(12, hub->ChildCount());
    VRBone* leaf = hub->childBones.back();
    EXPECT_EQ(hub, leaf->parent);
    ExpectPointNear(1, 2, 3, leaf->position, 0);

    // Each refusal returns -1 and leaves the child count at 12.
    EXPECT_EQ(-1, hub->AddChild(nullptr, 0, 0, 0));
    EXPECT_EQ(-1, hub->AddChild(hub, 0, 0, 0));
    EXPECT_EQ(-1, hub->AddChild(leaf, 0, 0, 0));  // already a child
    EXPECT_EQ(-1, leaf->AddChild(hub, 0, 0, 0));  // an ancestor
    EXPECT_EQ(12, hub->ChildCount());

    // Detaching closes the gap.
    VRBone* second = hub->childBones[1];
    // The remaining children shift down one slot, so the former second child is now first.
    hub->childBones[0]->DetachFromParent();
    EXPECT_EQ(11, hub->ChildCount());
    EXPECT_EQ(second, hub->childBones[0]);
}

TEST(VRBone, GlobalMatrixLeavesTheRootTransformOut) {
    ArmChain c;
    c.root.SetPosition(100, 0, 0);
    c.root.SetRotation(90, 0, 1, 0);
    float p[3];
    Global(c.wrist, p);
    // The root's (100, 0, 0) and its quarter turn about y do not show in the wrist's result.
    ExpectPointNear(5, 2, 0, p);
    float g[16], l[16];
    c.hips->GetGlobalMatrix(g);
    c.hips->LocalTransform(l);
    // Directly under the root the global matrix is just the bone's local transform.
    ExpectMatricesNear(l, g, 0);
    // Without a parent: identity.
    VRBone lone;
    lone.SetPosition(1, 1, 1);
    // Even with a position set, a parentless bone reports identity.
    lone.GetGlobalMatrix(g);
    MatrixIdentity4(l);
    ExpectMatricesNear(l, g, 0);
}

TEST(VRBone, ScaleJointMovesChildJointsButNotTheirShapes) {
    ArmChain c;
    // Returns 1 on success; the shoulder-to-elbow distance doubles to 4 while elbow-to-wrist stays
    // 2, because the elbow's bone scale of 1/2 cancels the factor for its own shape.
    EXPECT_EQ(1, c.shoulder->ScaleJoint(2, 2, 2));
    float s[3], e[3], w[3];
    Global(c.shoulder, s);
    Global(c.elbow, e);
    Global(c.wrist, w);
    EXPECT_NEAR(4, Distance(s, e), 1e-5f);
    EXPECT_NEAR(2, Distance(e, w), 1e-5f);
    ExpectPointNear(2, 2, 2, c.shoulder->scale, 0);
    ExpectPointNear(0.5f, 0.5f, 0.5f, c.elbow->boneScale, 0);
    ExpectPointNear(1, 1, 1, c.elbow->scale, 0);
    ExpectPointNear(1, 1, 1, c.shoulder->boneScale, 0);

    // With the object-scale mode the children's bone scales take 1 / factor
    // on top of what they had.
    c.shoulder->objectScaleMode = 1;
    // 0.5 times 1/4 gives 0.125 on x, while y and z, scaled by 1, keep 0.5.
    c.shoulder->ScaleJoint(4, 1, 1);
    ExpectPointNear(0.125f, 0.5f, 0.5f, c.elbow->boneScale, 0);

    c.elbow->enabled = 0;
    // A disabled bone refuses the scale with 0 and its node scale stays 1.
    EXPECT_EQ(0, c.elbow->ScaleJoint(2, 2, 2));
    ExpectPointNear(1, 1, 1, c.elbow->scale, 0);
}

TEST(VRBone, ZeroAndNonFiniteScalesAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float factors[][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {inf, 1, 1}, {1, nan, 1}};
    for (const auto& f : factors) {
        ArmChain c;
        WarningRecorder warnings;
        // Both calls refuse, so the recorder holds two warnings, one per call; neither the node
        // scale nor the child's bone scale moves.
        EXPECT_EQ(0, c.shoulder->ScaleJoint(f[0], f[1], f[2]));
        c.shoulder->MultiplyScale(f[0], f[1], f[2]);
        ExpectPointNear(1, 1, 1, c.shoulder->scale, 0);
        ExpectPointNear(1, 1, 1, c.elbow->boneScale, 0);
        ASSERT_EQ(2u, warnings.texts().size());
        EXPECT_EQ("Zero scale refused for joint: LeftShoulder", warnings.texts()[0]);
    }
    ArmChain c;
    // Unlike ScaleJoint, MultiplyScale changes only the bone's node scale and leaves the
    // children's bone scales alone.
    c.shoulder->MultiplyScale(2, 3, 4);
    ExpectPointNear(2, 3, 4, c.shoulder->scale, 0);
    ExpectPointNear(1, 1, 1, c.elbow->boneScale, 0);
}

TEST(VRBone, PointXAxisAtTurnsTheXAxisOntoTheDirection) {
    struct Case {
        float v[3];
        float x[3];  // where the x axis goes
        float y[3];  // where the y axis goes
    };
    const Case cases[] = {
        {{0, 1, 0}, {0, 1, 0}, {-1, 0, 0}},    // Rz(90)
        {{0, 0, 3}, {0, 0, 1}, {0, 1, 0}},     // Ry(-90)
        {{-1, 0, 0}, {-1, 0, 0}, {0, 1, 0}},   // half turn about y
        {{2, 0, 0}, {1, 0, 0}, {0, 1, 0}},     // already there
        {{1, 1, 0}, {0.70710678f, 0.70710678f, 0}, {-0.70710678f, 0.70710678f, 0}},
        {{-1, 1e-6f, 0}, {-1, 1e-6f, 0}, {-1e-6f, -1, 0}},  // nearly opposite: about z
    };
    for (const Case& k : cases) {
        ArmChain c;
        // Returns 1 whenever a direction was given; the rotation's first column becomes the
        // normalised direction.
        EXPECT_EQ(1, c.elbow->PointXAxisAt(k.v[0], k.v[1], k.v[2]));
        const float* r = c.elbow->rotation;
        ExpectPointNear(k.x[0], k.x[1], k.x[2], &r[0], 1e-5f);
        ExpectPointNear(k.y[0], k.y[1], k.y[2], &r[4], 1e-5f);
        // The wrist lies along the new direction, 2 from the elbow.
        float e[3], w[3];
        Global(c.elbow, e);
        Global(c.wrist, w);
        // The wrist sits 2 from the elbow, so it must land 2 along the new x axis.
        ExpectPointNear(e[0] + 2 * k.x[0], e[1] + 2 * k.x[1], e[2] + 2 * k.x[2], w);
    }
    ArmChain c;
    c.elbow->SetRotation(30, 1, 0, 0);
    float before[16];
    std::memcpy(before, c.elbow->rotation, sizeof before);
    // A zero direction returns 0 and keeps the earlier 30-degree rotation byte for byte.
    EXPECT_EQ(0, c.elbow->PointXAxisAt(0, 0, 0));
    EXPECT_EQ(0, std::memcmp(before, c.elbow->rotation, sizeof before));
}

TEST(VRBone, SetRotationTurnsAboutThePivotAndAppliesTheObjectScale) {
    VRBone b;
    b.SetPivotPoint(1, 0, 0);
    b.objectScale[1] = 2;
    b.SetRotation(90, 0, 0, 1);
    // The pivot stays; the object scale applies before the turn.
    const float pivot[3] = {1, 0, 0}, up[3] = {1, 1, 0};
    float p[3];
    TransformPoint(b.rotation, pivot, p);
    ExpectPointNear(1, 0, 0, p);
    TransformPoint(b.rotation, up, p);
    // Worked: (1, 1, 0) is (0, 1, 0) from the pivot, scales to (0, 2, 0), turns to (-2, 0, 0), and
    // adding the pivot back gives (-1, 0, 0).
    ExpectPointNear(-1, 0, 0, p);
    // With the object-scale mode the rotation is a pure turn.
    b.objectScaleMode = 1;
    b.SetRotation(90, 0, 0, 1);
    TransformPoint(b.rotation, up, p);
    // Without the scale, (0, 1, 0) turns to (-1, 0, 0), and adding the pivot back gives the
    // origin.
    ExpectPointNear(0, 0, 0, p);

    // SetRotationMatrix drops the translation.
    float m[16];
    MatrixIdentity4(m);
    m[12] = 5;
    m[13] = 6;
    m[14] = 7;
    m[5] = -1;
    // The other entries, including the flipped y, are copied as they are.
    b.SetRotationMatrix(m);
    m[12] = m[13] = m[14] = 0;
    ExpectMatricesNear(m, b.rotation, 0);
}

TEST(VRBone, ApplyObjectScaleStopsAtSkinAndUnsetBones) {
    ArmChain c;
    for (auto& b : c.bones) b->objectScale[0] = 3;
    c.root.objectScale[0] = 7;
    c.spine->kind = kBoneSkin;
    // The root's own object scale of 7 is not applied; hips take 3, while the skin spine and
    // everything below it keep 1.
    c.root.ApplyObjectScale();
    EXPECT_EQ(1, c.root.scale[0]);
    EXPECT_EQ(3, c.hips->scale[0]);
    EXPECT_EQ(1, c.spine->scale[0]);
    EXPECT_EQ(1, c.shoulder->scale[0]);
    c.spine->kind = kBoneUnset;
    c.root.ApplyObjectScale();
    // An unset bone blocks the walk just as a skin bone does.
    EXPECT_EQ(1, c.shoulder->scale[0]);
    c.spine->kind = kBoneOrdinary;
    c.root.ApplyObjectScale();
    EXPECT_EQ(3, c.wrist->scale[0]);
}

// A branching skeleton with turns and scales, for collapsing.
struct Tree : TestSkeleton {
    // Members build in declaration order before the constructor body poses them; scaling hips by 2
    // leaves spine a bone scale of 1/2, and the elbow's 1/1.5 offsets the shoulder's y scale.
    VRBone* hips = Add("Hips", nullptr, 0, 1, 0);
    VRBone* spine = Add("Spine", hips, 0, 1, 0);
    VRBone* neck = Add("Neck", spine, 0, 2, 0.5f);
    VRBone* shoulder = Add("LeftShoulder", spine, 1, 0.5f, 0);
    VRBone* elbow = Add("LeftElbow", shoulder, 2, 0, 0);
    Tree() {
        hips->SetRotation(20, 0, 1, 0);
        hips->ScaleJoint(2, 2, 2);
        spine->SetRotation(35, 1, 0.5f, 0);
        neck->SetRotation(-15, 0, 0, 1);
        shoulder->SetRotation(50, 0, 1, 1);
        shoulder->SetScale(1, 1.5f, 1);
        elbow->boneScale[1] = 1 / 1.5f;
    }
};

TEST(VRBone, CollapseKeepsTheChildrenWhereTheyWere) {
    Tree t;
    // Some vertices of the spine were carried by its children already.
    t.neck->carrierIndex = t.spine->index;
    VRBone* moved[] = {t.neck, t.shoulder, t.elbow};
    float before[3][16];
    for (int k = 0; k < 3; ++k) moved[k]->GetGlobalMatrix(before[k]);

    t.spine->Collapse();
    for (int k = 0; k < 3; ++k) {
        float after[16];
        moved[k]->GetGlobalMatrix(after);
        // Each former descendant keeps its global matrix within 1e-5 although its parent changed.
        ExpectMatricesNear(before[k], after, 1e-5f);
    }
    EXPECT_EQ(0, t.spine->enabled);
    EXPECT_EQ(t.hips, t.neck->parent);
    EXPECT_EQ(t.hips, t.shoulder->parent);
    ASSERT_EQ(2, t.hips->ChildCount());
    EXPECT_EQ(t.neck, t.hips->childBones[0]);
    // The collapsed bone's children are appended to hips in their original order.
    EXPECT_EQ(t.shoulder, t.hips->childBones[1]);
    EXPECT_EQ(t.hips->index, t.spine->carrierIndex);
    EXPECT_EQ(t.hips->index, t.neck->carrierIndex);
    EXPECT_EQ(t.shoulder->index, t.shoulder->carrierIndex);
    EXPECT_EQ(1, t.rebuilds);

    // Disabled bones and children of the root stay as they are.
    t.spine->Collapse();
    t.hips->Collapse();
    EXPECT_EQ(1, t.rebuilds);
    EXPECT_EQ(1, t.hips->enabled);
    EXPECT_EQ(1, t.root.ChildCount());
}

TEST(VRBone, CollapseIntoABusyParentKeepsEveryChild) {
    TestSkeleton s;
    VRBone* top = s.Add("top", nullptr, 0, 0, 0);
    VRBone* middle = s.Add("middle", top, 1, 0, 0);
    for (int k = 0; k < 7; ++k) s.Add("sibling", top, 0, 0, static_cast<float>(k));
    for (int k = 0; k < 6; ++k) s.Add("grandchild", middle, static_cast<float>(k), 1, 0);
    middle->Collapse();
    // Top had middle and 7 siblings; collapsing middle removes one child and adds 6, giving 13.
    ASSERT_EQ(13, top->ChildCount());
    float p[3];
    top->childBones.back()->GetGlobalPosition(p);
    // The last grandchild at (5, 1, 0) from middle, itself at (1, 0, 0) from top, stays at (6, 1,
    // 0).
    ExpectPointNear(6, 1, 0, p);
}

TEST(VRBone, RestoreStateUndoesCollapsesAndScales) {
    Tree t;
    for (auto& b : t.bones) b->SaveState();
    t.spine->Collapse();
    t.shoulder->ScaleJoint(3, 3, 3);
    t.shoulder->SetPosition(9, 9, 9);
    t.elbow->ikHold = 1;
    t.elbow->eulerAlignment[0] = 5;
    // Restoring undoes the collapse, the scale and the position, and also clears ikHold and the
    // euler alignment.
    for (auto& b : t.bones) b->RestoreState();

    EXPECT_EQ(t.spine, t.shoulder->parent);
    ASSERT_EQ(1, t.hips->ChildCount());
    EXPECT_EQ(t.spine, t.hips->childBones[0]);
    for (auto& b : t.bones) {
        EXPECT_EQ(1, b->enabled);
        EXPECT_EQ(b->index, b->carrierIndex);
        EXPECT_EQ(1, b->skinMatrixChanged);
        EXPECT_EQ(0, b->ikHold);
        EXPECT_EQ(0, b->eulerAlignment[0]);
    }
    // Under the root the bone scale is 1; below an ordinary bone it is
    // 1 / the parent's node scale.
    ExpectPointNear(1, 1, 1, t.hips->boneScale, 0);
    // Spine's 0.5 is 1 over the hips' node scale of 2 set by the Tree constructor.
    ExpectPointNear(0.5f, 0.5f, 0.5f, t.spine->boneScale, 0);
    ExpectPointNear(1, 1, 1, t.shoulder->boneScale, 0);
    ExpectPointNear(1, 1 / 1.5f, 1, t.elbow->boneScale, 0);
    ExpectPointNear(1, 0.5f, 0, t.shoulder->position, 0);
    ExpectPointNear(1, 1.5f, 1, t.shoulder->scale, 0);

    // A bone that never saved its state keeps what it has.
    VRBone fresh;
    fresh.kind = kBoneOrdinary;
    fresh.SetPosition(1, 2, 3);
    // Restore without a prior save leaves the position untouched.
    fresh.RestoreState();
    ExpectPointNear(1, 2, 3, fresh.position, 0);
}

TEST(VRBone, SkinMatricesFollowMotionAndSettle) {
    ArmChain c;
    c.shoulder->SetRotation(40, 0, 0, 1);
    // The inverse bind matrices are taken in the current pose, so skin matrices start as identity.
    c.root.ComputeInverseBindMatrices();
    c.root.UpdateSkinMatrices();
    float bindWrist[3];
    Global(c.wrist, bindWrist);
    float identity[16];
    MatrixIdentity4(identity);
    for (auto& b : c.bones) ExpectMatricesNear(identity, b->skinMatrix, 1e-5f);
    // A second update with no motion clears every bone's changed flag.
    c.root.UpdateSkinMatrices();
    for (auto& b : c.bones) EXPECT_EQ(0, b->skinMatrixChanged) << b->name;

    // Turning the elbow moves its skin matrix and the wrist's only.
    c.elbow->SetRotation(90, 0, 1, 0);
    c.root.UpdateSkinMatrices();
    // Only the turned bone and its descendant are flagged.
    for (auto& b : c.bones) EXPECT_EQ(b.get() == c.elbow || b.get() == c.wrist, b->skinMatrixChanged == 1) << b->name;
    // The skin matrix takes a bind-pose point to where the bone put it.
    float moved[3], expected[3];
    TransformPoint(c.wrist->skinMatrix, bindWrist, moved);
    Global(c.wrist, expected);
    ExpectPointNear(expected[0], expected[1], expected[2], moved);
}

TEST(VRBone, BindWalkStopsAtSkinAndDisabledBonesAndWarnsWhenSingular) {
    ArmChain c;
    c.spine->kind = kBoneSkin;
    // The walk stops at the skin spine: the shoulder below it keeps identity while hips above it
    // get a real inverse.
    c.root.ComputeInverseBindMatrices();
    float identity[16];
    MatrixIdentity4(identity);
    EXPECT_EQ(0, std::memcmp(identity, c.shoulder->inverseBindMatrix, sizeof identity));
    EXPECT_NE(0, std::memcmp(identity, c.hips->inverseBindMatrix, sizeof identity));

    c.spine->kind = kBoneOrdinary;
    c.root.ComputeInverseBindMatrices();
    float kept[16];
    std::memcpy(kept, c.elbow->inverseBindMatrix, sizeof kept);
    // A zero x scale makes the elbow's matrix singular, and the wrist's after it.
    c.elbow->SetScale(0, 1, 1);
    WarningRecorder warnings;
    c.root.ComputeInverseBindMatrices();
    ASSERT_EQ(2u, warnings.texts().size());  // the elbow and the wrist below it
    EXPECT_EQ("Error during InvertMatrix: LeftElbow", warnings.texts()[0]);
    // The failed inversion leaves the earlier inverse bind matrix in place.
    EXPECT_EQ(0, std::memcmp(kept, c.elbow->inverseBindMatrix, sizeof kept));
}

TEST(VRBone, WorldConversionsUseTheRootRotationAndRoundTrip) {
    ArmChain c;
    c.root.SetPosition(50, 0, 0);  // not applied
    c.root.SetRotation(90, 0, 1, 0);
    c.shoulder->ScaleJoint(2, 1, 0.5f);
    c.elbow->SetRotation(30, 0, 0, 1);

    // The elbow's joint: (1 + 4, 2, 0) turned 90 degrees about y.
    const float origin[3] = {0, 0, 0};
    float p[3];
    c.elbow->LocalToWorld(origin, p);
    // A quarter turn about y sends (x, y, z) to (z, y, -x), so (5, 2, 0) becomes (0, 2, -5).
    ExpectPointNear(0, 2, -5, p);

    const float points[][3] = {{1, 2, 3}, {-4, 0.5f, 7}, {0, 0, 0}};
    for (const auto& w : points) {
        float local[3], back[3];
        c.wrist->WorldToLocal(w, local);
        c.wrist->LocalToWorld(local, back);
        ExpectPointNear(w[0], w[1], w[2], back, 1e-4f);
        // WorldToParent lands in the elbow's frame.
        float inParent[3], g[16], world[3];
        c.wrist->WorldToParent(w, inParent);
        c.elbow->GetGlobalMatrix(g);
        TransformPoint(g, inParent, world);
        // The point in the parent's frame, taken through the elbow's global matrix and then the
        // root's rotation, must return to the world point.
        TransformPoint(c.root.rotation, world, world);
        ExpectPointNear(w[0], w[1], w[2], world, 1e-4f);
    }

    // A zero component of the parent's node scale counts as 1 in the way
    // out; the way in meets a singular frame and writes nothing.
    c.elbow->SetScale(0, 1, 1);
    float local[3] = {1, 2, 3}, back[3];
    // The singular frame leaves the preset (1, 2, 3) in local untouched.
    c.wrist->WorldToLocal(points[0], local);
    EXPECT_EQ(1, local[0]);
    EXPECT_EQ(2, local[1]);
    EXPECT_EQ(3, local[2]);
    c.wrist->LocalToWorld(local, back);
    for (float v : back) EXPECT_TRUE(std::isfinite(v));
}

TEST(VRBone, WorldConversionsOfABoneWithoutParentWriteNothing) {
    VRBone lone;
    const float p[3] = {1, 2, 3};
    float out[3] = {7, 7, 7};
    // A parentless bone has no frame to convert through, so none of the three calls writes the
    // output.
    lone.LocalToWorld(p, out);
    lone.WorldToLocal(p, out);
    lone.WorldToParent(p, out);
    ExpectPointNear(7, 7, 7, out, 0);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
