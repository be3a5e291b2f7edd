// Skeleton characters drawn: the skin at rest under the root bone's
// transform, the bone tree with a highlighted or moving segment in blue,
// and the root turned about its current axes.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>

#include "BoneFixtures.h"
#include "SkeletonFixtures.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "support/GlSceneFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// One emissive material per colour: red (block 0), green (block 1).
const char* kGlowMaterials =
    "MatCount: 2\nClass: Standard\nAm: 0 0 0\nDi: 0 0 0\nSp: 0 0 0\nTr: 0\nSh: 0\nSI: 1 0 0\nTx: N\nTS: N\n}\n"
    "Class: Standard\nAm: 0 0 0\nDi: 0 0 0\nSp: 0 0 0\nTr: 0\nSh: 0\nSI: 0 1 0\nTx: N\nTS: N\n}\nENDMATERIALS\n";

// A square of side 2 s facing +z, centred on (x, y, z) of its frame.
SkelObject Square(const char* name, float x, float y, float z, float s, int32_t material) {
    SkelObject o;
    o.name = name;
    o.material = material;
    o.vertices = {x - s, y - s, z, x + s, y - s, z, x + s, y + s, z, x - s, y + s, z};
    o.groups = {SkelGroup{0, {{0, 1, 2}, {0, 2, 3}}, {}}};
    return o;
}

class VRVarnCharacterDraw : public GlSceneFixture {
protected:
    void Begin() {
        glViewport(0, 0, 200, 200);
        ClearWindow(0, 0, 0);
        scene->Disable(0);
        scene->SceneBegin(nullptr, 0);
    }
};

TEST_F(VRVarnCharacterDraw, TheSkinDrawsAtRestUnderTheRoot) {
    SkelFile f;
    f.materials = kGlowMaterials;
    SkelObject bone = Square("Hips", 0, 0, 0, 0.1f, 0);
    bone.skin = "N";
    SkelObject skin = Square("Body", 0, 0, -5, 1, 1);
    skin.skin = "Y\n0 1 0 1\n1 1 0 1\n2 1 0 1\n3 1 0 1\n";
    f.objects = {bone, skin};
    auto c = LoadSkeleton(f);
    ASSERT_TRUE(c->loaded);
    ASSERT_EQ(c->drawOptions, kVarnDrawSkin | kVarnDeformSkin);
    c->Skin()->force = 1;

    Begin();
    ASSERT_EQ(c->UpdateAndDraw(0, 0), 0);
    EXPECT_EQ(ReadPixel(100, 100), (RgbPixel{0, 255, 0}));
    EXPECT_EQ(c->Skin()->force, 0);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 0.0f);

    // The skin follows the root: moved aside, the centre stays empty.
    c->SetPosition(3, 0, 0);
    Begin();
    ASSERT_EQ(c->UpdateAndDraw(0, 0), 0);
    EXPECT_EQ(ReadPixel(100, 100), (RgbPixel{0, 0, 0}));
}

TEST_F(VRVarnCharacterDraw, TheBoneTreeShowsTheHighlightedAndMovingSegmentsInBlue) {
    SkelFile f;
    f.materials = kGlowMaterials;
    SkelObject left = Square("Left", 0, 0, 0, 0.4f, 0);
    left.tm[9] = -1.5f;
    left.tm[10] = 0;
    left.tm[11] = -5;
    SkelObject right = left;
    right.name = "Right";
    right.tm[9] = 1.5f;
    f.objects = {left, right};
    auto c = LoadSkeleton(f);
    ASSERT_TRUE(c->loaded);
    c->drawOptions = kVarnDrawBones;
    const RgbPixel blue{0, 51, 255}, red{255, 0, 0};

    // Bone 0 is the highlighted one from the start; bone 1 keeps its
    // material while it does not move.
    Begin();
    ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
    EXPECT_EQ(ReadPixel(48, 100), blue);
    EXPECT_EQ(ReadPixel(152, 100), red);

    c->highlightedBone = -5;
    c->GetBone(1)->SetPosition(1.5f, 0.01f, -5);
    Begin();
    ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
    EXPECT_EQ(ReadPixel(48, 100), red);
    EXPECT_EQ(ReadPixel(152, 100), blue);

    // Settled again: the list recorded earlier shows its material.
    Begin();
    ASSERT_EQ(c->UpdateAndDraw(-1, 0), 0);
    EXPECT_EQ(ReadPixel(152, 100), red);
    EXPECT_EQ(c->boneMeshes[0].Draw(kBoneIndexRoot, 0, 0, 0), -3);
}

TEST_F(VRVarnCharacterDraw, TheRootTurnsAboutItsCurrentAxes) {
    auto c = LoadSkeleton(SkeletonFixture());
    ASSERT_TRUE(c->loaded);
    c->SetRotation(90, 0, 0, 1);
    float world[16];
    c->GetBoneWorldMatrix(0, world, 0);
    ExpectPointNear(-1, 0, 0, &world[12]);
    c->Rotate(90, 0, 0, 1);
    EXPECT_NEAR(c->rootBone->rotation[0], -1.0f, 1e-5f);
    c->RotateABS(180, 0, 0, 1);
    EXPECT_NEAR(c->rootBone->rotation[0], 1.0f, 1e-5f);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
