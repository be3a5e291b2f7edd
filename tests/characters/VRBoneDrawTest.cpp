#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

#include "BoneFixtures.h"
#include "characters/AvatarMath.h"
#include "characters/VRBone.h"
#include "scene/EngineMath.h"
#include "support/GlWindowFixture.h"
#include "support/TaggedLodMesh.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using qemtest::ArmChain;
using qemtest::ExpectMatricesNear;
using qemtest::ExpectPointNear;
using qemtest::TestSkeleton;

// A bone mesh that records its draws (with the model-view matrix they met)
// and holds one large triangle in the plane x = 1 of its bone's frame.
class RecordingBoneMesh : public VRBoneMeshLink {
public:
    struct Call {
        int32_t index, flags, level;
        float modelView[16];
    };
    std::vector<Call> calls;

    int32_t Draw(int32_t boneIndex, int32_t flags, int32_t level, int32_t) override {
        Call c{boneIndex, flags, level, {}};
        glGetFloatv(GL_MODELVIEW_MATRIX, c.modelView);
        calls.push_back(c);
        return 0;
    }
    void GetBoundingBox(float* max, float* min) const override {
        max[0] = max[1] = max[2] = 1;
        min[0] = min[1] = min[2] = -1;
    }
    bool IsCollidingAllFaces(const float* p0, const float* p1, float* hitPoint, float* hitNormal,
                             int32_t* faceIndex) const override {
        const float a[3] = {1, -5, -5}, b[3] = {1, 5, -5}, c[3] = {1, 0, 5}, n[3] = {1, 0, 0};
        float hit[3];
        if (SegmentTriangleIntersect(p0, p1, a, b, c, hit, n) != 1) return false;
        std::memcpy(hitPoint, hit, sizeof hit);
        std::memcpy(hitNormal, n, sizeof n);
        *faceIndex = 0;
        return true;
    }
};

TEST(VRBoneSegments, NearestBoneHitGivesItsPointAndId) {
    ArmChain c;
    RecordingBoneMesh mesh;
    c.elbow->SetMesh(&mesh);  // its plane lies at world x = 4
    c.wrist->SetMesh(&mesh);  // and the wrist's at x = 6
    float hit[3], normal[3];
    int32_t id = -1;
    ASSERT_TRUE(c.root.IntersectSegment(0, 2.2f, 0.1f, 10, 2.2f, 0.1f, hit, normal, nullptr, &id, 0, FLT_MAX));
    EXPECT_EQ(c.elbow->index, id);
    ExpectPointNear(4, 2.2f, 0.1f, hit);
    ExpectPointNear(1, 0, 0, normal);
    // A shoulder scaled by 2 puts the elbow twice as far from it (x = 5)
    // with its shape kept, as it is drawn: the plane at 5 + 1, not 5 + 2.
    c.shoulder->ScaleJoint(2, 2, 2);
    ASSERT_TRUE(c.root.IntersectSegment(0, 2.2f, 0.1f, 10, 2.2f, 0.1f, hit, normal, nullptr, &id, 0, FLT_MAX));
    EXPECT_EQ(c.elbow->index, id);
    ExpectPointNear(6, 2.2f, 0.1f, hit);
    c.shoulder->ScaleJoint(0.5f, 0.5f, 0.5f);
    // From the other side the wrist (a child) is nearer and replaces it.
    ASSERT_TRUE(c.root.IntersectSegment(10, 2.2f, 0.1f, 0, 2.2f, 0.1f, hit, normal, nullptr, &id, 0, FLT_MAX));
    EXPECT_EQ(c.wrist->index, id);
    ExpectPointNear(6, 2.2f, 0.1f, hit);

    // The root's own turn is part of the test; hidden bones are skipped on
    // request, with everything below them.
    c.root.SetRotation(90, 0, 1, 0);
    ASSERT_TRUE(c.root.IntersectSegment(-0.1f, 2.2f, 0, -0.1f, 2.2f, -10, hit, normal, nullptr, &id, 0, FLT_MAX));
    EXPECT_EQ(c.elbow->index, id);
    ExpectPointNear(-0.1f, 2.2f, -4, hit);
    c.elbow->hidden = 1;
    EXPECT_FALSE(c.root.IntersectSegment(-0.1f, 2.2f, 0, -0.1f, 2.2f, -10, hit, normal, nullptr, &id, 1, FLT_MAX));
    EXPECT_TRUE(c.root.IntersectSegment(-0.1f, 2.2f, 0, -0.1f, 2.2f, -10, hit, normal, nullptr, &id, 0, FLT_MAX));
}

class VRBoneDraw : public qemtest::GlWindowFixture {
protected:
    void SetUp() override {
        GlWindowFixture::SetUp();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -10);
        glGetFloatv(GL_MODELVIEW_MATRIX, base);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        glLoadIdentity();
        GlWindowFixture::TearDown();
    }
    void ExpectModelViewIsBase() {
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        ExpectMatricesNear(base, m, 0);
    }
    float base[16];
};

TEST_F(VRBoneDraw, DeepChainsComputeAndDrawPastTheGLStackDepth) {
    TestSkeleton s;
    s.root.SetPosition(0, 1, 0);
    RecordingBoneMesh mesh;
    VRBone* parent = nullptr;
    for (int k = 0; k < 40; ++k) {
        parent = s.Add("link", parent, 0.5f, 0, 0);
        parent->SetRotation(3, 0, 0, 1);
        parent->SetMesh(&mesh);
    }
    s.root.ComputeInverseBindMatrices();
    s.root.UpdateSkinMatrices();
    float identity[16];
    MatrixIdentity4(identity);
    for (auto& b : s.bones) ExpectMatricesNear(identity, b->skinMatrix, 1e-5f);

    s.root.Draw(kDrawStoreModelView, 0, 0);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
    ExpectModelViewIsBase();
    ASSERT_EQ(40u, mesh.calls.size());
    // Children draw first: the deepest bone's mesh comes first.
    const VRBone* deepest = s.bones.back().get();
    EXPECT_EQ(deepest->index, mesh.calls[0].index);
    float rootLocal[16], global[16], expected[16];
    s.root.LocalTransform(rootLocal);
    deepest->GetGlobalMatrix(global);
    MatrixProduct4(expected, base, rootLocal);
    MatrixProduct4(expected, expected, global);
    ExpectMatricesNear(expected, deepest->drawMatrix, 1e-4f);
    ExpectMatricesNear(expected, mesh.calls[0].modelView, 1e-4f);
}

TEST_F(VRBoneDraw, FlagsChooseWhatIsDrawnAndStored) {
    ArmChain c;
    RecordingBoneMesh mesh;
    qemtest::TaggedLodMesh near(7), far(8);
    c.elbow->SetMesh(&mesh);
    c.wrist->SetMesh(&mesh);
    c.elbow->LinkToMesh(&near, 0.0f);
    c.elbow->LinkToMesh(&far, 1.0f);
    c.elbow->boneScale[1] = 0.5f;

    // The camera (at the origin without a scene) is farther from the elbow's
    // position (2, 0, 0) than level 1's distance.
    EXPECT_EQ(8, c.elbow->Draw(0, 0, 0));
    EXPECT_EQ(1, c.elbow->currentLod);
    EXPECT_EQ(7, c.elbow->Draw(kDrawForceLevel, 0, 0));
    EXPECT_EQ(-1, c.elbow->Draw(kDrawBoxOnly, 0, 0));
    ExpectModelViewIsBase();

    mesh.calls.clear();
    c.elbow->Draw(kDrawNoChildren | 0x8, 3, 0);
    ASSERT_EQ(1u, mesh.calls.size());
    EXPECT_EQ(c.elbow->index, mesh.calls[0].index);
    EXPECT_EQ(kDrawNoChildren | 0x8, mesh.calls[0].flags);
    EXPECT_EQ(3, mesh.calls[0].level);

    // Flag 2 stores T R S without the bone scale and draws with it.
    mesh.calls.clear();
    c.elbow->Draw(kDrawStoreLocal | kDrawNoChildren, 0, 0);
    float local[16], expected[16];
    c.elbow->LocalMatrix(local);
    ExpectMatricesNear(local, c.elbow->drawMatrix, 0);
    MatrixProduct4(expected, base, local);
    ExpectMatricesNear(expected, mesh.calls[0].modelView, 1e-5f);

    // Children draw with level 0 whatever the caller asked for.
    mesh.calls.clear();
    c.elbow->Draw(0, 5, 0);
    ASSERT_EQ(2u, mesh.calls.size());
    EXPECT_EQ(c.wrist->index, mesh.calls[0].index);
    EXPECT_EQ(0, mesh.calls[0].level);
    EXPECT_EQ(5, mesh.calls[1].level);

    // Skin and unset bones add no transform of their own.
    c.elbow->kind = kBoneSkin;
    mesh.calls.clear();
    c.elbow->Draw(kDrawNoChildren, 0, 0);
    ExpectMatricesNear(base, mesh.calls[0].modelView, 0);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

TEST_F(VRBoneDraw, AxisLengthsComeFromTheMeshBox) {
    ArmChain c;
    RecordingBoneMesh mesh;  // box 2 wide: unit 0.1, axes 1.5 long
    c.elbow->SetMesh(&mesh);
    glLoadIdentity();
    glScalef(0.5f, 0.5f, 0.5f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    std::vector<float> buffer(1024);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glDisable(GL_LIGHTING);
    c.elbow->DrawAxis();
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    glDisable(GL_LIGHTING);
    ASSERT_GE(n, 7);
    // The first line ends 15 units along x, in window coordinates.
    EXPECT_NEAR((0.75f + 1) * kWidth / 2, buffer[4], 0.01f);
    // Nothing for the root.
    glRenderMode(GL_FEEDBACK);
    c.root.DrawAxis();
    EXPECT_EQ(0, glRenderMode(GL_RENDER));
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
